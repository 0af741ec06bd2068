// When each input of a run shows which of its frames, where the turn lies, and the sound that goes
// with them.
#pragma once

#include "cli/input/FramePattern.h"
#include "cli/input/FrameSource.h"
#include "cli/request/RunSettings.h"
#include "cli/video/FrameRate.h"
#include "cli/video/Probe.h"
#include "cli/video/VideoWriter.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace lw::cli {

/// Which frame of each input an output frame shows, and the output frames the fold is keyed over.
struct Timeline {
    FrameRange frames{1, 1};
    FrameRange turn{1, 1}; // the frames the fold is keyed over (a turn only)
    int nextStart = 0;     // NEXT's frame 1 lies under output frame nextStart + 1
    std::optional<int> inputLength, nextLength;

    [[nodiscard]] int inputNumber(int f) const { return inputLength ? std::clamp(f, 1, *inputLength) : f; }
    [[nodiscard]] int nextNumber(int f) const
    {
        const int n = std::max(1, f - nextStart);
        return nextLength ? std::min(n, *nextLength) : n;
    }
};

/// A run over --frames (or a turn's 48, or the input clip's own length), each input shown frame for
/// frame; an input clip shorter than the run throws CliError.
Timeline rangeTimeline(const TimelineSettings& s, bool turn, std::optional<int> inputLength,
                       std::optional<int> nextLength);

/// A transition between clips from --duration and --offset at `rate`; lengths it cannot hold throw.
Timeline transitionTimeline(const TimelineSettings& s, const FrameRate& rate, std::optional<int> inputLength,
                            std::optional<int> nextLength);

/// The frames of `whole` that --chunk names (counted from its first); a range past its end throws.
FrameRange chunkOf(const FrameRange& chunk, const FrameRange& whole);

/// The movie's sound along the timeline; no filter when no input carries any.
AudioPlan audioPlan(const TimelineSettings& s, bool transition, const Timeline& t, const FrameSource* input,
                    const FrameSource* next, const FrameRate& rate);

/// The output's rate: --fps, else the constant clips' own, which must agree, else a variable clip's
/// average, else 25 fps; variable clips are conformed to it.
FrameRate outputRate(const TimelineSettings& s, const std::vector<const ClipInfo*>& clips);

} // namespace lw::cli
