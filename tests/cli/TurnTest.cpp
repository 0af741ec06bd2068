// The turn's fold, keyed from the largest radius over the frames, found without walking a long range.
#include "cli/Compose.h"
#include "cli/Options.h"
#include "controls/Controls.h"
#include "host/ParamValues.h"

#include <gtest/gtest.h>

namespace lw::cli {
namespace {

// Where the turn puts the fold point at `progress`, as the host delivers it.
PointValue foldAt(mh::Host& host, const compose::TurnShape& shape, double progress)
{
    compose::setTurn(host, shape, progress);
    InData& in = host.prepare();
    return checkoutRead(&in, kFoldPosition, in.currentTime, in.timeStep, in.timeScale).value.point;
}

compose::TurnShape shapeOver(mh::Host& host, const FrameRange& frames)
{
    return {kBottomRightCorner, 640, 480, Ratio{1, 1},
            compose::largestRadius(host, frameTime(frames.first), frameTime(frames.last))};
}

TEST(Turn, KeysFromTheLargestRadiusOverTheFramesWithoutWalkingThem)
{
    const FrameRange frames{1, 100000000};
    // Largest between the ends of the range, at a key.
    Effect keyed("");
    mh::Host& host = keyed.host();
    host.controls.setSliderKey(kFoldRadius, frameTime(1), 20);
    host.controls.setSliderKey(kFoldRadius, frameTime(5000), 300);
    host.controls.setSliderKey(kFoldRadius, frameTime(7000), 20);
    host.controls.resetCounts();
    const compose::TurnShape shape = shapeOver(host, frames);
    EXPECT_EQ(host.controls.checkouts(kFoldRadius), 4) << "the two ends and the two keys within";
    EXPECT_EQ(shape.radius, 300.0);

    // The same fold as with that radius throughout, and not that of the radius at the ends.
    Effect still(""), small("");
    still.host().controls.setSlider(kFoldRadius, 300);
    small.host().controls.setSlider(kFoldRadius, 20);
    const compose::TurnShape stillShape = shapeOver(still.host(), frames);
    const compose::TurnShape smallShape = shapeOver(small.host(), frames);
    for (const double progress : {0.0, 1.0}) {
        SCOPED_TRACE(progress);
        const PointValue p = foldAt(host, shape, progress), q = foldAt(still.host(), stillShape, progress);
        EXPECT_EQ(p.x, q.x);
        EXPECT_EQ(p.y, q.y);
    }
    EXPECT_NE(foldAt(host, shape, 1.0).x, foldAt(small.host(), smallShape, 1.0).x);
}

} // namespace
} // namespace lw::cli
