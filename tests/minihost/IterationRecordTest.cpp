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

} // namespace
} // namespace lw::test
