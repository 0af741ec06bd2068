// Copy and fill of whole worlds or rectangles.
#pragma once

#include "host/HostInterface.h"

namespace lw::mh {

ErrCode copyWorld(void* effectRef, PixelWorld* source, PixelWorld* destination, const Rect* sourceRect,
                  const Rect* destinationRect);
ErrCode fillWorld(void* effectRef, const Pixel8* color, const Rect* rect, PixelWorld* world);

} // namespace lw::mh
