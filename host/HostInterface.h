// The host boundary: the records, codes, callbacks and suites that the compositing host and the
// effect exchange. Plain C-compatible records only; the host owns every one of them.
#pragma once

#include <cstdint>

namespace lw {

/// 32-bit host error code; host codes pass back unchanged.
using ErrCode = int32_t;
inline constexpr ErrCode ErrNone = 0;
inline constexpr ErrCode ErrOutOfMemory = 4;
inline constexpr ErrCode ErrBadCallbackParam = 516;

/// Command codes sent to MainEntry.
enum class HostCommand : int32_t {
    About = 0,
    GlobalSetup = 1,
    ParamsSetup = 4,
    FrameSetup = 10,
    Render = 11,
    UserChangedParam = 13,
    UpdateParamsUi = 14,
};

/// Signed 16.16 fixed point.
using Fixed = int32_t;

struct Pixel8 {
    uint8_t alpha, red, green, blue;
};
struct Pixel16 {
    uint16_t alpha, red, green, blue;
};
struct PixelF32 {
    float alpha, red, green, blue;
};

/// Pixel-format codes: four characters stored lowest byte first.
using PixelFormat = uint32_t;
constexpr PixelFormat fourCcLowFirst(const char (&c)[5])
{
    return uint32_t(uint8_t(c[0])) | uint32_t(uint8_t(c[1])) << 8 | uint32_t(uint8_t(c[2])) << 16 |
           uint32_t(uint8_t(c[3])) << 24;
}
inline constexpr PixelFormat kFormat8 = fourCcLowFirst("argb");
inline constexpr PixelFormat kFormat16 = fourCcLowFirst("vq16");
inline constexpr PixelFormat kFormatFloat = fourCcLowFirst("vq32");
inline constexpr PixelFormat kFormatBad = fourCcLowFirst("badf");

/// Bytes of one pixel of `format`; 0 for a code that is none of 'argb', 'vq16', 'vq32'.
constexpr int32_t pixelBytesOf(PixelFormat format)
{
    return format == kFormat8       ? int32_t(sizeof(Pixel8))
           : format == kFormat16    ? int32_t(sizeof(Pixel16))
           : format == kFormatFloat ? int32_t(sizeof(PixelF32))
                                    : 0;
}

struct Rect {
    int32_t left, top, right, bottom;
};

/// A signed numerator over an unsigned denominator (downsample factors, pixel aspect).
struct Ratio {
    int32_t num;
    uint32_t den;
};

inline constexpr int32_t kWorldFlag16 = 1; ///< PixelWorld flags bit 0: 16 bits per channel

/// An image owned by the host. Rows are rowBytes apart; pixels are alpha, red, green, blue.
struct PixelWorld {
    void* hostRef0;
    void* hostRef1;
    int32_t flags;
    void* data;
    int32_t rowBytes;
    int32_t width;
    int32_t height;
    Rect extent;
    intptr_t hostFields[2]; ///< the host's own bookkeeping (the minimal host keeps the format here)
    int32_t defaultLayer;   ///< layer controls: -1 is the layer the effect is applied to
};

// Control types and flag bits.
inline constexpr int32_t kParamLayer = 0;
inline constexpr int32_t kParamFixedSlider = 2;
inline constexpr int32_t kParamAngle = 3;
inline constexpr int32_t kParamColor = 5;
inline constexpr int32_t kParamPoint = 6;
inline constexpr int32_t kParamPopup = 7;
inline constexpr int32_t kUiFlagDisabled = 32;
inline constexpr int32_t kParamFlagCollapsed = 32;
inline constexpr int32_t kParamFlagSupervise = 64;
inline constexpr int kParamNameSize = 32;

struct FixedSliderValue {
    Fixed value;
    char valueText[32];
    char valueDescription[32];
    Fixed validMin, validMax;
    Fixed sliderMin, sliderMax;
    Fixed defaultValue;
    int16_t precision;
    int16_t displayFlags;
};
struct AngleValue {
    Fixed value;
    Fixed defaultValue;
};
struct ColorValue {
    Pixel8 value;
    Pixel8 defaultValue;
};
struct PointValue {
    Fixed x, y;
    char reserved[3];
    uint8_t restrictBounds;
    Fixed defaultX, defaultY; ///< percent of the layer's width and height
};
struct PopupValue {
    int32_t value; ///< counted from 1
    int16_t choiceCount;
    int16_t defaultValue;
    const char* choices; ///< entries separated by '|'
};

union ParamValue {
    PixelWorld layer;
    FixedSliderValue slider;
    AngleValue angle;
    ColorValue color;
    PointValue point;
    PopupValue popup;
};

/// One control as declared, checked out or updated.
struct ParamDef {
    int32_t id;
    int32_t uiFlags;
    int32_t type;
    char name[kParamNameSize];
    int32_t flags;
    ParamValue value;
};

/// Radii and area are Fixed; the other fields are the host's and stay zero.
struct SampleParams {
    Fixed xRadius;
    Fixed yRadius;
    Fixed area;
    PixelWorld* source;
    int32_t reserved[4];
};

using Sample8Fn = ErrCode (*)(void* effectRef, Fixed x, Fixed y, const SampleParams* params, Pixel8* out);
using Sample16Fn = ErrCode (*)(void* effectRef, Fixed x, Fixed y, const SampleParams* params, Pixel16* out);
using SampleFloatFn = ErrCode (*)(void* effectRef, Fixed x, Fixed y, const SampleParams* params,
                                  PixelF32* out);
using MathFn = double (*)(double);

struct UtilCallbacks {
    Sample8Fn subpixelSample8;
    Sample8Fn areaSample8;
    /// Null rectangles mean the whole world.
    ErrCode (*copy)(void* effectRef, PixelWorld* source, PixelWorld* destination, const Rect* sourceRect,
                    const Rect* destinationRect);
    /// A null colour fills with the zero pixel, a null rectangle the whole world.
    ErrCode (*fill)(void* effectRef, const Pixel8* color, const Rect* rect, PixelWorld* world);
    MathFn cos;
    MathFn sin;
    MathFn sqrt;
    int (*formatPrint)(char* buffer, const char* format, ...);
    MathFn asin;
    Sample16Fn subpixelSample16;
    Sample16Fn areaSample16;
};

struct SuiteBroker {
    ErrCode (*acquire)(const char* name, int32_t version, const void** table);
    ErrCode (*release)(const char* name, int32_t version);
};

struct InData;

using CheckoutFn = ErrCode (*)(void* effectRef, int32_t index, int32_t time, int32_t timeStep, uint32_t timeScale,
                               ParamDef* out);
using CheckinFn = ErrCode (*)(void* effectRef, ParamDef* param);
using AddParamFn = ErrCode (*)(void* effectRef, int32_t index, const ParamDef* param);

struct InData {
    CheckoutFn checkout;
    CheckinFn checkin;
    AddParamFn addParam;
    const UtilCallbacks* utils;
    void* effectRef;
    int32_t quality; ///< 1 = high
    int16_t versionMajor;
    int16_t versionMinor;
    int32_t currentTime;
    int32_t timeStep;
    uint32_t timeScale;
    int32_t outputOriginX;
    int32_t outputOriginY;
    Ratio downsampleX;
    Ratio downsampleY;
    Ratio pixelAspect;
    const SuiteBroker* broker;
};

inline constexpr int32_t kOutFlagNothingToRender = 1 << 18;
inline constexpr int kReturnMessageSize = 256;

struct OutData {
    uint32_t version;
    int32_t paramCount;
    int32_t width;
    int32_t height;
    int32_t originX;
    int32_t originY;
    int32_t outFlags;
    char returnMessage[kReturnMessageSize];
    int32_t outFlags2;
};

// Suites, by exact name and version.
inline constexpr const char* kWorldSuite = "PF World Suite";
inline constexpr int32_t kWorldSuiteVersion = 2;
inline constexpr const char* kIterate8Suite = "PF Iterate8 Suite";
inline constexpr const char* kIterate16Suite = "PF iterate16 Suite";
inline constexpr const char* kIterateFloatSuite = "PF iterateFloat Suite";
inline constexpr int32_t kIterateSuiteVersion = 1;
inline constexpr const char* kParamUtilsSuite = "PF Param Utils Suite";
inline constexpr int32_t kParamUtilsSuiteVersion = 2;
inline constexpr const char* kColorParamSuite = "PF ColorParamSuite";
inline constexpr int32_t kColorParamSuiteVersion = 1;
inline constexpr const char* kSamplingFloatSuite = "PF SamplingFloat Suite";
inline constexpr int32_t kSamplingFloatSuiteVersion = 1;

struct WorldSuite2 {
    ErrCode (*newWorld)(void* effectRef, int32_t width, int32_t height, uint8_t flags, PixelFormat format,
                        PixelWorld* out);
    ErrCode (*disposeWorld)(void* effectRef, PixelWorld* world);
    ErrCode (*pixelFormat)(const PixelWorld* world, PixelFormat* out);
};

template <class Pixel>
using IterateKernel = ErrCode (*)(void* userData, int32_t x, int32_t y, Pixel* in, Pixel* out);

template <class Pixel>
struct IterateSuite1 {
    ErrCode (*iterate)(InData* inData, int32_t progressBase, int32_t progressFinal, PixelWorld* source,
                       const Rect* area, void* userData, IterateKernel<Pixel> kernel, PixelWorld* destination);
};
using Iterate8Suite1 = IterateSuite1<Pixel8>;
using Iterate16Suite1 = IterateSuite1<Pixel16>;
using IterateFloatSuite1 = IterateSuite1<PixelF32>;

struct ParamUtilsSuite2 {
    ErrCode (*updateParamUi)(void* effectRef, int32_t index, const ParamDef* param);
};

struct ColorParamSuite1 {
    ErrCode (*floatColor)(void* effectRef, const ParamDef* param, PixelF32* out);
};

/// Float sampling: the same Fixed positions and SampleParams as the 8- and 16-bit callbacks.
struct SamplingFloatSuite1 {
    SampleFloatFn subpixelSample;
    SampleFloatFn areaSample;
};

using MainEntryFn = ErrCode (*)(int32_t command, InData* inData, OutData* outData, ParamDef* params[],
                                PixelWorld* output, void* extra);

} // namespace lw
