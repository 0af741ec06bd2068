// The opt-in record of what an iteration was handed, which the command's report shows.
#include "minihost/Host.h"
#include "minihost/Iteration.h"
#include "minihost/Worlds.h"

#include <gtest/gtest.h>

#include <cstring>

namespace lw::test {
namespace {

ErrCode noEffect(int32_t, InData*, OutData*, ParamDef**, PixelWorld*, void*) { return ErrNone; }

template <class Pixel> ErrCode leaveAlone(void*, int32_t, int32_t, Pixel*, Pixel*) { return ErrNone; }

struct Context {
    double value;
    int32_t tag;
};

TEST(IterationRecord, CopiesTheUserDataOfEachIterationOnlyWhenAskedTo)
{
    mh::Host host(&noEffect);
    mh::OwnedWorld out8(8, 4, kFormat8), outFloat(8, 4, kFormatFloat);
    Context context{2.5, 7};

    // Off by default: nothing is copied.
    EXPECT_EQ(mh::iterate8Suite().iterate(&host.prepare(), 0, 4, nullptr, nullptr, &context, &leaveAlone<Pixel8>,
                                          out8.get()),
              ErrNone);
    EXPECT_EQ(host.iterationRecord.calls, 0);
    EXPECT_TRUE(host.iterationRecord.userData.empty());

    host.iterationRecord.bytes = sizeof context;
    EXPECT_EQ(mh::iterate8Suite().iterate(&host.prepare(), 0, 4, nullptr, nullptr, &context, &leaveAlone<Pixel8>,
                                          out8.get()),
              ErrNone);
    ASSERT_EQ(host.iterationRecord.userData.size(), sizeof context);
    Context copy{};
    std::memcpy(&copy, host.iterationRecord.userData.data(), sizeof copy);
    EXPECT_EQ(copy.value, 2.5);
    EXPECT_EQ(copy.tag, 7);
    EXPECT_EQ(host.iterationRecord.format, kFormat8);
    EXPECT_EQ(host.iterationRecord.calls, 1);

    // A copy, taken when the iteration is called: later changes to the context do not show.
    context.tag = 8;
    EXPECT_EQ(mh::iterateFloatSuite().iterate(&host.prepare(), 0, 4, nullptr, nullptr, &context,
                                              &leaveAlone<PixelF32>, outFloat.get()),
              ErrNone);
    context.tag = 9;
    std::memcpy(&copy, host.iterationRecord.userData.data(), sizeof copy);
    EXPECT_EQ(copy.tag, 8);
    EXPECT_EQ(host.iterationRecord.format, kFormatFloat);
    EXPECT_EQ(host.iterationRecord.calls, 2);

    // A refused call (no destination) is not recorded.
    EXPECT_NE(mh::iterate8Suite().iterate(&host.prepare(), 0, 4, nullptr, nullptr, &context, &leaveAlone<Pixel8>,
                                          nullptr),
              ErrNone);
    EXPECT_EQ(host.iterationRecord.calls, 2);
}

// A kernel that samples the source `samplesAt(x, y)` times through the host's utility callbacks.
struct Sampler {
    const InData* in;
    SampleParams params;
    int (*samplesAt)(int32_t x, int32_t y);
};

ErrCode sampling(void* user, int32_t x, int32_t y, Pixel8*, Pixel8* out)
{
    const auto& s = *static_cast<const Sampler*>(user);
    for (int i = 0; i < s.samplesAt(x, y); ++i)
        if (const ErrCode e = s.in->utils->areaSample8(s.in->effectRef, x << 16, y << 16, &s.params, out); e != ErrNone)
            return e;
    return ErrNone;
}

// What the host saw the kernel do: the most samples any one call took, over every thread.
TEST(IterationRecord, CountsTheMostSamplesOneKernelCallTook)
{
    mh::Host host(&noEffect);
    host.settings.threads = 4;
    mh::OwnedWorld source(300, 200, kFormat8), out(300, 200, kFormat8);
    struct Case {
        const char* what;
        int (*samplesAt)(int32_t, int32_t);
        int most;
    };
    const Case cases[] = {
        {"none", [](int32_t, int32_t) { return 0; }, 0},
        {"one everywhere", [](int32_t, int32_t) { return 1; }, 1},
        {"two at one pixel near the end", [](int32_t x, int32_t y) { return x == 290 && y == 190 ? 2 : 1; }, 2},
        {"three in one row", [](int32_t, int32_t y) { return y == 3 ? 3 : 0; }, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host.iterationRecord.bytes = sizeof(Sampler);
        Sampler sampler{&host.prepare(), {}, c.samplesAt};
        sampler.params.source = source.get();
        ASSERT_EQ(mh::iterate8Suite().iterate(&host.prepare(), 0, 200, nullptr, nullptr, &sampler, &sampling,
                                              out.get()),
                  ErrNone);
        EXPECT_EQ(host.iterationRecord.mostSamples, c.most);
    }
    // Not recorded, not counted: the samplers count nothing outside a recorded iteration.
    host.iterationRecord.bytes = 0;
    host.iterationRecord.mostSamples = -1;
    Sampler sampler{&host.prepare(), {}, [](int32_t, int32_t) { return 2; }};
    sampler.params.source = source.get();
    ASSERT_EQ(mh::iterate8Suite().iterate(&host.prepare(), 0, 200, nullptr, nullptr, &sampler, &sampling, out.get()),
              ErrNone);
    EXPECT_EQ(host.iterationRecord.mostSamples, -1);
}

} // namespace
} // namespace lw::test
