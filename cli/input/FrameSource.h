// An input that may change from frame to frame: a still image, an image sequence named by a frame
// number pattern (in-####.png, in-%04d.png), or a movie clip read through ffmpeg.
#pragma once

#include "cli/video/FrameRate.h"
#include "cli/video/Probe.h"
#include "cli/video/VideoReader.h"
#include "compose/Image.h"

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lw::cli {

class FrameSource {
public:
    enum class Kind { still, sequence, clip };

    /// What `spec` names: a clip by its extension, a sequence by a frame pattern, else a still.
    static Kind kindOf(const std::string& spec);

    /// `load` reads one image file (a still or one frame of a sequence) at full resolution, at the
    /// run's depth; a clip's 8-bit frames are converted to `depth`.
    FrameSource(std::string spec, compose::Depth depth, std::function<compose::Image(const std::string&)> load);
    FrameSource(const FrameSource&) = delete;
    FrameSource& operator=(const FrameSource&) = delete;

    [[nodiscard]] Kind kind() const { return kind_; }
    [[nodiscard]] const std::string& spec() const { return spec_; }
    /// The clip's probe; nullptr unless the source is a clip.
    [[nodiscard]] const ClipInfo* clip() const { return clip_ ? &*clip_ : nullptr; }
    /// A clip's frame count at the run's rate; nullopt for stills and sequences, which have no end
    /// of their own.
    [[nodiscard]] std::optional<int> length() const;
    /// Shows a variable-rate clip at the run's constant `rate`, frames repeated or dropped at their
    /// timestamps; a constant one stays frame for frame. Before the first at().
    void conformTo(const FrameRate& rate);
    /// The depth a clip's frames come from ffmpeg at: 16 bits for a deeper clip in a run at 16
    /// bits or float, else 8.
    [[nodiscard]] compose::Depth readDepth() const;
    /// What reading a clip holds: the frame shown, the one read ahead, ffmpeg's 16-bit samples
    /// and a frame converted to the run's depth; 0 for stills and sequences.
    [[nodiscard]] uint64_t readingBytes() const;

    /// The picture of the source's frame `number` (from 1): a still's image; a sequence's file of
    /// that number; a clip's frame of that number at the run's rate, read in order (numbers only
    /// go forward; a number past the clip's end throws CliError), the next one read meanwhile on a
    /// thread of its own once the first is asked for. The reference holds until the next call.
    const compose::Image& at(int number);
    /// A clip read from its frame `number` on, which ffmpeg finds at `seconds` (its text), before
    /// any frame is asked for: the frames before it are never handed over.
    void startAt(int number, const std::string& seconds);

private:
    std::string spec_;
    Kind kind_;
    compose::Depth depth_;
    std::function<compose::Image(const std::string&)> load_;
    std::optional<ClipInfo> clip_;
    std::unique_ptr<VideoReader> reader_;
    compose::Image raw_;         // a clip's next frame, read while the current one renders
    compose::Image current_;     // what at() answered last
    std::vector<int> conformed_; // a variable clip's frame (from 0) for each frame at the run's rate
    int number_ = 0;             // a clip's own frame in current_, or the sequence's file number
    int asked_ = 0;              // the number at() was last asked for
    std::future<bool> ahead_;    // last: it is waited for before the buffer and reader go
};

} // namespace lw::cli
