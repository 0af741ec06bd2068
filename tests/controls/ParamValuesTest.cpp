// The value conversions, and the readers against a host that holds the effect's declared controls.
#include "host/ParamValues.h"
#include "controls/Controls.h"
#include "host/HostError.h"
#include "host/Units.h"
#include "tests/support/LoadedEffect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace lw {
namespace {

// The conversion amounts to dividing by 65536. A 32-bit integer fits in a double's 53-bit
// significand and the divisor is a power of two, so nothing is rounded and plain equality is right
// here: 294912 / 65536 is exactly 4.5.
TEST(ConversionTest, FixedToDoubleIsExact)
{
    EXPECT_EQ(fixedToDouble(-3932160), -60.0);
    EXPECT_EQ(fixedToDouble(294912), 4.5);
    EXPECT_EQ(fixedToDouble(1), 0.0000152587890625);
    EXPECT_EQ(fixedToDouble(std::numeric_limits<Fixed>::min()), -32768.0);
    EXPECT_EQ(fixedToDouble(std::numeric_limits<Fixed>::max()), 32768.0 - 0.0000152587890625);
}

// Full scale is 32768 here, not 65535. For example 127 * 32768 / 255 is about 16319.7 and becomes
// 16320, while 128 gives about 16448.3 and becomes 16448.
TEST(ConversionTest, EightBitChannelsWidenRoundingToNearest)
{
    const struct {
        uint8_t in;
        uint16_t out;
    } cases[] = {{0, 0}, {1, 129}, {127, 16320}, {128, 16448}, {180, 23130}, {196, 25186}, {254, 32640}, {255, 32768}};
    for (const auto& c : cases)
        EXPECT_EQ(channel8To16(c.in), c.out) << int(c.in);
}

// Truncation shows at 0.99999, where the product is about 32767.67 and the result 32767. NaN must
// end as 0 by an explicit route, because it fails ordered comparisons and converting it to an
// integer is undefined.
TEST(ConversionTest, FloatChannelsClampAndTruncate)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float in;
        uint16_t out;
    } cases[] = {{1.0f, 32768}, {0.5f, 16384}, {1.5f, 32768}, {-0.2f, 0},      {0.99999f, 32767},
                 {nan, 0},      {-nan, 0},     {inf, 32768},  {-inf, 0},       {0.0f, 0},
                 {-0.0f, 0},    {1e-9f, 0},    {0.00004f, 1}, {1.0001f, 32768}};
    for (const auto& c : cases)
        EXPECT_EQ(channelFloatTo16(c.in), c.out) << c.in;
}

TEST(ConversionTest, EightBitToFloatMultipliesBySinglePrecisionInverse)
{
    // Widening to double compares the exact single-precision result with the literal, so an error
    // in the last bit is caught.
    EXPECT_EQ(double(channel8ToFloat(196)), 0.7686275243759155);
    EXPECT_EQ(channel8ToFloat(255), 1.0f);
    EXPECT_EQ(channel8ToFloat(0), 0.0f);
    // A division by 255 differs in the last bit here.
    EXPECT_NE(channel8ToFloat(3), 3.0f / 255.0f);
    EXPECT_EQ(channel8ToFloat(3), 3.0f * 0.003921568859368563f);
}

// The major version decides first and the minor counts only when the major is 12, so 11.99 fails
// and 13.0 passes. The negative minors require a signed comparison: read as unsigned, -1 would be
// 65535 and pass.
TEST(ConversionTest, FloatColourNeedsInterfaceTwelveEleven)
{
    const struct {
        int16_t major, minor;
        bool floatRoute;
    } cases[] = {{12, 10, false},
                 {11, 99, false},
                 {12, 11, true},
                 {12, 12, true},
                 {13, 0, true},
                 {12, -1, false},
                 {12, std::numeric_limits<int16_t>::min(), false},
                 {-1, 50, false}};
    for (const auto& c : cases) {
        InData in{};
        in.versionMajor = c.major;
        in.versionMinor = c.minor;
        EXPECT_EQ(hostServesFloatColor(in), c.floatRoute) << c.major << "." << c.minor;
    }
}

// The readers over the minimal host, after the real effect declared its controls.
class ReaderTest : public test::EffectTest {
protected:
    // The tests look controls up by index and several rely on declared defaults, so setup runs
    // before each one. A failed ASSERT here makes gtest skip the test body.
    void SetUp() override
    {
        OutData out{};
        ASSERT_EQ(host.send(HostCommand::ParamsSetup, out), ErrNone);
    }

    // Changes the version after ParamsSetup has already run, then has the host prepare its input
    // again. The returned pointer refers to the host's own object, so it must not outlive the
    // fixture.
    InData* version(int16_t major, int16_t minor)
    {
        host.settings.versionMajor = major;
        host.settings.versionMinor = minor;
        return &host.prepare();
    }

