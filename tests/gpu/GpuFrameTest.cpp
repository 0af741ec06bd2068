// The GPU renderer held to the effect: each scene rendered by the effect through the minimal host
// and by the kernel on the GPU, with the same layers and the controls the host delivered. Where
// nothing is turned (progress 0) or everything is (progress 1) the frames are equal; between, the
// GPU's single precision may move a value by a unit or two: the frame's peak signal-to-noise ratio
// and the largest difference outside the curl's silhouette (the fold line and the curl's outer
// edge, where a pixel may fall on either side) are bounded, the silhouette's own counted apart.
#include "compose/Turn.h"
#include "controls/Controls.h"
#include "frei0r/Parameters.h"
#include "geometry/FoldModel.h"
#include "gpu/EglContext.h"
#include "gpu/Error.h"
#include "gpu/PageTurnRenderer.h"
#include "host/Units.h"
#include "minihost/FrameStep.h"
#include "minihost/Host.h"
#include "minihost/Worlds.h"
#include "tests/frei0r/Plugin.h"
#include "tests/support/LoadedEffect.h"

#include <GLES3/gl3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace lw::test {
namespace {

using compose::Corner;

// Measured on llvmpipe over the table below (docs/gpu.md has the figures): no scene
// below 78 dB, no value off by more than 1 anywhere. A pixel on the silhouette may take either
// side's value, so it is allowed a little more.
constexpr double kLeastPsnr = 75.0;
constexpr int kMostOffOutside = 1;
constexpr int kMostOffSilhouette = 2;

enum class Fold { topLeft, topRight, bottomLeft, bottomRight, free };

struct Scene {
    const char* name;
    int32_t width, height;
    Fold fold;
    double progress;
    double radius = 50;
    double direction = -60; ///< the free fold's
    double light = -60;
    int32_t render = kFrontAndBackPage;
    gpu::Back back = gpu::Back::self;
    double opacity = 85;
    int32_t quality = 1;
    Ratio downsample{1, 1};
};

const Scene kScenes[] = {
    {"corner-start", 320, 240, Fold::bottomRight, 0.0},
    {"corner-end", 320, 240, Fold::bottomRight, 1.0},
    {"free-start", 320, 240, Fold::free, 0.0, 35, -30},
    {"free-end", 320, 240, Fold::free, 1.0, 35, -30},
    {"bottom-right", 320, 240, Fold::bottomRight, 0.4},
    {"top-left-paper-r4", 320, 240, Fold::topLeft, 0.3, 4, 0, 150, kFrontAndBackPage, gpu::Back::paper, 100},
    {"top-right-picture-r300", 640, 360, Fold::topRight, 0.5, 300, 0, 45, kFrontAndBackPage, gpu::Back::picture, 100},
    {"bottom-left-back-only", 320, 240, Fold::bottomLeft, 0.45, 50, 0, 120, kBackPageOnly, gpu::Back::paper},
    {"free-front-only", 320, 240, Fold::free, 0.5, 35, -30, 60, kFrontPageOnly},
    {"free-picture-1080p", 1920, 1080, Fold::free, 0.6, 120, 20, -150, kFrontAndBackPage, gpu::Back::picture},
    {"corner-1080p", 1920, 1080, Fold::bottomRight, 0.7},
    {"opacity-0", 320, 240, Fold::bottomRight, 0.5, 50, 0, -60, kFrontAndBackPage, gpu::Back::self, 0},
    {"opacity-0-back-only", 320, 240, Fold::topRight, 0.5, 50, 0, -60, kBackPageOnly, gpu::Back::self, 0},
    {"one-pixel", 1, 1, Fold::bottomRight, 0.5, 4},
    {"odd-draft-half", 33, 21, Fold::topLeft, 0.5, 8, 0, 30, kFrontAndBackPage, gpu::Back::picture, 85, 0, {1, 2}},
    {"draft", 320, 240, Fold::bottomLeft, 0.35, 20, 0, -120, kFrontAndBackPage, gpu::Back::paper, 85, 0},
};

// Tests are named by their scene, not by its bytes.
void PrintTo(const Scene& s, std::ostream* os) { *os << s.name; }

// The test page: gradients, fine noise with ink dots, a transparent band and a soft alpha edge on
// the left tenth, so that every tap and every compositing branch sees varied values.
mh::OwnedWorld testPage(int32_t width, int32_t height, uint32_t seed)
{
    mh::OwnedWorld world(width, height, kFormat8);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            uint32_t h = uint32_t(x) * 0x9E3779B1u ^ uint32_t(y) * 0x85EBCA77u ^ seed;
            h ^= h >> 15;
            h *= 0x2C1B3C6Du;
            h ^= h >> 12;
            const double u = double(x) / width, v = double(y) / height;
            const double a = v > 0.8 && v < 0.85 ? 0.0 : u < 0.1 ? 0.25 + 7.5 * u : 1.0;
            const auto c = [](double c) { return uint8_t(c * 255.0 + 0.5); };
            world.at<Pixel8>(x, y) = Pixel8{c(a), (h >> 8) % 7 == 0 ? uint8_t(0) : c(u), c(v), uint8_t(h & 0xFF)};
        }
    return world;
}

