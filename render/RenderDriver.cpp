#include "render/RenderDriver.h"

#include "controls/Controls.h"
#include "geometry/FoldGeometry.h"
#include "geometry/PixelScale.h"
#include "host/HostChecks.h"
#include "host/HostError.h"
#include "host/Iterate.h"
#include "host/ParamCheckout.h"
#include "host/ParamValues.h"
#include "host/ScratchWorld.h"
#include "render/PageKernels.h"
#include "render/RenderContext.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace lw {
namespace {

// A zero or negative downsample or aspect factor (a zero denominator, say) leaves no layer units to
// place a pixel in. Frame setup keeps the layer's size for it, and the render treats the sheet as
// not turned at all.
bool usableScale(const PixelScale& s)
{
    for (const double f : {s.pixelsPerUnitX, s.pixelsPerUnitY, s.unitsPerPixelX, s.unitsPerPixelY,
                           s.pixelsPerUnitFixedX, s.pixelsPerUnitFixedY})
        if (!std::isfinite(f) || !(f > 0.0))
            return false;
    return true;
}

// The host's signed difference, held at the ends of the 32-bit range instead of overflowing.
int32_t rowSpan(const Rect& extent)
{
    const int64_t span = int64_t(extent.bottom) - int64_t(extent.top);
    return int32_t(std::clamp<int64_t>(span, INT32_MIN, INT32_MAX));
}

// Columns and rows beyond this many are left to each pixel (see RenderContext::columns).
constexpr int32_t kMostTabulated = 1 << 16;

// Negation that wraps at the most negative origin, as the kernels' own index sums do.
int32_t negateWrapping(int32_t v) { return int32_t(0u - uint32_t(v)); }

// The command's time, as every control is read at it.
struct ReadTime {
    InData* in;
    int32_t time;
    int32_t step;
    uint32_t scale;
};

ParamDef read(const ReadTime& t, int32_t index) { return checkoutRead(t.in, index, t.time, t.step, t.scale); }

// "Paper Color" at the render depth, alpha forced to full.
Pixel8 readPaper(CallContext&, const ReadTime& t, Pixel8*)
{
    Pixel8 c = read(t, kPaperColor).value.color.value;
    c.alpha = 255;
    return c;
}
Pixel16 readPaper(CallContext& context, const ReadTime& t, Pixel16*)
{
    Pixel16 c = readColor16(context, kPaperColor, t.time, t.step, t.scale);
    c.alpha = 32768;
    return c;
}
PixelF32 readPaper(CallContext& context, const ReadTime& t, PixelF32*)
{
    PixelF32 c = readColorFloat(context, kPaperColor, t.time, t.step, t.scale);
    c.alpha = 1.0f;
    return c;
}

// The host's callbacks that a render of this depth makes; the kernels call the samplers and the
// arc sine once per pixel, so a missing one is found here rather than there.
bool renderCallbacksPresent(const InData& in)
{
    const UtilCallbacks* u = in.utils;
    return in.checkout && in.checkin && foldMathPresent(u) && u->asin && u->copy && u->fill;
}
bool samplersPresent(const InData& in, Pixel8*) { return in.utils->subpixelSample8 && in.utils->areaSample8; }
bool samplersPresent(const InData& in, Pixel16*) { return in.utils->subpixelSample16 && in.utils->areaSample16; }
bool samplersPresent(const InData&, PixelF32*) { return true; } // the float suite is checked once acquired

// The worlds of the render, before any of them is read: the kernels read the input world's pixels
// themselves as the output's depth, and the host iterates over the output world, which must have
// the pixels it claims.
template <class Pixel> bool worldsCoherent(CallContext& context)
{
    const PixelWorld* input = context.inputWorld;
    const PixelWorld* output = context.outputWorld;
    constexpr auto pixelBytes = int32_t(sizeof(Pixel));
    if (!input || !output || !coherentWorld(*output, pixelBytes, WorldData::required) ||
        !coherentWorld(*input, pixelBytes, WorldData::mayBeAbsent))
        return false;
    // An input without pixels is never read; one with pixels must be of the depth the kernels read.
    const bool inputRead = input->data && input->width > 0 && input->height > 0;
    return !inputRead || context.pixelFormatOf(*input) == context.outputPixelFormat();
}

// A "Back Page" layer is read only by the host's copy, which converts its depth: any known format
// will do, as long as its rows hold its width.
bool backLayerCoherent(const CallContext& context, const PixelWorld& layer)
{
    return coherentWorld(layer, pixelBytesOf(context.pixelFormatOf(layer)), WorldData::mayBeAbsent);
}

// The scratch world the host made: the host's samplers read it as the output's depth on the
// kernels' behalf, and the copy writes it.
template <class Pixel> bool scratchCoherent(CallContext& context, const PixelWorld* scratch)
{
    return scratch && coherentWorld(*scratch, int32_t(sizeof(Pixel)), WorldData::required) &&
           context.pixelFormatOf(*scratch) == context.outputPixelFormat();
}

// The float kernels sample through the host's float sampling suite, held for the command; the
// integer depths use the utility callbacks and need nothing more.
void prepareSampling(CallContext&, RenderContext<Pixel8>&) {}
void prepareSampling(CallContext&, RenderContext<Pixel16>&) {}
void prepareSampling(CallContext& context, RenderContext<PixelF32>& rc)
{
    rc.floatSampling = &context.suites.get<SamplingFloatSuite1>(kSamplingFloatSuite, kSamplingFloatSuiteVersion);
    if (!rc.floatSampling->subpixelSample || !rc.floatSampling->areaSample)
        raise(ErrBadCallbackParam);
}

ErrCode iterateDepth(InData* in, int32_t final, void* user, IterateKernel<Pixel8> k, PixelWorld* out)
{
    return iterate8(in, 0, final, nullptr, nullptr, user, k, out);
}
ErrCode iterateDepth(InData* in, int32_t final, void* user, IterateKernel<Pixel16> k, PixelWorld* out)
{
    return iterate16(in, 0, final, nullptr, nullptr, user, k, out);
}
ErrCode iterateDepth(InData* in, int32_t final, void* user, IterateKernel<PixelF32> k, PixelWorld* out)
{
    return iterateFloat(in, 0, final, nullptr, nullptr, user, k, out);
}

template <class Pixel>
ErrCode renderDepth(CallContext& context)
{
    InData* in = context.inData;
    if (!renderCallbacksPresent(*in) || !samplersPresent(*in, static_cast<Pixel*>(nullptr)) ||
        !worldsCoherent<Pixel>(context))
        return ErrBadCallbackParam;
    const UtilCallbacks& utils = *in->utils;
    const PixelScale scale = makePixelScale(*in);
    const ReadTime t{in, in->currentTime, in->timeStep, in->timeScale};

    // Read in this order; every read checks the control in at once.
    const int32_t controlsMode = read(t, kControls).value.popup.value;
    const double backOpacity = readFixedSlider(in, kBackOpacity, t.time, t.step, t.scale);
    const double radius = readFixedSlider(in, kFoldRadius, t.time, t.step, t.scale);
    const int32_t renderMode = read(t, kRenderMode).value.popup.value;
    const Pixel paperColor = readPaper(context, t, static_cast<Pixel*>(nullptr));
    const PointValue position = read(t, kFoldPosition).value.point;
    const double foldDirection = readAngle(in, kFoldDirection, t.time, t.step, t.scale);
    const double lightDirection = readAngle(in, kLightDirection, t.time, t.step, t.scale);

    RenderContext<Pixel> rc{};
    rc.paperColor = paperColor;
    // Above 100 (past the control's range) an integer alpha times the opacity would wrap around.
    rc.backOpacity = std::min(backOpacity * 0.01, 1.0);

    int32_t mode = renderMode;
    if (rc.backOpacity <= 0) {
        if (renderMode == kBackPageOnly)
            return utils.fill(in->effectRef, nullptr, nullptr, context.outputWorld);
        mode = kFrontPageOnly;
    }

    PixelWorld* input = context.inputWorld;
    const FoldControls controls{controlsMode, position.x, position.y, foldDirection, radius};
    const FoldGeometry fold = deriveFold(controls, scale, input->width, input->height, utils);
    if (fold.nothingFolded || !usableScale(scale)) {
        if (mode == kBackPageOnly)
            return utils.fill(in->effectRef, nullptr, nullptr, context.outputWorld);
        return utils.copy(in->effectRef, input, context.outputWorld, nullptr, nullptr);
    }
    setFold(rc, fold, scale, lightDirection, utils);
    rc.originOffsetX = negateWrapping(in->outputOriginX);
    rc.originOffsetY = negateWrapping(in->outputOriginY);
    rc.effectRef = in->effectRef;
    rc.frontSampling.source = input;
    rc.inData = in;
    prepareSampling(context, rc);

    // The back page is copied once into a world of the output's depth; the scratch world is made
    // after the checkout so that it is disposed first, before the checkout is released.
    ParamCheckout backPage(context, kBackPage);
    if (const ErrCode err = backPage.checkout(); err != ErrNone)
        return err;
    ScratchWorld scratch(context);
    if (PixelWorld* layer = backPage.layerWorld()) {
        if (!backLayerCoherent(context, *layer))
            return ErrBadCallbackParam;
        if (const ErrCode err = scratch.create(input->width, input->height, context.outputPixelFormat(), 0);
            err != ErrNone)
            return err;
        if (!scratchCoherent<Pixel>(context, scratch.world()))
            return ErrBadCallbackParam;
        if (const ErrCode err = utils.copy(in->effectRef, layer, scratch.world(), nullptr, nullptr); err != ErrNone)
            return err;
        if (const ErrCode err = backPage.checkin(); err != ErrNone)
            return err;
        rc.backSampling.source = scratch.world();
        rc.usePaperColor = false;
    } else {
        rc.backSampling.source = input;
        rc.usePaperColor = true;
    }

    // A "Render" value outside its three choices draws as the default, "Front & Back Page", the mode
    // in which the back-page controls stay enabled for it.
    IterateKernel<Pixel> kernel = &TwoSidedKernel<Pixel>;
    if (mode == kBackPageOnly || mode == kFrontPageOnly) {
        kernel = &OneSidedKernel<Pixel>;
        rc.backPageOnly = mode == kBackPageOnly;
    }
    PixelWorld* output = context.outputWorld;
    // The tables cover the columns and rows of any real frame; a pixel past them computes its own
    // terms, so an odd world record costs no more than a small allocation.
    std::vector<AxisTerm> columns, rows;
    if (output->data)
        precomputeAxes(rc, std::min(output->width, kMostTabulated), std::min(output->height, kMostTabulated), columns,
                       rows);
    return iterateDepth(in, rowSpan(output->extent), &rc, kernel, output);
}

} // namespace

ErrCode renderFrame(CallContext& context)
{
    const PixelFormat format = context.outputPixelFormat();
    if (format == kFormatFloat)
        return renderDepth<PixelF32>(context);
    if (format == kFormat16)
        return renderDepth<Pixel16>(context);
    if (format == kFormat8)
        return renderDepth<Pixel8>(context);
    return ErrBadCallbackParam;
}

} // namespace lw
