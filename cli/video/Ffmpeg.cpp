#include "cli/video/Ffmpeg.h"

#include "values/CliError.h"
#include "values/ParseInteger.h"

#include <climits>
#include <filesystem>
#include <numeric>
#include <string_view>
#include <system_error>

namespace lw::cli {

namespace {

namespace fs = std::filesystem;

// The most of ffprobe's answer that is read: a few streams' worth of JSON is a few KiB.
constexpr std::size_t kMaxProbeAnswer = std::size_t(4) << 20;

} // namespace

std::vector<std::string> ffmpegArgs() { return {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error"}; }

std::string ffmpegFileName(const std::string& path)
{
    std::error_code ec;
    const fs::path full = fs::absolute(path, ec);
    return "file:" + (ec ? path : full.lexically_normal().string());
}

void requireFfmpeg()
{
    for (const char* tool : {"ffmpeg", "ffprobe"})
        if (findOnPath(tool).empty())
            throw CliError(std::string("movies need ") + tool +
                           ", which is not on PATH: install the package ffmpeg (apt-get install ffmpeg)");
}

std::string cleanedErrorLine(std::string line, const Names& names)
{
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

std::string reason(const ChildProcess& child, const Names& names)
{
    if (!child.stoppedWhy().empty())
        return child.stoppedWhy();
    return cleanedErrorLine(child.lastErrorLine(), names);
}

Names namesOf(const std::string& path, const std::string& shown)
{
    std::error_code ec;
    return {{ffmpegFileName(path), shown}, {fs::absolute(path, ec).lexically_normal().string(), shown}};
}

std::optional<std::pair<int64_t, int64_t>> parseRatio(const std::string& text)
{
    const auto slash = text.find_first_of("/:");
    if (slash == std::string::npos)
        return std::nullopt;
    const auto n = parseInteger<int64_t>(std::string_view(text).substr(0, slash));
    const auto d = parseInteger<int64_t>(std::string_view(text).substr(slash + 1));
    if (!n || !d || *n <= 0 || *d <= 0)
        return std::nullopt;
    return std::pair{*n, *d};
}

std::optional<FrameRate> probedRate(const std::string& text)
{
    const auto r = parseRatio(text);
    if (!r || r->first > INT_MAX || r->second > INT_MAX)
        return std::nullopt;
    const int n = int(r->first), d = int(r->second);
    const int g = std::gcd(n, d);
    return FrameRate{n / g, d / g};
}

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

nlohmann::json probeJson(const std::string& path, const std::string& entries, const std::string& what,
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

} // namespace lw::cli
