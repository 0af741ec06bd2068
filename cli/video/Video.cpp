#include "cli/video/Video.h"

#include "compose/Image.h"
#include "compose/SampleMapping.h"
#include "values/CliError.h"
#include "values/ParseInteger.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <numeric>

namespace lw::cli {

using compose::Depth;
using compose::Image;

namespace {

namespace fs = std::filesystem;

std::string lowerExtension(const std::string& path)
{
    std::string ext = fs::path(path).extension().string();
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// Quiet but for errors, never reading the terminal, no banner.
std::vector<std::string> ffmpegStart() { return {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error"}; }

// The most of ffprobe's answer that is read: a few streams' worth of JSON is a few KiB.
constexpr std::size_t kMaxProbeAnswer = std::size_t(4) << 20;

// ffmpeg's last error line without the "[matroska,webm @ 0x5625d2c1f8c0] " that names its part,
// and with the names ffmpeg was given (a temporary file, a "file:" name) turned back into the
// user's; or why the command stopped it.
std::string reason(const ChildProcess& child, const std::vector<std::pair<std::string, std::string>>& names = {})
{
    if (!child.stoppedWhy().empty())
        return child.stoppedWhy();
    std::string line = child.lastErrorLine();
    if (line.size() > 1 && line[0] == '[') {
        const auto close = line.find("] ");
        if (close != std::string::npos && line.find(" @ 0x") < close)
            line.erase(0, close + 2);
    }
    for (const auto& [given, shown] : names)
        for (auto at = line.find(given); !given.empty() && at != std::string::npos;
             at = line.find(given, at + shown.size()))
            line.replace(at, given.size(), shown);
    return line;
}

// The names a path may appear under in ffmpeg's messages, longest first, each with the user's.
std::vector<std::pair<std::string, std::string>> namesOf(const std::string& path, const std::string& shown)
{
    std::error_code ec;
    return {{ffmpegFileName(path), shown}, {fs::absolute(path, ec).lexically_normal().string(), shown}};
}

// ffprobe's "30000/1001"; "0/0" when the stream has none.
std::optional<FrameRate> probedRate(const std::string& text)
{
    const auto slash = text.find('/');
    if (slash == std::string::npos)
        return std::nullopt;
    const auto n = parseInteger<int>(std::string_view(text).substr(0, slash));
    const auto d = parseInteger<int>(std::string_view(text).substr(slash + 1));
    if (!n || !d || *n <= 0 || *d <= 0)
        return std::nullopt;
    const int g = std::gcd(*n, *d);
    return FrameRate{*n / g, *d / g};
}

// ffprobe's whole answer, up to kMaxProbeAnswer: a program that says more is stopped.
std::string readAnswer(ChildProcess& child)
{
    std::string text;
    char buffer[65536];
    for (std::size_t n; (n = child.read(buffer, sizeof buffer)) > 0;) {
        text.append(buffer, n);
        if (text.size() > kMaxProbeAnswer) {
            child.stop(child.name() + "'s answer ran past " + std::to_string(kMaxProbeAnswer >> 20) +
                       " MiB and it was stopped");
            break;
        }
    }
    return text;
}

// ffprobe's JSON on `path` (a file, whatever its name says), for `entries`; throws CliError
// with `what`, ffprobe's complaint and the user's name for it.
nlohmann::json probeFile(const std::string& path, const std::string& entries, const std::string& what,
                         const std::string& shown)
{
    // Packets counted, not the header's claim: some containers have none, and a cut file lies.
    ChildProcess probe({"ffprobe", "-v", "error", "-count_packets", "-show_entries", entries, "-of", "json", "-i",
                        ffmpegFileName(path)},
                       ChildProcess::Stream::none, ChildProcess::Stream::pipe);
    const std::string text = readAnswer(probe);
    const int status = probe.wait();
    const std::string why = reason(probe, namesOf(path, shown));
    if (status != 0 || !why.empty())
        throw CliError(what + ": " + (why.empty() ? "ffprobe failed" : why));
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception&) {
        throw CliError(what + ": ffprobe's answer is not JSON");
    }
}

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

void requireFfmpeg()
{
    for (const char* tool : {"ffmpeg", "ffprobe"})
        if (findOnPath(tool).empty())
            throw CliError(std::string("movies need ") + tool +
                           ", which is not on PATH: install the package ffmpeg (apt-get install ffmpeg)");
}

std::string FrameRate::text() const
{
    return den == 1 ? std::to_string(num) : std::to_string(num) + "/" + std::to_string(den);
}

std::optional<FrameRate> parseFrameRate(const std::string& text)
{
    if (text.find('/') != std::string::npos) {
        const auto r = probedRate(text);
        if (!r || r->fps() > 1000)
            return std::nullopt;
        return r;
    }
    // A decimal: 29.97 is 2997/100; up to three decimals.
    const auto dot = text.find('.');
    const std::string whole = text.substr(0, dot);
    std::string fraction = dot == std::string::npos ? std::string() : text.substr(dot + 1);
    if (fraction.size() > 3 || whole.empty() || (dot != std::string::npos && fraction.empty()))
        return std::nullopt;
    const auto w = parseInteger<int>(whole);
    const auto f = fraction.empty() ? std::optional<int>(0) : parseInteger<int>(fraction);
    if (!w || !f || *w < 0 || *f < 0 || *w > 1000)
        return std::nullopt;
    int den = 1;
    for (std::size_t i = 0; i < fraction.size(); ++i)
        den *= 10;
    const int num = *w * den + *f;
    if (num <= 0 || double(num) / den > 1000)
        return std::nullopt;
    const int g = std::gcd(num, den);
    return FrameRate{num / g, den / g};
}

std::string ffmpegFileName(const std::string& path)
{
    std::error_code ec;
    const fs::path full = fs::absolute(path, ec);
    return "file:" + (ec ? path : full.lexically_normal().string());
}

namespace {

// More frames than a clip has: a day at 120 fps.
constexpr int kMaxClipFrames = 24 * 3600 * 120;

// ffprobe's "64:45" or "64/45"; nullopt for "0:1", "N/A" and the like.
std::optional<FrameRate> probedRatio(std::string text)
{
    std::replace(text.begin(), text.end(), ':', '/');
    return probedRate(text);
}

// The quarter turns a player gives a stored picture, as ffmpeg turns it when it decodes: the
// display matrix's rotation within a degree of a quarter, anything else left as stored.
int quarterTurns(double degrees)
{
    const double turned = std::fmod(std::fmod(-degrees, 360.0) + 360.0, 360.0);
    for (int q = 1; q <= 3; ++q)
        if (std::abs(turned - 90.0 * q) < 1.0)
            return q;
    return 0;
}

// Bits a sample from ffmpeg's names: "yuv420p10le" 10, "gbrp16le" 16, "rgb48le" 16, "yuv420p" 8.
int bitsOf(const std::string& pixelFormat, const std::string& rawBits)
{
    if (const auto bits = parseInteger<int>(rawBits); bits && *bits > 0)
        return *bits;
    std::string name = pixelFormat;
    if (name.size() > 2 && (name.ends_with("le") || name.ends_with("be")))
        name.resize(name.size() - 2);
    std::size_t digits = name.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1])))
        --digits;
    const auto n = parseInteger<int>(std::string_view(name).substr(digits));
    if (!n || digits == name.size())
        return 8;
    // rgb48, rgba64: bits a pixel, not a sample.
    if (*n == 48 || *n == 64)
        return 16;
    return *n >= 9 && *n <= 16 && name[digits - 1] != 'v' ? *n : 8;
}

// Formats whose names say they carry alpha: yuva420p, rgba, argb, ya16, gbrap, pal8 (GIF's).
bool formatHasAlpha(const std::string& f)
{
    return f.find("yuva") != std::string::npos || f.find("rgba") != std::string::npos ||
           f.find("bgra") != std::string::npos || f.find("argb") != std::string::npos ||
           f.find("abgr") != std::string::npos || f.find("gbrap") != std::string::npos || f.rfind("ya", 0) == 0 ||
           f == "pal8";
}

// The presentation times of the frames the stream's decoder hands on, in order, and how many
// there are. A packet that an edit list marks for discarding is decoded for its references but
// never handed on, so it does not count.
void readPackets(ClipInfo& clip)
{
    ChildProcess probe({"ffprobe", "-v", "error", "-select_streams", std::to_string(clip.stream), "-show_entries",
                        "packet=pts,dts,flags", "-of", "csv=p=0", "-i", ffmpegFileName(clip.path)},
                       ChildProcess::Stream::none, ChildProcess::Stream::pipe);
    // A line a packet, parsed as it comes: only the times are kept, and a program that says more
    // than any clip has packets is stopped.
    bool timed = true;
    std::string line;
    const auto take = [&] {
        const auto c1 = line.find(','), c2 = c1 == std::string::npos ? c1 : line.find(',', c1 + 1);
        if (c2 == std::string::npos || line.find('D', c2 + 1) != std::string::npos)
            return;
        ++clip.frames;
        auto time = parseInteger<int64_t>(std::string_view(line).substr(0, c1));
        if (!time)
            time = parseInteger<int64_t>(std::string_view(line).substr(c1 + 1, c2 - c1 - 1));
        if (!time)
            timed = false;
        else if (timed)
            clip.times.push_back(*time);
    };
    char buffer[65536];
    for (std::size_t n; (n = probe.read(buffer, sizeof buffer)) > 0;) {
        for (std::size_t i = 0; i < n; ++i) {
            if (buffer[i] != '\n') {
                if (line.size() < 256)
                    line += buffer[i];
                continue;
            }
            take();
            line.clear();
        }
        if (clip.frames > kMaxClipFrames) {
            probe.stop("ffprobe listed more than " + std::to_string(kMaxClipFrames) + " frames and was stopped");
            break;
        }
    }
    take();
    const int status = probe.wait();
    const std::string why = reason(probe, namesOf(clip.path, clip.path));
    if (status != 0 || !why.empty())
        throw CliError("cannot read '" + clip.path + "': " + (why.empty() ? "ffprobe failed" : why));
    if (!timed)
        clip.times.clear();
    std::sort(clip.times.begin(), clip.times.end());
}

// A frame's time in whole frames at `rate`, rounded to the nearest: ffmpeg's fps filter's rule.
int64_t frameAt(int64_t ticks, const FrameRate& timeBase, const FrameRate& rate)
{
    const __int128 scaled = __int128(ticks) * timeBase.num * rate.num;
    const __int128 unit = __int128(timeBase.den) * rate.den;
    return int64_t((2 * scaled + unit) / (2 * unit));
}

// How long the last frame lasts: the usual gap between frames, as a player assumes.
int64_t usualGap(const std::vector<int64_t>& times)
{
    std::vector<int64_t> gaps;
    for (std::size_t i = 1; i < times.size(); ++i)
        gaps.push_back(times[i] - times[i - 1]);
    if (gaps.empty())
        return 0;
    std::nth_element(gaps.begin(), gaps.begin() + std::ptrdiff_t(gaps.size() / 2), gaps.end());
    return gaps[gaps.size() / 2];
}

bool isIdentity(const std::vector<int>& map, int frames)
{
    if (int(map.size()) != frames)
        return false;
    for (int k = 0; k < frames; ++k)
        if (map[std::size_t(k)] != k)
            return false;
    return true;
}

// A variable clip's average rate: ffprobe's when it agrees with the timestamps to within 1%
// (it keeps exact ratios such as 30000/1001), else frames over time to a thousandth.
FrameRate averageRate(const ClipInfo& clip, std::optional<FrameRate> probed)
{
    const int64_t span = clip.times.back() - clip.times.front() + usualGap(clip.times);
    const double seconds = double(span) * clip.timeBase.num / clip.timeBase.den;
    if (seconds <= 0)
        return probed.value_or(FrameRate{});
    const double fps = clip.frames / seconds;
    if (probed && std::abs(probed->fps() / fps - 1.0) < 0.01)
        return *probed;
    const int num = std::clamp(int(std::lround(fps * 1000)), 1, 1000000);
    const int g = std::gcd(num, 1000);
    return FrameRate{num / g, 1000 / g};
}

} // namespace

