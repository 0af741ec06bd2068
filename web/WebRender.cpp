#include "web/WebRender.h"
#include "web/WebSession.h"

#include "values/ApplyControl.h"
#include "values/CliError.h"
#include "values/DefaultPage.h"
#include "values/DisplayText.h"
#include "values/FrameTime.h"
#include "values/SettingFlags.h"
#include "compose/Composite.h"
#include "compose/Effect.h"
#include "compose/Frame.h"
#include "compose/HostImage.h"
#include "compose/Image.h"
#include "compose/Turn.h"
#include "entry/MainEntry.h"
#include "host/Units.h"
#include "minihost/FrameStep.h"

#include <cmath>
#include <cstddef>
#include <map>
#include <memory>
#include <sstream>
#include <variant>

namespace lw::web {

using namespace session;

Frame render(const Rgba& image, const Request& request, const std::optional<Backdrop>& under)
{
    const Run run = parseRun(request, false);
    Session session(run);
    mh::OwnedWorld input = session.layer(image);
    const std::optional<Image> beneath = under ? std::optional(session.backdrop(*under, "--under")) : std::nullopt;

    mh::FrameResult r = mh::renderFrame(session.host(), input.world(), compose::formatOf(kDepth));
    if (!r.ok())
        throw CliError(compose::frameFailure(kFirstFrame, r));
    const bool drawn = r.rendered && r.output.width() > 0 && r.output.height() > 0;
    Frame frame;
    if (!drawn && !beneath) {
        // Nothing to render (or an empty extent): the layer's area, transparent.
        frame.image = toRgba(compose::rowsOf(Image(kDepth, session.width(), session.height())));
        return frame;
    }
    if (!beneath) {
        frame.image = toRgba(compose::rowsOf(r.output));
        frame.originX = r.originX;
        frame.originY = r.originY;
        return frame;
    }
    Image out = drawn ? compose::fromWorld(r.output) : Image(kDepth, session.width(), session.height());
    frame.originX = drawn ? r.originX : 0;
    frame.originY = drawn ? r.originY : 0;
    r.output = mh::OwnedWorld();
    if (isSolid(*beneath))
        compose::compositeUnder(out, compose::solidImage(kDepth, out.width, out.height, beneath->row<Pixel8>(0)[0]), 0,
                                0);
    else
        compose::compositeUnder(out, *beneath, frame.originX, frame.originY);
    frame.image = toRgba(compose::rowsOf(out));
    return frame;
}

Rgba turn(const Rgba& from, const std::optional<Backdrop>& to, double progress, const Request& request)
{
    if (!std::isfinite(progress) || progress < 0 || progress > 1) {
        std::ostringstream text;
        text << progress;
        throw values::UsageError("progress: '" + text.str() + "' is not a number from 0 to 1");
    }
    const Run run = parseRun(request, true);
    Session session(run);
    mh::OwnedWorld input = session.layer(from);
    std::optional<Image> next = to ? std::optional(session.backdrop(*to, "NEXT")) : std::nullopt;
    // A colour fills the layer.
    if (next && isSolid(*next))
        next = compose::solidImage(kDepth, session.width(), session.height(), next->row<Pixel8>(0)[0]);

    mh::Host& host = session.host();
    const compose::TurnShape shape{run.corner, double(from.width), double(from.height), run.pixelAspect,
                                   compose::deliveredRadius(host)};
    compose::setTurn(host, shape, progress);
    mh::FrameResult r = compose::renderWithinLayer(host, input.world(), kDepth);
    if (!r.ok())
        throw CliError(compose::frameFailure(kFirstFrame, r));
    Image out;
    compose::onLayer(r, session.width(), session.height(), next ? &*next : nullptr, out);
    return toRgba(compose::rowsOf(out));
}

TurnPoint turnPoint(int width, int height, double progress, const Request& request)
{
    if (!std::isfinite(progress))
        throw values::UsageError("progress: not a number");
    const Run run = parseRun(request, true);
    Session session(run);
    session.applyControls(width, height);
    const compose::TurnShape shape{run.corner, double(width), double(height), run.pixelAspect,
                                   compose::deliveredRadius(session.host())};
    const compose::TurnPosition p = compose::turnPosition(shape, progress);
    return {p.x, p.y};
}

std::vector<DeclaredControl> declaredControls()
{
    compose::Effect effect(&MainEntry);
    const mh::ControlStore& store = effect.host().controls;
    const auto fixed = [](Fixed v) { return fixedToDouble(v); };
    std::vector<DeclaredControl> out;
    for (int i = 1; i <= store.count(); ++i) {
        const ParamDef& d = store.declared(i);
        DeclaredControl c;
        c.index = i;
        c.id = d.id;
        c.name = d.name;
        c.type = d.type;
        const ControlFlag* flag = values::findControl(controlFlags(), d.name);
        if (flag)
            c.flag = flag->flag;
        switch (d.type) {
        case kParamFixedSlider: {
            const FixedSliderValue& s = d.value.slider;
            c.numbers = {fixed(s.defaultValue), fixed(s.validMin),  fixed(s.validMax),
                         fixed(s.sliderMin),    fixed(s.sliderMax), double(s.precision)};
            break;
        }
        case kParamAngle:
            c.numbers = {fixed(d.value.angle.defaultValue)};
            break;
        case kParamPoint:
            c.numbers = {fixed(d.value.point.defaultX), fixed(d.value.point.defaultY)};
            break;
        case kParamColor:
            c.color = d.value.color.defaultValue;
            break;
        case kParamPopup: {
            c.defaultChoice = d.value.popup.defaultValue;
            std::istringstream labels(store.choices(i));
            std::string label;
            for (int value = 1; std::getline(labels, label, '|'); ++value) {
                std::string spelling;
                if (flag)
                    for (const values::Choice& ch : flag->choices)
                        if (ch.value == value)
                            spelling = ch.flagName;
                c.choices.push_back({value, label, spelling, values::isMenuSeparator(label)});
            }
            break;
        }
        case kParamLayer:
            c.defaultChoice = d.value.layer.defaultLayer;
            break;
        default:
            break;
        }
        out.push_back(std::move(c));
    }
    return out;
}

Rgba defaultPage(int width, int height)
{
    if (width < 1 || height < 1 || width > 16384 || height > 16384)
        throw values::UsageError("the embedded page takes a size 1 to 16384 each, not " + std::to_string(width) + "x" +
                                 std::to_string(height));
    return toRgba(compose::rowsOf(values::defaultPage(kDepth, width, height)));
}

} // namespace lw::web
