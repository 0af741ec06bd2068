// A clip's video stream as packets that can go into another movie as they are: what ffprobe says
// of the stream and of every packet, the keyframes a copy may start or end at, and the ffmpeg runs
// that cut such a stream into pieces and join them. Every path goes to ffmpeg as ffmpegFileName
// makes it, "file:" and an absolute path.
#pragma once

#include "cli/system/ChildProcess.h"
#include "cli/system/TempFile.h"
#include "cli/video/Codecs.h"
#include "cli/video/Ffmpeg.h"
#include "cli/video/FrameRate.h"
#include "cli/video/VideoWriter.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lw::cli {

/// The bitstream filter that writes H.264's parameter sets into the stream before each keyframe,
/// so that a piece decodes whichever piece's header the joined file keeps: on the pieces copied
/// and on those encoded again alike.
inline constexpr const char* kInBand = "h264_mp4toannexb";

/// A clip's first video stream as ffprobe describes it, and its frames' timestamps.
struct CopyStream {
    std::string path;
    int stream = 0;      ///< the stream's index in the file
    std::string codec;   ///< ffmpeg's decoder name: h264, hevc, ...
    std::string profile; ///< "High", "Main", "Constrained Baseline", ...
    int level = 0;       ///< H.264's level_idc: 31 is level 3.1
    std::string pixelFormat;
    int width = 0, height = 0;
    std::string sampleAspect; ///< "1:1"; empty or "0:1" when the stream does not say
    std::string fieldOrder;   ///< "progressive", or empty when the stream does not say
    std::string rate;         ///< the stream's frame rate, "30/1"
    std::string timeBase;     ///< "1/15360"
    int64_t tbNum = 1, tbDen = 1;
    int delay = 0;   ///< frames a decoder holds back to reorder them (ffprobe's has_b_frames)
    int reorder = 0; ///< the most frames a packet comes ahead of its place in the shown order
    std::string colorRange, colorSpace, colorPrimaries, colorTransfer; ///< empty or "unknown": not tagged
    double startSeconds = 0;  ///< the file's start, from which ffmpeg's -ss counts
    std::vector<int64_t> pts; ///< every frame's timestamp, in the order frames are shown
    /// Frames (shown order, from 0) at which the stream may be cut: keyframes whose packets before
    /// them in decode order are exactly the frames shown before them, so that the part from there
    /// decodes on its own and the part before it ends whole.
    std::vector<int> cuts;
    bool evenlySpaced = false; ///< every frame one frame's length after the last
    int decodeTimeFault = -1;  ///< the first packet whose decode time is not after the last one's; -1: none

    /// The seconds from which ffmpeg's -ss shows frame `index` (from 0) first.
    [[nodiscard]] std::string seekText(int index) const;
    /// The last cut at or before frame `index`, or the first at or after it.
    [[nodiscard]] std::optional<int> cutAtOrBefore(int index) const;
    [[nodiscard]] std::optional<int> cutAtOrAfter(int index) const;
};

/// Probes the file's stream `stream` and its packets; throws CliError when ffprobe fails.
CopyStream probeCopyStream(const std::string& path, int stream = 0);
/// The same for the file's first video stream, before the clip's own probe has said which stream
/// its picture is (a cover picture may come first): the answer's `stream` tells.
CopyStream probeFirstVideoStream(const std::string& path);

/// Empty when packets of `b` may follow those of `a` in one stream; otherwise what differs.
std::string streamMismatch(const CopyStream& a, const CopyStream& b);

/// The ticks a second of the time base every piece of a join is written in at `rate`: one in
/// which a frame lasts a whole number of ticks, and fine enough for MP4's edit lists (the rate's
/// numerator doubled up to 10000 or more, as the MP4 muxer picks for an encoder at that rate).
int64_t pieceTimescale(const FrameRate& rate);
/// Why a joined movie's video does not play evenly at `rate`: a frame not shown one frame after the
/// one before (to within a tick of its time base, which may not hold a frame exactly) or a decode
/// time that does not rise; empty when it does.
std::string unsteadyTimes(const CopyStream& movie, const FrameRate& rate);

