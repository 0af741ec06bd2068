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
    host_ = std::make_unique<mh::Host>(library_->mainEntry());
    if (const ErrCode err = host_->send(HostCommand::GlobalSetup, globalSetup_); err != ErrNone)
        throw CliError("the effect refused global setup (code " + std::to_string(err) + ")");
    OutData params{};
    if (const ErrCode err = host_->send(HostCommand::ParamsSetup, params); err != ErrNone)
        throw CliError("the effect refused to declare its controls (code " + std::to_string(err) + ")");
}

} // namespace lw::cli
