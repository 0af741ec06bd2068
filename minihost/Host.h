// The minimal host: the least of a compositing host that the effect needs. It fills the records,
// serves the callbacks and suites, keeps the controls over time, and sends commands.
#pragma once

#include "host/HostInterface.h"
#include "minihost/ControlStore.h"
#include "minihost/Worlds.h"

#include <cstddef>
#include <vector>

namespace lw::mh {

/// The utility callbacks every host's InData points at.
const UtilCallbacks& utilCallbacks();

/// What a host decides for a command; every field is copied into InData when a command is sent.
struct HostSettings {
    int32_t quality = 1; ///< 1 = high
    int16_t versionMajor = 13;
    int16_t versionMinor = 28;
    int32_t time = 0;
    int32_t timeStep = 1;
    uint32_t timeScale = 24; ///< host time base: units per second
    int32_t outputOriginX = 0;
    int32_t outputOriginY = 0;
    Ratio downsampleX{1, 1};
    Ratio downsampleY{1, 1};
    Ratio pixelAspect{1, 1};
    int threads = 0; ///< iteration threads; 0 = all cores
};

/// A copy of the user data an iteration was handed: the context the effect drew the frame with,
/// for a report that shows what the effect used rather than what the host would derive.
struct IterationRecord {
    /// Bytes of the user data to copy at each iteration call; 0 (the default) records nothing.
    /// The one who sets it knows the effect's user data to be at least this large.
    std::size_t bytes = 0;
    std::vector<std::byte> userData; ///< the copy from the last iteration recorded
    PixelFormat format = 0;          ///< the depth that iteration ran at
    int calls = 0;                   ///< iterations recorded since the caller last cleared it
    /// The most samples one kernel call of that iteration took from the host's samplers: what the
    /// host saw of how the kernel draws a pixel.
    int mostSamples = 0;
};

/// One host per effect instance. The services InData points at (the control callbacks, the utility
/// callbacks, the suite broker) are the same for every host and find this one through the effect
/// reference, which is the host itself; nothing limits how many hosts are alive at once.
class Host {
public:
    explicit Host(MainEntryFn mainEntry);
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    HostSettings settings;
    ControlStore controls;
    WorldLedger worlds;

    /// The InData of the last command (or of the next one, after prepare()).
    [[nodiscard]] InData& inData() { return inData_; }
    /// Copies the settings into InData, as sent with the next command. The services and the effect
    /// reference are put in when the host is made and stay as they are.
    InData& prepare();
    /// Opt-in: see IterationRecord. For one iteration at a time: the copy is not locked.
    IterationRecord iterationRecord;
    /// Called by the iteration suites with what they were handed; does nothing unless opted in.
    /// True when it recorded: the iteration then counts its kernel's samples for the record.
    bool recordIteration(const void* userData, PixelFormat format);

    /// Sends one command. Commands that carry parameters get the array of the controls' values at
    /// the settings' time, with `input` as the layer the effect is applied to.
    ErrCode send(HostCommand command, OutData& out, PixelWorld* input = nullptr, PixelWorld* output = nullptr);
    /// Sends a raw command code, e.g. one the effect does not know.
    ErrCode sendCode(int32_t command, OutData& out, PixelWorld* input = nullptr, PixelWorld* output = nullptr);

    [[nodiscard]] MainEntryFn mainEntry() const { return mainEntry_; }

private:
    MainEntryFn mainEntry_;
    InData inData_{};
};

/// The host behind an effect reference handed out in InData.
inline Host& hostOf(void* effectRef) { return *static_cast<Host*>(effectRef); }

} // namespace lw::mh
