// The page-turn transition as an OBS source: the outgoing scene turns away like a page and uncovers
// the incoming one over OBS's transition duration; the sound crossfades as OBS's fade does.
#pragma once

#include "obs/Properties.h"

#include <obs-module.h>

#include <vector>

namespace lw::obs {

/// The source's type id, which saved scenes keep.
inline constexpr const char* kTransitionId = "leafwright_page_turn";

/// Registers the transition with OBS; `properties` are the dialog's, and must outlive the module.
void registerTransition(const std::vector<Property>& properties);

} // namespace lw::obs
