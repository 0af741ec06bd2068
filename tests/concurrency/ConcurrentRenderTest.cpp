// The same frames rendered many times at once, as a host with a multi-frame renderer does: each
// render thread has its own minimal host over the one loaded library, shares the source layers with
// the others, and iterates on several threads of its own. Every render must give the same bytes as
// a render made alone on one thread.
#include "controls/Controls.h"
#include "minihost/FrameStep.h"
#include "tests/support/LoadedEffect.h"
#include "tests/support/WorldCompare.h"

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace lw::test {
namespace {

constexpr int32_t kWidth = 128;
constexpr int32_t kHeight = 96;
constexpr int kRenderThreads = 8;
constexpr int kRendersPerThread = 3;
constexpr int kIterationThreads = 4;
constexpr PixelFormat kFormats[] = {kFormat8, kFormat16, kFormatFloat};

// A page of varied colour and partial alpha, at the three depths.
mh::OwnedWorld makePage(PixelFormat format, int seed)
{
    mh::OwnedWorld page(kWidth, kHeight, kFormat8);
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x)
            page.at<Pixel8>(x, y) = Pixel8{uint8_t(x < 10 ? 140 : 255), uint8_t((x * 2 + seed) % 256),
                                           uint8_t((y * 3 + seed) % 256), uint8_t((x * 7 + y * 13) % 256)};
    return convertedTo(std::move(page), format);
}

// What a frame gave: its size, origin and the bytes of every row.
struct Picture {
    ErrCode setup = ErrNone;
    ErrCode render = ErrNone;
    int32_t width = 0, height = 0, originX = 0, originY = 0;
    std::vector<unsigned char> bytes;
    bool operator==(const Picture&) const = default;
};

Picture pictureOf(const mh::FrameResult& r)
{
    Picture p{r.setup, r.render, r.width, r.height, r.originX, r.originY, {}};
    const PixelWorld& w = r.output.world();
    const std::size_t rowBytes = std::size_t(w.width) * std::size_t(pixelBytesOf(mh::formatOf(w)));
    for (int32_t y = 0; y < w.height; ++y) {
        const auto* row = static_cast<const unsigned char*>(w.data) + std::ptrdiff_t(y) * w.rowBytes;
        p.bytes.insert(p.bytes.end(), row, row + rowBytes);
    }
    return p;
}

// The frames every render thread makes: the back page copied from another layer, the paper colour,
// and the back alone at half resolution.
enum class Scene { backLayer, paper, backOnlyHalf };
constexpr Scene kScenes[] = {Scene::backLayer, Scene::paper, Scene::backOnlyHalf};

// The layers all hosts share, one of each per depth; the renders only read them.
struct Layers {
    mh::OwnedWorld input[3];
    mh::OwnedWorld back[3];
};

class SceneHost {
public:
    SceneHost(int iterationThreads) : host(effectLibrary().mainEntry())
    {
        OutData out{};
        ok = host.send(HostCommand::GlobalSetup, out) == ErrNone && host.send(HostCommand::ParamsSetup, out) == ErrNone;
        host.settings.threads = iterationThreads;
    }

    Picture render(Layers& layers, Scene scene, int depth)
    {
        host.controls.setSlider(kFoldRadius, 12);
        host.controls.setLayer(kBackPage, mh::kNoLayer);
        host.controls.setPopup(kRenderMode, kFrontAndBackPage);
        host.controls.setAngle(kFoldDirection, -60);
        host.controls.setAngle(kLightDirection, -60);
        host.settings.downsampleX = host.settings.downsampleY = {1, 1};
        switch (scene) {
        case Scene::backLayer:
            host.controls.setPopup(kControls, kBottomRightCorner);
            host.controls.setPoint(kFoldPosition, 80, 40);
            host.controls.setLayer(kBackPage, host.controls.addLayer(layers.back[depth].get()));
            break;
        case Scene::paper:
            host.controls.setPopup(kControls, kClassicUi);
            host.controls.setAngle(kFoldDirection, 25);
            host.controls.setPoint(kFoldPosition, 70, 50);
            host.controls.setAngle(kLightDirection, 40);
            break;
        case Scene::backOnlyHalf:
            host.controls.setPopup(kControls, kTopLeftCorner);
            host.controls.setPoint(kFoldPosition, 150, 110);
            host.controls.setPopup(kRenderMode, kBackPageOnly);
            host.settings.downsampleX = host.settings.downsampleY = {1, 2};
            break;
        }
        const Picture p = pictureOf(mh::renderFrame(host, layers.input[depth].world(), kFormats[depth]));
        held += host.broker.outstanding() + host.controlLog.outstanding() + host.worldLog.outstanding();
        return p;
    }

    hk::TestHost host;
    bool ok = false;
    int held = 0; ///< suites, checkouts and worlds left over after renders, summed
};

TEST(ConcurrentRenderTest, ParallelRendersOnSeparateHostsGiveIdenticalBytes)
{
    Layers layers;
    for (int d = 0; d < 3; ++d) {
        layers.input[d] = makePage(kFormats[d], 0);
        layers.back[d] = makePage(kFormats[d], 101);
    }

    // Each frame made alone, on one thread.
    std::vector<Picture> reference;
    {
        SceneHost alone(1);
        ASSERT_TRUE(alone.ok);
        for (const Scene scene : kScenes)
            for (int d = 0; d < 3; ++d) {
                reference.push_back(alone.render(layers, scene, d));
                ASSERT_TRUE(reference.back().setup == ErrNone && reference.back().render == ErrNone);
                ASSERT_GT(reference.back().bytes.size(), 0u);
            }
        ASSERT_EQ(alone.held, 0);
    }
    // The scenes differ from each other, so a render that picked up another's values would show.
    ASSERT_NE(reference[0], reference[3]);
    ASSERT_NE(reference[3], reference[6]);

    // Every thread runs every frame several times, each starting at another frame so that different
    // frames overlap in time.
    struct Outcome {
        bool ok = false;
        int mismatched = 0;
        int renders = 0;
        int held = 0;
    };
    std::vector<Outcome> outcomes(kRenderThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kRenderThreads; ++t)
        threads.emplace_back([&, t] {
            SceneHost mine(kIterationThreads);
            Outcome& o = outcomes[std::size_t(t)];
            o.ok = mine.ok;
            const int frames = int(reference.size());
            for (int n = 0; n < kRendersPerThread * frames && mine.ok; ++n) {
                const int f = (n + t) % frames;
                o.mismatched += mine.render(layers, kScenes[f / 3], f % 3) != reference[std::size_t(f)];
                ++o.renders;
            }
            o.held = mine.held;
        });
    for (std::thread& t : threads)
        t.join();

    for (int t = 0; t < kRenderThreads; ++t) {
        SCOPED_TRACE("render thread " + std::to_string(t));
        EXPECT_TRUE(outcomes[std::size_t(t)].ok);
        EXPECT_EQ(outcomes[std::size_t(t)].renders, kRendersPerThread * int(reference.size()));
        EXPECT_EQ(outcomes[std::size_t(t)].mismatched, 0);
        EXPECT_EQ(outcomes[std::size_t(t)].held, 0);
    }
}

} // namespace
} // namespace lw::test
