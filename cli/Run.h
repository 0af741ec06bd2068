// The command's three jobs.
#pragma once

#include "cli/Options.h"

namespace lw::cli {

/// leafwright render: one image or a sequence through the effect.
int runRender(const Options& options);
/// leafwright turn: the page-turn transition from the input to what lies beneath.
int runTurn(const Options& options);
/// leafwright info: the effect's identity, controls and flags.
int runInfo(const Options& options);

} // namespace lw::cli
