#include "minihost/Blit.h"

namespace lw::mh {

ErrCode copyWorld(void*, PixelWorld*, PixelWorld*, const Rect*, const Rect*) { return ErrBadCallbackParam; }
ErrCode fillWorld(void*, const Pixel8*, const Rect*, PixelWorld*) { return ErrBadCallbackParam; }

} // namespace lw::mh
