/*
 * Checks how mh::renderFrame drives an effect: it sends frame setup, makes an output of the
 * answered size, then sends the render unless setup failed or reported nothing to render. The
 * effect is a fake whose entry point takes its orders from the FakeEffect behind gFake and writes
 * what it saw back into it. A test sets fields of fake, calls renderFrame, then checks the
 * FrameResult, the fake's records and the host's logs. The fixture must be alive during such a
 * call, since it owns the fake and sets the pointer.
 */
#include "Depths.h"

#include "minihost/FrameStep.h"
#include "minihost/Worlds.h"
#include "tests/hostkit/TestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace lw::test {
namespace {

// A stand-in effect: answers frame setup as told, and renders each pixel's column and row into
// red and green through the host's own suites, so the frame step is seen from the effect's side.
struct FakeEffect {
    // The size differs from the 4 by 3 layer and the origin is not zero, so a host that ignored
    // the answer would fail the checks.
    int32_t width = 7, height = 5, originX = 2, originY = -3;
    bool nothingToRender = false;
    ErrCode setupResult = ErrNone, renderResult = ErrNone;
    bool skipFirstPixel = false; // leave output pixel (0, 0) unwritten
    bool leakWorld = false;      // ask for a world and never dispose it

    int setups = 0, renders = 0;
    Rect setupExtent{};
    int32_t renderOriginX = 0, renderOriginY = 0;
    mh::OwnedWorld layerSeen; // a copy of the layer as the render got it
};
// The entry point is a plain function and cannot capture the fixture, so it finds the fake here.
// Null whenever no FrameTest exists.
FakeEffect* gFake = nullptr;

// Alpha 1 marks a pixel as written, so even (0, 0), whose column and row are both zero, can be
// told from a cleared one. The input pixel is unused because iterateWith passes no source.
template <class Pixel> ErrCode writePosition(void* userData, int32_t x, int32_t y, Pixel*, Pixel* out)
{
    using Channel = decltype(Pixel{}.alpha);
    if (static_cast<FakeEffect*>(userData)->skipFirstPixel && x == 0 && y == 0)
        return ErrNone;
    *out = Pixel{Channel(1), Channel(x), Channel(y), Channel(0)};
    return ErrNone;
}

// Pixel must match the depth of suiteName: the table comes back as an untyped pointer and the cast
// checks nothing. The release follows even a failed iteration, so the broker's outstanding count
// returns to zero.
template <class Pixel> ErrCode iterateWith(const char* suiteName, InData* in, PixelWorld* output)
{
    const void* table = nullptr;
    if (in->broker->acquire(suiteName, kIterateSuiteVersion, &table) != ErrNone)
        return ErrBadCallbackParam;
    const auto* suite = static_cast<const IterateSuite1<Pixel>*>(table);
    const ErrCode err = suite->iterate(in, 0, output->height, nullptr, nullptr, gFake, &writePosition<Pixel>, output);
    in->broker->release(suiteName, kIterateSuiteVersion);
    return err;
}

// Records the origin, copies the layer, then fills the output at the output's own depth. A failure
// of the iteration takes precedence over renderResult, and an ordered renderResult is returned
// only after the pixels are written.
ErrCode fakeRender(InData* in, ParamDef** params, PixelWorld* output)
{
    FakeEffect& fake = *gFake;
    ++fake.renders;
    fake.renderOriginX = in->outputOriginX;
    fake.renderOriginY = in->outputOriginY;
    const void* table = nullptr;
    if (in->broker->acquire(kWorldSuite, kWorldSuiteVersion, &table) != ErrNone)
        return ErrBadCallbackParam;
    const auto* worlds = static_cast<const WorldSuite2*>(table);
    PixelWorld& layer = params[0]->value.layer;
    PixelFormat layerFormat = kFormatBad, outputFormat = kFormatBad;
    worlds->pixelFormat(&layer, &layerFormat);
    worlds->pixelFormat(output, &outputFormat);
    try {
        fake.layerSeen = mh::OwnedWorld(layer.width, layer.height, layerFormat);
    } catch (...) {
        return ErrBadCallbackParam;
    }
    in->utils->copy(in->effectRef, &layer, fake.layerSeen.get(), nullptr, nullptr);
    if (fake.leakWorld) {
        // The record goes out of scope without a dispose call, which leaves one world outstanding
        // in the host's log.
        PixelWorld leaked{};
        worlds->newWorld(in->effectRef, 3, 3, 0, outputFormat, &leaked);
    }
    in->broker->release(kWorldSuite, kWorldSuiteVersion);

    // Starts as a failure, so an output of none of the three formats is reported instead of
    // passing unwritten.
    ErrCode err = ErrBadCallbackParam;
    if (outputFormat == kFormat8)
        err = iterateWith<Pixel8>(kIterate8Suite, in, output);
    else if (outputFormat == kFormat16)
        err = iterateWith<Pixel16>(kIterate16Suite, in, output);
    else if (outputFormat == kFormatFloat)
        err = iterateWith<PixelF32>(kIterateFloatSuite, in, output);
    return err != ErrNone ? err : fake.renderResult;
}

ErrCode fakeMainEntry(int32_t command, InData* in, OutData* out, ParamDef** params, PixelWorld* output, void*)
{
    FakeEffect& fake = *gFake;
    switch (HostCommand(command)) {
    case HostCommand::FrameSetup:
        ++fake.setups;
        // Without an output world an all-zero Rect is recorded, which the extent checks would
        // reject.
        fake.setupExtent = output ? output->extent : Rect{};
        out->width = fake.width;
        out->height = fake.height;
        out->originX = fake.originX;
        out->originY = fake.originY;
        if (fake.nothingToRender)
            out->outFlags |= kOutFlagNothingToRender;
        // The size, origin and flags are filled in before this result is returned, so a failing
        // setup still hands back an answer.
        return fake.setupResult;
    case HostCommand::Render:
        return fakeRender(in, params, output);
    default:
        return ErrNone;
    }
}

class FrameTest : public ::testing::Test {
protected:
    // Members are built before this body runs, so gFake is still null while host is constructed.
    // The entry point uses *gFake for every command, so none may be sent before this point.
    FrameTest() { gFake = &fake; }
    ~FrameTest() override { gFake = nullptr; }

