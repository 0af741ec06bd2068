// Reading control values by checkout at a given time, and the conversions between 8-bit, 16-bit and
// float forms that the readers and the render use (fixed point is in host/Units.h).
#pragma once

#include "host/CallContext.h"
#include "host/Units.h"

namespace lw {

/// 8-bit channel to 16-bit (white 255 to 32768), rounded to nearest in integer arithmetic.
uint16_t channel8To16(uint8_t channel);
/// Float channel to 16-bit: scaled in single precision, clamped to 0..32768, truncated; NaN gives 0.
uint16_t channelFloatTo16(float channel);
/// 8-bit channel to float by a single-precision multiply with the float nearest 1/255.
float channel8ToFloat(uint8_t channel);
/// Whether the host's interface version (12.11 or later) serves colours as floats.
bool hostServesFloatColor(const InData& inData);

/// Checks the control out into a zeroed record, copies it, checks it in; results are not examined.
ParamDef checkoutRead(InData* in, int32_t index, int32_t time, int32_t timeStep, uint32_t timeScale);
/// An angle control's value in degrees.
double readAngle(InData* in, int32_t index, int32_t time, int32_t timeStep, uint32_t timeScale);
/// A fixed slider's value.
double readFixedSlider(InData* in, int32_t index, int32_t time, int32_t timeStep, uint32_t timeScale);
/// A colour control's 8-bit value with alpha forced to 255.
Pixel8 readColor8(InData* in, int32_t index, int32_t time, int32_t timeStep, uint32_t timeScale);
/// A colour control at 16 bits: the host's float colour when it serves one, else the 8-bit value widened.
Pixel16 readColor16(CallContext& context, int32_t index, int32_t time, int32_t timeStep, uint32_t timeScale);
/// Asks the host for a colour control's float value; true and `out` filled when the host answered 0.
/// Raises ErrBadCallbackParam when the colour suite cannot be acquired, after checking the control in.
bool requestFloatColor(CallContext& context, int32_t index, int32_t time, int32_t timeStep, uint32_t timeScale,
                       PixelF32& out);
/// A colour control as float for the float render, alpha as the host gave it.
PixelF32 readColorFloat(CallContext& context, int32_t index, int32_t time, int32_t timeStep, uint32_t timeScale);

} // namespace lw