ClipInfo probeClip(const std::string& path)
{
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        throw CliError("cannot read '" + path + "': " +
                       (fs::exists(path, ec) ? std::string("not a regular file") : std::string("no such file")));
    const nlohmann::json j = probeFile(path,
                                       "stream=index,codec_type,codec_name,width,height,sample_aspect_ratio,pix_fmt,"
                                       "bits_per_raw_sample,avg_frame_rate,r_frame_rate,time_base:stream_tags="
                                       "alpha_mode:stream_side_data=rotation:stream_disposition=attached_pic",
                                       "cannot read '" + path + "'", path);
    ClipInfo clip;
    clip.path = path;
    bool video = false;
    std::optional<FrameRate> probed;
    try {
        for (const auto& s : j.value("streams", nlohmann::json::array())) {
            const std::string type = s.value("codec_type", "");
            if (type == "audio")
                clip.audio = true;
            const bool picture = s.contains("disposition") && s["disposition"].value("attached_pic", 0) != 0;
            if (type != "video" || video || picture)
                continue;
            video = true;
            clip.stream = s.value("index", 0);
            clip.width = s.value("width", 0);
            clip.height = s.value("height", 0);
            probed = probedRate(s.value("avg_frame_rate", ""));
            const auto nominal = probedRate(s.value("r_frame_rate", ""));
            if (probed || nominal)
                clip.rate = probed ? *probed : *nominal;
            clip.timeBase = probedRate(s.value("time_base", "")).value_or(FrameRate{1, 1});
            clip.sampleAspect = probedRatio(s.value("sample_aspect_ratio", "")).value_or(FrameRate{1, 1});
            const std::string format = s.value("pix_fmt", "");
            clip.bits = bitsOf(format, s.value("bits_per_raw_sample", ""));
            clip.alpha = formatHasAlpha(format);
            // ffmpeg's own VP8 and VP9 decoders drop the alpha that WebM keeps beside the picture.
            const std::string codec = s.value("codec_name", "");
            const bool sideAlpha = s.contains("tags") && s["tags"].value("alpha_mode", "") == "1";
            if (sideAlpha && (codec == "vp9" || codec == "vp8")) {
                clip.alpha = true;
                clip.decoder = codec == "vp9" ? "libvpx-vp9" : "libvpx";
            }
            for (const auto& side : s.value("side_data_list", nlohmann::json::array()))
                if (side.contains("rotation") && side["rotation"].is_number())
                    clip.rotation = quarterTurns(side["rotation"].get<double>());
        }
    } catch (const nlohmann::json::exception&) {
        throw CliError("cannot read '" + path + "': ffprobe's answer is not what was asked for");
    }
    if (!video)
        throw CliError("cannot read '" + path + "': no video stream");
    // Turned a quarter, the picture stands on its side, and so does each of its pixels.
    if (clip.rotation % 2 == 1) {
        std::swap(clip.width, clip.height);
        clip.sampleAspect = FrameRate{clip.sampleAspect.den, clip.sampleAspect.num};
    }
    readPackets(clip);
    if (clip.width <= 0 || clip.height <= 0 || clip.frames <= 0)
        throw CliError("cannot read '" + path + "': the video stream has no frames");
    if (!clip.times.empty() && !isIdentity(conformFrames(clip, clip.rate), clip.frames)) {
        clip.variable = true;
        clip.rate = averageRate(clip, probed);
    }
    return clip;
}

