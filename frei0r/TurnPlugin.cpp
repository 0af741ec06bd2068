// The transition: the outgoing picture (input 1) turns away like a page and uncovers the incoming one.
#include "frei0r/Plugin.h"

namespace lw::frei0r {

const Plugin& thisPlugin()
{
    static constexpr Plugin plugin{
        Kind::transition, kTransitionListing.name, F0R_PLUGIN_TYPE_MIXER2,
        "Page turn: the first input turns away like a page, rolled over a cylinder, and uncovers the second"};
    return plugin;
}

} // namespace lw::frei0r
