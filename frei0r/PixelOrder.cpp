#include "frei0r/PixelOrder.h"

#include "compose/FramePass.h"
#include "minihost/Iteration.h"
#include "minihost/Worlds.h"

#include <algorithm>
#include <bit>

namespace lw::frei0r {
namespace {

// Fewer pixels than this are not worth waking a helper for.
constexpr int64_t kMinPixelsPerRange = 16384;

int64_t minRowsPerRange(int width) { return std::max<int64_t>(1, kMinPixelsPerRange / std::max(width, 1)); }

// A pixel as one word, read and written whole. The effect's alpha, red, green, blue and frei0r's red,
// green, blue, alpha are the same bytes turned by one, whichever end the machine puts first.
static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big);
constexpr bool kLittle = std::endian::native == std::endian::little;

uint32_t wordOf(Pixel8 p) { return std::bit_cast<uint32_t>(p); }
Pixel8 pixelOf(uint32_t word) { return std::bit_cast<Pixel8>(word); }
uint32_t rgbaOf(uint32_t argb) { return kLittle ? std::rotr(argb, 8) : std::rotl(argb, 8); }
uint32_t argbOf(uint32_t rgba) { return kLittle ? std::rotl(rgba, 8) : std::rotr(rgba, 8); }
// The alpha byte of an RGBA8888 word.
constexpr uint32_t kRgbaAlpha = kLittle ? 0xff000000u : 0x000000ffu;

// Nothing but 0 where alpha is 0.
uint32_t cleared(uint32_t word, uint32_t alphaMask) { return word & alphaMask ? word : 0u; }

void rowFromRgba(const uint32_t* in, Pixel8* out, int width)
{
    for (int x = 0; x < width; ++x)
        out[x] = pixelOf(argbOf(in[x]));
}

} // namespace

void fromRgba(const uint32_t* frame, PixelWorld& world, int threads)
{
    auto rows = [&](int64_t first, int64_t last) {
        for (auto y = int32_t(first); y < int32_t(last); ++y)
            rowFromRgba(frame + std::size_t(y) * std::size_t(world.width), mh::pixelRow<Pixel8>(world, y),
                        world.width);
    };
    const int64_t bytes = int64_t(world.height) * world.width * int64_t(sizeof(Pixel8));
    mh::parallelRanges(mh::memoryPassThreads(threads, bytes), world.height, minRowsPerRange(world.width), rows);
}

void fromRgba(const uint32_t* frame, compose::Image& image)
{
    for (int y = 0; y < image.height; ++y)
        rowFromRgba(frame + std::size_t(y) * std::size_t(image.width), image.row<Pixel8>(y), image.width);
}

void toRgba(const compose::Image& image, uint32_t* frame)
{
    for (int y = 0; y < image.height; ++y) {
        const Pixel8* row = image.row<Pixel8>(y);
        for (int x = 0; x < image.width; ++x)
            frame[std::size_t(y) * std::size_t(image.width) + std::size_t(x)] = rgbaOf(wordOf(row[x]));
    }
}

void frameToRgba(const mh::FrameResult& result, const uint32_t* under, int width, int height, uint32_t* frame,
                 int threads)
{
    compose::LayeredFrame layered = compose::layeredFrame(result, width, height);
    if (under)
        layered.under = {compose::Depth::k8, width, height, reinterpret_cast<const std::byte*>(under),
                         std::size_t(width) * sizeof(uint32_t)};
    compose::eightBitFrame(layered, {compose::ByteOrder::rgba, false, true}, reinterpret_cast<std::byte*>(frame),
                           threads);
}

void copyRgba(const uint32_t* from, std::size_t count, uint32_t* to)
{
    for (std::size_t i = 0; i < count; ++i)
        to[i] = cleared(from[i], kRgbaAlpha);
}

} // namespace lw::frei0r
