// The turn keyed from its progress: its ends, and the same fold positions as the host's keyframes
// give over a frame range, so that every host path lands on the same pixels.
#include "compose/Effect.h"
#include "compose/Turn.h"
#include "controls/Controls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lw::test {
namespace {

constexpr int32_t kCorners[] = {kTopLeftCorner, kTopRightCorner, kBottomLeftCorner, kBottomRightCorner};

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
    for (int32_t corner : kCorners) {
        SCOPED_TRACE(corner);
        const compose::TurnShape shape{corner, w, h, Ratio{1, 1}, r};
        const bool right = corner == kTopRightCorner || corner == kBottomRightCorner;
        const bool bottom = corner == kBottomLeftCorner || corner == kBottomRightCorner;
        const compose::TurnPosition start = compose::turnPosition(shape, 0.0);
        EXPECT_TRUE(right ? start.x > w : start.x < 0) << start.x;
        EXPECT_TRUE(bottom ? start.y > h : start.y < 0) << start.y;
        EXPECT_LT(std::hypot(start.x - (right ? w : 0), start.y - (bottom ? h : 0)), 1.0 + 1e-12);
        const compose::TurnPosition end = compose::turnPosition(shape, 1.0);
        // The fold line sits halfway between the corner and the point, plus half the wrap: past the
        // opposite corner by the radius and a pixel.
        const double reach = std::hypot(end.x - (right ? w : 0), end.y - (bottom ? h : 0));
        EXPECT_NEAR((reach + r * 3.141592653589793) / 2, std::hypot(w, h) + r + 1, 1e-9);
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
    for (int32_t corner : kCorners)
        for (Ratio aspect : {Ratio{1, 1}, Ratio{4, 3}}) {
            SCOPED_TRACE(std::to_string(corner) + ", aspect " + std::to_string(aspect.num));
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

// A long range is not walked: the radius is read at its ends and at the keys within it, and the
// turn it gives is the one of that radius throughout, not that of the radius at the ends.
TEST(TurnTest, LargestRadiusOfALongRangeIsReadAtItsEndsAndKeys)
{
    constexpr int32_t kFirst = 1, kLast = 100000000;
    compose::Effect keyed(LEAFWRIGHT_EFFECT_PATH), still(LEAFWRIGHT_EFFECT_PATH), small(LEAFWRIGHT_EFFECT_PATH);
    mh::Host& host = keyed.host();
    host.controls.setSliderKey(kFoldRadius, 1, 20);
    host.controls.setSliderKey(kFoldRadius, 5000, 300);
    host.controls.setSliderKey(kFoldRadius, 7000, 20);
    host.controls.resetCounts();
    const double radius = compose::largestRadius(host, kFirst, kLast);
    EXPECT_EQ(host.controls.checkouts(kFoldRadius), 4) << "the two ends and the two keys within";
    EXPECT_EQ(radius, 300.0);

    still.host().controls.setSlider(kFoldRadius, 300);
    small.host().controls.setSlider(kFoldRadius, 20);
    auto shape = [&](mh::Host& h) {
        return compose::TurnShape{kBottomRightCorner, 640, 480, Ratio{1, 1}, compose::largestRadius(h, kFirst, kLast)};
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

} // namespace
} // namespace lw::test
