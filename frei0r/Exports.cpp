// The frei0r entry points of either plug-in. No exception leaves them: a frame the effect cannot
// draw passes the first input through (a blank frame without one), and an instance that cannot be
// made is null, which hosts take as a refusal.
#include "entry/Identity.h"
#include "frei0r/Frei0r.h"
#include "frei0r/PageTurn.h"
#include "frei0r/PixelOrder.h"
#include "frei0r/Plugin.h"
#include "minihost/Iteration.h"

#include <algorithm>
#include <cstddef>
#include <new>

namespace {

using lw::frei0r::PageTurn;
using lw::frei0r::thisPlugin;

PageTurn* instanceOf(f0r_instance_t instance) { return static_cast<PageTurn*>(instance); }

void fallback(const PageTurn& turn, const uint32_t* first, uint32_t* out)
{
    const std::size_t n = std::size_t(turn.width()) * std::size_t(turn.height());
    if (first)
        lw::frei0r::copyRgba(first, n, out);
    else
        std::fill_n(out, n, 0u);
}

void updateFrame(f0r_instance_t instance, const uint32_t* first, const uint32_t* second, uint32_t* out)
{
    PageTurn* turn = instanceOf(instance);
    if (!turn || !out)
        return;
    if (!first) {
        fallback(*turn, nullptr, out);
        return;
    }
    try {
        turn->update(first, second, out);
    } catch (...) {
        fallback(*turn, first, out);
    }
}

} // namespace

int f0r_init() { return 1; }

// The host is done with the plug-in and may unload it next: the helper threads end now, while they
// can still be joined.
void f0r_deinit() { lw::mh::stopHelpers(); }

void f0r_get_plugin_info(f0r_plugin_info_t* info)
{
    if (!info)
        return;
    info->name = thisPlugin().name;
    info->author = "Leafwright";
    info->plugin_type = thisPlugin().type;
    info->color_model = F0R_COLOR_MODEL_RGBA8888;
    info->frei0r_version = FREI0R_MAJOR_VERSION;
    info->major_version = lw::identity::kVersionMajor;
    info->minor_version = lw::identity::kVersionMinor;
    info->num_params = lw::frei0r::paramCount(thisPlugin().kind);
    info->explanation = thisPlugin().explanation;
}

void f0r_get_param_info(f0r_param_info_t* info, int param_index)
{
    if (!info)
        return;
    if (const f0r_param_info_t* p = lw::frei0r::paramInfo(thisPlugin().kind, param_index))
        *info = *p;
}

f0r_instance_t f0r_construct(unsigned int width, unsigned int height)
{
    try {
        return new PageTurn(thisPlugin().kind, width, height);
    } catch (...) {
        return nullptr;
    }
}

void f0r_destruct(f0r_instance_t instance) { delete instanceOf(instance); }

void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int param_index)
{
    PageTurn* turn = instanceOf(instance);
    if (!turn)
        return;
    try {
        turn->setParam(param_index, param);
    } catch (...) { // only the lock can throw; the value stays as it was
    }
}

void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param, int param_index)
{
    PageTurn* turn = instanceOf(instance);
    if (!turn)
        return;
    try {
        turn->getParam(param_index, param);
    } catch (...) { // only the lock can throw; nothing is written
    }
}

void f0r_update(f0r_instance_t instance, double, const uint32_t* inframe, uint32_t* outframe)
{
    updateFrame(instance, inframe, nullptr, outframe);
}

void f0r_update2(f0r_instance_t instance, double, const uint32_t* inframe1, const uint32_t* inframe2,
                 const uint32_t*, uint32_t* outframe)
{
    updateFrame(instance, inframe1, inframe2, outframe);
}
