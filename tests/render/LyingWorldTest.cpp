// A host whose world records do not hold together: the render answers 516 before it reads a pixel
// or hands the world on, and gives back everything it took. Each world is a record over a buffer of
// exactly |rowBytes| × height bytes, so a kernel that trusts a lying record reads past the buffer.
#include "controls/Controls.h"
#include "minihost/Worlds.h"
#include "tests/support/HostCallLog.h"
#include "tests/support/HostWorld.h"
#include "tests/support/LoadedEffect.h"

#include <functional>
#include <string>

namespace lw::test {
namespace {

// A row of 48 pixels takes 192 bytes at 8 bits, 384 at 16 bits and 768 in float; the lies about
// row length are measured against these.
constexpr int32_t kWidth = 48;
constexpr int32_t kHeight = 32;

// A world of `format`, rows exactly as long as its pixels.
HostWorld tightWorld(PixelFormat format)
{
    return hostWorld(kWidth, kHeight, kWidth * pixelBytesOf(format), format);
}

// Sends renders to a loaded effect with world records shaped by the test, then checks the error,
// the logged host calls and the balance of what was taken. The call log adds up over a loop, so a
// pass that expects zero calls clears it just before rendering.
class LyingWorldTest : public EffectTest {
protected:
    void SetUp() override
    {
        setUpEffect();
        host.controls.setSlider(kFoldRadius, 6);
    }

    ErrCode render(PixelWorld* input, PixelWorld* output)
    {
        OutData out{};
        return host.send(HostCommand::Render, out, input, output);
    }

    // Suites, control checkouts and worlds must balance after a refused render as well as a drawn
    // one, so an early return in the effect has to release what it acquired up to then.
    void expectNothingHeld()
    {
        EXPECT_EQ(host.broker.outstanding(), 0);
        EXPECT_EQ(host.controlLog.outstanding(), 0);
        EXPECT_EQ(host.worldLog.outstanding(), 0);
    }

