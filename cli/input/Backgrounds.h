// What lies beneath a run's frames (--under for a render, NEXT for a turn): an image file, or a
// colour, held as one pixel until it is filled to what it lies under.
#pragma once

#include "cli/input/Layers.h"
#include "compose/Image.h"

#include <optional>
#include <string>

namespace lw::cli {

/// The image file at `spec` at the run's resolution, held for the rest of the run; or a colour when
/// no such file exists; nullopt for an empty spec. Throws CliError naming `flag`.
std::optional<compose::Image> background(const std::string& spec, const Layers& layers, const char* flag);

/// A background of one pixel: a colour, which fills whatever it lies under.
bool isSolid(const compose::Image& background);

/// A colour filled to width × height at `depth`; any other background as it is.
compose::Image sizedBackground(const compose::Image& background, int width, int height, compose::Depth depth);

} // namespace lw::cli
