// The host settings and the turn's corner as typed on the command line, read without the command
// line's parser, so that every front end of the command's spellings reads them alike.
#pragma once

#include "compose/Turn.h"
#include "host/HostInterface.h"
#include "values/ControlFlags.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace lw::values {

/// --downsample: "N" or "X,Y", whole numbers 1 to 64; throws CliError naming the flag.
std::pair<int, int> parseDownsample(const std::string& text);

/// --pixel-aspect: "N/D" or "N", whole numbers 1 to 1000000; throws CliError naming the flag.
Ratio parsePixelAspect(const std::string& text);

/// --corner: a corner of "Controls" by flag name or label (not Classic UI, nor a book's "alternate",
/// which the pages read); throws CliError.
compose::Corner parseCorner(const ControlFlags& flags, const std::string& text);

/// The corner of "Controls"' declared default; nullopt when that is no corner (or there is none).
std::optional<compose::Corner> defaultCorner(const ControlFlags& flags);

} // namespace lw::values