    HostCallLog log{host};
};

// One lie told about a world of the given format; `output` is the depth of the render.
struct Lie {
    const char* name;
    PixelFormat world;
    PixelFormat output;
    // Takes the whole HostWorld, so a lie can replace the buffer along with the record. Shortening
    // rowBytes alone would leave spare bytes that hide a read past the end.
    std::function<void(HostWorld&)> tell;
};

// The first three change nothing, as the mismatch with the output depth is the lie. Short rows
// miss by a pixel (47 × 4 = 188 bytes of 192) or a byte (383 of 384), and backward rows count by
// magnitude. Rows of 385 bytes are long enough but put the next row's 16-bit channels out of
// alignment.
const Lie kInputLies[] = {
    {"8-bit input, 16-bit output", kFormat8, kFormat16, [](HostWorld&) {}},
    {"8-bit input, float output", kFormat8, kFormatFloat, [](HostWorld&) {}},
    {"16-bit input, float output", kFormat16, kFormatFloat, [](HostWorld&) {}},
    // Rows wide enough for the output's depth, so only the format tells the pixels apart.
    {"float rows holding 8-bit pixels", kFormat8, kFormatFloat,
     [](HostWorld& w) { w = hostWorld(kWidth, kHeight, kWidth * 16, kFormat8); }},
    {"a format code no depth has", kFormat8, kFormat8,
     [](HostWorld& w) { w.world.hostFields[0] = intptr_t(kFormatBad); }},
    {"rows a pixel short", kFormat8, kFormat8,
     [](HostWorld& w) { w = hostWorld(kWidth, kHeight, (kWidth - 1) * 4, kFormat8); }},
    {"16-bit rows a byte short", kFormat16, kFormat16,
     [](HostWorld& w) { w = hostWorld(kWidth, kHeight, kWidth * 8 - 1, kFormat16); }},
    {"float rows of zero bytes", kFormatFloat, kFormatFloat,
     [](HostWorld& w) { w = hostWorld(kWidth, kHeight, 0, kFormatFloat); }},
    {"backward rows a pixel short", kFormat8, kFormat8,
     [](HostWorld& w) { w = hostWorld(kWidth, kHeight, -(kWidth - 1) * 4, kFormat8); }},
    {"backward float rows of one byte", kFormatFloat, kFormatFloat,
     [](HostWorld& w) { w = hostWorld(kWidth, kHeight, -1, kFormatFloat); }},
    {"16-bit rows off a channel's size", kFormat16, kFormat16,
     [](HostWorld& w) { w = hostWorld(kWidth, kHeight, kWidth * 8 + 1, kFormat16); }},
    {"float data off a channel's size", kFormatFloat, kFormatFloat,
     [](HostWorld& w) {
         // The spare row, hidden again by resetting the height, keeps the shifted data inside the
         // buffer, so only its alignment is wrong.
         w = hostWorld(kWidth, kHeight + 1, kWidth * 16, kFormatFloat);
         w.world.data = w.storage.get() + 2;
         w.world.height = kHeight;
     }},
    {"negative width", kFormat8, kFormat8, [](HostWorld& w) { w.world.width = -kWidth; }},
    {"negative height", kFormat16, kFormat16, [](HostWorld& w) { w.world.height = -1; }},
};

TEST_F(LyingWorldTest, AnIncoherentInputWorldGives516BeforeAnythingIsReadOrDrawn)
{
    // Paper on the back, so that the kernels are the first to read the input, not the host's copy.
    host.controls.setLayer(kBackPage, mh::kNoLayer);
    for (const Lie& lie : kInputLies) {
        SCOPED_TRACE(lie.name);
        HostWorld input = tightWorld(lie.world);
        lie.tell(input);
        mh::OwnedWorld output(kWidth, kHeight, lie.output);
        log.clear();
        EXPECT_EQ(render(&input.world, output.get()), ErrBadCallbackParam);
        EXPECT_EQ(log.calls(), 0u);
        // The input is refused before the back layer is checked out.
        EXPECT_EQ(host.controlLog.checkouts(kBackPage), 0);
        expectNothingHeld();
    }
}

TEST_F(LyingWorldTest, WorldsThatHoldTogetherStillRender)
{
    // Rows longer than the pixels, and a layer without pixel data, which reads as transparent.
    HostWorld padded = hostWorld(kWidth, kHeight, kWidth * 4 + 12, kFormat8);
    HostWorld noData = tightWorld(kFormat16);
    // Null data is accepted for an input but refused for an output, which must have somewhere to
    // write.
    noData.world.data = nullptr;
    // Zero pixels need zero bytes, so a row length of 0 is coherent here.
    HostWorld empty = hostWorld(0, 0, 0, kFormatFloat);
    const struct {
        const char* name;
        PixelWorld* input;
        PixelFormat output;
    } cases[] = {{"padded rows", &padded.world, kFormat8},
                 {"no pixel data", &noData.world, kFormat16},
                 {"no pixels, any rows", &empty.world, kFormatFloat}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mh::OwnedWorld output(kWidth, kHeight, c.output);
        host.controls.setLayer(kBackPage, mh::kNoLayer);
        EXPECT_EQ(render(c.input, output.get()), ErrNone);
        expectNothingHeld();
    }
    // The log is not cleared between cases, so this shows only that at least one of them reached
    // iteration.
    EXPECT_FALSE(log.iterations.empty());
}

// Rows again fall just short: 188 bytes of 192, and 767 of 768 backward. INT32_MIN has no positive
// counterpart in 32 bits, so negating the height cannot make it valid.
const Lie kOutputLies[] = {
    {"rows a pixel short", kFormat8, kFormat8,
     [](HostWorld& w) { w = hostWorld(kWidth, kHeight, (kWidth - 1) * 4, kFormat8); }},
    {"backward float rows a byte short", kFormatFloat, kFormatFloat,
     [](HostWorld& w) { w = hostWorld(kWidth, kHeight, -(kWidth * 16 - 1), kFormatFloat); }},
    {"no pixel data", kFormat16, kFormat16, [](HostWorld& w) { w.world.data = nullptr; }},
    {"negative width", kFormat8, kFormat8, [](HostWorld& w) { w.world.width = -2; }},
    {"negative height", kFormatFloat, kFormatFloat, [](HostWorld& w) { w.world.height = INT32_MIN; }},
};

TEST_F(LyingWorldTest, AnIncoherentOutputWorldIsNeverHandedToTheHost)
{
    for (const Lie& lie : kOutputLies) {
        for (const bool zeroOpacity : {false, true}) { // iterated, or cleared by the host's fill
            SCOPED_TRACE(std::string(lie.name) + (zeroOpacity ? ", cleared" : ", iterated"));
            // Zero opacity with the back page alone leaves nothing to draw and takes the clearing
            // path; 85 with both pages takes the kernels' path. Both write to the output, so both
            // need it checked first.
            host.controls.setSlider(kBackOpacity, zeroOpacity ? 0 : 85);
            host.controls.setPopup(kRenderMode, zeroOpacity ? kBackPageOnly : kFrontAndBackPage);
            mh::OwnedWorld input(kWidth, kHeight, lie.output);
            HostWorld output = tightWorld(lie.world);
            lie.tell(output);
            log.clear();
            EXPECT_EQ(render(input.get(), &output.world), ErrBadCallbackParam);
            EXPECT_EQ(log.calls(), 0u);
            expectNothingHeld();
        }
    }
    mh::OwnedWorld input(kWidth, kHeight, kFormat8);
    // A null output gets the same answer as an incoherent one.
    EXPECT_EQ(render(input.get(), nullptr), ErrBadCallbackParam);
    expectNothingHeld();
}

// A layer's depth may differ from the render's, so the first is refused for its rows, 376 bytes of
// 384. The second relabels 192-byte rows as float, which needs 768.
const Lie kBackLayerLies[] = {
    {"rows a pixel short", kFormat16, kFormat8,
     [](HostWorld& w) { w = hostWorld(kWidth, kHeight, (kWidth - 1) * 8, kFormat16); }},
    {"8-bit pixels in float rows too short", kFormat8, kFormatFloat,
     [](HostWorld& w) { w.world.hostFields[0] = intptr_t(kFormatFloat); }},
    {"a format code no depth has", kFormat8, kFormat8,
     [](HostWorld& w) { w.world.hostFields[0] = intptr_t(fourCcLowFirst("abcd")); }},
    {"negative width", kFormat8, kFormat16, [](HostWorld& w) { w.world.width = -1; }},
};

TEST_F(LyingWorldTest, AnIncoherentBackPageLayerIsNotCopied)
{
    for (const Lie& lie : kBackLayerLies) {
        SCOPED_TRACE(lie.name);
        HostWorld back = tightWorld(lie.world);
        lie.tell(back);
        host.controls.setLayer(kBackPage, host.controls.addLayer(&back.world));
        mh::OwnedWorld input(kWidth, kHeight, lie.output);
        mh::OwnedWorld output(kWidth, kHeight, lie.output);
        log.clear();
        EXPECT_EQ(render(input.get(), output.get()), ErrBadCallbackParam);
        EXPECT_EQ(log.calls(), 0u);
        // The refusal comes before a scratch world is made for the copy.
        EXPECT_EQ(host.worldLog.created(), 0);
        // A bad layer is discovered only once checked out, so this path must also check it in.
        EXPECT_EQ(host.controlLog.checkins(kBackPage), host.controlLog.checkouts(kBackPage));
        expectNothingHeld();
    }
}

// A world suite that hands out the scratch world with one lie told about it; disposal finds the
// world by the host's own fields, which the lies leave alone.
std::function<void(PixelWorld&)> gScratchLie;
// A plain function pointer carries no state, so the lie comes from a global, which must be set
// before rendering because calling an empty std::function throws. The real suite creates the world
// first, so it is counted and can be disposed of.
ErrCode lyingNewWorld(void* ref, int32_t width, int32_t height, uint8_t flags, PixelFormat format, PixelWorld* out)
{
    const ErrCode err = hk::worldSuite().newWorld(ref, width, height, flags, format, out);
    if (err == ErrNone)
        gScratchLie(*out);
    return err;
}
// Creation alone is replaced; disposal and the format query stay with the real suite.
const WorldSuite2 kLyingWorldSuite{&lyingNewWorld, hk::worldSuite().disposeWorld, hk::worldSuite().pixelFormat};

TEST_F(LyingWorldTest, AnIncoherentScratchWorldIsNotWrittenAndIsGivenBack)
{
    const struct {
        const char* name;
        PixelFormat output;
        std::function<void(PixelWorld&)> tell;
    } lies[] = {
        {"rows a pixel short", kFormat16, [](PixelWorld& w) { w.rowBytes = (w.width - 1) * 8; }},
        {"backward rows a byte short", kFormatFloat, [](PixelWorld& w) { w.rowBytes = -(w.width * 16 - 1); }},
        {"another depth than asked for", kFormat16, [](PixelWorld& w) { w.hostFields[0] = intptr_t(kFormat8); }},
        {"no pixel data", kFormat8, [](PixelWorld& w) { w.data = nullptr; }},
        {"negative height", kFormat8, [](PixelWorld& w) { w.height = -w.height; }},
    };
    // Offering the suite once is enough, since gScratchLie is looked up at each call.
    host.broker.offer(kWorldSuite, kWorldSuiteVersion, &kLyingWorldSuite);
    for (const auto& lie : lies) {
        SCOPED_TRACE(lie.name);
        gScratchLie = lie.tell;
        // The back layer is coherent, so the refusal has to come from the scratch world.
        mh::OwnedWorld back(kWidth, kHeight, kFormat8);
        host.controls.setLayer(kBackPage, host.controls.addLayer(back.get()));
        mh::OwnedWorld input(kWidth, kHeight, lie.output);
        mh::OwnedWorld output(kWidth, kHeight, lie.output);
        const int made = host.worldLog.created();
        log.clear();
        EXPECT_EQ(render(input.get(), output.get()), ErrBadCallbackParam);
        // One more world than before shows that the lie was reached and the render was not refused
        // earlier.
        EXPECT_EQ(host.worldLog.created(), made + 1);
        EXPECT_EQ(log.calls(), 0u);
        EXPECT_EQ(host.worldLog.mismatched(), 0);
        expectNothingHeld();
    }
}

} // namespace
} // namespace lw::test
