#include "entry/MainEntry.h"

#include "controls/ControlStates.h"
#include "controls/Controls.h"
#include "controls/DeclareControls.h"
#include "entry/Guard.h"
#include "entry/Identity.h"
#include "geometry/FrameSetup.h"
#include "host/CallContext.h"
#include "host/HostChecks.h"
#include "render/RenderDriver.h"

#include <cstring>

namespace lw {
namespace {

ErrCode about(InData* in, OutData* out)
{
    // The return message is both an argument and the destination, and the host need not have
    // terminated it: read at most its 256 characters into a copy of our own.
    char previous[kReturnMessageSize + 1] = {};
    std::memcpy(previous, out->returnMessage, kReturnMessageSize);

    // Large enough for the fixed text plus the whole previous message.
    char text[1024] = {};
    char description[256] = {};
    in->utils->formatPrint(description, "%s\r\r%s", identity::kCopyright, identity::kDescription);
    in->utils->formatPrint(text, "%s\r%s, v%d.%d  (%s)\r%s%s", identity::kProductFamily, identity::kName,
                           identity::kVersionMajor, identity::kVersionMinor, identity::kPlatform, description,
                           previous);
    text[kReturnMessageSize - 1] = '\0';
    in->utils->formatPrint(out->returnMessage, "%s", text);
    return ErrNone;
}

ErrCode globalSetup(OutData* out)
{
    out->version = identity::kVersion;
    out->outFlags |= identity::kOutFlags;
    out->outFlags2 |= identity::kOutFlags2;
    return ErrNone;
}

// The records a command reads or writes, and the callbacks it makes before a handler could look,
// are there: a host that passes none gets 516, not a crash. The handlers check the parameter
// entries they read and the callbacks of their own.
bool recordsPresent(HostCommand command, const InData* in, const OutData* out, ParamDef* const* params)
{
    switch (command) {
    case HostCommand::About:
        return in && out && in->utils && in->utils->formatPrint;
    case HostCommand::GlobalSetup:
        return out;
    case HostCommand::ParamsSetup:
        return in && out && in->addParam;
    case HostCommand::FrameSetup:
    case HostCommand::Render:
        return in && out && params && in->utils;
    case HostCommand::UserChangedParam:
    case HostCommand::UpdateParamsUi:
        return in && params;
    }
    return true;
}

ErrCode dispatch(uint32_t command, InData* in, OutData* out, ParamDef** params, PixelWorld* output)
{
    const auto code = static_cast<HostCommand>(command);
    if (!recordsPresent(code, in, out, params))
        return ErrBadCallbackParam;
    switch (code) {
    case HostCommand::About:
        return about(in, out);
    case HostCommand::GlobalSetup:
        return globalSetup(out);
    case HostCommand::ParamsSetup:
        return DeclareControls(in, out);
    case HostCommand::FrameSetup: {
        CallContext context(in, out, params, output);
        return setupFrame(context);
    }
    case HostCommand::Render: {
        if (!params[kInputLayer])
            return ErrBadCallbackParam;
        CallContext context(in, out, params, output);
        context.inputWorld = &params[kInputLayer]->value.layer;
        return renderFrame(context);
    }
    case HostCommand::UserChangedParam:
    case HostCommand::UpdateParamsUi: {
        CallContext context(in, out, params, nullptr);
        return UpdateControlStates(context);
    }
    }
    return ErrNone;
}

} // namespace
} // namespace lw

lw::ErrCode MainEntry(int32_t command, lw::InData* inData, lw::OutData* outData, lw::ParamDef* params[],
                      lw::PixelWorld* output, void* /*extra*/)
{
    // Compared as unsigned, so a negative code is simply an unknown one.
    const auto code = static_cast<uint32_t>(command);
    if (code > 14)
        return lw::ErrNone;
    return lw::guarded([&] { return lw::dispatch(code, inData, outData, params, output); });
}
