// The page the command turns when it is given no input: a printed page drawn in code, so that the
// command works with no image at hand.
#pragma once

#include "compose/Image.h"

namespace lw::values {

inline constexpr int kDefaultPageWidth = 640;
inline constexpr int kDefaultPageHeight = 480;

/// A printed page (a border, a heading, two columns of text-like lines, a figure with a grid),
/// fully opaque, laid out for 640 × 480 and scaled to the size asked for.
compose::Image defaultPage(compose::Depth depth, int width = kDefaultPageWidth, int height = kDefaultPageHeight);

} // namespace lw::values