std::vector<int> conformFrames(const ClipInfo& clip, const FrameRate& rate)
{
    std::vector<int> map;
    if (clip.times.size() != std::size_t(clip.frames) || clip.frames == 0) {
        for (int k = 0; k < clip.frames; ++k)
            map.push_back(k);
        return map;
    }
    const int64_t first = clip.times.front();
    const int64_t end = clip.times.back() - first + usualGap(clip.times);
    const int64_t length = std::max<int64_t>(1, frameAt(end, clip.timeBase, rate));
    // Each output frame shows the last of the clip's frames that has begun by then.
    std::size_t shown = 0;
    for (int64_t k = 0; k < length; ++k) {
        while (shown + 1 < clip.times.size() && frameAt(clip.times[shown + 1] - first, clip.timeBase, rate) <= k)
            ++shown;
        map.push_back(int(shown));
    }
    return map;
}

VideoReader::VideoReader(const ClipInfo& clip, Depth depth, const std::string& from)
    : clip_(clip), depth_(depth == Depth::k8 ? Depth::k8 : Depth::k16),
      ffmpeg_(
          [&] {
              auto args = ffmpegStart();
              if (!clip.decoder.empty())
                  args.insert(args.end(), {"-c:v", clip.decoder});
              if (!from.empty())
                  args.insert(args.end(), {"-ss", from});
              // Every decoded frame once: no frames made up or dropped to fit a constant rate. ffmpeg
              // stands the picture upright by the display matrix, as players do.
              args.insert(args.end(),
                          {"-i", ffmpegFileName(clip.path), "-map", "0:" + std::to_string(clip.stream), "-fps_mode",
                           "passthrough", "-f", "rawvideo", "-pix_fmt", depth == Depth::k8 ? "argb" : "rgba64le", "-"});
              return args;
          }(),
          ChildProcess::Stream::none, ChildProcess::Stream::pipe)
{
}