std::vector<uint8_t> rgbaOf(const mh::OwnedWorld& world)
{
    std::vector<uint8_t> rgba;
    rgba.reserve(std::size_t(world.width()) * std::size_t(world.height()) * 4);
    for (int32_t y = 0; y < world.height(); ++y)
        for (int32_t x = 0; x < world.width(); ++x) {
            const Pixel8& p = world.at<Pixel8>(x, y);
            rgba.insert(rgba.end(), {p.red, p.green, p.blue, p.alpha});
        }
    return rgba;
}

constexpr Pixel8 kPaper{255, 196, 180, 150};

// The scene's controls set on the host, keyed from progress as every front end keys a turn.
void configure(mh::Host& host, const Scene& s, int backLayer)
{
    host.settings.quality = s.quality;
    host.settings.downsampleX = host.settings.downsampleY = s.downsample;
    const double fullWidth = double(s.width) * s.downsample.den / s.downsample.num;
    const double fullHeight = double(s.height) * s.downsample.den / s.downsample.num;
    host.controls.setLayerSize(fullWidth, fullHeight);
    host.controls.setSlider(kFoldRadius, s.radius);
    host.controls.setAngle(kLightDirection, s.light);
    host.controls.setPopup(kRenderMode, s.render);
    host.controls.setSlider(kBackOpacity, s.opacity);
    host.controls.setColor(kPaperColor, kPaper);
    host.controls.setLayer(kBackPage, s.back == gpu::Back::self    ? mh::kAppliedLayer
                                      : s.back == gpu::Back::paper ? mh::kNoLayer
                                                                   : backLayer);
    const compose::TurnShape shape{s.fold == Fold::free ? Corner::bottomRight : Corner(int(s.fold)), fullWidth,
                                   fullHeight, Ratio{1, 1}, s.radius};
    if (s.fold == Fold::free)
        compose::setFreeTurn(host, shape, s.direction, s.progress);
    else
        compose::setTurn(host, shape, s.progress);
}

// The controls as the host delivers them to the effect at its current time.
fold::Controls deliveredControls(mh::Host& host)
{
    const InData& in = host.prepare();
    const auto at = [&](int index) { return host.controls.valueAt(index, in.currentTime, in).value; };
    fold::Controls c;
    c.mode = at(kControls).popup.value;
    c.positionX = fixedToDouble(at(kFoldPosition).point.x);
    c.positionY = fixedToDouble(at(kFoldPosition).point.y);
    c.directionDegrees = fixedToDouble(at(kFoldDirection).angle.value);
    c.radius = fixedToDouble(at(kFoldRadius).slider.value);
    c.lightDegrees = fixedToDouble(at(kLightDirection).angle.value);
    c.renderMode = at(kRenderMode).popup.value;
    c.backOpacity = fixedToDouble(at(kBackOpacity).slider.value);
    return c;
}

struct Measure {
    double psnr = INFINITY;
    int mostOffOutside = 0;
    int mostOffEdge = 0;
    long edgePixels = 0;
    int mostOffOnLayer = 0; ///< over the pixels that lie on the layer's own area
};

// A pixel within a unit and a half of the fold line or of the curl's outer edge.
bool onSilhouette(const fold::Frame& f, int32_t lx, int32_t ly)
{
    if (f.drawing == fold::Drawing::flat || f.drawing == fold::Drawing::nothing)
        return false;
    const double g =
        (lx * f.unitsPerPixelX - f.foldPointX) * f.foldNormalX + (ly * f.unitsPerPixelY - f.foldPointY) * f.foldNormalY;
    const double near = 1.5 * std::max(f.unitsPerPixelX, f.unitsPerPixelY);
    return std::fabs(g) < near || std::fabs(g + f.radius) < near;
}

Measure compare(const std::vector<uint8_t>& cpu, const gpu::Image& gpuFrame, const fold::Frame& f,
                const fold::Region& region, int32_t layerWidth, int32_t layerHeight)
{
    Measure m;
    double squares = 0;
    for (int32_t y = 0; y < gpuFrame.height; ++y)
        for (int32_t x = 0; x < gpuFrame.width; ++x) {
            const std::size_t i = (std::size_t(y) * std::size_t(gpuFrame.width) + std::size_t(x)) * 4;
            int most = 0;
            // A clear pixel's colour shows nowhere; the effect leaves in it whatever it held.
            const bool clear = cpu[i + 3] == 0 && gpuFrame.rgba[i + 3] == 0;
            for (std::size_t k = clear ? 3 : 0; k < 4; ++k) {
                const int d = std::abs(int(cpu[i + k]) - int(gpuFrame.rgba[i + k]));
                squares += double(d) * d;
                most = std::max(most, d);
            }
            const int32_t lx = x + region.left, ly = y + region.top;
            if (lx >= 0 && ly >= 0 && lx < layerWidth && ly < layerHeight)
                m.mostOffOnLayer = std::max(m.mostOffOnLayer, most);
            if (onSilhouette(f, lx, ly)) {
                ++m.edgePixels;
                m.mostOffEdge = std::max(m.mostOffEdge, most);
            } else {
                m.mostOffOutside = std::max(m.mostOffOutside, most);
            }
        }
    if (squares > 0)
        m.psnr = 10.0 * std::log10(255.0 * 255.0 * double(cpu.size()) / squares);
    return m;
}

