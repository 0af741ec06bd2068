// The effect loaded as a host loads it, set up and ready for frames.
#pragma once

#include "minihost/EffectLibrary.h"
#include "minihost/Frame.h"
#include "minihost/Host.h"

#include <memory>
#include <string>

namespace lw::cli {

class Effect {
public:
    /// Loads the library (the one beside the command when `path` is empty), then sends global
    /// setup and parameter setup. Throws CliError when any of it fails.
    explicit Effect(const std::string& path);

    [[nodiscard]] mh::EffectLibrary& library() { return *library_; }
    [[nodiscard]] mh::Host& host() { return *host_; }
    /// What global setup wrote: version and flags.
    [[nodiscard]] const OutData& globalSetup() const { return globalSetup_; }

private:
    std::unique_ptr<mh::EffectLibrary> library_;
    std::unique_ptr<mh::Host> host_;
    OutData globalSetup_{};
};

/// A host status for people: "out of memory", "error 516 (a bad callback parameter)", "error N".
std::string statusText(ErrCode err);

/// The message for a frame the effect failed: which command failed, and how.
std::string frameFailure(int frame, const mh::FrameResult& result);

} // namespace lw::cli
