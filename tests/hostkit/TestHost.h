// The minimal host as tests drive it: the production host, with the harness's callbacks and suites
// put into its InData so that a test can count, refuse and lie about everything the effect asks of
// the host, and see what it was handed.
//
// A command the host sends itself (send, sendCode, or a frame step) goes out with the harness's
// services as they stand then; prepare() puts them in too, for a test that calls the effect's
// functions directly. A test that calls mainEntry() with a record of its own keeps that record as it
// made it.
#pragma once

#include "minihost/Host.h"
#include "tests/hostkit/Broker.h"
#include "tests/hostkit/ControlLog.h"
#include "tests/hostkit/WorldLog.h"

namespace lw::hk {

class TestHost : public mh::Host {
    // First of the members, so that the slot is given back however the making of the rest ends.
    struct Lease {
        int slot;
        ~Lease();
    };
    Lease lease_;

public:
    /// Takes one of the harness's slots; throws std::runtime_error when none is free.
    explicit TestHost(MainEntryFn effect);

    /// Serves the production host's suites, the world, Param Utils and colour suites logged.
    Broker broker;
    ControlLog controlLog{controls};
    WorldLog worldLog;
    /// Null the broker pointer in InData, as a misbehaving host might.
    bool withoutBroker = false;
    /// The utility callbacks InData points at: the host's own, or a test's table that records or fails.
    const UtilCallbacks* utils = &mh::utilCallbacks();

    /// The production host's prepare(), then the harness's services.
    InData& prepare();

private:
    struct Entries;
    TestHost(MainEntryFn effect, int slot);
    ErrCode command(int32_t command, InData* in, OutData* out, ParamDef** params, PixelWorld* output, void* extra);
    void install(InData& in) const;

    MainEntryFn effect_;
};

/// The live test host whose effect reference this is, or null (no host, or a production one).
TestHost* testHostOf(void* effectRef);

} // namespace lw::hk
