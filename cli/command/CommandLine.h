// The command line read into what the user asked for.
#pragma once

#include "cli/request/Options.h"

#include <optional>

namespace lw::cli {

/// Parses argv; returns the exit code to end with at once (help shown: 0) or nullopt to go on.
/// The flags of the controls are those the effect declares: the effect (--effect, else
/// findEffectLibrary()) is loaded and set up first. Usage errors throw CliError.
std::optional<int> parseCommandLine(int argc, char** argv, Options& options);

} // namespace lw::cli
