#include "frei0r/PixelOrder.h"

#include "minihost/Worlds.h"

#include <cstddef>

namespace lw::frei0r {
namespace {

// Byte order in memory, whatever the machine's endianness.
void rowFromRgba(const uint32_t* in, Pixel8* out, int width)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(in);
    for (int x = 0; x < width; ++x, bytes += 4)
        out[x] = Pixel8{bytes[3], bytes[0], bytes[1], bytes[2]};
}

} // namespace

void fromRgba(const uint32_t* frame, PixelWorld& world)
{
    for (int32_t y = 0; y < world.height; ++y)
        rowFromRgba(frame + std::size_t(y) * std::size_t(world.width), mh::pixelRow<Pixel8>(world, y), world.width);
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

} // namespace lw::frei0r
