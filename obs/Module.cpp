// The OBS module: the page-turn transition, its dialog built once from what the effect declared.
#include "compose/Effect.h"
#include "entry/MainEntry.h"
#include "minihost/Iteration.h"
#include "obs/Properties.h"
#include "obs/Transition.h"

#include <obs-module.h>

#include <exception>
#include <optional>
#include <vector>

OBS_DECLARE_MODULE()
OBS_MODULE_USE_DEFAULT_LOCALE("leafwright", "en-US")

namespace {

// Read at load and kept for the module's life: OBS builds every dialog from them.
std::optional<std::vector<lw::obs::Property>> gProperties;

} // namespace

MODULE_EXPORT const char* obs_module_description(void)
{
    return "Page Turn (Leafwright): the outgoing scene turns away like a page and uncovers the incoming one";
}

bool obs_module_load(void)
{
    try {
        lw::compose::Effect effect(&MainEntry);
        gProperties = lw::obs::declaredProperties(
            effect.host().controls,
            {obs_module_text("OutgoingScene"), obs_module_text("IncomingScene"), obs_module_text("PaperColor")});
    } catch (const std::exception& e) {
        blog(LOG_ERROR, "[leafwright] the effect cannot be set up: %s", e.what());
        return false;
    }
    lw::obs::registerTransition(*gProperties);
    return true;
}

// OBS may unload the module next: the turn's helper threads end while they can still be joined.
void obs_module_unload(void) { lw::mh::stopHelpers(); }
