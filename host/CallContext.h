// The per-command context: the host's records, the command's suites, the output pixel format.
#pragma once

#include "host/HostInterface.h"
#include "host/SuiteCache.h"

namespace lw {

/// Lives on MainEntry's stack for one command; its destruction releases the command's suites.
struct CallContext {
    /// Raises ErrBadCallbackParam when inData carries no suite broker.
    CallContext(InData* in, OutData* out, ParamDef** parameters, PixelWorld* output);
    CallContext(const CallContext&) = delete;
    CallContext& operator=(const CallContext&) = delete;

    /// The output world's pixel format, asked of the host once and remembered; never raises.
    PixelFormat outputPixelFormat();
    /// The format of another world the host handed over, asked each time in the same way; never raises.
    [[nodiscard]] PixelFormat pixelFormatOf(const PixelWorld& world) const;

    InData* inData;
    OutData* outData;
    ParamDef** params;
    PixelWorld* outputWorld;
    PixelWorld* inputWorld = nullptr;
    SuiteCache suites;
    PixelFormat pixelFormat = kFormatBad;
};

} // namespace lw
