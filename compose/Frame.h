// The frame step's output as pictures: the enlarged output where it lies, or cut to the layer's own
// area and laid over what lies beneath.
#pragma once

#include "compose/Image.h"
#include "minihost/Frame.h"
#include "minihost/Host.h"

namespace lw::compose {

/// The frame step on `layer` at `depth` with the output limited to the layer's own area: for a
/// frame that is cut to the layer anyway, the effect draws nothing that would be thrown away.
mh::FrameResult renderWithinLayer(mh::Host& host, PixelWorld& layer, Depth depth);

/// An image and where it lies: its pixel (0, 0) is layer pixel (-originX, -originY).
struct PlacedImage {
    Image image;
    int originX = 0;
    int originY = 0;
};

/// The enlarged output of a frame step that succeeded; with nothing rendered (or an empty extent)
/// the layer's area (layerWidth × layerHeight), transparent, at origin 0.
PlacedImage placedOutput(const mh::FrameResult& frame, int layerWidth, int layerHeight);

/// The output of a frame step that succeeded, over the layer's own area (width × height), into
/// `out` (whose storage is reused when it has that size and depth), then laid over `under` where
/// it reaches: the under image's pixel (x, y) lies under pixel (x, y). With nothing rendered the
/// area is transparent.
void onLayer(const mh::FrameResult& frame, int width, int height, const Image* under, Image& out);

} // namespace lw::compose
