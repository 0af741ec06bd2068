// The host's units: positions, sliders and angles in signed 16.16 fixed point, angles in degrees.
#pragma once

#include "host/HostInterface.h"

#include <numbers>

namespace lw {

/// One in 16.16 fixed point: a whole pixel, unit or degree.
inline constexpr int32_t kFixedOne = 1 << 16;

/// Signed 16.16 to double; exact.
constexpr double fixedToDouble(Fixed value) { return double(value) / kFixedOne; }

/// A value in 16.16, truncated toward zero; for values that fit, such as defaults and test values.
constexpr Fixed toFixed(double value) { return Fixed(value * kFixedOne); }

/// Degrees to radians, by this one multiply, so that every angle turns into the same double.
inline constexpr double kRadiansPerDegree = std::numbers::pi / 180;
static_assert(kRadiansPerDegree == 0.017453292519943295, "the factor every frame was made with");

} // namespace lw
