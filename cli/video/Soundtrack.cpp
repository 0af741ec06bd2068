#include "cli/video/Soundtrack.h"

#include "cli/video/Ffmpeg.h"
#include "values/CliError.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace lw::cli {
namespace {

// Long enough to hear the music end rather than stop, short beside any movie worth a soundtrack.
constexpr double kFadeSeconds = 1.0;

std::string secondsText(double s)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", s);
    return text;
}

} // namespace

void checkSoundtrack(const std::string& path)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        throw values::CliError("--audio: cannot read '" + path +
                               "': " + (std::filesystem::exists(path, ec) ? "not a regular file" : "no such file"));
    bool sound = false;
    Ffprobe(path, {"-select_streams", "a", "-show_entries", "stream=codec_type", "-of", "csv=p=0"},
            "--audio: cannot read '" + path + "'", path)
        .lines([&](std::string_view line) {
            sound = sound || line.find("audio") != std::string_view::npos;
            return std::string();
        });
    if (!sound)
        throw values::CliError("--audio: '" + path + "' has no sound");
}

AudioPlan withSoundtrack(AudioPlan clips, const Soundtrack& track, int64_t frames, const FrameRate& rate)
{
    if (track.file.empty())
        return clips;
    const double length = double(frames) / rate.fps();
    const double fade = std::min(kFadeSeconds, length / 4);
    AudioPlan plan;
    const bool mix = track.mix && !clips.filter.empty();
    if (mix)
        plan = std::move(clips);
    plan.crossed = {};
    plan.crossed.why = "a soundtrack goes with it (--audio)";
    plan.inputs.push_back(track.file);
    const std::size_t index = plan.inputs.size() - 1;
    if (track.loop)
        plan.looped.push_back(index);
    // Cut at the movie's end and faded out before it; a shorter track ends on its own, then silence.
    std::string chain = "[" + std::to_string(index + 1) + ":a:0]atrim=0:" + secondsText(length) +
                        ",asetpts=PTS-STARTPTS,afade=t=out:st=" + secondsText(length - fade) +
                        ":d=" + secondsText(fade) + ",apad=whole_dur=" + secondsText(length);
    if (!mix) {
        plan.filter = chain + "[audio]";
        return plan;
    }
    // The clips' own graph ends in [audio]: that becomes one of the two mixed.
    const std::string out = "[audio]";
    plan.filter.replace(plan.filter.rfind(out), out.size(), "[clips]");
    plan.filter += ";" + chain + "[track];[clips][track]amix=inputs=2:duration=longest:normalize=0[audio]";
    return plan;
}

} // namespace lw::cli