bool VideoReader::next(Image& frame)
{
    if (ended_)
        return false;
    if (frame.depth != depth_ || frame.width != clip_.width || frame.height != clip_.height)
        frame = Image(depth_, clip_.width, clip_.height);
    // ffmpeg's argb is the host's 8-bit pixel, byte for byte; 16-bit samples come as RGBA on the
    // file's scale and are turned into host pixels.
    const std::size_t samples = std::size_t(clip_.width) * std::size_t(clip_.height) * 4;
    if (depth_ == Depth::k16)
        wide_.resize(samples);
    const std::size_t want = depth_ == Depth::k8 ? frame.bytes.size() : samples * sizeof(uint16_t);
    void* into = depth_ == Depth::k8 ? static_cast<void*>(frame.bytes.data()) : static_cast<void*>(wide_.data());
    const std::size_t got = ffmpeg_.read(into, want);
    if (got == want) {
        if (depth_ == Depth::k16)
            for (int y = 0; y < clip_.height; ++y) {
                Pixel16* row = frame.row<Pixel16>(y);
                const uint16_t* s = wide_.data() + std::size_t(y) * std::size_t(clip_.width) * 4;
                for (int x = 0; x < clip_.width; ++x, s += 4)
                    row[x] = {compose::file16ToHost(s[3]), compose::file16ToHost(s[0]), compose::file16ToHost(s[1]),
                              compose::file16ToHost(s[2])};
            }
        ++read_;
        return true;
    }
    ended_ = true;
    const int status = ffmpeg_.wait();
    const std::string why = reason(ffmpeg_, namesOf(clip_.path, clip_.path));
    if (status != 0 || got != 0)
        throw CliError("cannot read '" + clip_.path + "' at frame " + std::to_string(read_ + 1) + ": " +
                       (why.empty() ? "ffmpeg stopped (exit status " + std::to_string(status) + ")" : why));
    return false;
}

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

