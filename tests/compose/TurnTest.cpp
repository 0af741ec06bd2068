// The turn keyed from its progress: its ends, and the same fold positions as the host's keyframes
// give over a frame range, so that every host path lands on the same pixels.
#include "compose/Effect.h"
#include "compose/Frame.h"
#include "compose/HostImage.h"
#include "compose/Turn.h"
#include "controls/Controls.h"
#include "host/Units.h"
#include "tests/support/LoadedEffect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace lw::test {
namespace {

using compose::Corner;
constexpr Corner kCorners[] = {Corner::topLeft, Corner::topRight, Corner::bottomLeft, Corner::bottomRight};

// The fold position the effect is handed at the host's current time.
std::pair<Fixed, Fixed> deliveredPosition(mh::Host& host)
{
    InData& in = host.prepare();
    ParamDef** params = host.controls.paramArray(in, nullptr);
    return {params[kFoldPosition]->value.point.x, params[kFoldPosition]->value.point.y};
}

TEST(TurnTest, ProgressRunsFromZeroAtTheFirstFrameToOneAtTheLast)
{
    EXPECT_EQ(compose::turnProgress(1, 25, 1), 0.0);
    EXPECT_EQ(compose::turnProgress(1, 25, 13), 0.5);
    EXPECT_EQ(compose::turnProgress(1, 25, 25), 1.0);
    EXPECT_EQ(compose::turnProgress(2147483646, 2147483647, 2147483647), 1.0);
}

TEST(TurnTest, EndsLieJustOutsideTheCornerAndPastTheOppositeOne)
{
    const double w = 640, h = 480, r = 50;
    for (Corner corner : kCorners) {
        SCOPED_TRACE(int(corner));
        const compose::TurnShape shape{corner, w, h, Ratio{1, 1}, r};
        const bool right = corner == Corner::topRight || corner == Corner::bottomRight;
        const bool bottom = corner == Corner::bottomLeft || corner == Corner::bottomRight;
        const compose::TurnPosition start = compose::turnPosition(shape, 0.0);
        EXPECT_TRUE(right ? start.x > w : start.x < 0) << start.x;
        EXPECT_TRUE(bottom ? start.y > h : start.y < 0) << start.y;
        EXPECT_LT(std::hypot(start.x - (right ? w : 0), start.y - (bottom ? h : 0)), 1.0 + 1e-12);
        const compose::TurnPosition end = compose::turnPosition(shape, 1.0);
        // The fold line sits halfway between the corner and the point, plus half the wrap: past the
        // opposite corner by the radius and a pixel.
        const double reach = std::hypot(end.x - (right ? w : 0), end.y - (bottom ? h : 0));
        EXPECT_NEAR((reach + r * std::numbers::pi) / 2, std::hypot(w, h) + r + 1, 1e-9);
        // Beyond the ends, and NaN, hold the ends.
        for (double p : {-1.0, -std::numeric_limits<double>::infinity(), std::nan("")}) {
            EXPECT_EQ(compose::turnPosition(shape, p).x, start.x);
            EXPECT_EQ(compose::turnPosition(shape, p).y, start.y);
        }
        EXPECT_EQ(compose::turnPosition(shape, 2.0).x, end.x);
        EXPECT_EQ(compose::turnPosition(shape, 2.0).y, end.y);
    }
}

// A turn set frame by frame from its progress hands the effect the very positions that the two
// keys at its ends give through the host's interpolation.
TEST(TurnTest, SetFromProgressMatchesTheHostsKeyframes)
{
    compose::Effect effect(LEAFWRIGHT_EFFECT_PATH);
    mh::Host& host = effect.host();
    constexpr int32_t kFirst = 3, kLast = 50;
    for (Corner corner : kCorners)
        for (Ratio aspect : {Ratio{1, 1}, Ratio{4, 3}}) {
            SCOPED_TRACE(std::to_string(int(corner)) + ", aspect " + std::to_string(aspect.num));
            const compose::TurnShape shape{corner, 333, 217, aspect, 37.25};
            const compose::TurnPosition from = compose::turnPosition(shape, 0.0), to = compose::turnPosition(shape, 1.0);
            for (int32_t t = kFirst; t <= kLast; ++t) {
                host.settings.time = t;
                host.controls.setPointKey(kFoldPosition, kFirst, from.x, from.y);
                host.controls.setPointKey(kFoldPosition, kLast, to.x, to.y);
                const auto keyed = deliveredPosition(host);
                compose::setTurn(host, shape, compose::turnProgress(kFirst, kLast, t));
                ASSERT_EQ(deliveredPosition(host), keyed) << "time " << t;
            }
        }
}

// A long range is not walked: the radius is taken at its ends and at the keys within it, from the
// host's own store (not through the effect's checkout), and the turn it gives is the one of that
// radius throughout, not that of the radius at the ends.
TEST(TurnTest, LargestRadiusOfALongRangeIsReadAtItsEndsAndKeys)
{
    constexpr int32_t kFirst = 1, kLast = 100000000;
    // On a test host, which counts the effect's checkouts.
    hk::TestHost host(test::effectLibrary().mainEntry());
    OutData out{};
    ASSERT_EQ(host.send(HostCommand::GlobalSetup, out), ErrNone);
    ASSERT_EQ(host.send(HostCommand::ParamsSetup, out), ErrNone);
    compose::Effect still(LEAFWRIGHT_EFFECT_PATH), small(LEAFWRIGHT_EFFECT_PATH);
    host.controls.setSliderKey(kFoldRadius, 1, 20);
    host.controls.setSliderKey(kFoldRadius, 5000, 300);
    host.controls.setSliderKey(kFoldRadius, 7000, 20);
    host.controlLog.resetCounts();
    const double radius = compose::largestRadius(host, kFirst, kLast);
    EXPECT_EQ(host.controlLog.checkouts(kFoldRadius), 0) << "the host reads its own values";
    EXPECT_EQ(radius, 300.0);

    still.host().controls.setSlider(kFoldRadius, 300);
    small.host().controls.setSlider(kFoldRadius, 20);
    auto shape = [&](mh::Host& h) {
        return compose::TurnShape{Corner::bottomRight, 640, 480, Ratio{1, 1}, compose::largestRadius(h, kFirst, kLast)};
    };
    auto foldAt = [](mh::Host& h, const compose::TurnShape& s, double progress) {
        compose::setTurn(h, s, progress);
        return deliveredPosition(h);
    };
    for (const double progress : {0.0, 1.0})
        EXPECT_EQ(foldAt(host, shape(host), progress), foldAt(still.host(), shape(still.host()), progress)) << progress;
    EXPECT_NE(foldAt(host, shape(host), 1.0), foldAt(small.host(), shape(small.host()), 1.0));
}

TEST(TurnTest, LargestRadiusIsTheLargestKeyedOverTheTimes)
{
    compose::Effect effect(LEAFWRIGHT_EFFECT_PATH);
    mh::Host& host = effect.host();
    host.controls.setSliderKey(kFoldRadius, 1, 20);
    host.controls.setSliderKey(kFoldRadius, 5, 80);
    host.controls.setSliderKey(kFoldRadius, 9, 10);
    host.settings.time = 7;
    EXPECT_EQ(compose::largestRadius(host, 1, 9), 80.0);
    EXPECT_EQ(compose::largestRadius(host, 6, 9), 62.5); // 80 + (10 - 80) / 4 at time 6
    EXPECT_EQ(host.settings.time, 7) << "the host's time was not put back";
}

// Pixels of an 8-bit image that are not fully transparent.
int visiblePixels(const compose::Image& image)
{
    int n = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            n += image.row<Pixel8>(y)[x].alpha != 0;
    return n;
}

// A free fold swept across the layer, drawn by the effect itself: at 0 the frame is the layer to the
// byte, at 1 nothing of the sheet is left over it, and between, some of each. Both ends hold for any
// direction, a wide and a tall layer, square and non-square pixels, and a radius small or large
// beside the layer.
TEST(TurnTest, FreeFoldSweepsFromTheWholeLayerToNothingOfIt)
{
    compose::Effect effect(LEAFWRIGHT_EFFECT_PATH);
    mh::Host& host = effect.host();
    host.settings.threads = 1;
    for (auto [w, h] : {std::pair{64, 36}, {30, 52}}) {
        compose::Image picture(compose::Depth::k8, w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                picture.row<Pixel8>(y)[x] = Pixel8{255, uint8_t(40 + 3 * x), uint8_t(200 - 2 * y), uint8_t(x * y)};
        mh::OwnedWorld layer = compose::toWorld(picture);
        host.controls.setLayerSize(w, h);
        for (Ratio aspect : {Ratio{1, 1}, Ratio{2, 1}, Ratio{3, 4}})
            for (double radius : {4.0, 40.0})
                for (double degrees : {0.0, 45.0, 135.0, 200.0, 300.0}) {
                    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + ", aspect " +
                                 std::to_string(aspect.num) + ":" + std::to_string(aspect.den) + ", radius " +
                                 std::to_string(radius) + ", " + std::to_string(degrees) + " degrees");
                    host.settings.pixelAspect = aspect;
                    host.controls.setSlider(kFoldRadius, radius);
                    const compose::TurnShape shape{Corner::topLeft, double(w), double(h), aspect,
                                                   compose::deliveredRadius(host)};
                    auto frameAt = [&](double progress) {
                        compose::setFreeTurn(host, shape, degrees, progress);
                        const mh::FrameResult r = compose::renderWithinLayer(host, layer.world(), compose::Depth::k8);
                        EXPECT_TRUE(r.ok());
                        compose::Image out;
                        compose::onLayer(r, w, h, nullptr, out);
                        return out;
                    };
                    EXPECT_EQ(frameAt(0.0), picture);
                    EXPECT_EQ(visiblePixels(frameAt(1.0)), 0);
                    const compose::Image mid = frameAt(0.5);
                    EXPECT_NE(mid, picture);
                    EXPECT_GT(visiblePixels(mid), 0);
                }
    }
}

TEST(TurnTest, FreeFoldHoldsItsEndsBeyondThemAndMovesAlongItsNormal)
{
    const compose::TurnShape shape{Corner::topLeft, 640, 360, Ratio{4, 3}, 30};
    for (double degrees : {0.0, 45.0, 135.0, 200.0, 300.0}) {
        SCOPED_TRACE(degrees);
        const compose::TurnPosition start = compose::freeTurnPosition(shape, degrees, 0.0);
        const compose::TurnPosition end = compose::freeTurnPosition(shape, degrees, 1.0);
        for (double p : {-1.0, -std::numeric_limits<double>::infinity(), std::nan("")}) {
            EXPECT_EQ(compose::freeTurnPosition(shape, degrees, p).x, start.x);
            EXPECT_EQ(compose::freeTurnPosition(shape, degrees, p).y, start.y);
        }
        EXPECT_EQ(compose::freeTurnPosition(shape, degrees, 2.0).x, end.x);
        EXPECT_EQ(compose::freeTurnPosition(shape, degrees, 2.0).y, end.y);
        // In layer units the line moves across itself: the step has no part along the fold direction,
        // and goes from the folded side toward the flat one.
        const double theta = degrees * kRadiansPerDegree;
        const double dx = (end.x - start.x) * 4 / 3, dy = end.y - start.y;
        EXPECT_NEAR(dx * std::cos(theta) + dy * std::sin(theta), 0.0, 1e-9);
        EXPECT_GT(dx * std::sin(theta) - dy * std::cos(theta), 0.0);
    }
}

} // namespace
} // namespace lw::test