// One headless context and renderer for the program; every test skips, saying why, without them.
class GpuTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        try {
            context = std::make_unique<gpu::EglContext>();
            renderer = std::make_unique<gpu::PageTurnRenderer>();
        } catch (const gpu::Error& e) {
            skipReason = e.what();
        }
    }
    static void TearDownTestSuite()
    {
        renderer.reset();
        context.reset();
    }
    void SetUp() override
    {
        if (!skipReason.empty())
            GTEST_SKIP() << "no GPU context: " << skipReason;
    }
    static inline std::unique_ptr<gpu::EglContext> context;
    static inline std::unique_ptr<gpu::PageTurnRenderer> renderer;
    static inline std::string skipReason;
};

class GpuFrames : public GpuTest, public ::testing::WithParamInterface<Scene> {};

TEST_P(GpuFrames, AgreeWithTheEffect)
{
    const Scene& s = GetParam();
    mh::OwnedWorld page = testPage(s.width, s.height, 1);
    mh::OwnedWorld back = testPage(s.width, s.height, 2);

    mh::Host host(effectLibrary().mainEntry());
    OutData out{};
    ASSERT_EQ(host.send(HostCommand::GlobalSetup, out), ErrNone);
    ASSERT_EQ(host.send(HostCommand::ParamsSetup, out), ErrNone);
    configure(host, s, host.controls.addLayer(back.get()));
    const fold::Controls controls = deliveredControls(host);
    const mh::FrameResult cpu = mh::renderFrame(host, page.world(), kFormat8);
    ASSERT_TRUE(cpu.ok());

    const fold::Resolution resolution{{s.downsample.num, s.downsample.den}, {s.downsample.num, s.downsample.den}, {}};
    const fold::Frame frame = fold::frameOf(controls, s.width, s.height, resolution);
    // The public face asks for the output the effect's frame setup asked for.
    const fold::Region region{-cpu.originX, -cpu.originY, cpu.output.width(), cpu.output.height()};
    EXPECT_EQ(frame.extent.left, region.left);
    EXPECT_EQ(frame.extent.top, region.top);
    EXPECT_EQ(frame.extent.width, region.width);
    EXPECT_EQ(frame.extent.height, region.height);

    const std::vector<uint8_t> pageRgba = rgbaOf(page), backRgba = rgbaOf(back);
    gpu::Layers layers;
    layers.page = {s.width, s.height, pageRgba.data()};
    layers.back = s.back;
    layers.backPicture = {s.width, s.height, backRgba.data()};
    layers.paper = {kPaper.red, kPaper.green, kPaper.blue};
    const gpu::Image image = renderer->render(frame, layers, region, s.quality == 1);
    ASSERT_EQ(image.width, cpu.output.width());
    ASSERT_EQ(image.height, cpu.output.height());

    const std::vector<uint8_t> cpuRgba = rgbaOf(cpu.output);
    const Measure m = compare(cpuRgba, image, frame, region, s.width, s.height);
    std::printf("[ figures  ] %-24s %4dx%-4d  PSNR %6.2f dB  most off outside %d  silhouette %ld px, most off %d"
                "  on the layer %d\n",
                s.name, image.width, image.height, m.psnr, m.mostOffOutside, m.edgePixels, m.mostOffEdge,
                m.mostOffOnLayer);
    // Before the turn the layer is all there is, and after it the sheet has left the layer: what
    // lies over the layer is then exact (the turned sheet beyond it is held like any other frame).
    if (s.progress <= 0.0 || s.progress >= 1.0) {
        EXPECT_EQ(m.mostOffOnLayer, 0) << "at progress " << s.progress << " the frames must be equal on the layer";
    }
    EXPECT_GE(m.psnr, kLeastPsnr);
    EXPECT_LE(m.mostOffOutside, kMostOffOutside);
    EXPECT_LE(m.mostOffEdge, kMostOffSilhouette);
}

INSTANTIATE_TEST_SUITE_P(Scenes, GpuFrames, ::testing::ValuesIn(kScenes), [](const auto& info) {
    std::string name = info.param.name;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});