VideoWriter::VideoWriter(const std::string& path, const Encoding& encoding, int width, int height, FrameRate rate,
                         int frames, const AudioPlan& audio, Existing existing)
    : target_(path), width_(width), height_(height), rate_(rate)
{
    file_ = std::make_unique<TempFile>(path, existing);
    auto args = ffmpegStart();
    args.insert(args.end(),
                {"-y", "-f", "rawvideo", "-pix_fmt", "argb", "-s", std::to_string(width) + "x" + std::to_string(height),
                 "-framerate", rate.text(), "-i", "pipe:0"});
    for (std::size_t i = 0; i < audio.inputs.size(); ++i) {
        if (std::find(audio.looped.begin(), audio.looped.end(), i) != audio.looped.end())
            args.insert(args.end(), {"-stream_loop", "-1"});
        args.insert(args.end(), {"-i", ffmpegFileName(audio.inputs[i])});
    }
    if (!audio.filter.empty())
        args.insert(args.end(), {"-filter_complex", audio.filter});
    args.insert(args.end(), {"-map", "0:v:0"});
    if (!audio.filter.empty() && !encoding.audioCodec.empty())
        args.insert(args.end(), {"-map", "[audio]", "-c:a", encoding.audioCodec});
    args.insert(args.end(), {"-c:v", encoding.codec});
    if (!encoding.pixelFormat.empty())
        args.insert(args.end(), {"-pix_fmt", encoding.pixelFormat});
    args.insert(args.end(), encoding.options.begin(), encoding.options.end());
    // The pixels keep their shape: a player widens an anamorphic frame by its sample aspect ratio.
    const FrameRate& sar = encoding.sampleAspect;
    std::string filter = "setsar=" + std::to_string(sar.num) + "/" + std::to_string(sar.den);
    if (!encoding.filter.empty())
        filter += "," + encoding.filter;
    args.insert(args.end(), {"-vf", filter});
    // The sound ends with the last frame.
    char seconds[64];
    std::snprintf(seconds, sizeof seconds, "%.6f", double(frames) / rate.fps());
    args.insert(args.end(), {"-t", seconds, "-f", encoding.muxer, ffmpegFileName(file_->path())});
    ffmpeg_ = std::make_unique<ChildProcess>(args, ChildProcess::Stream::pipe, ChildProcess::Stream::none);
}

