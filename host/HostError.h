// The one exception type of the effect: a host error code raised where it cannot be returned.
#pragma once

#include "host/HostInterface.h"

namespace lw {

/// Carries a host error code to the entry point's guard, which returns it unchanged.
struct HostError {
    ErrCode code;
};

/// Raises `code` as a HostError; used where a failure cannot be returned in place.
[[noreturn]] inline void raise(ErrCode code) { throw HostError{code}; }

} // namespace lw