// A transition's scene: the frei0r transition's parameters, 0 to 1 as a host sets them.
struct TransitionScene {
    const char* name;
    int32_t width, height;
    double corner; ///< 0, 0.25, 0.5, 0.75 the corners; 1 the free fold
    double progress;
    double radius = 0.2;
    double light = 0.0;
    double render = 0.0;
    double opacity = 0.85;
    double back = 0.0; ///< 0 the outgoing picture, 0.5 the incoming one, 1 the paper
    double direction = 0.3;
};

const TransitionScene kTransitionScenes[] = {
    {"start", 320, 240, 0.75, 0.0},
    {"end", 320, 240, 0.75, 1.0},
    {"free-start", 320, 240, 1.0, 0.0, 0.1, 0.0, 0.0, 0.85, 0.5},
    {"free-end", 320, 240, 1.0, 1.0, 0.1, 0.0, 0.0, 0.85, 0.5},
    {"next-top-left", 320, 240, 0.0, 0.3, 0.15, 0.33, 0.0, 0.85, 0.5},
    {"paper-bottom-left", 320, 240, 0.5, 0.5, 0.05, 0.6, 0.0, 1.0, 1.0},
    {"back-only-top-right", 320, 240, 0.25, 0.45, 0.2, 0.0, 0.5, 0.85, 0.5},
    {"front-only", 320, 240, 0.75, 0.5, 0.2, 0.0, 1.0},
    {"opacity-0", 320, 240, 0.75, 0.5, 0.2, 0.0, 0.0, 0.0},
    {"back-only-opacity-0", 320, 240, 0.75, 0.5, 0.2, 0.0, 0.5, 0.0},
    {"free-next", 320, 240, 1.0, 0.6, 0.12, 0.8, 0.0, 0.85, 0.5, 0.7},
    {"one-pixel", 1, 1, 0.75, 0.5},
    {"next-1080p", 1920, 1080, 0.75, 0.7, 0.1, 0.9, 0.0, 0.85, 0.5},
};

void PrintTo(const TransitionScene& s, std::ostream* os) { *os << s.name; }

frei0r::Settings transitionSettings(const TransitionScene& s)
{
    frei0r::Settings settings;
    settings.progress = s.progress;
    settings.corner = s.corner;
    settings.foldDirection = s.direction;
    settings.radius = s.radius;
    settings.lightDirection = s.light;
    settings.renderMode = s.render;
    settings.backOpacity = s.opacity;
    settings.paper = {1.0f, 0.5f, 0.25f};
    settings.backPage = s.back;
    return settings;
}

// The frei0r transition's frame of the scene, through its C API.
Frame frei0rTransition(const TransitionScene& s, const frei0r::Settings& settings, const Frame& outgoing,
                       const Frame& incoming)
{
    Frei0rPlugin plugin(LEAFWRIGHT_TURN_PLUGIN);
    Frei0rInstance turn(plugin, unsigned(s.width), unsigned(s.height));
    const std::pair<int, double> values[] = {
        {frei0r::kProgressParam, settings.progress},
        {frei0r::kCornerParam, settings.corner},
        {frei0r::kFoldDirectionParam, settings.foldDirection},
        {frei0r::kRadiusParam, settings.radius},
        {frei0r::kLightDirectionParam, settings.lightDirection},
        {frei0r::kRenderModeParam, settings.renderMode},
        {frei0r::kBackOpacityParam, settings.backOpacity},
        {frei0r::kBackPageParam, settings.backPage},
    };
    for (const auto& [index, value] : values)
        turn.set(index, value);
    turn.setColor(frei0r::kPaperColorParam, settings.paper.r, settings.paper.g, settings.paper.b);
    return turn.mix(outgoing, &incoming);
}

// The controls the transition's settings deliver to the effect, keyed on a host of its own as a
// transition keys them.
fold::Controls deliveredTransitionControls(const frei0r::Controls& c, int32_t width, int32_t height)
{
    mh::Host host(effectLibrary().mainEntry());
    OutData out{};
    EXPECT_EQ(host.send(HostCommand::GlobalSetup, out), ErrNone);
    EXPECT_EQ(host.send(HostCommand::ParamsSetup, out), ErrNone);
    host.controls.setLayerSize(width, height);
    const FixedSliderValue& range = host.controls.declared(kFoldRadius).value.slider;
    host.controls.setSlider(kFoldRadius,
                            std::clamp(c.radius, fixedToDouble(range.validMin), fixedToDouble(range.validMax)));
    host.controls.setAngle(kLightDirection, c.lightDegrees);
    host.controls.setPopup(kRenderMode,
                           host.controls.choiceOf(kRenderMode, frei0r::kRenderLabels[std::size_t(c.renderMode)]));
    host.controls.setSlider(kBackOpacity, c.backOpacity);
    const compose::TurnShape shape{c.corner.value_or(Corner::topLeft), double(width), double(height), Ratio{1, 1},
                                   compose::deliveredRadius(host)};
    if (c.corner)
        compose::setTurn(host, shape, c.progress);
    else
        compose::setFreeTurn(host, shape, c.foldDegrees, c.progress);
    return deliveredControls(host);
}

