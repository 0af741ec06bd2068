// Small helpers over host worlds that several test programs share.
#pragma once

#include "minihost/Worlds.h"

namespace lw::test {

/// The world converted to `format` through the host's copy, as a host hands a layer at a depth.
mh::OwnedWorld convertedTo(mh::OwnedWorld world, PixelFormat format);

/// Same size, same format and the same bytes in every pixel (row padding ignored).
bool samePixels(const PixelWorld& a, const PixelWorld& b);

} // namespace lw::test
