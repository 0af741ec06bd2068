#include "cli/video/Probe.h"

#include "cli/video/Ffmpeg.h"
#include "values/CliError.h"
#include "values/ParseInteger.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <numeric>

namespace lw::cli {

using values::CliError;
using values::parseInteger;

namespace {

namespace fs = std::filesystem;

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
    // Read as they come: only the times are kept.
    bool timed = true;
    Ffprobe(clip.path, packetListing(std::to_string(clip.stream)), "cannot read '" + clip.path + "'", clip.path)
        .packets([&](const ListedPacket& packet) {
            if (packet.flags.find('D') != std::string_view::npos)
                return;
            ++clip.frames;
            const auto time = packet.pts ? packet.pts : packet.dts;
            if (!time)
                timed = false;
            else if (timed)
                clip.times.push_back(*time);
        });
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
    const nlohmann::json j = probeJson(path,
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
            clip.sampleAspect = probedRate(s.value("sample_aspect_ratio", "")).value_or(FrameRate{1, 1});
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

} // namespace lw::cli