    // The first two counts concern one control and must match exactly; the last two cover the
    // whole log, so a leak or an extra checkin on another control fails here as well.
    void expectAllCheckedIn(int32_t index, int times)
    {
        EXPECT_EQ(host.controlLog.checkouts(index), times);
        EXPECT_EQ(host.controlLog.checkins(index), times);
        EXPECT_EQ(host.controlLog.outstanding(), 0);
        EXPECT_EQ(host.controlLog.strayCheckins(), 0);
    }

    static constexpr uint32_t kScale = 24; // the host's time base, as in its settings
};

TEST_F(ReaderTest, AnglesAndSlidersBecomeDoubles)
{
    InData* in = version(13, 0);
    // No angle was set, so -60 is the declared default travelling through the host and the reader.
    EXPECT_EQ(readAngle(in, kFoldDirection, 0, 1, kScale), -60.0);
    host.controls.setSlider(kFoldRadius, 4.5);
    EXPECT_EQ(readFixedSlider(in, kFoldRadius, 0, 1, kScale), 4.5);
    host.controls.setAngle(kLightDirection, 12.25);
    EXPECT_EQ(readAngle(in, kLightDirection, 0, 1, kScale), 12.25);
    expectAllCheckedIn(kFoldRadius, 1);
    expectAllCheckedIn(kLightDirection, 1);
}

TEST_F(ReaderTest, ReadsTheValueAtTheGivenTime)
{
    InData* in = version(13, 0);
    // Keys of 10 at time 0 and 20 at time 24 are joined linearly: time 12 is halfway and gives 15,
    // time 6 a quarter of the way and gives 12.5.
    host.controls.setSliderKey(kFoldRadius, 0, 10);
    host.controls.setSliderKey(kFoldRadius, 24, 20);
    EXPECT_EQ(readFixedSlider(in, kFoldRadius, 12, 1, kScale), 15.0);
    EXPECT_EQ(readFixedSlider(in, kFoldRadius, 6, 1, kScale), 12.5);
    // Half a second in a base of 1000 is 12 units of the host's base of 24.
    EXPECT_EQ(readFixedSlider(in, kFoldRadius, 500, 1, 1000), 15.0);
    expectAllCheckedIn(kFoldRadius, 3);
}

TEST_F(ReaderTest, Color8ForcesFullAlpha)
{
    // Stored with alpha 0, so the 255 expected below can come only from the reader.
    host.controls.setColor(kPaperColor, {0, 196, 196, 180});
    const Pixel8 c = readColor8(version(13, 0), kPaperColor, 0, 1, kScale);
    EXPECT_EQ(c.alpha, 255);
    EXPECT_EQ(c.red, 196);
    EXPECT_EQ(c.green, 196);
    EXPECT_EQ(c.blue, 180);
    expectAllCheckedIn(kPaperColor, 1);
}

TEST_F(ReaderTest, Color16OnAnOlderHostWidensTheEightBitValue)
{
    host.controls.setColor(kPaperColor, {0, 196, 196, 180});
    CallContext context(version(12, 10), nullptr, nullptr, nullptr);
    const Pixel16 c = readColor16(context, kPaperColor, 0, 1, kScale);
    EXPECT_EQ(c.alpha, 32768);
    EXPECT_EQ(c.red, 25186);
    EXPECT_EQ(c.green, 25186);
    EXPECT_EQ(c.blue, 23130);
    // Version 12.10 is just below the float route, so the suite must not even be asked.
    EXPECT_EQ(host.controlLog.floatColorRequests(), 0);
    expectAllCheckedIn(kPaperColor, 1);
}

TEST_F(ReaderTest, Color16TakesTheHostsFloatsAlphaIncluded)
{
    // Each channel takes a different path: alpha 0.5 becomes 16384 instead of being forced to
    // full, 1.5 is clamped to 32768 and -0.2 to 0.
    host.controls.setFloatColor(kPaperColor, {0.5f, 1.0f, 1.5f, -0.2f});
    CallContext context(version(12, 11), nullptr, nullptr, nullptr);
    const Pixel16 c = readColor16(context, kPaperColor, 0, 1, kScale);
    EXPECT_EQ(c.alpha, 16384);
    EXPECT_EQ(c.red, 32768);
    EXPECT_EQ(c.green, 32768);
    EXPECT_EQ(c.blue, 0);
    EXPECT_EQ(host.controlLog.floatColorRequests(), 1);
    expectAllCheckedIn(kPaperColor, 1);
}

