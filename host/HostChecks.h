// What the effect checks of the host's records before it uses them, once per command and never per
// pixel: a buggy or hostile host gets ErrBadCallbackParam instead of a read out of bounds.
//
// A world record is coherent when its numbers agree: no negative size, rows at least a row of
// pixels long (|rowBytes|: a bottom-up world, whose data is its top row and whose rows run toward
// lower addresses, is coherent too), and data and rows on a multiple of a channel's size, so that
// no pixel is read from a misaligned address. Beyond that nothing can be checked: whether the buffer really
// holds height rows of |rowBytes| bytes from data on, or whether data points into a buffer at all,
// is the host's word alone. A world without data, or with no pixels, is coherent: nothing is read.
#pragma once

#include "host/HostInterface.h"

#include <initializer_list>

namespace lw {

/// Whether a world must have pixel data whenever it has pixels (one the host writes into), or may go without.
enum class WorldData { mayBeAbsent, required };

/// Whether `world` can be read as rows of `pixelBytes`-byte pixels within what its record describes.
bool coherentWorld(const PixelWorld& world, int32_t pixelBytes, WorldData data);

/// Whether the parameter array and each of the given entries are there.
bool paramsPresent(ParamDef* const* params, std::initializer_list<int32_t> indices);

/// Whether the utility callbacks and their cos, sin and sqrt, which fold geometry calls, are there.
bool foldMathPresent(const UtilCallbacks* utils);

} // namespace lw
