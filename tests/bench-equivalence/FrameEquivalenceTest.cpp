// Whole frames through the real effect library: the minimal host with its optimised samplers and
// its iteration on several threads gives the bytes of a host that runs the kernels and samplers as
// first written, one pixel after another on one thread. Every render mode, depth, quality,
// downsampling, back-page source and light.
#include "tests/bench-equivalence/Equivalence.h"
#include "tests/bench-equivalence/ReferenceKernels.h"
#include "tests/bench-equivalence/ReferenceSampling.h"

#include "controls/Controls.h"
#include "minihost/FrameStep.h"
#include "minihost/Worlds.h"
#include "render/RenderContext.h"
#include "tests/support/LoadedEffect.h"

#include <string>

namespace lw::test {
namespace {

// The reference host runs the effect's driver as it is, but its utility callbacks, float sampling
// suite and iteration are the reference ones, and the iteration runs the reference kernel of the
// render mode in place of the kernel it is handed.
bool gReferenceFrontOnly = false; // the effective mode is "Front Page": the one-sided kernel

ErrCode referenceEntry(int32_t command, InData* inData, OutData* outData, ParamDef* params[], PixelWorld* output,
                       void* extra)
{
    inData->utils = &ref::referenceUtils();
    return effectLibrary().mainEntry()(command, inData, outData, params, output, extra);
}

template <class Pixel>
ErrCode referenceIterate(InData*, int32_t, int32_t, PixelWorld*, const Rect*, void* userData, IterateKernel<Pixel>,
                         PixelWorld* destination)
{
    const auto& context = *static_cast<const RenderContext<Pixel>*>(userData);
    const IterateKernel<Pixel> kernel =
        context.backPageOnly || gReferenceFrontOnly ? &ref::OneSidedKernel<Pixel> : &ref::TwoSidedKernel<Pixel>;
    for (int32_t y = 0; y < destination->height; ++y) {
        Pixel* row = mh::pixelRow<Pixel>(*destination, y);
        for (int32_t x = 0; x < destination->width; ++x)
            if (const ErrCode err = kernel(userData, x, y, nullptr, row + x); err != ErrNone)
                return err;
    }
    return ErrNone;
}

const Iterate8Suite1 kReferenceIterate8{&referenceIterate<Pixel8>};
const Iterate16Suite1 kReferenceIterate16{&referenceIterate<Pixel16>};
const IterateFloatSuite1 kReferenceIterateFloat{&referenceIterate<PixelF32>};

// The controls of one frame, in full-resolution layer pixels and degrees.
struct Scene {
    const char* name;
    int32_t controlsMode;
    double foldX, foldY; ///< fractions of the layer's size
    double direction;
    double radius;
    double light;
    int32_t renderMode;
    double opacity;
    bool backLayer; ///< a "Back Page" layer, else the paper colour
    int32_t width, height;
};

constexpr Scene kScenes[] = {
    {"defaults", kBottomRightCorner, 0.75, 0.5, -60, 50, -60, kFrontAndBackPage, 85, false, 240, 150},
    {"classic, highlight", kClassicUi, 0.55, 0.45, 30, 12, 120, kFrontAndBackPage, 85, false, 200, 130},
    {"classic, back layer", kClassicUi, 0.4, 0.6, -135, 20, 10, kFrontAndBackPage, 70, true, 200, 130},
    {"top left, back page only", kTopLeftCorner, 0.3, 0.35, 0, 9, -30, kBackPageOnly, 100, true, 180, 120},
    {"top right, front page only", kTopRightCorner, 0.6, 0.2, 0, 25, 45, kFrontPageOnly, 85, false, 180, 120},
    {"bottom left, thin curl", kBottomLeftCorner, 0.2, 0.7, 0, 4, 90, kFrontAndBackPage, 40, true, 160, 160},
    {"classic, axis aligned", kClassicUi, 0.5, 0.5, 90, 10, 0, kFrontAndBackPage, 85, true, 150, 100},
    {"back page only, paper", kClassicUi, 0.5, 0.4, 200, 15, -90, kBackPageOnly, 55, false, 150, 100},
    {"zero opacity", kClassicUi, 0.5, 0.4, 10, 15, -90, kFrontAndBackPage, 0, false, 150, 100},
    {"many slabs", kBottomRightCorner, 0.6, 0.55, 0, 60, -20, kFrontAndBackPage, 85, true, 520, 300},
};

struct Resolution {
    Ratio x, y, aspect;
};
constexpr Resolution kResolutions[] = {
    {{1, 1}, {1, 1}, {1, 1}},
    {{1, 2}, {1, 2}, {1, 1}},
    {{2, 3}, {1, 1}, {2, 1}},
};

class FrameEquivalence : public EffectTest {
protected:
    FrameEquivalence() : reference(&referenceEntry)
    {
        reference.broker.offer(kIterate8Suite, kIterateSuiteVersion, &kReferenceIterate8);
        reference.broker.offer(kIterate16Suite, kIterateSuiteVersion, &kReferenceIterate16);
        reference.broker.offer(kIterateFloatSuite, kIterateSuiteVersion, &kReferenceIterateFloat);
        reference.broker.offer(kSamplingFloatSuite, kSamplingFloatSuiteVersion, &ref::referenceSamplingFloat());
        for (hk::TestHost* h : {&host, &reference}) {
            OutData out{};
            EXPECT_EQ(h->send(HostCommand::GlobalSetup, out), ErrNone);
            EXPECT_EQ(h->send(HostCommand::ParamsSetup, out), ErrNone);
            h->worldLog.nanFillFloat = true; // a float pixel left unwritten shows, the same on both
        }
    }

