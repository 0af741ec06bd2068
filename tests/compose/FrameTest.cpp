// A frame step's output cut to the layer's area and laid over what lies beneath.
#include "compose/Frame.h"

#include <gtest/gtest.h>

namespace lw::test {
namespace {

using compose::Depth;
using compose::Image;

// A rendered frame of w × h whose pixel (x, y) carries its coordinates, lying at the origin given.
mh::FrameResult renderedFrame(int w, int h, int originX, int originY)
{
    mh::FrameResult r;
    r.rendered = true;
    r.width = w;
    r.height = h;
    r.originX = originX;
    r.originY = originY;
    r.output = mh::OwnedWorld(w, h, kFormat8);
    // Red holds x and green holds y, so a copied pixel tells which output pixel it came from;
    // alpha 255 and blue 7 set even pixel (0, 0) apart from a cleared one. Both coordinates are
    // cut to a byte, so sizes above 256 would repeat values.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            r.output.at<Pixel8>(x, y) = Pixel8{255, uint8_t(x), uint8_t(y), 7};
    return r;
}

TEST(ComposeFrameTest, CutsTheOutputToTheLayerWhereverItLies)
{
    struct Case {
        int originX, originY; // output pixel (0, 0) is layer pixel (-originX, -originY)
    };
    // Against a 6 × 5 output and a 4 × 3 layer: {2, 1} fills the layer from the output's inside,
    // {-1, -2} leaves column 0 and rows 0 and 1 clear, {5, 0} covers column 0 alone (sx = 5), and
    // {-9, 3} misses wholly, as sx runs from -9 to -6.
    for (const Case c : {Case{0, 0}, Case{2, 1}, Case{-1, -2}, Case{5, 0}, Case{-9, 3}}) {
        SCOPED_TRACE(std::to_string(c.originX) + ", " + std::to_string(c.originY));
        const mh::FrameResult r = renderedFrame(6, 5, c.originX, c.originY);
        Image out;
        compose::onLayer(r, 4, 3, nullptr, out);
        ASSERT_EQ(out.width, 4);
        ASSERT_EQ(out.height, 3);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) {
                const int sx = x + c.originX, sy = y + c.originY;
                const bool inside = sx >= 0 && sx < 6 && sy >= 0 && sy < 5;
                const Pixel8 p = out.row<Pixel8>(y)[x];
                const Pixel8 want = inside ? Pixel8{255, uint8_t(sx), uint8_t(sy), 7} : Pixel8{0, 0, 0, 0};
                EXPECT_EQ(std::tie(p.alpha, p.red, p.green, p.blue), std::tie(want.alpha, want.red, want.green, want.blue))
                    << x << ", " << y;
            }
    }
}

TEST(ComposeFrameTest, NothingRenderedIsTransparentOverWhatLiesBeneath)
{
    mh::FrameResult r;
    r.output = mh::OwnedWorld(0, 0, kFormat8);
    Image under(Depth::k8, 3, 2);
    // Green varies with x and blue with y, so a shifted or transposed copy would not compare
    // equal.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            under.row<Pixel8>(y)[x] = Pixel8{255, 10, uint8_t(20 + x), uint8_t(30 + y)};
    Image out(Depth::k8, 3, 2);
    out.row<Pixel8>(0)[0] = Pixel8{255, 1, 1, 1}; // left over from an earlier frame
    compose::onLayer(r, 3, 2, &under, out);
    EXPECT_EQ(out, under);
    // out now holds the opaque pixels of under, so this passes only if a null under clears them.
    compose::onLayer(r, 3, 2, nullptr, out);
    EXPECT_EQ(out, Image(Depth::k8, 3, 2));
}

TEST(ComposeFrameTest, KeepsTheStorageOfAnImageOfTheSameSize)
{
    const mh::FrameResult r = renderedFrame(4, 4, 0, 0);
    Image out;
    compose::onLayer(r, 4, 4, nullptr, out);
    const std::byte* storage = out.bytes.data();
    compose::onLayer(r, 4, 4, nullptr, out);
    EXPECT_EQ(out.bytes.data(), storage);
    // A smaller layer reuses the same out; red carries x, so pixel (1, 1) must read 1.
    compose::onLayer(r, 2, 2, nullptr, out);
    EXPECT_EQ(out.width, 2);
    EXPECT_EQ(out.row<Pixel8>(1)[1].red, 1);
}

} // namespace
} // namespace lw::test
