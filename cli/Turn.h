// The page-turn transition: keys the fold so that the page turns fully away over the frames.
#pragma once

#include "cli/FramePattern.h"
#include "minihost/Host.h"

namespace lw::cli {

/// Sets "Controls" to `corner` and keys "Fold Position" from just outside that corner at the first
/// frame (nothing folded, so the frame is the input) along the diagonal to the point at the last
/// frame where the curl has passed the opposite corner by a pixel (nothing of the sheet is left
/// over the layer). Layer size in full-resolution pixels; the radius is the largest "Fold Radius"
/// over the frames, as the store delivers it.
void keyTurn(mh::Host& host, int32_t corner, const FrameRange& frames, double layerWidth, double layerHeight,
             Ratio pixelAspect);

} // namespace lw::cli