/// An ffmpeg run going on beside the render.
class ToolRun {
public:
    /// `counted`: ffmpeg reports its progress (the run's `args` include "-progress pipe:1"), read
    /// on a thread of the run's own. `tolerated`: the part of ffmpeg (a decoder's name, as in
    /// "[h264 @ 0x…]") whose complaints do not fail a run that ends well; empty: none.
    ToolRun(const std::vector<std::string>& args, std::string what, bool counted = false, std::string tolerated = {});
    /// Ends ffmpeg if it still runs.
    ~ToolRun();
    ToolRun(const ToolRun&) = delete;
    ToolRun& operator=(const ToolRun&) = delete;

    /// Waits for ffmpeg; throws CliError saying what failed and ffmpeg's complaint.
    void finish();
    /// The frames a counted run has made so far, as ffmpeg last said.
    [[nodiscard]] int framesMade() const { return frames_.load(std::memory_order_relaxed); }
    /// True once a counted run has said all it will (ffmpeg is ending); always for one not counted.
    [[nodiscard]] bool ending() const { return ended_.load(std::memory_order_acquire); }

private:
    ChildProcess child_;
    std::string what_;
    std::string tolerated_;
    std::atomic<int> frames_{0};
    std::atomic<bool> ended_{true};
    std::thread reader_; // last: it reads child_ and sets the counts
};

/// Starts copying the first `frames` frames of the clip's video (no sound), H.264 with its
/// parameter sets in the stream, to `to` (an MP4 whose time base has `timescale` ticks a second).
std::unique_ptr<ToolRun> copyHead(const CopyStream& clip, int frames, int64_t timescale, const std::string& to);
/// Starts copying the clip's video from frame `from` (a cut) to its end, its timestamps from 0.
std::unique_ptr<ToolRun> copyTail(const CopyStream& clip, int from, int64_t timescale, const std::string& to);
/// Starts encoding `count` of the clip's frames from frame `from` (from 0) as `encoding` says
/// (its encoder, pixel format, options, sample aspect and muxer; no filter and no sound), straight
/// from the decoder, timed from 0, to `to`; the run counts its frames. What the decoder says of
/// the clip does not fail the run, as it does not fail a render reading the clip: starting at a
/// keyframe that does not reset the decoder draws complaints of frames that are not there.
/// `threads`: the decoder's, and x264's, threads; 0 leaves them to ffmpeg.
std::unique_ptr<ToolRun> encodeFrames(const CopyStream& clip, int from, int count, const Encoding& encoding,
                                      const std::string& to, int threads = 0);
/// Starts encoding a movie's sound alone, `seconds` long, to `to` (an MP4): `audio`'s inputs
/// through its filter, with `codec`.
std::unique_ptr<ToolRun> encodeSound(const AudioPlan& audio, const std::string& codec, double seconds,
                                     const std::string& to);

/// One piece of a joined movie and its length in frames.
struct Piece {
    std::string path;
    int frames = 0;
};

/// How the pieces of a join are timed: all in one time base (ffmpeg's concat takes each piece's
/// timestamps as they are, in the first piece's time base), at the movie's rate, and the frames
/// a decoder holds back to reorder them, the most of any piece's.
struct PieceTiming {
    FrameRate rate;
    int64_t tbNum = 1, tbDen = 1;
    int delay = 0;
};

/// The pieces' video one after the other and the sound in `sound` (empty: none), both copied;
/// `frames` long, written as `muxer` to `to`, each frame stamped one frame after the last.
/// `list` is an empty temporary file for ffmpeg's concat list. Returns the number of frames
/// written, as ffmpeg counts them; throws CliError with ffmpeg's complaint.
int joinPieces(const std::vector<Piece>& pieces, const PieceTiming& timing, const std::string& sound, int frames,
               const std::string& muxer, TempFile& list, const std::string& to);

} // namespace lw::cli
