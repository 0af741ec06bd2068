// The effect's scope objects over a broker and a fake host that records every call.
#include "host/CallContext.h"
#include "host/HostError.h"
#include "host/Iterate.h"
#include "host/ParamCheckout.h"
#include "host/ScratchWorld.h"
#include "tests/hostkit/Broker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lw {
namespace {

// A fake host: the effect reference points at it, and every callback records itself.
struct FakeHost {
    // Tests compare the whole list, so a missing, extra or reordered host call fails them.
    std::vector<std::string> calls;
    // These results can be changed in the middle of a test to make the next call of that kind
    // fail; the call is still recorded.
    ErrCode checkoutResult = ErrNone;
    ErrCode checkinResult = ErrNone;
    ErrCode newWorldResult = ErrNone;
    ErrCode disposeResult = ErrNone;
    bool worldHasPixels = true;
    PixelFormat format = kFormatFloat;
    // Kept apart from calls, because fakeFormat adds nothing to that list.
    int formatQueries = 0;
    // Lends a non-null address to layers and scratch worlds alike. Sixteen bytes are fewer than a
    // 4x3 world of 4-byte pixels needs, so no test may write a frame through it.
    char pixels[16] = {};
};

FakeHost& fake(void* ref) { return *static_cast<FakeHost*>(ref); }

// The call is recorded before the result is looked at, so a refused checkout appears in the list
// too. A refusal leaves out untouched.
ErrCode fakeCheckout(void* ref, int32_t index, int32_t time, int32_t, uint32_t, ParamDef* out)
{
    auto& f = fake(ref);
    f.calls.push_back("checkout " + std::to_string(index) + "@" + std::to_string(time));
    if (f.checkoutResult == ErrNone)
        out->value.layer.data = f.worldHasPixels ? f.pixels : nullptr;
    return f.checkoutResult;
}
ErrCode fakeCheckin(void* ref, ParamDef*)
{
    fake(ref).calls.push_back("checkin");
    return fake(ref).checkinResult;
}
// The world is filled in only on success, so after a failure the caller sees whatever its own
// PixelWorld held before.
ErrCode fakeNewWorld(void* ref, int32_t w, int32_t h, uint8_t, PixelFormat, PixelWorld* out)
{
    auto& f = fake(ref);
    f.calls.push_back("new " + std::to_string(w) + "x" + std::to_string(h));
    if (f.newWorldResult == ErrNone) {
        out->data = f.pixels;
        out->width = w;
        out->height = h;
    }
    return f.newWorldResult;
}
ErrCode fakeDispose(void* ref, PixelWorld*)
{
    fake(ref).calls.push_back("dispose");
    return fake(ref).disposeResult;
}
// The fixture's constructor points this at its own host, so it is good only while that test runs.
FakeHost* gFormatHost = nullptr; // the format entry has no effect reference
ErrCode fakeFormat(const PixelWorld*, PixelFormat* out)
{
    ++gFormatHost->formatQueries;
    *out = gFormatHost->format;
    return ErrNone;
}
const WorldSuite2 kFakeWorldSuite{&fakeNewWorld, &fakeDispose, &fakeFormat};

// Returns 77, which no other fake here gives by default, so a test can tell that the wrapper
// passed the suite's own answer back.
ErrCode fakeIterate8(InData*, int32_t, int32_t, PixelWorld*, const Rect*, void*, IterateKernel<Pixel8>, PixelWorld*)
{
    return 77;
}
const Iterate8Suite1 kFakeIterate8{&fakeIterate8};

class ScopedHostTest : public ::testing::Test {
protected:
    // The 16-bit iteration suite is deliberately not offered: the wrapper test relies on iterate16
    // failing to find it.
    ScopedHostTest()
    {
        gFormatHost = &host;
        broker.offer(kWorldSuite, kWorldSuiteVersion, &kFakeWorldSuite);
        broker.offer(kIterate8Suite, kIterateSuiteVersion, &kFakeIterate8);
        in.checkout = &fakeCheckout;
        in.checkin = &fakeCheckin;
        in.effectRef = &host;
        // Shows up in the recorded checkouts as "@48".
        in.currentTime = 48;
        in.broker = broker.record();
    }

