#include "frei0r/PageTurn.h"

#include "cli/Cpus.h"
#include "compose/Frame.h"
#include "compose/Turn.h"
#include "entry/ControlNames.h"
#include "entry/MainEntry.h"
#include "host/Units.h"
#include "frei0r/PixelOrder.h"
#include "minihost/ControlStore.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

namespace lw::frei0r {
namespace {

int checkedSide(unsigned side)
{
    if (side == 0 || side > kMaxSide)
        throw std::invalid_argument("frame side " + std::to_string(side) + " is outside 1 to " +
                                    std::to_string(kMaxSide));
    return int(side);
}

} // namespace

PageTurn::EffectControls::EffectControls(const mh::ControlStore& declared)
    : turn(declared), lightDirection(declared.indexOf(identity::kLightDirectionName, kParamAngle)),
      renderMode(declared.indexOf(identity::kRenderModeName, kParamPopup)),
      backPage(declared.indexOf(identity::kBackPageName, kParamLayer)),
      backOpacity(declared.indexOf(identity::kBackOpacityName, kParamFixedSlider)),
      paperColor(declared.indexOf(identity::kPaperColorName, kParamColor))
{
    for (std::size_t i = 0; i < kRenderLabels.size(); ++i)
        renderChoices[i] = declared.choiceOf(renderMode, kRenderLabels[i]);
}

PageTurn::PageTurn(Kind kind, unsigned width, unsigned height)
    : kind_(kind), width_(checkedSide(width)), height_(checkedSide(height)), effect_(&MainEntry),
      controls_(effect_.host().controls), layer_(width_, height_, kFormat8)
{
    mh::Host& host = effect_.host();
    settings_ = declaredSettings(host.controls);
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
    lw::frei0r::setParam(settings_, kind_, index, value);
}

void PageTurn::getParam(int index, void* value)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    lw::frei0r::getParam(settings_, kind_, index, value);
}

void PageTurn::update(const uint32_t* first, const uint32_t* second, uint32_t* out)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    const Controls c = controlsFor(settings_, kind_, width_, height_);
    // The second input turns away only when there is one; without it the first turns over transparency.
    const bool swap = c.secondTurns && second;
    const uint32_t* outgoing = swap ? second : first;
    const uint32_t* incoming = swap ? first : second;
    const bool hasIncoming = kind_ == Kind::transition && incoming;
    const int threads = effect_.host().settings.threads;
    fromRgba(outgoing, layer_.world(), threads);
    if (hasIncoming && c.back == Back::incoming)
        fromRgba(incoming, incomingWorld_.world(), threads);
    applyControls(c, hasIncoming);

    mh::FrameResult frame = compose::renderWithinLayer(effect_.host(), layer_.world(), compose::Depth::k8);
    if (!frame.ok())
        throw std::runtime_error("the effect failed: frame setup returned " + std::to_string(frame.setup) +
                                 ", render returned " + std::to_string(frame.render));
    // The incoming picture is read where the host keeps it, in the pass that writes the frame.
    frameToRgba(frame, hasIncoming ? incoming : nullptr, width_, height_, out, threads);
    // The next frame's output goes where this one was: no page faults on fresh storage.
    effect_.host().worlds.keep(std::move(frame.output));
}

void PageTurn::applyControls(const Controls& c, bool hasIncoming)
{
    mh::Host& host = effect_.host();
    mh::ControlStore& store = host.controls;
    // A radius that is a fraction of a small frame can fall below the control's valid range.
    const compose::TurnControls& turn = controls_.turn;
    const FixedSliderValue& range = store.declared(turn.radius).value.slider;
    store.setSlider(turn.radius, std::clamp(c.radius, fixedToDouble(range.validMin), fixedToDouble(range.validMax)));
    store.setAngle(controls_.lightDirection, c.lightDegrees);
    store.setPopup(controls_.renderMode, controls_.renderChoices[std::size_t(c.renderMode)]);
    store.setSlider(controls_.backOpacity, c.backOpacity);
    store.setColor(controls_.paperColor, c.paper);
    const int back = c.back == Back::self                     ? mh::kAppliedLayer
                     : c.back == Back::incoming && hasIncoming ? incomingLayer_
                                                               : mh::kNoLayer;
    store.setLayer(controls_.backPage, back);

    const compose::TurnShape shape{c.corner.value_or(compose::Corner::topLeft), double(width_), double(height_),
                                   Ratio{1, 1}, compose::deliveredRadius(host)};
    if (c.corner) {
        compose::setTurn(host, shape, c.progress);
        return;
    }
    // The transition's free fold sweeps its line across the frame; the filter's stays where its
    // point puts it, a curl placed by hand.
    if (kind_ == Kind::transition) {
        compose::setFreeTurn(host, shape, c.foldDegrees, c.progress);
        return;
    }
    store.setPopup(turn.mode, turn.freeFold);
    store.setAngle(turn.direction, c.foldDegrees);
    store.setPoint(turn.position, c.foldX, c.foldY);
}

} // namespace lw::frei0r
