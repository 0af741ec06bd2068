// A clip as ffprobe describes it, and its frames conformed to a constant rate.
#pragma once

#include "cli/video/FrameRate.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lw::cli {

/// A clip's first video stream as ffprobe describes it, and as a player shows it: upright, at
/// its own pixel shape, each frame for as long as its timestamps say.
struct ClipInfo {
    std::string path;
    int stream = 0; ///< the stream's index in the file
    int width = 0;  ///< upright: a clip turned a quarter by its display matrix has its sides swapped
    int height = 0;
    int rotation = 0;             ///< the quarter turns (0 to 3) that stand the stored picture upright
    FrameRate sampleAspect{1, 1}; ///< a pixel's width to its height, upright
    FrameRate rate;               ///< the stream's rate; a variable one's average
    int frames = 0;               ///< the frames ffmpeg hands over: packets an edit list drops are not counted
    bool variable = false;        ///< the frames are not one frame apart at `rate`
    int bits = 8;                 ///< bits a sample as stored (a 10-bit clip: 10)
    bool alpha = false;           ///< the stream stores transparency
    std::string decoder;          ///< empty: ffmpeg's own choice; libvpx-vp9 for VP9 with alpha
    bool audio = false;           ///< the file has a sound stream
    /// Presentation times of the frames handed over, in order, in units of `timeBase` seconds;
    /// empty when the stream has none.
    std::vector<int64_t> times;
    FrameRate timeBase{1, 1};
};

/// Probes a clip; throws CliError naming the clip and ffprobe's complaint when it is not one.
ClipInfo probeClip(const std::string& path);

/// The clip conformed to a constant `rate`, as an editor conforms it: for each frame at `rate`,
/// the index (from 0) of the clip's frame showing then, frames repeated or dropped at their
/// timestamps. A clip without timestamps, or one already at `rate`, maps frame for frame.
std::vector<int> conformFrames(const ClipInfo& clip, const FrameRate& rate);

} // namespace lw::cli
