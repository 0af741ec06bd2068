#include "cli/input/FrameSource.h"
#include "cli/video/Codecs.h"
#include "cli/video/Ffmpeg.h"

#include "cli/input/FramePattern.h"
#include "cli/input/MemoryBudget.h"
#include "compose/Image.h"
#include "values/CliError.h"

#include <stdexcept>
#include <utility>

namespace lw::cli {

using compose::convertDepth;
using compose::Depth;
using compose::Image;

FrameSource::Kind FrameSource::kindOf(const std::string& spec)
{
    if (isVideoPath(spec))
        return Kind::clip;
    if (hasFramePattern(spec))
        return Kind::sequence;
    return Kind::still;
}

FrameSource::FrameSource(std::string spec, Depth depth, std::function<Image(const std::string&)> load)
    : spec_(std::move(spec)), kind_(kindOf(spec_)), depth_(depth), load_(std::move(load))
{
    if (kind_ == Kind::clip) {
        requireFfmpeg();
        clip_ = probeClip(spec_);
    } else if (kind_ == Kind::still) {
        current_ = load_(spec_);
    }
}

void FrameSource::conformTo(const FrameRate& rate)
{
    if (clip_ && clip_->variable)
        conformed_ = conformFrames(*clip_, rate);
}

std::optional<int> FrameSource::length() const
{
    if (!clip_)
        return std::nullopt;
    return conformed_.empty() ? clip_->frames : int(conformed_.size());
}

Depth FrameSource::readDepth() const
{
    // An 8-bit clip reads the same at any depth; a deeper one keeps its samples when the run does.
    return depth_ == Depth::k8 || !clip_ || clip_->bits <= 8 ? Depth::k8 : Depth::k16;
}

uint64_t FrameSource::readingBytes() const
{
    if (!clip_)
        return 0;
    const int w = clip_->width, h = clip_->height;
    const Depth read = readDepth();
    uint64_t bytes = imageBytes(w, h, depth_) + imageBytes(w, h, read);
    if (read != Depth::k8)
        bytes += uint64_t(w) * uint64_t(h) * 4 * sizeof(uint16_t);
    if (read != depth_)
        bytes += imageBytes(w, h, depth_);
    return bytes;
}

const Image& FrameSource::at(int number)
{
    switch (kind_) {
    case Kind::still:
        return current_;
    case Kind::sequence:
        if (number != number_ || current_.bytes.empty()) {
            current_ = Image();
            current_ = load_(expandFramePattern(spec_, number));
            number_ = number;
        }
        return current_;
    case Kind::clip:
        break;
    }
    if (number < 1 || number < asked_)
        throw std::logic_error("clip frames are read forward only");
    if (conformed_.empty() ? number > clip_->frames : number > int(conformed_.size()))
        throw values::CliError("'" + spec_ + "' has " + std::to_string(*length()) + " frames; frame " +
                               std::to_string(number) + " is needed");
    asked_ = number;
    // The clip's own frame shown at that moment: a repeated one is already there.
    const int wanted = conformed_.empty() ? number : conformed_[std::size_t(number - 1)] + 1;
    if (!reader_)
        reader_ = std::make_unique<VideoReader>(*clip_, readDepth());
    while (number_ < wanted) {
        const bool read = ahead_.valid() ? ahead_.get() : reader_->next(raw_);
        if (!read)
            throw values::CliError("'" + spec_ + "' ends at frame " + std::to_string(reader_->framesRead()) +
                                   "; frame " + std::to_string(wanted) + " is needed");
        ++number_;
        if (number_ == wanted) {
            // The reader refills the buffer it is handed: swapping keeps both without a copy.
            if (depth_ == raw_.depth)
                std::swap(current_, raw_);
            else
                current_ = convertDepth(raw_, depth_);
        }
    }
    // ffmpeg decodes the next frame anyway; taking it from the pipe now overlaps with the render.
    if (!ahead_.valid() && number_ < clip_->frames)
        ahead_ = std::async(std::launch::async, [this] { return reader_->next(raw_); });
    return current_;
}

void FrameSource::startAt(int number, const std::string& seconds)
{
    if (!clip_ || reader_ || !conformed_.empty())
        throw std::logic_error("only a clip not yet read, frame for frame, starts at a later frame");
    reader_ = std::make_unique<VideoReader>(*clip_, readDepth(), seconds);
    number_ = number - 1;
}

} // namespace lw::cli
