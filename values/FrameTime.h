// Frames as the host counts time, alike in every front end of the command's spellings.
#pragma once

#include <cstdint>

namespace lw::values {

/// The host time of a frame: one frame is one time step of the host's time base.
inline constexpr int32_t kFrameTimeStep = 1;
constexpr int32_t frameTime(int frame) { return int32_t(frame) * kFrameTimeStep; }

} // namespace lw::values
