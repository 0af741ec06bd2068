#include "frei0r/PixelOrder.h"

#include "compose/Composite.h"
#include "compose/Frame.h"
#include "compose/HostImage.h"
#include "minihost/Iteration.h"
#include "minihost/Worlds.h"

#include <algorithm>
#include <stdexcept>

namespace lw::frei0r {
namespace {

// Fewer pixels than this are not worth waking a helper for.
constexpr int64_t kMinPixelsPerRange = 16384;

int64_t minRowsPerRange(int width) { return std::max<int64_t>(1, kMinPixelsPerRange / std::max(width, 1)); }

// Byte order in memory, whatever the machine's endianness.
Pixel8 pixelAt(const uint8_t* rgba) { return Pixel8{rgba[3], rgba[0], rgba[1], rgba[2]}; }

void put(Pixel8 p, uint8_t* rgba)
{
    if (p.alpha == 0)
        p = Pixel8{};
    rgba[0] = p.red;
    rgba[1] = p.green;
    rgba[2] = p.blue;
    rgba[3] = p.alpha;
}

void rowFromRgba(const uint32_t* in, Pixel8* out, int width)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(in);
    for (int x = 0; x < width; ++x, bytes += 4)
        out[x] = pixelAt(bytes);
}

// One row of the frame: the output where it covers the row, over what lies beneath when there is something.
template <bool kUnder>
void rowToRgba(const compose::LayerRow& covered, const uint8_t* under, int width, uint8_t* out)
{
    const auto* top = reinterpret_cast<const Pixel8*>(covered.pixels);
    auto beneath = [&](int x) { return kUnder ? pixelAt(under + std::ptrdiff_t(x) * 4) : Pixel8{}; };
    int x = 0;
    for (; x < covered.first; ++x)
        put(beneath(x), out + std::ptrdiff_t(x) * 4);
    for (; x < covered.last; ++x)
        put(kUnder ? compose::over8(top[x - covered.first], beneath(x)) : top[x - covered.first],
            out + std::ptrdiff_t(x) * 4);
    for (; x < width; ++x)
        put(beneath(x), out + std::ptrdiff_t(x) * 4);
}

} // namespace

void fromRgba(const uint32_t* frame, PixelWorld& world, int threads)
{
    auto rows = [&](int64_t first, int64_t last) {
        for (auto y = int32_t(first); y < int32_t(last); ++y)
            rowFromRgba(frame + std::size_t(y) * std::size_t(world.width), mh::pixelRow<Pixel8>(world, y),
                        world.width);
    };
    mh::parallelRanges(threads, world.height, minRowsPerRange(world.width), rows);
}

void fromRgba(const uint32_t* frame, compose::Image& image)
{
    for (int y = 0; y < image.height; ++y)
        rowFromRgba(frame + std::size_t(y) * std::size_t(image.width), image.row<Pixel8>(y), image.width);
}

void toRgba(const compose::Image& image, uint32_t* frame)
{
    auto* bytes = reinterpret_cast<uint8_t*>(frame);
    for (int y = 0; y < image.height; ++y) {
        const Pixel8* row = image.row<Pixel8>(y);
        for (int x = 0; x < image.width; ++x, bytes += 4) {
            bytes[0] = row[x].red;
            bytes[1] = row[x].green;
            bytes[2] = row[x].blue;
            bytes[3] = row[x].alpha;
        }
    }
}

void frameToRgba(const mh::FrameResult& result, const uint32_t* under, int width, int height, uint32_t* frame,
                 int threads)
{
    if (compose::depthOf(result.output.format()) != compose::Depth::k8)
        throw std::invalid_argument("an RGBA8888 frame is made from an 8-bit output only");
    auto rows = [&](int64_t first, int64_t last) {
        for (auto y = int(first); y < int(last); ++y) {
            const std::size_t offset = std::size_t(y) * std::size_t(width);
            const compose::LayerRow covered = compose::layerRow(result, width, y);
            auto* out = reinterpret_cast<uint8_t*>(frame + offset);
            if (under)
                rowToRgba<true>(covered, reinterpret_cast<const uint8_t*>(under + offset), width, out);
            else
                rowToRgba<false>(covered, nullptr, width, out);
        }
    };
    mh::parallelRanges(threads, height, minRowsPerRange(width), rows);
}

void copyRgba(const uint32_t* from, std::size_t count, uint32_t* to)
{
    const auto* in = reinterpret_cast<const uint8_t*>(from);
    auto* out = reinterpret_cast<uint8_t*>(to);
    for (std::size_t i = 0; i < count; ++i)
        put(pixelAt(in + i * 4), out + i * 4);
}

} // namespace lw::frei0r
