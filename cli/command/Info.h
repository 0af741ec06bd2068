// leafwright info.
#pragma once

#include "cli/request/Options.h"

namespace lw::cli {

/// leafwright info: the effect's identity, controls and flags.
int runInfo(const Options& options);

} // namespace lw::cli
