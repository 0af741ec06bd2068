// The command's three jobs.
#pragma once

#include "cli/request/Options.h"

namespace lw::cli {

/// leafwright render: one image or a sequence through the effect.
int runRender(const Options& options);
/// leafwright turn: the page-turn transition from the input to what lies beneath.
int runTurn(const Options& options);
} // namespace lw::cli
