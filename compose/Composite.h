// Laying the effect's output over a background, as a composition shows it.
#pragma once

#include "compose/Image.h"

namespace lw::compose {

/// A whole image of one colour (8-bit values, converted to the depth).
Image solidImage(Depth depth, int width, int height, Pixel8 color);

/// Puts `background` under `image` (straight alpha, "over"): the background's pixel (x, y) lies
/// under the image's pixel (x + offsetX, y + offsetY); pixels with no background under them stay
/// as they are. An opaque pixel keeps its value exactly, and so does the background under a
/// transparent one. The background is converted to the image's depth first.
void compositeUnder(Image& image, const Image& background, int offsetX, int offsetY);

} // namespace lw::compose
