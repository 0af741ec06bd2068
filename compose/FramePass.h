// A frame made into 8-bit pixels in one pass, for a consumer that takes 8 bits (a movie through
// ffmpeg, a frei0r host): the picture cut to the layer's area, laid over what lies beneath at the
// picture's depth, brought to 8 bits, and laid over opaque black for one that keeps no alpha. Each
// pixel goes through the same steps in the same order as onLayer, compositeUnder and convertDepth
// take whole images, so every byte is theirs; no image is made between the steps.
#pragma once

#include "compose/Image.h"
#include "minihost/FrameStep.h"

#include <cstddef>

namespace lw::compose {

/// The byte order of an 8-bit frame: the host's (alpha, red, green, blue, which is ffmpeg's argb)
/// or frei0r's RGBA8888 (red, green, blue, alpha).
enum class ByteOrder { argb, rgba };

/// A frame over the layer's own area, width × height. The picture's pixel (originX + x, originY + y)
/// lies at layer pixel (x, y), and the area is transparent where it does not reach (or has no
/// rows); `under`, at the picture's depth, lies with its pixel (x, y) under layer pixel (x, y), and
/// what it does not reach has nothing beneath. When `underFills`, its one pixel lies under all.
struct LayeredFrame {
    int width = 0;
    int height = 0;
    PixelRows picture; ///< its depth is the frame's even with no rows
    int originX = 0;
    int originY = 0;
    PixelRows under; ///< none when it has no rows
    bool underFills = false;
};

/// The frame of a frame step that succeeded, over the layer's area as onLayer places it; nothing
/// beneath yet.
LayeredFrame layeredFrame(const mh::FrameResult& frame, int width, int height);

/// How the 8-bit pixels are written.
struct EightBitForm {
    ByteOrder order = ByteOrder::argb; ///< of the pixels written and of an 8-bit under
    bool overBlack = false;            ///< laid over opaque black at 8 bits, for a form without alpha
    bool clearTransparent = false;     ///< a fully transparent pixel as 0, 0, 0, 0
};

/// The frame into `pixels` (width × height, rows packed, 4 bytes a pixel), its rows shared among up
/// to `threads` threads of the minimal host's pool (0 = every core). Throws std::invalid_argument for
/// an under of another depth than the picture's, or an RGBA frame of a deeper picture.
void eightBitFrame(const LayeredFrame& frame, const EightBitForm& form, std::byte* pixels, int threads);

} // namespace lw::compose
