#include "cli/video/Codecs.h"

#include "cli/video/Ffmpeg.h"
#include "values/CliError.h"
#include "values/Words.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace lw::cli {

using values::CliError;
using values::lower;
using values::UsageError;

namespace {

namespace fs = std::filesystem;

std::string lowerExtension(const std::string& path) { return lower(fs::path(path).extension().string()); }

} // namespace

const std::vector<Container>& containers()
{
    // Sound: AAC where players expect it, Opus in WebM, MP3 in AVI; GIF has none.
    static const std::vector<Container> table = {
        {"mp4", {".mp4", ".m4v"}, "aac", "libx264", ""},  {"mov", {".mov"}, "aac", "libx264", "prores_ks"},
        {"matroska", {".mkv"}, "aac", "libx264", "ffv1"}, {"webm", {".webm"}, "libopus", "libvpx-vp9", "libvpx-vp9"},
        {"avi", {".avi"}, "libmp3lame", "libx264", ""},   {"gif", {".gif"}, "", "gif", ""},
    };
    return table;
}

const std::vector<CodecRules>& codecs()
{
    // What ffmpeg 5.1's encoders and muxers were found to take. 4:2:0 halves the picture's sides
    // for colour, which x264, x265 and SVT-AV1 then refuse unless they are even.
    static const std::vector<CodecRules> table = {
        {"libx264", {"mp4", "mov", "matroska", "avi"}, 18, "yuv420p", std::nullopt, {}, true, 1, {}, {}, true},
        {"libx264rgb", {"mp4", "mov", "matroska", "avi"}, 18, "", std::nullopt, {}, false, 1, {}, {}},
        {"libx265",
         {"mp4", "mov", "matroska"},
         18,
         "yuv420p",
         std::nullopt,
         {},
         true,
         1,
         {"-x265-params", "log-level=error"},
         {},
         true},
        {"libvpx-vp9",
         {"webm", "matroska", "mp4"},
         31,
         "yuv420p",
         "yuva420p",
         {"webm", "matroska"},
         false,
         1,
         {"-row-mt", "1", "-b:v", "0"},
         {},
         true},
        {"libvpx",
         {"webm", "matroska", "avi"},
         10,
         "yuv420p",
         "yuva420p",
         {"webm", "matroska"},
         false,
         1,
         {"-b:v", "1M"},
         {"-auto-alt-ref", "0"},
         true},
        {"libaom-av1", {"mp4", "matroska", "webm"}, 30, "yuv420p", std::nullopt, {}, false, 1, {"-b:v", "0"}, {}, true},
        {"libsvtav1", {"mp4", "matroska", "webm"}, 35, "yuv420p", std::nullopt, {}, true, 64, {}, {}, true},
        {"prores_ks",
         {"mov", "matroska"},
         std::nullopt,
         "yuv422p10le",
         "yuva444p10le",
         {},
         false,
         1,
         {},
         {"-profile:v", "4444"},
         true},
        {"ffv1", {"matroska", "mov", "avi"}, std::nullopt, "", "", {}, false, 1, {}, {}, true},
        {"utvideo", {"matroska", "mov", "avi"}, std::nullopt, "", "", {}, false, 1, {}, {}, true},
        {"qtrle", {"mov", "matroska", "avi"}, std::nullopt, "", "", {}, false, 1, {}, {}},
        {"png", {"mov", "matroska", "avi"}, std::nullopt, "", "", {}, false, 1, {}, {}},
        {"rawvideo", {"mov", "avi"}, std::nullopt, "", "", {}, false, 1, {}, {}},
        {"mpeg4",
         {"mp4", "mov", "matroska", "avi"},
         std::nullopt,
         "yuv420p",
         std::nullopt,
         {},
         false,
         1,
         {"-q:v", "3"},
         {},
         true},
        {"gif", {"gif"}, std::nullopt, "", std::nullopt, {}, false, 1, {}, {}},
    };
    return table;
}

const CodecRules* findCodec(const std::string& name)
{
    for (const CodecRules& c : codecs())
        if (c.name == name)
            return &c;
    return nullptr;
}

namespace {

const Container* containerOf(const std::string& path)
{
    const std::string ext = lowerExtension(path);
    for (const Container& c : containers())
        if (std::find(c.extensions.begin(), c.extensions.end(), ext) != c.extensions.end())
            return &c;
    return nullptr;
}

std::string joined(const std::vector<std::string>& names, const std::string& last = "or")
{
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " " + last + " " : ", ") + names[i];
    return text;
}

std::string extensionsOf(const std::string& muxer)
{
    for (const Container& c : containers())
        if (c.muxer == muxer)
            return c.extensions.front();
    return muxer;
}

} // namespace

namespace {

std::string crfCodecs()
{
    std::vector<std::string> names;
    for (const CodecRules& c : codecs())
        if (c.crf)
            names.push_back(c.name);
    return joined(names, "and");
}

} // namespace

