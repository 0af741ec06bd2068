// The frames the plug-ins hand back against the shared layer's own frame for the same controls,
// drawn, cut to the layer, laid over the incoming picture and turned into RGBA one step at a
// time: the same bytes, but that a fully transparent pixel holds no colour (0, 0, 0, 0).
#include "compose/Effect.h"
#include "compose/Frame.h"
#include "compose/Turn.h"
#include "controls/Controls.h"
#include "entry/MainEntry.h"
#include "frei0r/Parameters.h"
#include "frei0r/PixelOrder.h"
#include "tests/frei0r/Plugin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

namespace lw::test {
namespace {

enum Param { kProgress, kCorner, kFoldDirection, kFoldX, kFoldY, kRadius, kLight, kRender, kOpacity, kPaper, kBack };

// Odd, and large enough that the plug-ins share the frame's rows among threads.
constexpr int kWidth = 333;
constexpr int kHeight = 190;
constexpr double kRadiusFraction = 0.125;

// The plug-ins' parameters as the effect's controls, but for the fold, which `fold` sets.
void setControls(mh::Host& host, bool paper)
{
    mh::ControlStore& controls = host.controls;
    controls.setLayerSize(kWidth, kHeight);
    controls.setSlider(lw::kFoldRadius, kRadiusFraction * kHeight);
    controls.setAngle(lw::kLightDirection, 90);
    controls.setPopup(lw::kRenderMode, kFrontAndBackPage);
    controls.setSlider(lw::kBackOpacity, 85);
    controls.setColor(lw::kPaperColor, Pixel8{255, 196, 196, 180});
    controls.setLayer(lw::kBackPage, paper ? mh::kNoLayer : mh::kAppliedLayer);
}

// The shared layer's frame of `outgoing` over `incoming` (null: nothing beneath), step by step.
Frame sharedLayerFrame(const Frame& outgoing, const Frame* incoming, bool paper,
                       const std::function<void(mh::Host&)>& fold)
{
    compose::Effect effect(&MainEntry);
    setControls(effect.host(), paper);
    fold(effect.host());
    mh::OwnedWorld layer(kWidth, kHeight, kFormat8);
    frei0r::fromRgba(outgoing.data(), layer.world());
    compose::Image under(compose::Depth::k8, kWidth, kHeight), out;
    if (incoming)
        frei0r::fromRgba(incoming->data(), under);
    const mh::FrameResult r = compose::renderWithinLayer(effect.host(), layer.world(), compose::Depth::k8);
    EXPECT_TRUE(r.ok());
    compose::onLayer(r, kWidth, kHeight, incoming ? &under : nullptr, out);
    Frame f(outgoing.size());
    frei0r::toRgba(out, f.data());
    return f;
}

// The corner turn the plug-ins key at `progress` (bottom right).
std::function<void(mh::Host&)> cornerTurn(double progress)
{
    return [progress](mh::Host& host) {
        const compose::TurnShape shape{compose::Corner::bottomRight, double(kWidth), double(kHeight), Ratio{1, 1},
                                       compose::deliveredRadius(host)};
        compose::setTurn(host, shape, progress);
    };
}

// The filter's free fold through the point of parameters `x` and `y`, at `turns` of a full circle.
std::function<void(mh::Host&)> freeFold(double x, double y, double turns)
{
    return [=](mh::Host& host) {
        host.controls.setPopup(lw::kControls, kClassicUi);
        host.controls.setAngle(lw::kFoldDirection, turns * 360);
        host.controls.setPoint(lw::kFoldPosition, frei0r::foldFractionOf(x) * kWidth,
                               frei0r::foldFractionOf(y) * kHeight);
    };
}

// A picture whose alpha runs through every value, 0 and 255 included, across the frame.
Frame translucent(int seed)
{
    Frame f = testPicture(kWidth, kHeight, seed);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            uint32_t& p = f[std::size_t(y) * kWidth + std::size_t(x)];
            uint8_t bytes[4];
            std::memcpy(bytes, &p, 4);
            bytes[3] = uint8_t(x * 255 / (kWidth - 1) ^ (y & 0x30));
            std::memcpy(&p, bytes, 4);
        }
    return f;
}

bool clear(uint32_t p) { return alphaOf(p) == 0; }

TEST(Frei0rOutputFrameTest, SharedLayersFrameButNoColourWhereFullyTransparent)
{
    const Frame opaqueA = testPicture(kWidth, kHeight, 1), opaqueB = testPicture(kWidth, kHeight, 2);
    const Frame clearA = translucent(3), clearB = translucent(4);
    struct Case {
        const char* name;
        bool mixer;
        const Frame* outgoing;
        const Frame* incoming; ///< the transition's second input; null for none
        double corner, progress, foldX, foldY, foldDirection, back;
        std::function<void(mh::Host&)> fold;
        bool paper;
        bool ghosts;  ///< the shared layer's frame holds colour where it is fully transparent
        bool blended; ///< and pixels where both layers show
    };
    const Case cases[] = {
        {"filter, corner", false, &opaqueA, nullptr, 0.75, 0.5, 0.75, 0.5, 300.0 / 360, 0.0, cornerTurn(0.5), false,
         true, false},
        {"filter, free fold, paper", false, &opaqueA, nullptr, 1.0, 0.0, 0.45, 0.5, 0.2, 1.0, freeFold(0.45, 0.5, 0.2),
         true, true, false},
        {"filter, translucent picture", false, &clearA, nullptr, 0.75, 0.4, 0.75, 0.5, 300.0 / 360, 0.0,
         cornerTurn(0.4), false, true, false},
        {"transition over nothing", true, &opaqueA, nullptr, 0.75, 0.6, 0.75, 0.5, 300.0 / 360, 0.0, cornerTurn(0.6),
         false, true, false},
        {"transition, both translucent", true, &clearA, &clearB, 0.75, 0.5, 0.75, 0.5, 300.0 / 360, 0.0,
         cornerTurn(0.5), false, true, true},
        {"transition over a translucent picture", true, &opaqueA, &clearB, 0.75, 0.3, 0.75, 0.5, 300.0 / 360, 1.0,
         cornerTurn(0.3), true, false, true},
        {"transition, opaque", true, &opaqueA, &opaqueB, 0.75, 0.5, 0.75, 0.5, 300.0 / 360, 0.0, cornerTurn(0.5), false,
         false, false},
    };
    Frei0rPlugin transition(LEAFWRIGHT_TURN_PLUGIN), filter(LEAFWRIGHT_CURL_PLUGIN);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Frei0rInstance turn(c.mixer ? transition : filter, kWidth, kHeight);
        turn.set(kCorner, c.corner);
        turn.set(kProgress, c.progress);
        turn.set(kFoldX, c.foldX);
        turn.set(kFoldY, c.foldY);
        turn.set(kFoldDirection, c.foldDirection);
        turn.set(kRadius, kRadiusFraction);
        turn.set(kLight, 0.25);
        turn.set(kBack, c.back);
        const Frame got = c.mixer ? turn.mix(*c.outgoing, c.incoming) : turn.filter(*c.outgoing);
        const Frame shared = sharedLayerFrame(*c.outgoing, c.incoming, c.paper, c.fold);

        int ghosts = 0, blended = 0, wrong = 0, coloured = 0;
        for (std::size_t i = 0; i < got.size(); ++i) {
            const uint8_t a = alphaOf(shared[i]);
            ghosts += a == 0 && shared[i] != 0;
            // Both layers show in it: neither is clear, the top is not opaque and not all there is.
            blended += a > 0 && a < 255 && c.incoming && alphaOf((*c.incoming)[i]) > 0 && shared[i] != (*c.incoming)[i];
            if (a == 0) {
                coloured += got[i] != 0;
            } else if (got[i] != shared[i] && wrong++ < 5) {
                ADD_FAILURE() << "pixel " << i % kWidth << ", " << i / kWidth << ": " << std::hex << got[i]
                              << " where the shared layer gives " << shared[i];
            }
        }
        EXPECT_EQ(wrong, 0) << "pixels that are not the shared layer's";
        EXPECT_EQ(coloured, 0) << "fully transparent pixels that hold a colour";
        // What the case is there to show is in its frame.
        EXPECT_EQ(ghosts > 0, c.ghosts) << ghosts
                                        << " fully transparent pixels with a colour in the shared layer's frame";
        EXPECT_EQ(blended > 100, c.blended) << blended << " blended pixels";
        EXPECT_FALSE(std::all_of(got.begin(), got.end(), clear)) << "nothing drawn";
    }
}

} // namespace
} // namespace lw::test
