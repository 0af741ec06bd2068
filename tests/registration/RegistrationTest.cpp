// PluginDataEntryFunction2 through the real shared library, as the host calls it before any command.
#include "entry/Registration.h"
#include "Win/PropertyListWriter.h"
#include "tests/registration/IdentityChecks.h"
#include "tests/support/LoadedEffect.h"

#include <climits>
#include <type_traits>

namespace lw::test {
namespace {

// The effect declares the export itself; the host's view of it must be the same function type.
static_assert(std::is_same_v<RegistrationCallback, mh::RegisterFn>);
static_assert(std::is_same_v<decltype(&::PluginDataEntryFunction2), mh::PluginDataEntryFn>);

// The check here does not stop the test, since a fatal assertion cannot be used in a function that
// returns a value. Callers must assert the pointer again before calling through it.
mh::PluginDataEntryFn registrationExport()
{
    const mh::PluginDataEntryFn entry = effectLibrary().pluginDataEntry();
    EXPECT_NE(entry, nullptr) << "the library exports no PluginDataEntryFunction2";
    return entry;
}

std::vector<mh::Property> writtenPropertyList()
{
    // The bytes are gone when this function returns, so the parsed properties must not point into
    // them.
    const std::vector<uint8_t> bytes = win::propertyListBytes();
    return mh::parsePropertyList(bytes.data(), bytes.size());
}

class RegistrationTest : public EffectTest {};

TEST_F(RegistrationTest, PassesTheIdentityOnceAndReturnsTheCallbacksResult)
{
    const mh::PluginDataEntryFn entry = registrationExport();
    ASSERT_NE(entry, nullptr);
    Registration r;
    int hostArgument = 0;
    // The host pointer has to be a Registration, because the recorder writes through it. The last
    // two arguments are the host's own; the other tests pass null for them.
    ASSERT_EQ(entry(&r, recordRegistration, &hostArgument, &hostArgument), ErrNone);
    EXPECT_EQ(r.calls, 1);
    EXPECT_EQ(r.hostRef, &r);
    EXPECT_EQ(r.name, "Leafwright");
    EXPECT_EQ(r.matchName, "Leafwright");
    EXPECT_EQ(r.category, "$$$/Zentrix/FiltersAndEffects/Category/Distort=Distort");
    EXPECT_EQ(r.entryPoint, "MainEntry");
    EXPECT_EQ(r.kind, 0x65464B54u);
    EXPECT_EQ(r.interfaceMajor, 13);
    EXPECT_EQ(r.interfaceMinor, 28);
    EXPECT_EQ(r.reserved, 8);
    EXPECT_FALSE(r.supportUrl.empty());
}

TEST_F(RegistrationTest, ReturnsTheCallbacksErrorUnchanged)
{
    const mh::PluginDataEntryFn entry = registrationExport();
    ASSERT_NE(entry, nullptr);
    // Besides the named errors, unknown codes, a negative one and both ends of the 32-bit range
    // show that the result is neither mapped nor narrowed.
    for (ErrCode answer : {ErrOutOfMemory, ErrBadCallbackParam, 7, -1, INT32_MIN, INT32_MAX}) {
        Registration r;
        r.answer = answer;
        EXPECT_EQ(entry(&r, recordRegistration, nullptr, nullptr), answer);
        // An error from the callback must not lead to a second attempt.
        EXPECT_EQ(r.calls, 1) << answer;
    }
}

TEST_F(RegistrationTest, RefusesAMissingCallback)
{
    const mh::PluginDataEntryFn entry = registrationExport();
    ASSERT_NE(entry, nullptr);
    // The missing callback has to be noticed before it is called; the answer is an error code, not
    // a crash.
    EXPECT_EQ(entry(nullptr, nullptr, nullptr, nullptr), ErrBadCallbackParam);
}

TEST_F(RegistrationTest, AgreesWithThePropertyListAndGlobalSetup)
{
    const mh::PluginDataEntryFn entry = registrationExport();
    ASSERT_NE(entry, nullptr);
    const std::vector<mh::Property> list = writtenPropertyList();

    Registration r;
    ASSERT_EQ(entry(&r, recordRegistration, nullptr, nullptr), ErrNone);
    const std::vector<std::string> registration = registrationMismatches(r, &r, list);
    EXPECT_TRUE(registration.empty()) << joined(registration);

    // From a clean out data, global setup's words are exactly its own bits.
    OutData out{};
    // The words are compared only after the command succeeds, as a failed one need not have filled
    // them in.
    ASSERT_EQ(host.send(HostCommand::GlobalSetup, out), ErrNone);
    const std::vector<std::string> setup = globalSetupMismatches(out, list);
    EXPECT_TRUE(setup.empty()) << joined(setup);
}

TEST(RegistrationChecks, NoticeADisagreement)
{
    // The comparisons themselves must fail where the two sides differ.
    const std::vector<mh::Property> list = writtenPropertyList();
    Registration r;
    // Three arguments differ from the real registration: the bare category "Distort", reserved 0
    // instead of 8, and the address "x". The recorder is called directly, so the call count and
    // host pointer still agree.
    recordRegistration(&r, "Leafwright", "Leafwright", "Distort", "MainEntry", 0x65464B54, 13, 28, 0, "x");
    EXPECT_EQ(registrationMismatches(r, &r, list).size(), 3u) << joined(registrationMismatches(r, &r, list));

    OutData out{};
    // The first flags word equals the list's 0x06000240, so the two mismatches come from the
    // version and the second flags word.
    out.version = 0x120601;
    out.outFlags = 0x6000240;
    out.outFlags2 = 0x8000001;
    EXPECT_EQ(globalSetupMismatches(out, list).size(), 2u);
}

} // namespace
} // namespace lw::test
