// The filter: a page curl on one picture, transparent where the page has turned away.
#include "frei0r/Plugin.h"

namespace lw::frei0r {

const Plugin& thisPlugin()
{
    static constexpr Plugin plugin{Kind::filter, kFilterListing.name, F0R_PLUGIN_TYPE_FILTER,
                                   "Page curl: the picture lifts and rolls over like a page, transparent where it "
                                   "has turned away"};
    return plugin;
}

} // namespace lw::frei0r