// Whether channel value ct at alpha ta laid over cu at alpha ua comes to lie exactly on a half.
bool overLandsOnHalf(int ta, int ct, int ua, int cu)
{
    if (ta == 0 || ta == 255)
        return false;
    const int64_t wt = 255 * ta, wu = int64_t(ua) * (255 - ta), d = wt + wu, n = ct * wt + cu * wu;
    return (2 * n + d) % (2 * d) == 0;
}

Frame frameOfRgba(const std::vector<uint8_t>& rgba)
{
    Frame f(rgba.size() / 4);
    std::memcpy(f.data(), rgba.data(), rgba.size());
    return f;
}

class GpuTransitions : public GpuTest, public ::testing::WithParamInterface<TransitionScene> {};

// The renderer's transition against the frei0r transition: the outgoing picture turning away over
// the incoming one, its back the outgoing picture, the incoming one or the paper.
TEST_P(GpuTransitions, AgreeWithTheFrei0rTransition)
{
    const TransitionScene& s = GetParam();
    const std::vector<uint8_t> outgoing = rgbaOf(testPage(s.width, s.height, 1));
    const std::vector<uint8_t> incoming = rgbaOf(testPage(s.width, s.height, 3));
    const frei0r::Settings settings = transitionSettings(s);
    const Frame cpuFrame = frei0rTransition(s, settings, frameOfRgba(outgoing), frameOfRgba(incoming));

    const frei0r::Controls c = frei0r::controlsFor(settings, frei0r::Kind::transition, s.width, s.height);
    const fold::Controls controls = deliveredTransitionControls(c, s.width, s.height);
    const gpu::Picture incomingPicture{s.width, s.height, incoming.data()};
    gpu::Layers layers;
    layers.page = {s.width, s.height, outgoing.data()};
    layers.back = c.back == frei0r::Back::self       ? gpu::Back::self
                  : c.back == frei0r::Back::incoming ? gpu::Back::picture
                                                     : gpu::Back::paper;
    layers.backPicture = incomingPicture;
    layers.paper = {c.paper.red, c.paper.green, c.paper.blue};
    const gpu::Image image = renderer->transition(controls, layers, incomingPicture);
    ASSERT_EQ(image.width, s.width);
    ASSERT_EQ(image.height, s.height);

    std::vector<uint8_t> cpu(cpuFrame.size() * 4);
    std::memcpy(cpu.data(), cpuFrame.data(), cpu.size());
    const fold::Frame frame = fold::frameOf(controls, s.width, s.height);
    const Measure m = compare(cpu, image, frame, {0, 0, s.width, s.height}, s.width, s.height);
    std::printf("[ figures  ] %-24s %4dx%-4d  PSNR %6.2f dB  most off outside %d  silhouette %ld px, most off %d\n",
                s.name, image.width, image.height, m.psnr, m.mostOffOutside, m.edgePixels, m.mostOffEdge);
    // At the ends the frame is the outgoing picture over the incoming one, or the incoming one:
    // equal, but where the exact quotient of "over" lies on a half, which the effect's doubles may
    // round down (the renderer rounds it up).
    if (s.progress <= 0.0 || s.progress >= 1.0) {
        int mostOff = 0, onHalves = 0;
        for (std::size_t i = 0; i < cpu.size(); ++i) {
            const int d = std::abs(int(cpu[i]) - int(image.rgba[i]));
            const std::size_t px = i - i % 4;
            const bool half = s.progress <= 0.0 && i % 4 != 3 &&
                              overLandsOnHalf(outgoing[px + 3], outgoing[i], incoming[px + 3], incoming[i]);
            if (half && d == 1)
                ++onHalves;
            else
                mostOff = std::max(mostOff, d);
        }
        std::printf("[ figures  ] %-24s values off by 1 on a half: %d\n", s.name, onHalves);
        EXPECT_EQ(mostOff, 0) << "at progress " << s.progress << " the frames must be equal";
    }
    EXPECT_GE(m.psnr, kLeastPsnr);
    EXPECT_LE(m.mostOffOutside, kMostOffOutside);
    EXPECT_LE(m.mostOffEdge, kMostOffSilhouette);
}

INSTANTIATE_TEST_SUITE_P(Scenes, GpuTransitions, ::testing::ValuesIn(kTransitionScenes), [](const auto& info) {
    std::string name = info.param.name;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});