    // The fixture is built anew for each test, so recorded calls and suite counts start empty.
    FakeHost host;
    hk::Broker broker;
    InData in{};
    OutData out{};
    PixelWorld output{};
};

TEST_F(ScopedHostTest, SuiteCacheAcquiresOnceAndReleasesOnce)
{
    {
        // The inner scope ends the cache's life, since the release is expected from its destructor
        // and not before.
        SuiteCache cache(broker.record());
        const void* a = cache.get(kWorldSuite, kWorldSuiteVersion);
        const void* b = cache.get(kWorldSuite, kWorldSuiteVersion);
        EXPECT_EQ(a, &kFakeWorldSuite);
        EXPECT_EQ(a, b);
        EXPECT_EQ(broker.acquired(kWorldSuite, 2), 1);
        EXPECT_EQ(broker.released(kWorldSuite, 2), 0);
    }
    EXPECT_EQ(broker.released(kWorldSuite, 2), 1);
    EXPECT_EQ(broker.mismatched(), 0);
    { SuiteCache unused(broker.record()); }
    EXPECT_EQ(broker.released(kWorldSuite, 2), 1); // a cache that asked for nothing releases nothing
}

TEST_F(ScopedHostTest, SuiteCacheRaisesOnARefusalOrAMissingBroker)
{
    // The suite stays offered, so the failure comes from the refusal itself; the unknown name
    // below covers a suite that was not offered.
    broker.refuse(kWorldSuite);
    SuiteCache cache(broker.record());
    try {
        (void)cache.get(kWorldSuite, kWorldSuiteVersion);
        FAIL() << "no exception";
    } catch (const HostError& e) {
        EXPECT_EQ(e.code, ErrBadCallbackParam);
    }
    EXPECT_THROW((void)cache.get("PF No Such Suite", 1), HostError);
    EXPECT_THROW(SuiteCache(nullptr), HostError);
    // A failed request must not be remembered as something to release.
    EXPECT_EQ(broker.outstanding(), 0);
}

TEST_F(ScopedHostTest, PixelFormatIsAskedOnceAndRemembered)
{
    CallContext context(&in, &out, nullptr, &output);
    EXPECT_EQ(context.outputPixelFormat(), kFormatFloat);
    EXPECT_EQ(context.outputPixelFormat(), kFormatFloat);
    EXPECT_EQ(host.formatQueries, 1);
    EXPECT_EQ(broker.acquired(kWorldSuite, 2), 1);
    // The context is still alive here, so the suite is given back as soon as the format is known,
    // not when the context ends.
    EXPECT_EQ(broker.released(kWorldSuite, 2), 1);
}

TEST_F(ScopedHostTest, PixelFormatFallsBackToTheWorldFlagsWithoutTheWorldSuite)
{
    broker.refuse(kWorldSuite);
    for (int32_t flags : {kWorldFlag16, 0}) {
        output.flags = flags;
        // Each round needs a new context, because the answer is remembered in the context. In the
        // first round the flag then flips from kWorldFlag16 to 0, which would read as kFormat8 if
        // it were asked again.
        CallContext context(&in, &out, nullptr, &output);
        const PixelFormat expected = flags ? kFormat16 : kFormat8;
        EXPECT_EQ(context.outputPixelFormat(), expected);
        output.flags = flags ^ kWorldFlag16; // remembered, not asked again
        EXPECT_EQ(context.outputPixelFormat(), expected);
    }
    EXPECT_EQ(broker.outstanding(), 0);
}

TEST_F(ScopedHostTest, PixelFormatWithoutAnOutputWorldAsksNothing)
{
    CallContext context(&in, &out, nullptr, nullptr);
    EXPECT_EQ(context.outputPixelFormat(), kFormatBad);
    EXPECT_EQ(broker.acquired(kWorldSuite, 2), 0);
}

TEST_F(ScopedHostTest, ABadFormatAnswerIsAskedAgain)
{
    host.format = kFormatBad;
    CallContext context(&in, &out, nullptr, &output);
    EXPECT_EQ(context.outputPixelFormat(), kFormatBad);
    // kFormatBad is not kept as an answer, so the same context asks the host a second time and
    // sees the new format.
    host.format = kFormat16;
    EXPECT_EQ(context.outputPixelFormat(), kFormat16);
    EXPECT_EQ(host.formatQueries, 2);
}

TEST_F(ScopedHostTest, ParamCheckoutLayerWorldAndCheckins)
{
    CallContext context(&in, &out, nullptr, nullptr);
    {
        ParamCheckout layer(context, 7);
        in.currentTime = 99; // the time is the one taken at construction
        EXPECT_EQ(layer.layerWorld(), nullptr);
        ASSERT_EQ(layer.checkout(), ErrNone);
        EXPECT_NE(layer.layerWorld(), nullptr);
        ASSERT_EQ(layer.checkout(), ErrNone); // checks the first one in before checking out again
        EXPECT_EQ(layer.checkin(), ErrNone);
        EXPECT_EQ(layer.layerWorld(), nullptr);
        EXPECT_EQ(layer.checkin(), ErrNone); // nothing held: no host call
    }
    // The last checkin and the destructor find nothing held and add no call, which leaves two
    // balanced pairs.
    const std::vector<std::string> expected{"checkout 7@48", "checkin", "checkout 7@48", "checkin"};
    EXPECT_EQ(host.calls, expected);
}

TEST_F(ScopedHostTest, ParamCheckoutFailuresLeaveItIdle)
{
    CallContext context(&in, &out, nullptr, nullptr);
    {
        ParamCheckout layer(context, 7);
        // A failed checkout holds nothing, so the next one goes to the host without a check-in
        // first.
        host.checkoutResult = 9;
        EXPECT_EQ(layer.checkout(), 9);
        EXPECT_EQ(layer.layerWorld(), nullptr);
        host.checkoutResult = ErrNone;
        host.worldHasPixels = false; // a layer control with no layer chosen
        ASSERT_EQ(layer.checkout(), ErrNone);
        EXPECT_EQ(layer.layerWorld(), nullptr);
        host.checkinResult = 5; // the check-in before a second checkout fails
        // The error of the check-in is returned and no new checkout is tried, which is why the
        // list below ends with "checkin".
        EXPECT_EQ(layer.checkout(), 5);
        EXPECT_FALSE(layer.checkedOut());
        EXPECT_EQ(layer.param().value.layer.data, nullptr);
    }
    // The destructor does not repeat the failed check-in.
    const std::vector<std::string> expected{"checkout 7@48", "checkout 7@48", "checkin"};
    EXPECT_EQ(host.calls, expected);
}

TEST_F(ScopedHostTest, ScratchWorldCreatesDisposesAndReleases)
{
    {
        CallContext context(&in, &out, nullptr, nullptr);
        ScratchWorld scratch(context);
        EXPECT_EQ(scratch.world(), nullptr);
        ASSERT_EQ(scratch.create(4, 3, kFormat8, 0), ErrNone);
        ASSERT_NE(scratch.world(), nullptr);
        EXPECT_EQ(scratch.world()->width, 4);
        ASSERT_EQ(scratch.create(2, 2, kFormat8, 0), ErrNone); // disposes the first
        host.newWorldResult = 3;
        // The old world is gone before the new one is asked for, so this failure leaves the object
        // empty and the next create has nothing to dispose.
        EXPECT_EQ(scratch.create(1, 1, kFormat8, 0), 3); // disposes, then fails
        EXPECT_EQ(scratch.world(), nullptr);
        host.newWorldResult = ErrNone;
        ASSERT_EQ(scratch.create(1, 1, kFormat8, 0), ErrNone);
        host.disposeResult = 6;
        // A failed dispose still lets go of the world; the second dispose and the destructor make
        // no further host call.
        EXPECT_EQ(scratch.dispose(), 6);
        EXPECT_EQ(scratch.world(), nullptr);
        EXPECT_EQ(scratch.dispose(), ErrNone);
        // One acquisition serves all the creates and disposes, as the suite stays with the context
        // until that ends.
        EXPECT_EQ(broker.acquired(kWorldSuite, 2), 1);
    }
    // The two "new 1x1" in a row are the failed create and the one after it, with no world between
    // them to dispose.
    const std::vector<std::string> expected{"new 4x3", "dispose", "new 2x2", "dispose", "new 1x1",
                                            "new 1x1", "dispose"};
    EXPECT_EQ(host.calls, expected);
    EXPECT_EQ(broker.outstanding(), 0);
}

TEST_F(ScopedHostTest, ScopeObjectsGiveBackOnTheExceptionalPath)
{
    try {
        CallContext context(&in, &out, nullptr, nullptr);
        ParamCheckout layer(context, 7);
        ASSERT_EQ(layer.checkout(), ErrNone);
        ScratchWorld scratch(context);
        ASSERT_EQ(scratch.create(2, 2, kFormat8, 0), ErrNone);
        raise(ErrBadCallbackParam);
    } catch (const HostError&) {
    }
    // Unwinding destroys in reverse order of construction: scratch was made last, so it is
    // disposed before the layer is checked in. The context outlives both and gives its suite back
    // last.
    const std::vector<std::string> expected{"checkout 7@48", "new 2x2", "dispose", "checkin"};
    EXPECT_EQ(host.calls, expected);
    EXPECT_EQ(broker.outstanding(), 0);
}

TEST_F(ScopedHostTest, IterationWrappersAcquireAroundEachCallAndPassTheResultBack)
{
    EXPECT_EQ(iterate8(&in, 0, 1, nullptr, nullptr, nullptr, nullptr, &output), 77);
    EXPECT_EQ(iterate8(&in, 0, 1, nullptr, nullptr, nullptr, nullptr, &output), 77);
    // Unlike the suite cache, the wrapper keeps nothing between calls, so two calls make two
    // acquisitions.
    EXPECT_EQ(broker.acquired(kIterate8Suite, 1), 2);
    EXPECT_EQ(broker.released(kIterate8Suite, 1), 2);
    // This suite was not offered, so the wrapper throws instead of returning a code; a missing
    // broker below does the same.
    EXPECT_THROW(iterate16(&in, 0, 1, nullptr, nullptr, nullptr, nullptr, &output), HostError);
    in.broker = nullptr;
    EXPECT_THROW(iterate8(&in, 0, 1, nullptr, nullptr, nullptr, nullptr, &output), HostError);
    EXPECT_EQ(broker.outstanding(), 0);
}

} // namespace
} // namespace lw
