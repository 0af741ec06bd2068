// One frame of the effect on a layer, and the frame cut to the layer and laid over what lies beneath.
#pragma once

#include "compose/Image.h"
#include "minihost/Frame.h"
#include "minihost/Host.h"

namespace lw::compose {

/// What the frame step made of a layer.
struct LayerFrame {
    mh::FrameResult result; ///< what frame setup and render answered; check ok() first
    Image image;            ///< the output; with nothing rendered, the layer's area, transparent
    int originX = 0;        ///< image pixel (0, 0) is layer pixel (-originX, -originY)
    int originY = 0;
};

/// Runs the frame step on `layer` at `depth`, as the host's current settings and controls say.
LayerFrame renderLayer(mh::Host& host, PixelWorld& layer, Depth depth);

/// The frame's pixels over the layer's own area (width × height), laid over `under` when given:
/// the under image's pixel (x, y) lies under pixel (x, y); where it does not reach, the frame stays.
Image onLayer(const LayerFrame& frame, int width, int height, const Image* under);

} // namespace lw::compose
