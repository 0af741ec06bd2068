#include "cli/input/Layers.h"

#include "cli/input/ImageFile.h"
#include "compose/HostImage.h"
#include "compose/Image.h"
#include "values/CliError.h"
#include "values/DefaultPage.h"
#include "values/ParseInteger.h"

#include <algorithm>
#include <exception>
#include <string_view>
#include <utility>

namespace lw::cli {

using compose::Depth;
using compose::depthName;
using compose::Image;
using compose::toWorld;
using values::defaultPage;
using values::kDefaultPageHeight;
using values::kDefaultPageWidth;
using values::parseInteger;
using values::UsageError;

namespace {

// "page:" or "page:WxH".
std::pair<int, int> pageSize(const std::string& input)
{
    const std::string size = input.empty() ? std::string() : input.substr(std::string(kPageInputPrefix).size());
    if (size.empty())
        return {kDefaultPageWidth, kDefaultPageHeight};
    if (const auto x = size.find('x'); x != std::string::npos) {
        const auto w = parseInteger<int>(std::string_view(size).substr(0, x));
        const auto h = parseInteger<int>(std::string_view(size).substr(x + 1));
        if (w && h && *w >= 1 && *h >= 1 && *w <= 16384 && *h <= 16384)
            return {*w, *h};
    }
    throw UsageError("'" + input + "': the embedded page takes a size page:WxH, 1 to 16384 each");
}

} // namespace

bool isPageInput(const std::string& input) { return input.empty() || input.rfind(kPageInputPrefix, 0) == 0; }

Image Layers::full(const std::string& input) const
{
    if (isPageInput(input)) {
        const auto [w, h] = pageSize(input);
        require(input, w, h, 0);
        return defaultPage(depth_, w, h);
    }
    const ImageHeader header = readHeader(input, depth_);
    require(input, header.width, header.height, header.fileBytes);
    std::future<Image> ahead;
    {
        const std::lock_guard lock(aheadMutex_);
        if (auto node = ahead_.extract(input))
            ahead = std::move(node.mapped());
    }
    // The same read, done meanwhile on another thread; what it threw is thrown here.
    return ahead.valid() ? ahead.get() : readImage(input, depth_);
}

uint64_t Layers::readingBytes(const std::string& input) const
{
    const ImageHeader header = readHeader(input, depth_);
    return peakBytes(header.width, header.height, header.fileBytes);
}

void Layers::readAhead(const std::string& input, uint64_t alongside)
{
    // Nothing of this is told: whatever fails here fails again, and is told, where the file is read.
    try {
        const uint64_t bytes = readingBytes(input);
        if (bytes > budget_.left() || alongside > budget_.left() - bytes)
            return;
        const Depth depth = depth_;
        const std::lock_guard lock(aheadMutex_);
        if (!ahead_.count(input))
            ahead_.emplace(input, std::async(std::launch::async, [input, depth] { return readImage(input, depth); }));
    } catch (const std::exception&) {
    }
}

Image Layers::load(const std::string& input) const
{
    Image image = atResolution(full(input));
    budget_.hold(imageBytes(image.width, image.height, depth_));
    return image;
}

PixelWorld* Layers::world(const std::string& path)
{
    auto& slot = worlds_[path];
    if (!slot) {
        Image image;
        if (FrameSource::kindOf(path) == FrameSource::Kind::still) {
            image = atResolution(full(path));
        } else {
            image = atResolution(source(path).at(1));
        }
        slot = std::make_unique<mh::OwnedWorld>(toWorld(image));
        budget_.hold(worldBytes(slot->width(), slot->height(), depth_));
    }
    return slot->get();
}

FrameSource& Layers::source(const std::string& path)
{
    auto& source = moving_[path];
    if (!source)
        source = std::make_unique<FrameSource>(path, depth_, [this](const std::string& p) { return full(p); });
    return *source;
}

void Layers::advance(int number)
{
    for (auto& [path, source] : moving_)
        *worlds_[path] = toWorld(atResolution(source->at(number)));
}

void Layers::showNext(const Image& next)
{
    if (!nextHeld_) {
        const uint64_t bytes = worldBytes(next.width, next.height, depth_);
        budget_.require(bytes, "--back-page next: a " + std::to_string(next.width) + "x" + std::to_string(next.height) +
                                   " copy of NEXT");
        budget_.hold(bytes);
        nextHeld_ = true;
    }
    nextWorld_ = toWorld(next);
}

// Loading a w × h picture peaks in one of three steps: the reader's samples (and its band)
// with the image, the image with its reduced copy, or the reduced copy with the host's world.
uint64_t Layers::peakBytes(int w, int h, uint64_t fileBytes) const
{
    const int64_t rw = (int64_t(w) + dx_ - 1) / dx_, rh = (int64_t(h) + dy_ - 1) / dy_;
    const uint64_t image = imageBytes(w, h, depth_);
    const uint64_t reduced = dx_ == 1 && dy_ == 1 ? 0 : imageBytes(rw, rh, depth_);
    const uint64_t band = imageBytes(w, std::min(h, 256), Depth::kFloat);
    return std::max(
        {fileBytes + band + image, image + reduced, (reduced ? reduced : image) + worldBytes(rw, rh, depth_)});
}

void Layers::require(const std::string& input, int w, int h, uint64_t fileBytes) const
{
    const uint64_t peak = peakBytes(w, h, fileBytes);
    budget_.require(peak, "reading '" + (input.empty() ? std::string(kPageInputPrefix) : input) + "' (" +
                              std::to_string(w) + "x" + std::to_string(h) + " at depth " + depthName(depth_) + ")");
}

} // namespace lw::cli
