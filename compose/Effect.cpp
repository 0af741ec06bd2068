/*
 * Brings an effect to the point where frames can be asked of it, and words its failures for
 * people. Both constructors end in setUp, which sends global setup and then parameter setup
 * through a new host; a refusal of either throws out of the constructor.
 */
#include "compose/Effect.h"

#include <stdexcept>

namespace lw::compose {

Effect::Effect(const std::string& path)
{
    // The entry point belongs to the loaded library, so the library has to outlive the host that
    // calls it: library_ is declared before host_ and is therefore destroyed after it.
    library_ = std::make_unique<mh::EffectLibrary>(path.empty() ? mh::defaultEffectPath() : path);
    setUp(library_->mainEntry());
}

Effect::Effect(MainEntryFn mainEntry) { setUp(mainEntry); }

void Effect::setUp(MainEntryFn mainEntry)
{
    host_ = std::make_unique<mh::Host>(mainEntry);
    if (const ErrCode err = host_->send(HostCommand::GlobalSetup, globalSetup_); err != ErrNone)
        throw std::runtime_error("the effect refused global setup (code " + std::to_string(err) + ")");
    OutData params{};
    if (const ErrCode err = host_->send(HostCommand::ParamsSetup, params); err != ErrNone)
        throw std::runtime_error("the effect refused to declare its controls (code " + std::to_string(err) + ")");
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
    if (r.setup != ErrNone)
        return where + " in frame setup: " + statusText(r.setup);
    return where + " while rendering a " + std::to_string(r.output.width()) + "x" + std::to_string(r.output.height()) +
           " output: " + statusText(r.render);
}

} // namespace lw::compose