    FakeEffect fake;
    hk::TestHost host{&fakeMainEntry};
    mh::OwnedWorld input{4, 3, kFormat8};
};

TEST_F(FrameTest, TheAnsweredSizeAndOriginReachTheRender)
{
    for (const PixelFormat format : {kFormat8, kFormat16, kFormatFloat}) {
        mh::OwnedWorld layer(4, 3, format);
        const mh::FrameResult r = mh::renderFrame(host, layer.world(), format);
        EXPECT_TRUE(r.ok());
        EXPECT_TRUE(r.rendered);
        EXPECT_FALSE(r.nothingToRender);
        EXPECT_EQ(r.width, 7);
        EXPECT_EQ(r.height, 5);
        EXPECT_EQ(r.originX, 2);
        EXPECT_EQ(r.originY, -3);
        EXPECT_EQ(r.output.width(), 7);
        EXPECT_EQ(r.output.height(), 5);
        EXPECT_EQ(r.output.format(), format);
        // The render's InData carried the origin; the settings are as they were.
        EXPECT_EQ(fake.renderOriginX, 2);
        EXPECT_EQ(fake.renderOriginY, -3);
        EXPECT_EQ(host.settings.outputOriginX, 0);
        EXPECT_EQ(host.settings.outputOriginY, 0);
        // Frame setup saw an output world that limits nothing.
        EXPECT_EQ(fake.setupExtent.left, std::numeric_limits<int32_t>::min());
        EXPECT_EQ(fake.setupExtent.top, std::numeric_limits<int32_t>::min());
        EXPECT_EQ(fake.setupExtent.right, std::numeric_limits<int32_t>::max());
        EXPECT_EQ(fake.setupExtent.bottom, std::numeric_limits<int32_t>::max());
        // Zero here means the render released each suite it acquired and left no world undisposed.
        EXPECT_EQ(host.broker.outstanding(), 0);
        EXPECT_EQ(host.worldLog.outstanding(), 0);
    }
    EXPECT_EQ(fake.setups, 3);
    EXPECT_EQ(fake.renders, 3);
}

TEST_F(FrameTest, TheOutputHoldsWhatTheRenderWrote)
{
    // The layer is 8-bit and the output 16-bit: the format argument decides the output's depth,
    // not the layer.
    const mh::FrameResult r = mh::renderFrame(host, input.world(), kFormat16);
    ASSERT_TRUE(r.ok());
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 7; ++x)
            ASSERT_EQ(r.output.at<Pixel16>(x, y), (Pixel16{1, uint16_t(x), uint16_t(y), 0}));
}

TEST_F(FrameTest, TheCallerChoosesTheExtent)
{
    const Rect extent{-100, -50, 600, 400};
    ASSERT_TRUE(mh::renderFrame(host, input.world(), kFormat8, &extent).ok());
    EXPECT_EQ(fake.setupExtent.left, -100);
    EXPECT_EQ(fake.setupExtent.top, -50);
    EXPECT_EQ(fake.setupExtent.right, 600);
    EXPECT_EQ(fake.setupExtent.bottom, 400);
}

