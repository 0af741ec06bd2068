// A soundtrack for a movie (--audio): any file ffmpeg reads, cut to the movie's length with a short
// fade-out or looped to it, instead of the clips' own sound or mixed over it.
#pragma once

#include "cli/video/FrameRate.h"
#include "cli/video/VideoWriter.h"

#include <cstdint>
#include <string>

namespace lw::cli {

/// Throws CliError naming the file unless ffprobe finds sound in it.
void checkSoundtrack(const std::string& path);

/// A soundtrack as asked for: --audio, --audio-loop, --audio-mix.
struct Soundtrack {
    std::string file; ///< empty: none
    bool loop = false;
    bool mix = false;
};

/// The movie's sound with `track` for `frames` frames at `rate`: alone, or over `clips` (the clips'
/// own sound; no filter when they have none).
AudioPlan withSoundtrack(AudioPlan clips, const Soundtrack& track, int64_t frames, const FrameRate& rate);

} // namespace lw::cli
