/*
 * Builds a zeroed buffer and a world record pointing into it, without comparing width with
 * rowBytes.
 */
#include "tests/support/HostWorld.h"

#include <cstdlib>

namespace lw::test {

HostWorld hostWorld(int32_t width, int32_t height, int32_t rowBytes, PixelFormat format)
{
    HostWorld w;
    const auto stride = std::size_t(std::llabs(rowBytes));
    const std::size_t bytes = stride * std::size_t(height > 0 ? height : 0);
    // Height 0 still gets one byte to point at.
    w.storage.reset(new std::byte[bytes > 0 ? bytes : 1]());
    std::byte* top = w.storage.get();
    // With rowBytes -16 and height 3, the top row starts at byte 32 and the last at 0.
    if (rowBytes < 0 && height > 0)
        top += stride * std::size_t(height - 1);
    w.world.flags = format == kFormat16 ? kWorldFlag16 : 0;
    w.world.data = top;
    w.world.rowBytes = rowBytes;
    w.world.width = width;
    w.world.height = height;
    w.world.extent = Rect{0, 0, width, height};
    w.world.hostFields[0] = intptr_t(format);
    return w;
}

} // namespace lw::test
