// The per-pixel 8-bit "over" against compositeUnder, the compositing every host path shares.
#include "compose/Composite.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <tuple>

namespace lw::test {
namespace {

using compose::Depth;
using compose::Image;

auto channels(const Pixel8& p) { return std::tie(p.alpha, p.red, p.green, p.blue); }

// A table of every pair of top and under alphas (top alpha x, under alpha y), 256 times over with
// other colours, so that each channel meets 196,608 pairs of colours across the alphas. Among them
// are pairs whose exact result lies on a half, where double precision rounds one way or the other
// by its own errors: an exact integer form of the formula fails there, which the table shows.
TEST(ComposeOverTest, Over8IsCompositeUnderToTheBitForEveryPairOfAlphas)
{
    int exactDiffers = 0;
    for (int k = 0; k < 256; ++k) {
        Image top(Depth::k8, 256, 256), under(Depth::k8, 256, 256);
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) {
                top.row<Pixel8>(y)[x] = Pixel8{uint8_t(x), uint8_t(k), uint8_t(k + 85), uint8_t(k * 3 + 170)};
                under.row<Pixel8>(y)[x] = Pixel8{uint8_t(y), uint8_t(k * 31 + x + y), uint8_t(255 - k),
                                                 uint8_t(x * y + k)};
            }
        Image composited = top;
        compose::compositeUnder(composited, under, 0, 0);
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) {
                const Pixel8 t = top.row<Pixel8>(y)[x], u = under.row<Pixel8>(y)[x];
                const Pixel8 want = composited.row<Pixel8>(y)[x];
                const Pixel8 got = compose::over8(t, u);
                ASSERT_EQ(channels(got), channels(want))
                    << "top " << int(t.alpha) << "/" << int(t.red) << "," << int(t.green) << "," << int(t.blue)
                    << " under " << int(u.alpha) << "/" << int(u.red) << "," << int(u.green) << "," << int(u.blue);
                if (t.alpha == 0 || t.alpha == 255)
                    continue;
                // The exact result, rounded half up: (ct·at·255 + cu·au·(255 − at)) / (at·255 + au·(255 − at)).
                const int d = t.alpha * 255 + u.alpha * (255 - t.alpha);
                auto exact = [&](int ct, int cu) {
                    const int n = ct * t.alpha * 255 + cu * u.alpha * (255 - t.alpha);
                    return (2 * n + d) / (2 * d);
                };
                exactDiffers += exact(t.red, u.red) != want.red;
                exactDiffers += exact(t.green, u.green) != want.green;
                exactDiffers += exact(t.blue, u.blue) != want.blue;
            }
    }
    EXPECT_GT(exactDiffers, 100) << "the table holds too few results that lie on a half";
}

} // namespace
} // namespace lw::test
