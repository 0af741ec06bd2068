#include "cli/video/Ffmpeg.h"

#include "values/CliError.h"
#include "values/ParseInteger.h"

#include <climits>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <string_view>
#include <system_error>

namespace lw::cli {

using values::CliError;
using values::parseInteger;

namespace {

namespace fs = std::filesystem;

// The most of ffprobe's answer that is held at once: a few streams' worth of JSON is a few KiB.
constexpr std::size_t kMaxProbeAnswer = std::size_t(4) << 20;

// More packets than a clip has: a day at 120 fps.
constexpr int64_t kMaxListedPackets = int64_t(24) * 3600 * 120;

std::string tooLong()
{
    return "ffprobe's answer ran past " + std::to_string(kMaxProbeAnswer >> 20) + " MiB and it was stopped";
}

} // namespace

std::vector<std::string> ffmpegArgs() { return {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error"}; }

std::vector<std::string> ffmpegReplacing()
{
    auto args = ffmpegArgs();
    args.push_back("-y");
    return args;
}

void requireSuccess(int status, const std::string& why, const std::string& what, const std::string& tool)
{
    if (status != 0 || !why.empty())
        throw CliError(what + ": " +
                       (why.empty() ? tool + " failed (exit status " + std::to_string(status) + ")" : why));
}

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

Ffprobe::Ffprobe(const std::string& path, const std::vector<std::string>& options, std::string what, std::string shown)
    : child_(
          [&] {
              std::vector<std::string> args{"ffprobe", "-v", "error"};
              args.insert(args.end(), options.begin(), options.end());
              args.insert(args.end(), {"-i", ffmpegFileName(path)});
              return args;
          }(),
          ChildProcess::Stream::none, ChildProcess::Stream::pipe),
      path_(path), what_(std::move(what)), shown_(std::move(shown))
{
}

void Ffprobe::lines(const Reader& take)
{
    std::string line;
    bool stopped = false;
    char buffer[65536];
    for (std::size_t n; !stopped && (n = child_.read(buffer, sizeof buffer)) > 0;) {
        for (std::size_t begin = 0; begin < n && !stopped;) {
            const char* end = static_cast<const char*>(std::memchr(buffer + begin, '\n', n - begin));
            const std::size_t stop = end ? std::size_t(end - buffer) : n;
            line.append(buffer + begin, stop - begin);
            begin = stop + 1;
            if (line.size() > kMaxProbeAnswer) {
                child_.stop(tooLong());
                stopped = true;
            } else if (end) {
                const std::string why = take(line);
                line.clear();
                if (!why.empty()) {
                    child_.stop(why);
                    stopped = true;
                }
            }
        }
    }
    if (!stopped && !line.empty())
        (void)take(line);
    const int status = child_.wait();
    const std::string why = reason(child_, namesOf(path_, shown_));
    if (status != 0 || !why.empty())
        throw CliError(what_ + ": " + (why.empty() ? "ffprobe failed" : why));
}

nlohmann::json Ffprobe::json()
{
    std::string text;
    lines([&](std::string_view line) {
        text.append(line).push_back('\n');
        return text.size() > kMaxProbeAnswer ? tooLong() : std::string();
    });
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception&) {
        throw CliError(what_ + ": ffprobe's answer is not JSON");
    }
}

void Ffprobe::packets(const std::function<void(const ListedPacket&)>& take)
{
    int64_t listed = 0;
    lines([&](std::string_view line) {
        const auto c1 = line.find(','), c2 = c1 == std::string_view::npos ? c1 : line.find(',', c1 + 1);
        if (c2 == std::string_view::npos) // not a packet: the empty line after one with side data
            return std::string();
        if (++listed > kMaxListedPackets)
            return "ffprobe listed more than " + std::to_string(kMaxListedPackets) + " frames and was stopped";
        take({parseInteger<int64_t>(line.substr(0, c1)), parseInteger<int64_t>(line.substr(c1 + 1, c2 - c1 - 1)),
              line.substr(c2 + 1)});
        return std::string();
    });
}

nlohmann::json probeJson(const std::string& path, const std::string& entries, const std::string& what,
                         const std::string& shown)
{
    // Packets counted, not the header's claim: some containers have none, and a cut file lies.
    return Ffprobe(path, {"-count_packets", "-show_entries", entries, "-of", "json"}, what, shown).json();
}

std::vector<std::string> packetListing(const std::string& selected)
{
    return {"-select_streams", selected, "-show_entries", "packet=pts,dts,flags", "-of", "csv=p=0"};
}

} // namespace lw::cli