TEST_F(ReaderTest, AFailedFloatRequestFallsBackWithASecondCheckout)
{
    // The suite is available but its call fails, which is recoverable: the colour then comes from
    // the eight-bit default of 196, 196, 180.
    host.controlLog.failFloatColor(42);
    {
        CallContext context(version(13, 0), nullptr, nullptr, nullptr);
        const Pixel16 c = readColor16(context, kPaperColor, 0, 1, kScale);
        EXPECT_EQ(c.alpha, 32768);
        EXPECT_EQ(c.red, 25186);
        EXPECT_EQ(c.blue, 23130);
        // Filled with 9 to show that a failed request leaves the caller's alpha alone. This direct
        // call accounts for the third checkout and the second float request; the read above made
        // two checkouts and one request.
        PixelF32 untouched{9, 9, 9, 9};
        EXPECT_FALSE(requestFloatColor(context, kPaperColor, 0, 1, kScale, untouched));
        EXPECT_EQ(untouched.alpha, 9.0f);
    }
    EXPECT_EQ(host.controlLog.floatColorRequests(), 2);
    expectAllCheckedIn(kPaperColor, 3);
    EXPECT_EQ(host.broker.outstanding(), 0);
}

TEST_F(ReaderTest, AMissingColourSuiteRaisesAfterCheckingTheControlIn)
{
    // Unlike a failed call, a suite that cannot be acquired gives no eight-bit fallback: the error
    // leaves the reader. The single checkout below confirms that, and its checkin has to happen
    // while the exception unwinds.
    host.broker.refuse(kColorParamSuite);
    {
        CallContext context(version(13, 0), nullptr, nullptr, nullptr);
        try {
            (void)readColor16(context, kPaperColor, 0, 1, kScale);
            ADD_FAILURE() << "no HostError raised";
        } catch (const HostError& e) {
            EXPECT_EQ(e.code, ErrBadCallbackParam);
        }
    }
    expectAllCheckedIn(kPaperColor, 1);
    EXPECT_EQ(host.broker.outstanding(), 0);
}

TEST_F(ReaderTest, FloatRenderColour)
{
    {
        CallContext context(version(12, 10), nullptr, nullptr, nullptr);
        const PixelF32 c = readColorFloat(context, kPaperColor, 0, 1, kScale);
        EXPECT_EQ(c.alpha, 1.0f);
        EXPECT_EQ(double(c.red), 0.7686275243759155);
        EXPECT_EQ(double(c.green), 0.7686275243759155);
        EXPECT_EQ(c.blue, 180.0f * 0.003921568859368563f);
    }
    host.controls.setFloatColor(kPaperColor, {0.25f, 2.0f, 0.5f, -1.0f});
    {
        // Floats arrive unclamped on this route, so 2.0 and -1.0 survive, whereas the 16-bit
        // reader would limit them.
        CallContext context(version(13, 0), nullptr, nullptr, nullptr);
        const PixelF32 c = readColorFloat(context, kPaperColor, 0, 1, kScale);
        EXPECT_EQ(c.alpha, 0.25f); // as received; the render forces it
        EXPECT_EQ(c.red, 2.0f);
        EXPECT_EQ(c.green, 0.5f);
        EXPECT_EQ(c.blue, -1.0f);
    }
    expectAllCheckedIn(kPaperColor, 2);
}

// Leaves a pattern where the next call's locals are likely to sit.
[[gnu::noinline]] void soilStack()
{
    // Volatile keeps the compiler from dropping writes that nobody reads.
    volatile unsigned char junk[4096];
    for (auto& b : junk)
        b = 0xA5;
}

TEST_F(ReaderTest, ARefusedCheckoutReadsZeros)
{
    InData* in = version(13, 0);
    host.controlLog.failCheckout(kFoldRadius, 7);
    host.controlLog.failCheckout(kPaperColor, 7);
    // Repeated before each read, because the calls in between overwrite the stack. A reader that
    // left its ParamDef unfilled after a refusal would likely return 0xA5 bytes instead of zeros.
    soilStack();
    EXPECT_EQ(readFixedSlider(in, kFoldRadius, 0, 1, kScale), 0.0);
    soilStack();
    const Pixel8 c = readColor8(in, kPaperColor, 0, 1, kScale);
    // Alpha is forced after the read, so even a refused colour comes back opaque black.
    EXPECT_EQ(c.alpha, 255);
    EXPECT_EQ(c.red, 0);
    EXPECT_EQ(c.green, 0);
    EXPECT_EQ(c.blue, 0);
    soilStack();
    const ParamDef def = checkoutRead(in, kFoldRadius, 0, 1, kScale);
    // Cleared with memset so that padding is zero too, since memcmp compares it.
    const ParamDef zero = [] {
        ParamDef z;
        std::memset(&z, 0, sizeof z);
        return z;
    }();
    EXPECT_EQ(std::memcmp(&def, &zero, sizeof def), 0);
    // The reader checks in even what the host refused; the host sees those as stray.
    EXPECT_EQ(host.controlLog.refusedCheckouts(kFoldRadius), 2);
    // Two from the "Fold Radius" reads and one from "Paper Color".
    EXPECT_EQ(host.controlLog.strayCheckins(), 3);
    EXPECT_EQ(host.controlLog.outstanding(), 0);
}

} // namespace
} // namespace lw
