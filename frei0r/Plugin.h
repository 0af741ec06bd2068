// What tells the two plug-ins apart; each plug-in's library defines thisPlugin() once.
#pragma once

#include "frei0r/Parameters.h"

namespace lw::frei0r {

struct Plugin {
    Kind kind;
    const char* name; ///< the effect name hosts list, e.g. frei0r.leafwright_turn in MLT
    int type;         ///< F0R_PLUGIN_TYPE_*
    const char* explanation;
};

const Plugin& thisPlugin();

} // namespace lw::frei0r
