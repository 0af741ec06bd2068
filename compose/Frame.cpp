/*
 * Renders a frame limited to the layer and cuts the output to an image of exactly the layer's
 * size. The result's origin ties the two together: layer pixel (x, y) is output pixel (originX +
 * x, originY + y). layerRow turns that into a column range for each row, which onLayer copies
 * before compositing what lies beneath.
 */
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

LayerRow layerRow(const mh::FrameResult& frame, int width, int y)
{
    const PixelWorld& world = frame.output.world();
    const int sy = frame.originY + y;
    if (!drawn(frame) || sy < 0 || sy >= world.height)
        return {};
    // With originX = -3, an output 10 wide and width 8, first is 3 and last is 8: columns 3 to 7
    // show output columns 0 to 4. Clamping last from first upwards gives an empty range, not a
    // reversed one, where the two do not meet.
    const int first = std::clamp(-frame.originX, 0, width);
    const int last = std::clamp(world.width - frame.originX, first, width);
    const auto px = std::ptrdiff_t(pixelBytes(depthOf(frame.output.format())));
    return {static_cast<const std::byte*>(world.data) + std::ptrdiff_t(sy) * world.rowBytes +
                std::ptrdiff_t(frame.originX + first) * px,
            first, last};
}

void onLayer(const mh::FrameResult& frame, int width, int height, const Image* under, Image& out)
{
    const Depth depth = depthOf(frame.output.format());
    if (out.depth != depth || out.width != width || out.height != height)
        out = Image(depth, width, height);
    const std::size_t px = pixelBytes(depth);
    for (int y = 0; y < height; ++y) {
        std::byte* row = out.bytes.data() + std::size_t(y) * out.rowBytes();
        const LayerRow covered = layerRow(frame, width, y);
        // Both sides of the range are cleared because a reused image still holds its earlier
        // pixels; an empty range clears the whole row.
        std::fill(row, row + std::size_t(covered.first) * px, std::byte{0});
        if (covered.last > covered.first)
            std::copy_n(covered.pixels, std::size_t(covered.last - covered.first) * px,
                        row + std::size_t(covered.first) * px);
        std::fill(row + std::size_t(covered.last) * px, row + std::size_t(width) * px, std::byte{0});
    }
    if (under)
        compositeUnder(out, *under, 0, 0);
}

} // namespace lw::compose
