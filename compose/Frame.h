// The frame step drawn within the layer, and its output cut to the layer's own area and laid over
// what lies beneath.
#pragma once

#include "compose/Image.h"
#include "minihost/FrameStep.h"
#include "minihost/Host.h"

#include <functional>

namespace lw::compose {

/// The frame step on `layer` at `depth` with the output limited to the layer's own area: for a
/// frame that is cut to the layer anyway, the effect draws nothing that would be thrown away.
/// `beforeOutput` is told the output's size before the world is made, as mh::renderFrame tells it.
mh::FrameResult renderWithinLayer(mh::Host& host, PixelWorld& layer, Depth depth,
                                  const std::function<void(int32_t width, int32_t height)>& beforeOutput = {});

/// Where the output of a frame step that succeeded meets row y of the layer's own area, `width`
/// wide: columns [first, last) hold output pixels, the one of column `first` at `pixels`; the rest
/// of the row has none (transparent), and so has all of it when nothing was rendered.
struct LayerRow {
    const std::byte* pixels = nullptr;
    int first = 0;
    int last = 0;
};
LayerRow layerRow(const mh::FrameResult& frame, int width, int y);

/// The output of a frame step that succeeded, over the layer's own area (width × height), into
/// `out` (whose storage is reused when it has that size and depth), then laid over `under` where
/// it reaches: the under image's pixel (x, y) lies under pixel (x, y). With nothing rendered the
/// area is transparent.
void onLayer(const mh::FrameResult& frame, int width, int height, const Image* under, Image& out);

} // namespace lw::compose
