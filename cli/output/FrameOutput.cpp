#include "cli/output/FrameOutput.h"

#include "cli/Cpus.h"
#include "cli/output/OutputChecks.h"
#include "compose/HostImage.h"
#include "compose/Image.h"
#include "values/CliError.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace lw::cli {

void holdMovieQueue(MemoryBudget& budget, int width, int height, std::optional<compose::Depth> keptAt)
{
    const uint64_t eightBit = imageBytes(width, height, compose::Depth::k8);
    const uint64_t queue =
        (kMoviePendingFrames + 1) * eightBit + (keptAt ? kMoviePendingFrames * imageBytes(width, height, *keptAt) : 0);
    budget.require(queue, "the frames waiting for ffmpeg (" + std::to_string(kMoviePendingFrames) + " of " +
                              std::to_string(width) + "x" + std::to_string(height) + ")");
    budget.hold(queue);
}

using compose::Image;
using compose::PixelRows;
using compose::rowsOf;

namespace {

// Frames waiting to be written take at most this much memory, and there are at least two so that
// rendering and writing overlap.
constexpr std::size_t kPendingBytes = std::size_t(1) << 30;

// Frames under this size encode faster than they render: more writers would only cost their
// threads (and, under an address-space limit, the allocator's struggle for room per thread).
constexpr std::size_t kBytesPerWriter = std::size_t(256) << 10;

uint64_t frameBytes(const PixelRows& rows) { return std::max<uint64_t>(1, uint64_t(rows.rowBytes) * rows.height); }

int writerThreads(const PixelRows& rows)
{
    const auto cores = uint64_t(std::min(cpusAllowed(), 64));
    return int(std::clamp<uint64_t>(frameBytes(rows) / kBytesPerWriter, 1, cores));
}

int pendingFrames(const PixelRows& rows, int threads, uint64_t pendingBytes)
{
    const uint64_t bytes = std::min<uint64_t>(pendingBytes, kPendingBytes);
    return int(std::clamp<uint64_t>(bytes / frameBytes(rows), 1, uint64_t(threads) + 2));
}

PixelRows rowsOfPixels(const Image& image) { return rowsOf(image); }
PixelRows rowsOfPixels(const mh::OwnedWorld& world) { return rowsOf(world); }

} // namespace

FrameOutput::FrameOutput(const WriteSettings& settings, bool noClobber, uint64_t pendingBytes)
    : settings_(settings), noClobber_(noClobber), pendingBytes_(pendingBytes)
{
}

FrameOutput::FrameOutput(const std::string& path, const MovieSpec& movie, bool noClobber,
                         std::unique_ptr<VideoWriter> early)
    : noClobber_(noClobber), movie_(movie)
{
    refuseToClobber(path, noClobber_);
    if (early && early->writes(path, movie.encoding, movie.width, movie.height, movie.rate, movie.frames, movie.audio,
                               existing()))
        video_ = std::move(early);
    early.reset(); // another movie after all: its ffmpeg is ended, its file removed
    if (!video_)
        video_ = std::make_unique<VideoWriter>(path, movie.encoding, movie.width, movie.height, movie.rate,
                                               movie.frames, movie.audio, existing());
    // The frames are made ready for ffmpeg as they are put; one thread sends them while the next renders.
    writer_ = std::make_unique<OrderedWriter>(1, kMoviePendingFrames);
}

FrameOutput::~FrameOutput()
{
    // ffmpeg first: a frame still going down the pipe then fails rather than waits.
    if (video_)
        video_->abort();
    writer_.reset();
    video_.reset();
}

void FrameOutput::put(const std::string& path, Image image)
{
    if (movie_) {
        if (image.width != movie_->width || image.height != movie_->height)
            throw std::logic_error("a movie frame of another size");
        put(path, MovieFrame{{image.width, image.height, rowsOf(image), 0, 0, {}, false}, 1});
        return;
    }
    putFile(path, std::move(image));
}

void FrameOutput::put(const std::string&, const MovieFrame& frame)
{
    if (!movie_)
        throw std::logic_error("a movie's frame for image files");
    if (frame.frame.width != movie_->width || frame.frame.height != movie_->height)
        throw std::logic_error("a movie frame of another size");
    Pixels8 pixels = takeBuffer();
    compose::eightBitFrame(frame.frame, {compose::ByteOrder::argb, !movie_->encoding.alpha, false}, pixels->data(),
                           frame.threads);
    writer_->submit([this, pixels]() -> OrderedWriter::Commit {
        return [this, pixels] {
            video_->write(*pixels);
            giveBack(pixels);
            written({}, {});
        };
    });
}

FrameOutput::Pixels8 FrameOutput::takeBuffer()
{
    {
        std::lock_guard lock(sparesMutex_);
        if (!spares_.empty()) {
            Pixels8 pixels = std::move(spares_.back());
            spares_.pop_back();
            return pixels;
        }
    }
    return std::make_shared<std::vector<std::byte>>(std::size_t(movie_->width) * std::size_t(movie_->height) *
                                                    sizeof(Pixel8));
}

void FrameOutput::giveBack(Pixels8 pixels)
{
    std::lock_guard lock(sparesMutex_);
    spares_.push_back(std::move(pixels));
}

void FrameOutput::put(const std::string& path, mh::OwnedWorld world) { putFile(path, std::move(world)); }

template <class Pixels> void FrameOutput::putFile(const std::string& path, Pixels pixels)
{
    refuseToClobber(path, noClobber_);
    if (!writer_) {
        const int threads = writerThreads(rowsOfPixels(pixels));
        writer_ = std::make_unique<OrderedWriter>(threads, pendingFrames(rowsOfPixels(pixels), threads, pendingBytes_));
    }
    // The pixels are shared by the job and, for a writer that goes to its file itself, the commit.
    auto shared = std::make_shared<const Pixels>(std::move(pixels));
    writer_->submit([this, path, shared]() mutable -> OrderedWriter::Commit {
        auto encoded = encodeImage(path, rowsOfPixels(*shared), settings_);
        if (encoded) {
            shared.reset(); // encoded: the pixels go now
            return [this, encoded = std::move(*encoded)] { written(writeEncoded(encoded, existing()), encoded.path); };
        }
        // A writer that goes to its file itself writes it in frame order, keeping the frame until then.
        return [this, path, shared] { written(writeImage(path, rowsOfPixels(*shared), settings_, existing()), path); };
    });
}

void FrameOutput::written(const WrittenImage& file, const std::string& path)
{
    if (file.transparencyDropped && !warnedTransparency_) {
        const std::string line = "leafwright: warning: '" + path +
                                 "': the format holds no transparency, so transparent parts are written opaque "
                                 "(--under chooses what shows there)\n";
        say_ ? say_(line) : (void)std::fputs(line.c_str(), stderr);
        warnedTransparency_ = true;
    }
    ++written_;
    if (onWritten_)
        onWritten_(written_);
}

void FrameOutput::finish()
{
    if (writer_)
        writer_->finish();
    if (video_)
        video_->finish();
}

} // namespace lw::cli
