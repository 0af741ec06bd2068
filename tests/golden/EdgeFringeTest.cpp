// The back of the sheet leaves no dark line along its outline. Where the back sample half covers
// its pixel, a sampler that filters colour without alpha hands back colour x coverage as straight
// colour; laid over the front (or stored past the layer) that draws a line darker than anything on
// the page. Here the page is opaque and no pixel of it is darker than `darkest`, the light gives a
// highlight (which only brightens) and the frame is laid over an opaque ground of that darkest
// value: no pixel of the composite may then come out darker.
#include "controls/Controls.h"
#include "minihost/FrameStep.h"
#include "minihost/Host.h"
#include "minihost/Worlds.h"
#include "tests/support/LoadedEffect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <type_traits>

namespace lw::test {
namespace {

constexpr int32_t kWidth = 320, kHeight = 240;

struct Page {
    const char* name;
    int darkest;  ///< 8-bit value of the darkest channel anywhere on the page
    int lightest; ///< 8-bit value of the lightest
};
constexpr Page kFlat{"flat 250 grey", 250, 250};
constexpr Page kTextured{"textured", 180, 250};

template <class Pixel> double whiteOf()
{
    return std::is_same_v<Pixel, Pixel8> ? 255.0 : std::is_same_v<Pixel, Pixel16> ? 32768.0 : 1.0;
}
template <class Pixel> auto channelOf(int value8)
{
    using Channel = decltype(Pixel{}.alpha);
    if constexpr (std::is_same_v<Channel, float>)
        return Channel(value8 / 255.0);
    else
        return Channel(value8 * whiteOf<Pixel>() / 255.0 + 0.5);
}

// Each channel of each pixel somewhere in [darkest, lightest], from a hash: fine noise in every channel.
template <class Pixel> mh::OwnedWorld pageOf(const Page& page)
{
    mh::OwnedWorld world(kWidth, kHeight, mh::kFormatOf<Pixel>);
    const int span = page.lightest - page.darkest + 1;
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            uint32_t h = uint32_t(x) * 0x9E3779B1u ^ uint32_t(y) * 0x85EBCA77u;
            h ^= h >> 13;
            h *= 0x2C1B3C6Du;
            const auto c = [&](int shift) { return channelOf<Pixel>(page.darkest + int((h >> shift) % uint32_t(span))); };
            world.at<Pixel>(x, y) = Pixel{channelOf<Pixel>(255), c(0), c(8), c(16)};
        }
    return world;
}

struct Scene {
    const char* name;
    int32_t controlsMode;
    double foldX, foldY; ///< fractions of the layer
    double direction;
    double light; ///< along the fold's tangent, so that the curl gets a highlight
    double opacity;
    Ratio downsample;
};
constexpr Scene kScenes[] = {
    {"corner, back 85%", kBottomRightCorner, 0.75, 0.5, -60, -60, 85, {1, 1}},
    {"corner, deep turn, back 100%", kTopLeftCorner, 0.35, 0.3, -60, 120, 100, {1, 1}},
    {"free fold", kClassicUi, 0.55, 0.55, -30, -60, 85, {1, 1}},
    {"corner, half resolution", kBottomLeftCorner, 0.3, 0.6, -60, 120, 85, {1, 2}},
};

// The darkest channel of the frame laid over the ground, in the depth's units, and where it is.
struct Darkest {
    double value;
    int32_t x, y;
};

template <class Pixel> Darkest darkestOver(const Scene& scene, const Page& page, int32_t& turnedAway)
{
    mh::OwnedWorld layer = pageOf<Pixel>(page);
    mh::Host host(effectLibrary().mainEntry());
    OutData out{};
    EXPECT_EQ(host.send(HostCommand::GlobalSetup, out), ErrNone);
    EXPECT_EQ(host.send(HostCommand::ParamsSetup, out), ErrNone);
    host.settings.downsampleX = host.settings.downsampleY = scene.downsample;
    const double fullWidth = double(kWidth) * scene.downsample.den / scene.downsample.num;
    const double fullHeight = double(kHeight) * scene.downsample.den / scene.downsample.num;
    host.controls.setLayerSize(fullWidth, fullHeight);
    host.controls.setPopup(kControls, scene.controlsMode);
    host.controls.setPoint(kFoldPosition, scene.foldX * fullWidth, scene.foldY * fullHeight);
    host.controls.setAngle(kFoldDirection, scene.direction);
    host.controls.setSlider(kFoldRadius, 30);
    host.controls.setAngle(kLightDirection, scene.light);
    host.controls.setSlider(kBackOpacity, scene.opacity);
    host.controls.setLayer(kBackPage, mh::kAppliedLayer);
    const mh::FrameResult r = mh::renderFrame(host, layer.world(), mh::kFormatOf<Pixel>);
    EXPECT_EQ(r.setup, ErrNone);
    EXPECT_EQ(r.render, ErrNone);

    // Straight alpha over an opaque ground: c x a + ground x (1 - a), per channel.
    const double white = whiteOf<Pixel>(), ground = double(channelOf<Pixel>(page.darkest));
    Darkest d{white * 2, -1, -1};
    turnedAway = 0;
    for (int32_t y = 0; y < r.output.height(); ++y)
        for (int32_t x = 0; x < r.output.width(); ++x) {
            const Pixel& p = r.output.template at<Pixel>(x, y);
            const double a = std::clamp(double(p.alpha) / white, 0.0, 1.0);
            turnedAway += a < 1.0;
            for (const double c : {double(p.red), double(p.green), double(p.blue)}) {
                const double v = c * a + ground * (1 - a);
                if (v < d.value)
                    d = Darkest{v, x, y};
            }
        }
    return d;
}

template <class Pixel> void expectNoFringe()
{
    for (const Page& page : {kFlat, kTextured})
        for (const Scene& scene : kScenes) {
            int32_t turnedAway = 0;
            const Darkest d = darkestOver<Pixel>(scene, page, turnedAway);
            const double floor = double(channelOf<Pixel>(page.darkest));
            // The composite in double, and float frames composited in single precision: a little slack.
            const double slack = std::is_same_v<Pixel, PixelF32> ? 1e-6 : 1e-9;
            EXPECT_GE(d.value, floor - slack) << page.name << ", " << scene.name << ": at " << d.x << ", " << d.y;
            // The scene does turn part of the page away, so there is an outline to look along.
            EXPECT_GT(turnedAway, 0) << page.name << ", " << scene.name;
        }
}

TEST(EdgeFringe, NoPixelDarkerThanThePageAlongTheBacksOutline8) { expectNoFringe<Pixel8>(); }
TEST(EdgeFringe, NoPixelDarkerThanThePageAlongTheBacksOutline16) { expectNoFringe<Pixel16>(); }
TEST(EdgeFringe, NoPixelDarkerThanThePageAlongTheBacksOutlineFloat) { expectNoFringe<PixelF32>(); }

} // namespace
} // namespace lw::test
