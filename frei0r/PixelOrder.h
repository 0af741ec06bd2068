// frei0r's RGBA8888 (bytes red, green, blue, alpha; straight alpha; rows packed) and the effect's
// 8-bit world (alpha, red, green, blue).
//
// What the plug-ins hand back never holds a colour where it is fully transparent: an output that
// drops alpha (a PNG or H.264 file, a clip previewed alone) would show it, as compositors know.
#pragma once

#include "compose/Image.h"
#include "host/HostInterface.h"
#include "minihost/FrameStep.h"

#include <cstddef>
#include <cstdint>

namespace lw::frei0r {

/// A frame of width × height RGBA8888 pixels into an 8-bit world of that size, its rows shared
/// among up to `threads` threads of the minimal host's pool.
void fromRgba(const uint32_t* frame, PixelWorld& world, int threads = 1);
/// The same into an 8-bit image of that size.
void fromRgba(const uint32_t* frame, compose::Image& image);

/// An 8-bit image into RGBA8888 pixels of its size, every value as it is.
void toRgba(const compose::Image& image, uint32_t* frame);

/// The 8-bit output of a frame step that succeeded, over the layer's own area (width × height) as
/// compose::onLayer places it and laid over `under` (RGBA8888, width × height; null for nothing) as
/// compose::compositeUnder lays it, into the RGBA8888 `frame`, in one pass whose rows are shared
/// among up to `threads` threads of the minimal host's pool. Every pixel is the one those two give,
/// but that a fully transparent one is 0, 0, 0, 0. Throws std::invalid_argument for another depth.
void frameToRgba(const mh::FrameResult& result, const uint32_t* under, int width, int height, uint32_t* frame,
                 int threads);

/// Copies `count` RGBA8888 pixels, a fully transparent one as 0, 0, 0, 0.
void copyRgba(const uint32_t* from, std::size_t count, uint32_t* to);

} // namespace lw::frei0r