    void configure(mh::Host& h, const Scene& s, const Resolution& r, int32_t quality, int backLayer)
    {
        h.settings.quality = quality;
        h.settings.downsampleX = r.x;
        h.settings.downsampleY = r.y;
        h.settings.pixelAspect = r.aspect;
        h.controls.setLayerSize(s.width, s.height);
        h.controls.setPopup(kControls, s.controlsMode);
        h.controls.setPoint(kFoldPosition, s.foldX * s.width, s.foldY * s.height);
        h.controls.setAngle(kFoldDirection, s.direction);
        h.controls.setSlider(kFoldRadius, s.radius);
        h.controls.setAngle(kLightDirection, s.light);
        h.controls.setPopup(kRenderMode, s.renderMode);
        h.controls.setSlider(kBackOpacity, s.opacity);
        h.controls.setColor(kPaperColor, Pixel8{255, 196, 180, 150});
        h.controls.setLayer(kBackPage, s.backLayer ? backLayer : mh::kNoLayer);
    }

    template <class Pixel> void expectSameFrames(int threads)
    {
        host.settings.threads = threads;
        Random rng(1234);
        for (const Scene& s : kScenes)
            for (const Resolution& r : kResolutions)
                for (int32_t quality : {1, 0}) {
                    const int32_t w = s.width * r.x.num / int32_t(r.x.den);
                    const int32_t h = s.height * r.y.num / int32_t(r.y.den);
                    mh::OwnedWorld page = randomWorld<Pixel>(rng, w, h, std::is_same_v<Pixel, PixelF32> ? 50 : 0);
                    // The back page at another size, so its copy into the scratch world scales it.
                    mh::OwnedWorld back = randomWorld<Pixel>(rng, w * 3 / 4 + 1, h + 3);
                    configure(host, s, r, quality, host.controls.addLayer(back.get()));
                    configure(reference, s, r, quality, reference.controls.addLayer(back.get()));
                    gReferenceFrontOnly = s.renderMode == kFrontPageOnly || s.opacity <= 0;

                    const mh::FrameResult fast = mh::renderFrame(host, page.world(), mh::kFormatOf<Pixel>);
                    const mh::FrameResult slow = mh::renderFrame(reference, page.world(), mh::kFormatOf<Pixel>);
                    const std::string where = std::string(s.name) + ", downsample " + std::to_string(r.x.num) + "/" +
                                              std::to_string(r.x.den) + ", quality " + std::to_string(quality);
                    ASSERT_TRUE(fast.ok()) << where;
                    ASSERT_EQ(fast.render, slow.render) << where;
                    ASSERT_TRUE(fast.rendered) << where;
                    ASSERT_EQ(fast.output.width(), slow.output.width()) << where;
                    ASSERT_EQ(fast.output.height(), slow.output.height()) << where;
                    const Difference d = firstDifference(fast.output.world(), slow.output.world());
                    ASSERT_FALSE(d) << where << ": first difference at " << d.x << ", " << d.y;
                }
    }

    hk::TestHost reference;
};

TEST_F(FrameEquivalence, EightBits) { expectSameFrames<Pixel8>(5); }
TEST_F(FrameEquivalence, SixteenBits) { expectSameFrames<Pixel16>(5); }
TEST_F(FrameEquivalence, Float) { expectSameFrames<PixelF32>(5); }
TEST_F(FrameEquivalence, EightBitsOnEveryCore) { expectSameFrames<Pixel8>(0); }
TEST_F(FrameEquivalence, FloatOnOneThread) { expectSameFrames<PixelF32>(1); }

} // namespace
} // namespace lw::test
