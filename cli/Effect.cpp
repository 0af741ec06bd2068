/*
 * Brings the effect up in a fixed order (load the library, make a host on its entry point, send
 * global setup, then parameter setup) and words its failures for the user. A refused setup command
 * ends construction with a CliError.
 */
#include "cli/Effect.h"

#include "cli/CliError.h"

#include <stdexcept>

namespace lw::cli {

Effect::Effect(const std::string& path)
{
    const std::string file = path.empty() ? mh::defaultEffectPath() : path;
    try {
        library_ = std::make_unique<mh::EffectLibrary>(file);
    } catch (const std::runtime_error& e) {
        throw CliError(e.what());
    }
    // The host is given the library's entry point, so library_ must outlive it; declared first, it
    // is destroyed last.
    host_ = std::make_unique<mh::Host>(library_->mainEntry());
    if (const ErrCode err = host_->send(HostCommand::GlobalSetup, globalSetup_); err != ErrNone)
        throw CliError("the effect refused global setup (code " + std::to_string(err) + ")");
    OutData params{};
    if (const ErrCode err = host_->send(HostCommand::ParamsSetup, params); err != ErrNone)
        throw CliError("the effect refused to declare its controls (code " + std::to_string(err) + ")");
}

std::string statusText(ErrCode err)
{
    switch (err) {
    case ErrOutOfMemory:
        return "out of memory";
    case ErrBadCallbackParam:
        return "error " + std::to_string(err) + " (a bad callback parameter)";
    default:
        return "error " + std::to_string(err);
    }
}

std::string frameFailure(int frame, const mh::FrameResult& r)
{
    const std::string where = "the effect failed on frame " + std::to_string(frame);
    // Setup is checked first, so its error is the one reported even if render holds one too.
    if (r.setup != ErrNone)
        return where + " in frame setup: " + statusText(r.setup);
    return where + " while rendering a " + std::to_string(r.output.width()) + "x" + std::to_string(r.output.height()) +
           " output: " + statusText(r.render);
}

} // namespace lw::cli
