/*
 * Converts worlds through the host's copy and compares them byte by byte for tests.
 */
#include "tests/support/WorldCompare.h"

#include "minihost/Blit.h"

#include <cstring>
#include <stdexcept>

namespace lw::test {

mh::OwnedWorld convertedTo(mh::OwnedWorld world, PixelFormat format)
{
    // A world already at the format is handed back without a copy pass.
    if (world.format() == format)
        return world;
    mh::OwnedWorld converted(world.width(), world.height(), format);
    if (mh::copyWorld(nullptr, world.get(), converted.get(), nullptr, nullptr) != ErrNone)
        throw std::runtime_error("the host's copy refused a depth conversion");
    return converted;
}

bool samePixels(const PixelWorld& a, const PixelWorld& b)
{
    if (a.width != b.width || a.height != b.height || mh::formatOf(a) != mh::formatOf(b))
        return false;
    const std::size_t rowBytes = std::size_t(a.width) * std::size_t(pixelBytesOf(mh::formatOf(a)));
    // Each world is stepped by its own rowBytes, so different padding or a negative stride can
    // still match. Bytes decide: 0.0 and -0.0 count as different.
    for (int32_t y = 0; y < a.height; ++y)
        if (std::memcmp(static_cast<const char*>(a.data) + std::ptrdiff_t(y) * a.rowBytes,
                        static_cast<const char*>(b.data) + std::ptrdiff_t(y) * b.rowBytes, rowBytes) != 0)
            return false;
    return true;
}

} // namespace lw::test
