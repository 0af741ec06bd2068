// Copy and fill of whole worlds or rectangles, at the three depths.
//
// Rectangles are (left, top, right, bottom) in the world's own pixels, right and bottom exclusive;
// a null rectangle is the whole world. A destination rectangle is clipped to its world; a source
// rectangle may reach outside its world, which reads as transparent zero there. A rectangle with
// right < left or bottom < top is refused with 516; an empty one changes nothing.
//
// Copy maps the source rectangle onto the destination rectangle as a blit does: same size, an
// exact copy; different sizes, nearest-neighbour scaling, each destination pixel centre mapped into
// the source rectangle (integer arithmetic, so every depth picks the same pixels). Worlds of
// different formats are converted on the way: 8 → 16 bits (c × 32768 + 128) / 255, 8 bits → float
// c / 255, 16 → 8 bits (c × 255 + 16384) / 32768, 16 bits → float c / 32768, float → integer
// clamped to 0..1 (NaN as 0) and rounded to nearest.
//
// Fill writes one Pixel8 colour (null = the zero pixel), converted to the world's depth as above.
//
// A large copy or fill is split into bands of rows on the threads of the host behind the effect
// reference (every core when there is none), as an iteration is.
#pragma once

#include "host/HostInterface.h"

namespace lw::mh {

ErrCode copyWorld(void* effectRef, PixelWorld* source, PixelWorld* destination, const Rect* sourceRect,
                  const Rect* destinationRect);
ErrCode fillWorld(void* effectRef, const Pixel8* color, const Rect* rect, PixelWorld* world);

} // namespace lw::mh