// The gl-transitions file drawn as a runner of that collection draws it: from and to as textures
// read through getFromColor and getToColor (uv (0, 0) the bottom left), progress and ratio, and
// every other uniform set to the value its "// = " comment gives unless the scene sets it.
class GlTransitionRunner {
public:
    GlTransitionRunner()
    {
        std::ifstream in(LEAFWRIGHT_GL_TRANSITION);
        std::stringstream text;
        text << in.rdbuf();
        source_ = text.str();
        const std::string shader = "#version 300 es\nprecision highp float;\nprecision highp int;\n"
                                   "uniform sampler2D from, to;\nuniform float progress, ratio;\n"
                                   "uniform vec2 outputSize;\nout vec4 fragColor;\n"
                                   "vec4 getFromColor(vec2 uv) { return texture(from, vec2(uv.x, 1.0 - uv.y)); }\n"
                                   "vec4 getToColor(vec2 uv) { return texture(to, vec2(uv.x, 1.0 - uv.y)); }\n" +
                                   source_ +
                                   "\nvoid main() { fragColor = transition(gl_FragCoord.xy / outputSize); }\n";
        const char* vertex = "#version 300 es\nvoid main() {\n"
                             "    vec2 p = vec2(float((gl_VertexID & 1) * 4 - 1), float((gl_VertexID & 2) * 2 - 1));\n"
                             "    gl_Position = vec4(p, 0.0, 1.0);\n}\n";
        program_ = glCreateProgram();
        for (const auto& [stage, text] :
             {std::pair{GL_VERTEX_SHADER, vertex}, std::pair{GL_FRAGMENT_SHADER, shader.c_str()}}) {
            const GLuint s = glCreateShader(stage);
            glShaderSource(s, 1, &text, nullptr);
            glCompileShader(s);
            GLint ok = 0;
            glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
            char log[2048] = {};
            glGetShaderInfoLog(s, sizeof log, nullptr, log);
            if (!ok)
                failure_ += log;
            glAttachShader(program_, s);
            glDeleteShader(s);
        }
        glLinkProgram(program_);
        GLint linked = 0;
        glGetProgramiv(program_, GL_LINK_STATUS, &linked);
        if (!linked)
            failure_ += "does not link";
        glGenTextures(3, textures_);
        glGenFramebuffers(1, &framebuffer_);
        glGenVertexArrays(1, &vertexArray_);
    }
    ~GlTransitionRunner()
    {
        glDeleteVertexArrays(1, &vertexArray_);
        glDeleteFramebuffers(1, &framebuffer_);
        glDeleteTextures(3, textures_);
        glDeleteProgram(program_);
    }

    [[nodiscard]] const std::string& failure() const { return failure_; }
    [[nodiscard]] const std::string& source() const { return source_; }

    /// The frame of `from` and `to` (RGBA, rows top first) at `progress`, rows top first.
    std::vector<uint8_t> draw(int32_t width, int32_t height, const std::vector<uint8_t>& from,
                              const std::vector<uint8_t>& to, double progress,
                              const std::map<std::string, std::vector<float>>& values)
    {
        glUseProgram(program_);
        setDefaults(values);
        for (int i = 0; i < 3; ++i) {
            glActiveTexture(GLenum(GL_TEXTURE0 + i));
            glBindTexture(GL_TEXTURE_2D, textures_[i]);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         i == 0   ? from.data()
                         : i == 1 ? to.data()
                                  : nullptr);
        }
        glUniform1i(glGetUniformLocation(program_, "from"), 0);
        glUniform1i(glGetUniformLocation(program_, "to"), 1);
        glUniform1f(glGetUniformLocation(program_, "progress"), float(progress));
        glUniform1f(glGetUniformLocation(program_, "ratio"), float(width) / float(height));
        glUniform2f(glGetUniformLocation(program_, "outputSize"), float(width), float(height));
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures_[2], 0);
        glViewport(0, 0, width, height);
        glBindVertexArray(vertexArray_);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        std::vector<uint8_t> bottomUp(std::size_t(width) * std::size_t(height) * 4), out(bottomUp.size());
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        const std::size_t row = std::size_t(width) * 4;
        for (int32_t y = 0; y < height; ++y)
            std::memcpy(out.data() + std::size_t(y) * row, bottomUp.data() + std::size_t(height - 1 - y) * row, row);
        return out;
    }

private:
    // Each "uniform T name; // = value" line's value, or the scene's for that name.
    void setDefaults(const std::map<std::string, std::vector<float>>& values)
    {
        std::istringstream lines(source_);
        for (std::string line; std::getline(lines, line);) {
            char type[16] = {}, name[64] = {};
            const std::size_t at = line.find("// = ");
            if (at == std::string::npos || std::sscanf(line.c_str(), "uniform %15s %63[A-Za-z0-9_];", type, name) != 2)
                continue;
            std::vector<float> v;
            std::string given = line.substr(at + 5);
            std::replace_if(
                given.begin(), given.end(), [](char c) { return c == '(' || c == ')' || c == ','; }, ' ');
            std::istringstream words(given);
            for (std::string w; words >> w;)
                if (w == "true" || w == "false")
                    v.push_back(w == "true" ? 1.0f : 0.0f);
                else if (std::isdigit(static_cast<unsigned char>(w[0])) || w[0] == '-' || w[0] == '.')
                    v.push_back(std::stof(w));
            if (const auto it = values.find(name); it != values.end())
                v = it->second;
            const GLint location = glGetUniformLocation(program_, name);
            EXPECT_NE(location, -1) << name;
            const std::string t = type;
            ASSERT_EQ(v.size(), t == "vec3" ? 3u : 1u) << line;
            if (t == "float")
                glUniform1f(location, v[0]);
            else if (t == "int" || t == "bool")
                glUniform1i(location, int(v[0]));
            else if (t == "vec3")
                glUniform3f(location, v[0], v[1], v[2]);
            else
                ADD_FAILURE() << "a uniform of type " << t << " in " << line;
        }
    }

    std::string source_;
    std::string failure_;
    GLuint program_ = 0;
    GLuint textures_[3] = {0, 0, 0}; ///< from, to, the frame
    GLuint framebuffer_ = 0;
    GLuint vertexArray_ = 0;
};

