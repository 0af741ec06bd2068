// The one pass from a frame step's output to 8-bit pixels against the steps it stands for, a whole
// image at a time: onLayer (over what lies beneath), convertDepth to 8 bits, compositeUnder over
// opaque black for an output without alpha.
#include "compose/FramePass.h"
#include "compose/Composite.h"
#include "compose/Frame.h"
#include "compose/HostImage.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace lw::test {
namespace {

using compose::Depth;
using compose::Image;

// Odd, and large enough that the rows are shared among threads.
constexpr int kWidth = 301;
constexpr int kHeight = 211;

// Pixels meant to meet every branch: opaque, clear and translucent alphas, values on rounding
// halves, and out of range (above the host's white at 16 bits, negative, above 1 and NaN in float).
Image noise(Depth depth, int width, int height, uint32_t seed)
{
    std::mt19937 random(seed);
    auto pick = [&](int n) { return int(random() % uint32_t(n)); };
    Image image(depth, width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int kind = pick(4); // alpha: 0 clear, 1 opaque, else translucent
            switch (depth) {
            case Depth::k8: {
                auto v = [&] { return uint8_t(pick(256)); };
                const uint8_t a = kind == 0 ? 0 : kind == 1 ? 255 : v();
                image.row<Pixel8>(y)[x] = {a, v(), v(), v()};
                break;
            }
            case Depth::k16: {
                auto v = [&] { return uint16_t(pick(50) == 0 ? 32769 + pick(30000) : pick(32769)); };
                const uint16_t a = kind == 0 ? 0 : kind == 1 ? 32768 : v();
                image.row<Pixel16>(y)[x] = {a, v(), v(), uint16_t(pick(2) ? v() : 64 * pick(513))};
                break;
            }
            case Depth::kFloat: {
                auto v = [&] {
                    const int odd = pick(60);
                    return odd == 0   ? std::numeric_limits<float>::quiet_NaN()
                           : odd == 1 ? -0.25f
                           : odd == 2 ? 1.5f
                                      : float(pick(1 << 20)) / float(1 << 20);
                };
                const float a = kind == 0 ? 0.0f : kind == 1 ? 1.0f : v();
                // Some colours on an 8-bit step and its half: k / 255 and (k + 0.5) / 255.
                const float half = float(pick(256) + 0.5 * pick(2)) / 255.0f;
                image.row<PixelF32>(y)[x] = {a, v(), v(), pick(2) ? v() : half};
                break;
            }
            }
        }
    return image;
}

// A frame step's output of w × h at the origin given (output pixel (0, 0) at layer pixel
// (-originX, -originY)); nothing rendered when w is 0.
mh::FrameResult output(Depth depth, int w, int h, int originX, int originY, uint32_t seed)
{
    mh::FrameResult r;
    r.output = mh::OwnedWorld(0, 0, compose::formatOf(depth));
    if (w == 0)
        return r;
    r.rendered = true;
    r.width = w;
    r.height = h;
    r.originX = originX;
    r.originY = originY;
    r.output = compose::toWorld(noise(depth, w, h, seed));
    return r;
}

// The steps the one pass stands for, each over a whole image.
std::vector<std::byte> stepByStep(const mh::FrameResult& r, const Image* under, bool overBlack)
{
    Image out;
    compose::onLayer(r, kWidth, kHeight, under, out);
    Image eight = compose::convertDepth(out, Depth::k8);
    if (overBlack)
        compose::compositeUnder(eight, compose::solidImage(Depth::k8, kWidth, kHeight, Pixel8{255, 0, 0, 0}), 0, 0);
    return eight.bytes;
}

// The first pixel where two frames differ, for the message.
std::string firstDifference(const std::vector<std::byte>& got, const std::vector<std::byte>& want)
{
    for (std::size_t i = 0; i < got.size() && i < want.size(); ++i)
        if (got[i] != want[i])
            return "pixel (" + std::to_string(i / 4 % kWidth) + ", " + std::to_string(i / 4 / kWidth) + ") byte " +
                   std::to_string(i % 4) + ": " + std::to_string(int(got[i])) + " for " + std::to_string(int(want[i]));
    return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size());
}

TEST(ComposeFramePassTest, EveryByteIsTheStepByStepFramesAtEveryDepthOverEveryKindOfBeneath)
{
    struct Placement {
        const char* name;
        int w, h, originX, originY;
    };
    const Placement placements[] = {
        {"smaller, inside", 200, 150, -20, -7},
        {"larger, over every edge", 340, 250, 15, 9},
        {"off the right and the bottom", 180, 300, -250, 30},
        {"nothing rendered", 0, 0, 0, 0},
    };
    enum class Beneath { nothing, image, smallerImage, colour };
    const Pixel8 colour{128, 10, 200, 41};

    for (const Depth depth : {Depth::k8, Depth::k16, Depth::kFloat})
        for (const Placement& p : placements)
            for (const Beneath beneath : {Beneath::nothing, Beneath::image, Beneath::smallerImage, Beneath::colour})
                for (const bool overBlack : {false, true}) {
                    SCOPED_TRACE("depth " + compose::depthName(depth) + ", " + p.name + ", beneath " +
                                 std::to_string(int(beneath)) + (overBlack ? ", over black" : ", keeping alpha"));
                    const mh::FrameResult r = output(depth, p.w, p.h, p.originX, p.originY, 11);
                    // What the steps lay beneath: a colour filled to the layer; the pass takes its one pixel.
                    std::optional<Image> under, underPass;
                    if (beneath == Beneath::image)
                        under = noise(depth, kWidth, kHeight, 23);
                    else if (beneath == Beneath::smallerImage)
                        under = noise(depth, 150, 90, 29);
                    else if (beneath == Beneath::colour)
                        under = compose::solidImage(depth, kWidth, kHeight, colour);
                    compose::LayeredFrame frame = compose::layeredFrame(r, kWidth, kHeight);
                    if (beneath == Beneath::colour) {
                        underPass = compose::solidImage(depth, 1, 1, colour);
                        frame.under = compose::rowsOf(*underPass);
                        frame.underFills = true;
                    } else if (under) {
                        frame.under = compose::rowsOf(*under);
                    }

                    const std::vector<std::byte> want = stepByStep(r, under ? &*under : nullptr, overBlack);
                    for (const int threads : {1, 3}) {
                        std::vector<std::byte> got(want.size(), std::byte{0x5a});
                        compose::eightBitFrame(frame, {compose::ByteOrder::argb, overBlack, false}, got.data(),
                                               threads);
                        ASSERT_TRUE(got == want) << threads << " threads: " << firstDifference(got, want);
                    }
                }
}

TEST(ComposeFramePassTest, RefusesWhatLiesBeneathAtAnotherDepthAndADeepRgbaFrame)
{
    const mh::FrameResult r = output(Depth::k16, 8, 8, 0, 0, 5);
    const Image under8(Depth::k8, 8, 8);
    compose::LayeredFrame frame = compose::layeredFrame(r, 8, 8);
    std::vector<std::byte> pixels(8 * 8 * 4);
    EXPECT_THROW(compose::eightBitFrame(frame, {compose::ByteOrder::rgba, false, true}, pixels.data(), 1),
                 std::invalid_argument);
    frame.under = compose::rowsOf(under8);
    EXPECT_THROW(compose::eightBitFrame(frame, {}, pixels.data(), 1), std::invalid_argument);
}

} // namespace
} // namespace lw::test
