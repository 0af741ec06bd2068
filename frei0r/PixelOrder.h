// frei0r's RGBA8888 (bytes red, green, blue, alpha; straight alpha; rows packed) and the effect's
// 8-bit world (alpha, red, green, blue).
#pragma once

#include "compose/Image.h"
#include "host/HostInterface.h"

#include <cstdint>

namespace lw::frei0r {

/// A frame of width × height RGBA8888 pixels into an 8-bit world or image of that size.
void fromRgba(const uint32_t* frame, PixelWorld& world);
void fromRgba(const uint32_t* frame, compose::Image& image);

/// An 8-bit image into RGBA8888 pixels of its size.
void toRgba(const compose::Image& image, uint32_t* frame);

} // namespace lw::frei0r
