#include "compose/Frame.h"

#include "compose/Composite.h"
#include "compose/HostImage.h"

#include <algorithm>
#include <cstddef>

namespace lw::compose {
namespace {

bool drawn(const mh::FrameResult& frame)
{
    return frame.rendered && frame.output.width() > 0 && frame.output.height() > 0;
}

} // namespace

mh::FrameResult renderWithinLayer(mh::Host& host, PixelWorld& layer, Depth depth,
                                  const std::function<void(int32_t width, int32_t height)>& beforeOutput)
{
    const Rect layerArea{0, 0, layer.width, layer.height};
    return mh::renderFrame(host, layer, formatOf(depth), &layerArea, beforeOutput);
}

void onLayer(const mh::FrameResult& frame, int width, int height, const Image* under, Image& out)
{
    const Depth depth = depthOf(frame.output.format());
    if (out.depth != depth || out.width != width || out.height != height)
        out = Image(depth, width, height);
    const PixelWorld& world = frame.output.world();
    const bool any = drawn(frame);
    const std::size_t px = pixelBytes(depth);
    for (int y = 0; y < height; ++y) {
        std::byte* row = out.bytes.data() + std::size_t(y) * out.rowBytes();
        const int sy = frame.originY + y;
        int x0 = 0, x1 = 0; // the columns the output covers
        if (any && sy >= 0 && sy < world.height) {
            x0 = std::clamp(-frame.originX, 0, width);
            x1 = std::clamp(world.width - frame.originX, x0, width);
        }
        std::fill(row, row + std::size_t(x0) * px, std::byte{0});
        if (x1 > x0)
            std::copy_n(static_cast<const std::byte*>(world.data) + std::ptrdiff_t(sy) * world.rowBytes +
                            std::ptrdiff_t(frame.originX + x0) * std::ptrdiff_t(px),
                        std::size_t(x1 - x0) * px, row + std::size_t(x0) * px);
        std::fill(row + std::size_t(x1) * px, row + std::size_t(width) * px, std::byte{0});
    }
    if (under)
        compositeUnder(out, *under, 0, 0);
}

} // namespace lw::compose
