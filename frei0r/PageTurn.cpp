#include "frei0r/PageTurn.h"

#include "cli/Cpus.h"
#include "compose/Frame.h"
#include "compose/Turn.h"
#include "controls/Controls.h"
#include "entry/MainEntry.h"
#include "frei0r/PixelOrder.h"
#include "minihost/ControlStore.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace lw::frei0r {
namespace {

int checkedSide(unsigned side)
{
    if (side == 0 || side > kMaxSide)
        throw std::invalid_argument("frame side " + std::to_string(side) + " is outside 1 to " +
                                    std::to_string(kMaxSide));
    return int(side);
}

double fixedToDouble(Fixed v) { return double(v) / 65536.0; }

} // namespace

PageTurn::PageTurn(Kind kind, unsigned width, unsigned height)
    : kind_(kind), width_(checkedSide(width)), height_(checkedSide(height)), effect_(&MainEntry),
      layer_(width_, height_, kFormat8)
{
    mh::Host& host = effect_.host();
    // Not every core of the machine: a container or taskset may leave the process fewer.
    host.settings.threads = cli::cpusAllowed();
    host.controls.setLayerSize(width_, height_);
    if (kind_ == Kind::transition) {
        incomingWorld_ = mh::OwnedWorld(width_, height_, kFormat8);
        incomingLayer_ = host.controls.addLayer(incomingWorld_.get());
    }
}

void PageTurn::setParam(int index, const void* value)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    lw::frei0r::setParam(settings_, index, value);
}

void PageTurn::getParam(int index, void* value)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    lw::frei0r::getParam(settings_, index, value);
}

void PageTurn::update(const uint32_t* outgoing, const uint32_t* incoming, uint32_t* out)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    const bool hasIncoming = kind_ == Kind::transition && incoming;
    const Controls c = controlsFor(settings_, kind_, width_, height_);
    const int threads = effect_.host().settings.threads;
    fromRgba(outgoing, layer_.world(), threads);
    if (hasIncoming && c.back == Back::incoming)
        fromRgba(incoming, incomingWorld_.world(), threads);
    applyControls(c, hasIncoming);

    const mh::FrameResult frame = compose::renderWithinLayer(effect_.host(), layer_.world(), compose::Depth::k8);
    if (!frame.ok())
        throw std::runtime_error("the effect failed: frame setup returned " + std::to_string(frame.setup) +
                                 ", render returned " + std::to_string(frame.render));
    // The incoming picture is read where the host keeps it, in the pass that writes the frame.
    frameToRgba(frame, hasIncoming ? incoming : nullptr, width_, height_, out, threads);
}

void PageTurn::applyControls(const Controls& c, bool hasIncoming)
{
    mh::Host& host = effect_.host();
    mh::ControlStore& store = host.controls;
    // A radius that is a fraction of a small frame can fall below the control's valid range.
    const FixedSliderValue& range = store.declared(kFoldRadius).value.slider;
    store.setSlider(kFoldRadius, std::clamp(c.radius, fixedToDouble(range.validMin), fixedToDouble(range.validMax)));
    store.setAngle(kLightDirection, c.lightDegrees);
    store.setPopup(kRenderMode, c.renderMode);
    store.setSlider(kBackOpacity, c.backOpacity);
    store.setColor(kPaperColor, c.paper);
    const int back = c.back == Back::self                     ? mh::kAppliedLayer
                     : c.back == Back::incoming && hasIncoming ? incomingLayer_
                                                               : mh::kNoLayer;
    store.setLayer(kBackPage, back);

    const compose::TurnShape shape{c.controlsMode, double(width_), double(height_), Ratio{1, 1},
                                   compose::deliveredRadius(host)};
    if (c.controlsMode != kClassicUi) {
        compose::setTurn(host, shape, c.progress);
        return;
    }
    // The transition's free fold sweeps its line across the frame; the filter's stays where its
    // point puts it, a curl placed by hand.
    if (kind_ == Kind::transition) {
        compose::setFreeTurn(host, shape, c.foldDegrees, c.progress);
        return;
    }
    store.setPopup(kControls, kClassicUi);
    store.setAngle(kFoldDirection, c.foldDegrees);
    store.setPoint(kFoldPosition, c.foldX, c.foldY);
}

} // namespace lw::frei0r
