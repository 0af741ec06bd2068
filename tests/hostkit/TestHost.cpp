/*
 * Puts the harness between a production host and the effect it drives. Construction claims a slot,
 * gives the base host that slot's entry function, then fills the broker and InData with the
 * logging services. A command enters through the slot's function, finds its host in gHosts,
 * refreshes the host's own InData, starts the control log's events afresh and then reaches the
 * effect.
 */
#include "tests/hostkit/TestHost.h"

#include "minihost/Broker.h"
#include "minihost/Guarded.h"
#include "tests/hostkit/Slots.h"

#include <array>
#include <stdexcept>

namespace lw::hk {
namespace {

// The host's main entry is a plain function that must reach its test host even when the test hands
// it no InData, so each live test host takes a slot with an entry of its own.
Slots<TestHost> gHosts;

} // namespace

struct TestHost::Entries {
    template <int N> static constexpr MainEntryFn at()
    {
        // The lambda captures nothing, so it converts to a plain function pointer; N is its only
        // link to the host, looked up at each call.
        return [](int32_t command, InData* in, OutData* out, ParamDef** params, PixelWorld* output, void* extra) {
            return mh::guarded([&] { return gHosts.at(N)->command(command, in, out, params, output, extra); });
        };
    }
    static MainEntryFn of(int slot)
    {
        static constexpr std::array<MainEntryFn, kSlots> all = slotTable<MainEntryFn, Entries>();
        return all[std::size_t(slot)];
    }
};

// The slot is claimed before the base exists, because the base needs its entry function. Only the
// address of this is stored at that point.
TestHost::TestHost(MainEntryFn effect) : TestHost(effect, gHosts.claim(this, "test hosts")) {}

TestHost::TestHost(MainEntryFn effect, int slot) : mh::Host(Entries::of(slot)), lease_{slot}, effect_(effect)
{
    // The effect and the production callbacks take the effect reference for the mh::Host.
    if (static_cast<void*>(static_cast<mh::Host*>(this)) != static_cast<void*>(this))
        throw std::logic_error("a test host must start with its mh::Host");
    const auto production = [&](const char* name, int32_t version) {
        broker.offer(name, version, mh::suiteTable(name, version));
    };
    broker.offer(kWorldSuite, kWorldSuiteVersion, &worldSuite());
    production(kIterate8Suite, kIterateSuiteVersion);
    production(kIterate16Suite, kIterateSuiteVersion);
    production(kIterateFloatSuite, kIterateSuiteVersion);
    broker.offer(kParamUtilsSuite, kParamUtilsSuiteVersion, &paramUtilsSuite());
    broker.offer(kColorParamSuite, kColorParamSuiteVersion, &colorParamSuite());
    production(kSamplingFloatSuite, kSamplingFloatSuiteVersion);
    install(inData());
}

// As the first member, the lease is destroyed after the others, so the slot stays taken until they
// are gone.
TestHost::Lease::~Lease() { gHosts.release(slot); }

InData& TestHost::prepare()
{
    InData& in = mh::Host::prepare();
    // Must follow the base call, so that the harness's services are the ones left in the record.
    install(in);
    return in;
}

void TestHost::install(InData& in) const
{
    in.checkout = &checkoutCallback;
    in.checkin = &checkinCallback;
    in.addParam = &addParamCallback;
    in.utils = utils;
    in.broker = withoutBroker ? nullptr : broker.record();
}

ErrCode TestHost::command(int32_t command, InData* in, OutData* out, ParamDef** params, PixelWorld* output, void* extra)
{
    if (in == &inData())
        install(*in);
    controlLog.beginCommand(params);
    // No depth check is needed here, since fillNan leaves worlds of other depths alone.
    if (command == int32_t(HostCommand::Render) && worldLog.nanFillFloat && output && in == &inData())
        fillNan(*output);
    return effect_ ? effect_(command, in, out, params, output, extra) : ErrBadCallbackParam;
}

TestHost* testHostOf(void* effectRef)
{
    if (!effectRef)
        return nullptr;
    // Only addresses are compared and effectRef is never dereferenced, so a production host's
    // reference simply finds no match.
    return gHosts.find([&](TestHost& host) { return static_cast<mh::Host*>(&host) == effectRef; });
}

} // namespace lw::hk