VideoWriter::~VideoWriter()
{
    // The child first: it must not write on into the temporary file once that is removed.
    ffmpeg_.reset();
    file_.reset();
}

void VideoWriter::fail(const std::string& what)
{
    ffmpeg_->kill();
    // ffmpeg names the temporary file it wrote; the user knows the target.
    std::string why = reason(*ffmpeg_, namesOf(file_->path(), target_));
    throw CliError(writeFailure(target_, what + (why.empty() ? std::string() : ": " + why)));
}

void VideoWriter::write(std::span<const std::byte> pixels)
{
    if (pixels.size() != std::size_t(width_) * std::size_t(height_) * sizeof(Pixel8))
        throw std::logic_error("a movie frame of another size");
    if (!ffmpeg_->write(pixels.data(), pixels.size())) {
        // Whatever ffmpeg wrote before stopping says why.
        (void)ffmpeg_->wait();
        fail("ffmpeg stopped at frame " + std::to_string(written_ + 1));
    }
    ++written_;
}

void VideoWriter::checkWritten() const
{
    const std::string what = writeFailure(target_, "ffmpeg finished, but the file it wrote cannot be read back");
    const nlohmann::json j =
        probeFile(file_->path(), "stream=codec_type,nb_read_packets:format=duration", what, target_);
    int frames = 0;
    double seconds = -1;
    try {
        for (const auto& s : j.value("streams", nlohmann::json::array()))
            if (s.value("codec_type", "") == "video") {
                frames = parseInteger<int>(s.value("nb_read_packets", "0")).value_or(0);
                break;
            }
        if (j.contains("format") && j["format"].contains("duration")) {
            const std::string text = j["format"]["duration"].get<std::string>();
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
            if (ec != std::errc() || end != text.data() + text.size())
                seconds = -1;
        }
    } catch (const nlohmann::json::exception&) {
        seconds = -1;
    }
    if (frames != written_)
        throw CliError(writeFailure(target_, "ffmpeg finished, but the file holds " + std::to_string(frames) + " of " +
                                                 std::to_string(written_) + " frames"));
    // Containers round the last frame's length (a GIF keeps hundredths of a second): a frame's worth.
    const double expected = double(written_) / rate_.fps();
    if (!(seconds >= expected - 1.0 / rate_.fps() - 0.01)) {
        char text[128];
        if (seconds < 0)
            std::snprintf(text, sizeof text, "ffmpeg finished, but the file gives no duration (%.3f s written)",
                          expected);
        else
            std::snprintf(text, sizeof text, "ffmpeg finished, but the file lasts %.3f of %.3f s", seconds, expected);
        throw CliError(writeFailure(target_, text));
    }
}

void VideoWriter::finish()
{
    const int status = ffmpeg_->wait();
    if (status != 0)
        fail("ffmpeg failed (exit status " + std::to_string(status) + ")");
    // ffmpeg says nothing at this log level unless something failed; it may still exit with 0,
    // as it does when the disk fills as the file is closed.
    if (ffmpeg_->wroteErrors())
        fail("ffmpeg failed");
    // A device or pipe holds nothing to read back.
    if (!file_->inPlace())
        checkWritten();
    file_->commit();
}

} // namespace lw::cli
