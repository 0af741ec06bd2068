// The turn's keys: the fold is keyed from the largest radius over the frames, found without
// walking a long range.
#include "cli/Effect.h"
#include "cli/Options.h"
#include "cli/Turn.h"
#include "controls/Controls.h"
#include "host/ParamValues.h"

#include <gtest/gtest.h>

namespace lw::cli {
namespace {

// Where the turn puts the fold point at `frame`, as the host delivers it.
PointValue foldAt(mh::Host& host, int frame)
{
    host.settings.time = frameTime(frame);
    InData& in = host.prepare();
    return checkoutRead(&in, kFoldPosition, in.currentTime, in.timeStep, in.timeScale).value.point;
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
    keyTurn(host, kBottomRightCorner, frames, 640, 480, Ratio{1, 1});
    EXPECT_EQ(host.controls.checkouts(kFoldRadius), 5) << "the two ends and the three keys";

    // The same keys as with that radius throughout, and not those of the radius at the ends.
    Effect still(""), small("");
    still.host().controls.setSlider(kFoldRadius, 300);
    small.host().controls.setSlider(kFoldRadius, 20);
    keyTurn(still.host(), kBottomRightCorner, frames, 640, 480, Ratio{1, 1});
    keyTurn(small.host(), kBottomRightCorner, frames, 640, 480, Ratio{1, 1});
    for (const int frame : {frames.first, frames.last}) {
        SCOPED_TRACE(frame);
        const PointValue p = foldAt(host, frame), q = foldAt(still.host(), frame);
        EXPECT_EQ(p.x, q.x);
        EXPECT_EQ(p.y, q.y);
    }
    EXPECT_NE(foldAt(host, frames.last).x, foldAt(small.host(), frames.last).x);
}

} // namespace
} // namespace lw::cli
