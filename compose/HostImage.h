// Moving images between an Image and the worlds the minimal host lends the effect.
#pragma once

#include "compose/Image.h"
#include "minihost/Worlds.h"

namespace lw::compose {

/// The host's pixel format for a depth ('argb', 'vq16', 'vq32').
PixelFormat formatOf(Depth depth);

/// The depth of a host pixel format; throws std::runtime_error for a format it does not know.
Depth depthOf(PixelFormat format);

/// A host world holding a copy of the image.
mh::OwnedWorld toWorld(const Image& image);

/// A copy of a host world's pixels; throws std::runtime_error for a format it does not know.
Image fromWorld(const mh::OwnedWorld& world);

/// The world's rows as they lie, without a copy; throws as fromWorld does.
PixelRows rowsOf(const mh::OwnedWorld& world);

} // namespace lw::compose
