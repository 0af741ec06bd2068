// The effect set up on a minimal host and ready for frames: loaded from its library as a host
// loads it, or linked into the program and reached through its entry point.
#pragma once

#include "minihost/EffectLibrary.h"
#include "minihost/FrameStep.h"
#include "minihost/Host.h"

#include <memory>
#include <string>

namespace lw::compose {

class Effect {
public:
    /// Loads the library at `path` (the one beside the program when empty), then sends global setup
    /// and parameter setup. Throws std::runtime_error naming what failed.
    explicit Effect(const std::string& path);
    /// The effect linked into this program: the same commands through `mainEntry`, no library loaded.
    explicit Effect(MainEntryFn mainEntry);
    Effect(const Effect&) = delete;
    Effect& operator=(const Effect&) = delete;

    /// Null for an effect linked in.
    [[nodiscard]] mh::EffectLibrary* library() { return library_.get(); }
    [[nodiscard]] mh::Host& host() { return *host_; }
    /// What global setup wrote: version and flags.
    [[nodiscard]] const OutData& globalSetup() const { return globalSetup_; }

private:
    void setUp(MainEntryFn mainEntry);

    std::unique_ptr<mh::EffectLibrary> library_;
    std::unique_ptr<mh::Host> host_;
    OutData globalSetup_{};
};

/// A host status for people: "out of memory", "error 516 (a bad callback parameter)", "error N".
std::string statusText(ErrCode err);

/// The message for a frame the effect failed: which command failed, and how.
std::string frameFailure(int frame, const mh::FrameResult& result);

} // namespace lw::compose