// The transition's corner turns, each at progress 0, 1/4, 1/2, 3/4 and 1.
struct GlTransitionScene {
    const char* name;
    int corner;
    double radius;
    double lightDegrees;
    int renderMode;
    double backOpacity;
    int backPage; ///< 0 the outgoing picture, 1 the incoming one, 2 the paper
};

const GlTransitionScene kGlTransitionScenes[] = {
    {"bottom-right", 3, 0.08, 0, 0, 0.85, 0},           {"top-left-next", 0, 0.2, 120, 0, 0.85, 1},
    {"bottom-left-paper", 2, 0.05, 250, 0, 1.0, 2},     {"top-right-back-only", 1, 0.15, 30, 1, 0.85, 1},
    {"bottom-right-front-only", 3, 0.1, 0, 2, 0.85, 0},
};

void PrintTo(const GlTransitionScene& s, std::ostream* os) { *os << s.name; }

class GlTransitions : public GpuTest, public ::testing::WithParamInterface<GlTransitionScene> {};

// The gl-transitions file against the frei0r transition of the same two pictures and settings;
// the pictures opaque, as the collection's are.
TEST_P(GlTransitions, AgreeWithTheFrei0rTransition)
{
    const GlTransitionScene& g = GetParam();
    constexpr int32_t kWidth = 320, kHeight = 180;
    const auto opaque = [](std::vector<uint8_t> rgba) {
        for (std::size_t i = 3; i < rgba.size(); i += 4)
            rgba[i] = 255;
        return rgba;
    };
    const std::vector<uint8_t> from = opaque(rgbaOf(testPage(kWidth, kHeight, 1)));
    const std::vector<uint8_t> to = opaque(rgbaOf(testPage(kWidth, kHeight, 3)));
    GlTransitionRunner runner;
    ASSERT_TRUE(runner.failure().empty()) << runner.failure();
    const std::map<std::string, std::vector<float>> values = {
        {"corner", {float(g.corner)}},
        {"radius", {float(g.radius)}},
        {"lightDirection", {float(g.lightDegrees)}},
        {"renderMode", {float(g.renderMode)}},
        {"backOpacity", {float(g.backOpacity)}},
        {"paperColor", {1.0f, 0.5f, 0.25f}},
        {"backPage", {float(g.backPage)}},
        {"lines", {float(kHeight)}},
    };
    for (const double progress : {0.0, 0.25, 0.5, 0.75, 1.0}) {
        SCOPED_TRACE("progress " + std::to_string(progress));
        TransitionScene s{g.name,
                          kWidth,
                          kHeight,
                          g.corner / 4.0,
                          progress,
                          g.radius,
                          g.lightDegrees / 360.0,
                          g.renderMode / 2.0,
                          g.backOpacity,
                          g.backPage / 2.0};
        const frei0r::Settings settings = transitionSettings(s);
        const Frame cpuFrame = frei0rTransition(s, settings, frameOfRgba(from), frameOfRgba(to));
        std::vector<uint8_t> cpu(cpuFrame.size() * 4);
        std::memcpy(cpu.data(), cpuFrame.data(), cpu.size());
        gpu::Image image{kWidth, kHeight, runner.draw(kWidth, kHeight, from, to, progress, values)};

        const frei0r::Controls c = frei0r::controlsFor(settings, frei0r::Kind::transition, kWidth, kHeight);
        const fold::Frame frame = fold::frameOf(deliveredTransitionControls(c, kWidth, kHeight), kWidth, kHeight);
        const Measure m = compare(cpu, image, frame, {0, 0, kWidth, kHeight}, kWidth, kHeight);
        std::printf("[ figures  ] %-24s progress %.2f  PSNR %6.2f dB  most off outside %d  silhouette %ld px, most "
                    "off %d\n",
                    g.name, progress, m.psnr, m.mostOffOutside, m.edgePixels, m.mostOffEdge);
        // The back alone shows nothing of the outgoing picture until it turns: the incoming one
        // from the start, as the effect draws it.
        if (progress <= 0.0 || progress >= 1.0) {
            const bool toAtStart = g.renderMode == 1;
            EXPECT_EQ(image.rgba, progress <= 0.0 && !toAtStart ? from : to) << "not the picture itself at the end";
            EXPECT_EQ(image.rgba, cpu);
        }
        EXPECT_GE(m.psnr, kLeastPsnr);
        EXPECT_LE(m.mostOffOutside, kMostOffOutside);
        EXPECT_LE(m.mostOffEdge, kMostOffSilhouette);
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, GlTransitions, ::testing::ValuesIn(kGlTransitionScenes), [](const auto& info) {
    std::string name = info.param.name;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});

// What the context cannot hold is refused with a reason, never drawn as some other frame.
TEST_F(GpuTest, RefusesWhatTheContextCannotHold)
{
    const int32_t side = renderer->largestSide();
    const std::vector<uint8_t> wide(std::size_t(side + 1) * 4, 255), small(8 * 8 * 4, 255), other(4 * 8 * 4, 255);
    const fold::Frame frame = fold::frameOf(fold::Controls{.positionX = 4, .positionY = 4}, 8, 8);
    struct Case {
        const char* what;
        gpu::Picture page;
        gpu::Back back;
        gpu::Picture backPicture;
        fold::Region region;
        const char* message;
    };
    const Case cases[] = {
        {"a page wider than a texture",
         {side + 1, 1, wide.data()},
         gpu::Back::self,
         {},
         {0, 0, 8, 8},
         "larger than the context's largest texture"},
        {"an output wider than a texture",
         {8, 8, small.data()},
         gpu::Back::self,
         {},
         {0, 0, side + 1, 1},
         "larger than the context's largest texture"},
        {"a back picture of another size",
         {8, 8, small.data()},
         gpu::Back::picture,
         {4, 8, other.data()},
         {0, 0, 8, 8},
         "of the page's size"},
        {"a page without pixels", {8, 8, nullptr}, gpu::Back::self, {}, {0, 0, 8, 8}, "has no pixels"},
    };
    for (const Case& c : cases) {
        gpu::Layers layers;
        layers.page = c.page;
        layers.back = c.back;
        layers.backPicture = c.backPicture;
        try {
            (void)renderer->render(frame, layers, c.region);
            ADD_FAILURE() << c.what << " was drawn";
        } catch (const gpu::Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
        }
    }
    // A transition's two pictures are of one size, the output's.
    const struct {
        const char* what;
        gpu::Picture incoming;
        const char* message;
    } transitionCases[] = {
        {"an incoming picture of another size", {4, 8, other.data()}, "of the outgoing one's size"},
        {"an incoming picture without pixels", {8, 8, nullptr}, "has no pixels"},
    };
    for (const auto& c : transitionCases) {
        gpu::Layers layers;
        layers.page = {8, 8, small.data()};
        try {
            (void)renderer->transition(fold::Controls{.positionX = 4, .positionY = 4}, layers, c.incoming);
            ADD_FAILURE() << c.what << " was drawn";
        } catch (const gpu::Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
        }
    }
}

// The kernel's desktop form, on an OpenGL 3.3 core context, draws the frame the ES form draws.
TEST_F(GpuTest, TheDesktopFormDrawsTheSameFrame)
{
    const mh::OwnedWorld page = testPage(64, 48, 1);
    const std::vector<uint8_t> rgba = rgbaOf(page);
    gpu::Layers layers;
    layers.page = {64, 48, rgba.data()};
    layers.back = gpu::Back::paper;
    layers.paper = {kPaper.red, kPaper.green, kPaper.blue};
    fold::Controls controls{.positionX = 40, .positionY = 30, .radius = 9, .lightDegrees = 120};
    const fold::Frame frame = fold::frameOf(controls, 64, 48);
    const gpu::Image es = renderer->render(frame, layers, frame.extent);

    // Without such a context the test skips; a kernel that fails on one fails the test.
    std::string noContext, failure;
    gpu::Image desktop;
    std::thread([&] {
        std::unique_ptr<gpu::EglContext> context;
        try {
            context = std::make_unique<gpu::EglContext>(gpu::Api::gl33);
        } catch (const gpu::Error& e) {
            noContext = e.what();
            return;
        }
        try {
            gpu::PageTurnRenderer r;
            desktop = r.render(frame, layers, frame.extent);
        } catch (const gpu::Error& e) {
            failure = e.what();
        }
    }).join();
    if (!noContext.empty())
        GTEST_SKIP() << "no OpenGL 3.3 context: " << noContext;
    ASSERT_TRUE(failure.empty()) << failure;
    EXPECT_EQ(desktop.rgba, es.rgba);
}

// A thread with no context current gets an error, not a renderer that draws nothing.
TEST_F(GpuTest, NeedsACurrentContext)
{
    std::string message;
    std::thread([&] {
        try {
            gpu::PageTurnRenderer r;
        } catch (const gpu::Error& e) {
            message = e.what();
        }
    }).join();
    EXPECT_NE(message.find("no OpenGL or OpenGL ES context is current"), std::string::npos) << message;
}

} // namespace
} // namespace lw::test