TEST_F(FrameTest, NothingToRenderSendsNoRender)
{
    fake.nothingToRender = true;
    // With the flag set, a size of 0 by 0 is a success, and the empty output still carries the
    // requested format.
    fake.width = fake.height = 0;
    const mh::FrameResult r = mh::renderFrame(host, input.world(), kFormatFloat);
    EXPECT_TRUE(r.ok());
    EXPECT_TRUE(r.nothingToRender);
    EXPECT_FALSE(r.rendered);
    EXPECT_EQ(fake.renders, 0);
    EXPECT_EQ(r.output.width(), 0);
    EXPECT_EQ(r.output.height(), 0);
    EXPECT_EQ(r.output.format(), kFormatFloat);
}

TEST_F(FrameTest, ResultsOfBothCommandsComeBack)
{
    // 7 and 9 differ from each other and from ErrNone, so a swapped or replaced result would show.
    fake.setupResult = 7;
    mh::FrameResult r = mh::renderFrame(host, input.world(), kFormat8);
    EXPECT_EQ(r.setup, 7);
    EXPECT_FALSE(r.rendered);
    EXPECT_EQ(fake.renders, 0);
    EXPECT_FALSE(r.ok());

    // The same fake serves both calls, so the setup failure must be cleared or the second call
    // would stop before the render too.
    fake.setupResult = ErrNone;
    fake.renderResult = 9;
    r = mh::renderFrame(host, input.world(), kFormat8);
    EXPECT_EQ(r.setup, ErrNone);
    EXPECT_EQ(r.render, 9);
    EXPECT_TRUE(r.rendered);
}

TEST_F(FrameTest, ANegativeAnsweredSizeMakesAnEmptyOutput)
{
    fake.width = -4;
    const mh::FrameResult r = mh::renderFrame(host, input.world(), kFormat8);
    // The result keeps the answer as given, -4, while the output's width is clamped to 0 and its
    // height stays 5. The render then iterates over no pixels, which is no failure.
    EXPECT_EQ(r.width, -4);
    EXPECT_EQ(r.output.width(), 0);
    EXPECT_EQ(r.output.height(), 5);
    EXPECT_TRUE(r.ok());
}

TEST_F(FrameTest, TheLayerArrivesAtTheRenderDepth)
{
    input.at<Pixel8>(1, 2) = Pixel8{255, 51, 102, 0};
    ASSERT_TRUE(mh::renderFrame(host, input.world(), kFormatFloat).ok());
    ASSERT_EQ(fake.layerSeen.format(), kFormatFloat);
    ASSERT_EQ(fake.layerSeen.width(), 4);
    // The expected values use float division by 255, and the comparison is exact, so the
    // conversion must give the same bits: 51 becomes 0.2f and 102 becomes 0.4f.
    EXPECT_EQ(fake.layerSeen.at<PixelF32>(1, 2), (PixelF32{1.0f, 51 / 255.0f, 102 / 255.0f, 0.0f}));
}

TEST_F(FrameTest, UnwrittenFloatPixelsShowAsNan)
{
    fake.skipFirstPixel = true;
    // With this fill, a pixel the effect skips keeps its NaN, while (1, 0) is overwritten with
    // alpha 1.
    host.worldLog.nanFillFloat = true;
    const mh::FrameResult r = mh::renderFrame(host, input.world(), kFormatFloat);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(std::isnan(r.output.at<PixelF32>(0, 0).alpha));
    EXPECT_EQ(r.output.at<PixelF32>(1, 0).alpha, 1.0f);
}

TEST_F(FrameTest, WorldsLeftByTheEffectAreFreedButCounted)
{
    fake.leakWorld = true;
    ASSERT_TRUE(mh::renderFrame(host, input.world(), kFormat8).ok());
    // The log counts the dispose the effect never made, while held() counts worlds still alive, so
    // the two differ once the host has cleaned up.
    EXPECT_EQ(host.worldLog.outstanding(), 1);
    EXPECT_EQ(host.worlds.held(), 0);
}

TEST_F(FrameTest, AnUnknownFormatIsRefused)
{
    EXPECT_THROW(mh::renderFrame(host, input.world(), kFormatBad), std::invalid_argument);
    // The refusal comes before any command reaches the effect.
    EXPECT_EQ(fake.setups, 0);
}

} // namespace
} // namespace lw::test
