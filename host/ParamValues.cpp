/*
 * Reads control values at a given time and converts them to doubles or to colours of the three
 * pixel depths. Plain reads copy the record out of a short checkout and use the copy. The 16-bit
 * and float colour reads first ask the host's float colour suite, then fall back to the 8-bit
 * value with a checkout of its own.
 */
#include "host/ParamValues.h"

#include <cstring>

namespace lw {
namespace {

constexpr float kInverse255 = 0.003921568859368563f;

// A control checked out for the length of one scope; the check-in runs on every way out, and its
// result, like the checkout's, is not examined.
class HeldControl {
public:
    HeldControl(InData* in, int32_t index, int32_t time, int32_t timeStep, uint32_t timeScale) : in_(in)
    {
        // A refused checkout leaves the record as it was, so it must not start as stack garbage.
        std::memset(&param_, 0, sizeof param_);
        (void)in_->checkout(in_->effectRef, index, time, timeStep, timeScale, &param_);
    }
    ~HeldControl() { (void)in_->checkin(in_->effectRef, &param_); }
    // A copy would check the same control in twice.
    HeldControl(const HeldControl&) = delete;
    HeldControl& operator=(const HeldControl&) = delete;

    [[nodiscard]] const ParamDef& param() const { return param_; }

private:
    InData* in_;
    ParamDef param_;
};

} // namespace

// Maps 0..255 onto 0..32768; the 128 is about half the divisor and rounds to nearest. For 1,
// (32768 + 128) / 255 gives 129, where plain division would give 128; 255 gives exactly 32768.
uint16_t channel8To16(uint8_t channel) { return static_cast<uint16_t>((uint32_t{channel} * 32768u + 128u) / 255u); }

// Truncates rather than rounds, and clamps before the cast because converting an out-of-range
// float to an integer is undefined: 0.5 gives 16384, 1.5 gives 32768.
uint16_t channelFloatTo16(float channel)
{
    const float v = channel * 32768.0f;
    if (!(v > 0.0f)) // NaN lands here too
        return 0;
    if (v >= 32768.0f)
        return 32768;
    return static_cast<uint16_t>(v);
}

float channel8ToFloat(uint8_t channel) { return static_cast<float>(channel) * kInverse255; }

// True from 12.11 on: 12.10 fails on the minor number, 13.0 passes on the major alone.
bool hostServesFloatColor(const InData& inData)
{
    const int16_t major = inData.versionMajor;
    const int16_t minor = inData.versionMinor;
    return major > 12 || (major == 12 && minor >= 11);
}

// The copy is shallow: values inside the record stay good after the check-in, but pointers in it
// should not be followed.
ParamDef checkoutRead(InData* in, int32_t index, int32_t time, int32_t timeStep, uint32_t timeScale)
{
    // Copied before the check-in, which may let the host reuse what the record points at.
    ParamDef copy;
    {
        // The inner braces end this hold, and so check the control in, before the copy is
        // returned.
        const HeldControl held(in, index, time, timeStep, timeScale);
        std::memcpy(&copy, &held.param(), sizeof copy);
    }
    return copy;
}

double readAngle(InData* in, int32_t index, int32_t time, int32_t timeStep, uint32_t timeScale)
{
    return fixedToDouble(checkoutRead(in, index, time, timeStep, timeScale).value.angle.value);
}

double readFixedSlider(InData* in, int32_t index, int32_t time, int32_t timeStep, uint32_t timeScale)
{
    return fixedToDouble(checkoutRead(in, index, time, timeStep, timeScale).value.slider.value);
}

Pixel8 readColor8(InData* in, int32_t index, int32_t time, int32_t timeStep, uint32_t timeScale)
{
    Pixel8 color = checkoutRead(in, index, time, timeStep, timeScale).value.color.value;
    // Replaces whatever alpha the record held, so the fallback colours below come out opaque.
    color.alpha = 255;
    return color;
}

bool requestFloatColor(CallContext& context, int32_t index, int32_t time, int32_t timeStep, uint32_t timeScale,
                       PixelF32& out)
{
    InData* in = context.inData;
    // Taken before the suite lookup, so the control is held while floatColor reads it and is
    // checked in even if the lookup raises.
    const HeldControl held(in, index, time, timeStep, timeScale);
    const auto& suite = context.suites.get<ColorParamSuite1>(kColorParamSuite, kColorParamSuiteVersion);
    // A local result keeps out untouched when the host reports failure.
    PixelF32 color{};
    if (!suite.floatColor || suite.floatColor(in->effectRef, &held.param(), &color) != ErrNone)
        return false;
    out = color;
    return true;
}

Pixel16 readColor16(CallContext& context, int32_t index, int32_t time, int32_t timeStep, uint32_t timeScale)
{
    PixelF32 f;
    // The version test comes first, so an older host is never asked for the suite; f is read only
    // after a successful request has filled it.
    if (hostServesFloatColor(*context.inData) && requestFloatColor(context, index, time, timeStep, timeScale, f))
        return {channelFloatTo16(f.alpha), channelFloatTo16(f.red), channelFloatTo16(f.green),
                channelFloatTo16(f.blue)};
    const Pixel8 c = readColor8(context.inData, index, time, timeStep, timeScale);
    return {channel8To16(c.alpha), channel8To16(c.red), channel8To16(c.green), channel8To16(c.blue)};
}

PixelF32 readColorFloat(CallContext& context, int32_t index, int32_t time, int32_t timeStep, uint32_t timeScale)
{
    PixelF32 f;
    if (hostServesFloatColor(*context.inData) && requestFloatColor(context, index, time, timeStep, timeScale, f))
        return f;
    const Pixel8 c = readColor8(context.inData, index, time, timeStep, timeScale);
    return {channel8ToFloat(c.alpha), channel8ToFloat(c.red), channel8ToFloat(c.green), channel8ToFloat(c.blue)};
}

} // namespace lw
