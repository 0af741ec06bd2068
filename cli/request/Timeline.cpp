#include "cli/request/Timeline.h"

#include "values/CliError.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace lw::cli {

using values::CliError;
using values::UsageError;

namespace {

std::string clipName(const std::string& path) { return "'" + path + "'"; }

// The most frames a transition may hold, its turn included.
constexpr long long kMaxTransitionFrames = 10000000;

} // namespace

Timeline rangeTimeline(const TimelineSettings& s, bool turn, std::optional<int> inputLength,
                       std::optional<int> nextLength)
{
    Timeline t;
    t.frames = s.frames.value_or(turn ? FrameRange{1, 48} : FrameRange{1, inputLength.value_or(1)});
    t.turn = t.frames;
    t.inputLength = inputLength;
    if (inputLength && t.frames.last > *inputLength)
        throw CliError("INPUT " + clipName(s.input) + " has " + std::to_string(*inputLength) +
                       " frames; --frames asks for " + std::to_string(t.frames.first) + "-" +
                       std::to_string(t.frames.last));
    if (nextLength && t.frames.last > *nextLength)
        throw CliError("NEXT " + clipName(s.next) + " has " + std::to_string(*nextLength) +
                       " frames; --frames asks for " + std::to_string(t.frames.first) + "-" +
                       std::to_string(t.frames.last));
    return t;
}

FrameRange chunkOf(const FrameRange& chunk, const FrameRange& whole)
{
    if (int64_t(chunk.last) > whole.count())
        throw UsageError("--chunk: " + std::to_string(chunk.first) + "-" + std::to_string(chunk.last) +
                         " lies past the run's end: it has " + std::to_string(whole.count()) + " frames");
    return {whole.first + chunk.first - 1, whole.first + chunk.last - 1};
}

// A transition between clips, as editors and ffmpeg's xfade put it: INPUT plays, its last part
// (from --offset, for --duration) turns away over NEXT's first part, then NEXT plays on.
Timeline transitionTimeline(const TimelineSettings& s, const FrameRate& rate, std::optional<int> inputLength,
                            std::optional<int> nextLength)
{
    Timeline t;
    t.inputLength = inputLength;
    t.nextLength = nextLength;
    const long long duration = s.duration ? s.duration->inFrames(rate) : std::llround(rate.fps());
    if (duration < 2)
        throw UsageError("--duration: a turn needs at least two frames");
    const std::string atRate = " frames at " + rate.text() + " fps";
    // The turn lies over NEXT's first frames, and with no --offset over INPUT's last: the shorter
    // clip is the longest turn.
    const auto tooLong = [&](const char* which, const std::string& path, int length) {
        return CliError("--duration: " + std::string(which) + " " + clipName(path) + " has " +
                        std::to_string(length) + " frames, fewer than the turn's " + std::to_string(duration) +
                        atRate + ": the clips allow a turn of at most " +
                        std::to_string(std::min(inputLength && !s.offset ? *inputLength : length,
                                                nextLength.value_or(length))) +
                        " frames");
    };
    if (nextLength && duration > *nextLength)
        throw tooLong("NEXT", s.next, *nextLength);
    long long offset = 0;
    if (s.offset)
        offset = s.offset->inFrames(rate);
    else if (inputLength)
        offset = *inputLength - duration;
    if (inputLength && offset + duration > *inputLength)
        throw CliError("INPUT " + clipName(s.input) + " has " + std::to_string(*inputLength) +
                       " frames, shorter than the turn: it ends at frame " + std::to_string(offset + duration));
    if (offset < 0)
        throw tooLong("INPUT", s.input, inputLength.value_or(0));
    if (duration > kMaxTransitionFrames)
        throw UsageError("--duration: the turn would be " + std::to_string(duration) + atRate +
                         ", longer than a transition may be: at most " + std::to_string(kMaxTransitionFrames) +
                         " frames");
    const long long last = offset + std::max<long long>(duration, nextLength.value_or(0));
    if (last > kMaxTransitionFrames)
        throw UsageError((s.offset ? "--offset: " : "") + std::string("the transition would be ") +
                         std::to_string(last) + " frames long, more than " + std::to_string(kMaxTransitionFrames));
    t.frames = FrameRange{1, int(last)};
    t.turn = FrameRange{int(offset) + 1, int(offset + duration)};
    t.nextStart = int(offset);
    return t;
}

// Sound for a movie: INPUT's (from the first frame shown), or in a transition INPUT's crossed into
// NEXT's over the turn, as ffmpeg's acrossfade does; silence stands in for a clip that has none.
AudioPlan audioPlan(const TimelineSettings& s, bool transition, const Timeline& t, const FrameSource* input,
                    const FrameSource* next, const FrameRate& rate)
{
    AudioPlan plan;
    const auto seconds = [&](long long frames) {
        char text[64];
        std::snprintf(text, sizeof text, "%.6f", double(frames) / rate.fps());
        return std::string(text);
    };
    const bool inputSound = input && input->clip() && input->clip()->audio;
    const bool nextSound = next && next->clip() && next->clip()->audio;
    if (!transition) {
        if (inputSound) {
            plan.inputs = {s.input};
            plan.filter = "[1:a:0]atrim=start=" + seconds(t.frames.first - 1) + ",asetpts=PTS-STARTPTS[audio]";
        }
        return plan;
    }
    if (!inputSound && !nextSound)
        return plan;
    const std::string silence = "anullsrc=r=48000:cl=stereo,atrim=0:";
    std::string a, b;
    if (inputSound) {
        plan.inputs.push_back(s.input);
        a = "[1:a:0]atrim=0:" + seconds(t.turn.last) + ",asetpts=PTS-STARTPTS[a]";
    } else {
        a = silence + seconds(t.turn.last) + "[a]";
    }
    if (nextSound) {
        plan.inputs.push_back(s.next);
        b = "[" + std::to_string(plan.inputs.size()) + ":a:0]anull[b]";
    } else {
        b = silence + seconds(t.frames.last - t.nextStart) + "[b]";
    }
    plan.filter = a + ";" + b + ";[a][b]acrossfade=d=" + seconds(t.turn.count()) + "[audio]";
    if (inputSound && nextSound)
        plan.crossed = {s.input, s.next, seconds(t.turn.last), seconds(t.turn.count()), ""};
    else
        plan.crossed.why = inputSound ? "NEXT has no sound" : "INPUT has no sound";
    return plan;
}

// The output's rate: --fps, else the constant clips' own, which must agree, since their frames are
// taken one for one; a variable clip is conformed to it, and gives its average when no other
// rate is known.
FrameRate outputRate(const TimelineSettings& s, const std::vector<const ClipInfo*>& clips)
{
    std::optional<FrameRate> rate = s.fps;
    const ClipInfo* from = nullptr;
    for (const ClipInfo* c : clips) {
        if (c->variable)
            continue;
        if (!rate) {
            rate = c->rate;
            from = c;
        } else if (!(c->rate == *rate)) {
            throw CliError(clipName(c->path) + " runs at " + c->rate.text() + " fps and " +
                           (from ? clipName(from->path) + " at " : std::string("the output (--fps) at ")) +
                           rate->text() + " fps: frames are taken one for one, so the rates must agree");
        }
    }
    for (const ClipInfo* c : clips)
        if (!rate && c->variable)
            rate = c->rate;
    return rate.value_or(FrameRate{});
}

} // namespace lw::cli