std::string crfHelp()
{
    std::string defaults;
    for (const CodecRules& c : codecs())
        if (c.crf)
            defaults += (defaults.empty() ? "" : ", ") + c.name + " " + std::to_string(*c.crf);
    return "movie output: quality for " + crfCodecs() + " (lower is better; default " + defaults + ")";
}

std::string codecHelp()
{
    // The defaults grouped by encoder: "libx264 in .mp4, .mov, .mkv and .avi".
    const auto defaults = [](bool alpha) {
        std::vector<std::string> order, parts;
        std::map<std::string, std::vector<std::string>> where;
        for (const Container& c : containers()) {
            const std::string& codec = alpha ? c.alphaCodec : c.defaultCodec;
            if (codec.empty())
                continue;
            if (where[codec].empty())
                order.push_back(codec);
            where[codec].push_back(c.extensions.front());
        }
        for (const std::string& codec : order)
            parts.push_back(codec + " in " + joined(where[codec], "and"));
        return joined(parts, "and");
    };
    std::vector<std::string> names;
    for (const CodecRules& c : codecs())
        names.push_back(c.name);
    return "movie output: the encoder as ffmpeg names it (default " + defaults(false) + "; with transparency " +
           defaults(true) + "); the command knows " + joined(names, "and");
}

bool isVideoPath(const std::string& path) { return containerOf(path) != nullptr; }

Encoding chooseEncoding(const std::string& path, const std::string& codec, std::optional<int> crf, bool keepAlpha)
{
    const Container* container = containerOf(path);
    if (!container)
        throw UsageError("'" + path + "' is not a movie: use .mp4, .m4v, .mov, .mkv, .webm, .avi or .gif");
    Encoding e;
    e.muxer = container->muxer;
    e.audioCodec = container->audioCodec;
    e.codec = !codec.empty()                                ? codec
              : keepAlpha && !container->alphaCodec.empty() ? container->alphaCodec
                                                            : container->defaultCodec;
    const CodecRules* rules = findCodec(e.codec);
    // An encoder the command does not know goes to ffmpeg as it is, to be taken or refused there.
    if (!rules) {
        if (crf)
            throw UsageError("--crf: the codec '" + e.codec + "' is not one known to take it (" + crfCodecs() + " do)");
        return e;
    }
    if (std::find(rules->containers.begin(), rules->containers.end(), e.muxer) == rules->containers.end()) {
        std::vector<std::string> taken;
        for (const CodecRules& c : codecs())
            if (std::find(c.containers.begin(), c.containers.end(), e.muxer) != c.containers.end())
                taken.push_back(c.name);
        std::vector<std::string> homes;
        for (const std::string& m : rules->containers)
            homes.push_back(extensionsOf(m));
        throw UsageError("--codec " + e.codec + ": " + container->extensions.front() +
                         " does not hold it (it goes in " + joined(homes) + "; " + container->extensions.front() +
                         " takes " + joined(taken) + ")");
    }
    const bool alphaHere =
        rules->alphaFormat &&
        (rules->alphaContainers.empty() || std::find(rules->alphaContainers.begin(), rules->alphaContainers.end(),
                                                     e.muxer) != rules->alphaContainers.end());
    e.alpha = keepAlpha && alphaHere;
    e.pixelFormat = e.alpha ? *rules->alphaFormat : rules->pixelFormat;
    e.options = rules->options;
    if (e.alpha)
        e.options.insert(e.options.end(), rules->alphaOptions.begin(), rules->alphaOptions.end());
    e.evenSides = rules->evenSides && !e.alpha;
    e.minSide = rules->minSide;
    if (e.codec == "gif")
        // A palette made for the clip rather than the fixed web palette.
        e.filter = "split[a][b];[a]palettegen[p];[b][p]paletteuse";
    if (crf && !rules->crf)
        throw UsageError("--crf: the codec '" + e.codec + "' takes no --crf (" + crfCodecs() + " do)");
    if (rules->crf)
        e.options.insert(e.options.end(), {"-crf", std::to_string(crf.value_or(*rules->crf))});
    return e;
}

void checkFrameSize(const std::string& path, const Encoding& e, int width, int height)
{
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    if (e.evenSides && (width % 2 != 0 || height % 2 != 0))
        throw CliError("cannot write '" + path + "': " + e.codec + " (" + e.pixelFormat +
                       ") takes only an even width and height, and the frames are " + size +
                       ": give --codec libx264rgb, or write .mkv or .mov with --codec ffv1 or prores_ks, or make the "
                       "input an even size");
    if (width < e.minSide || height < e.minSide)
        throw CliError("cannot write '" + path + "': " + e.codec + " takes frames of at least " +
                       std::to_string(e.minSide) + "x" + std::to_string(e.minSide) + ", and the frames are " + size +
                       ": give another --codec");
}

} // namespace lw::cli
