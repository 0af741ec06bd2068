// Moving images between the command's Image and the worlds the minimal host lends the effect.
#pragma once

#include "cli/Image.h"
#include "minihost/Worlds.h"

namespace lw::cli {

/// The host's pixel format for a depth ('argb', 'vq16', 'vq32').
PixelFormat formatOf(Depth depth);

/// A host world holding a copy of the image.
mh::OwnedWorld toWorld(const Image& image);

/// A copy of a host world's pixels; throws CliError for a format the command does not know.
Image fromWorld(const mh::OwnedWorld& world);

/// The world's rows as they lie, without a copy; throws CliError as fromWorld does.
PixelRows rowsOf(const mh::OwnedWorld& world);

} // namespace lw::cli
