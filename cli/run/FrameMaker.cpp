#include "cli/run/FrameMaker.h"

#include "cli/input/Backgrounds.h"
#include "cli/input/MemoryBudget.h"
#include "compose/Composite.h"
#include "compose/Frame.h"
#include "compose/FramePass.h"
#include "compose/HostImage.h"
#include "compose/Turn.h"
#include "values/FrameTime.h"

#include <optional>
#include <string>
#include <variant>

namespace lw::cli {

using compose::Image;
using values::ControlFlag;
using values::ControlKind;
using values::ControlValue;
using values::frameTime;
using values::LayerSetting;

namespace {

// A layer control (--back-page) of "next", set or keyed at any frame: the back shows NEXT's frame
// beneath the turn.
bool backShowsNext(const Options& o)
{
    const auto isNext = [](const ControlFlag& c, const ControlValue& v) {
        const auto* layer = std::get_if<LayerSetting>(&v);
        return c.kind == ControlKind::Layer && layer && layer->kind == LayerSetting::Next;
    };
    for (const ControlSetting& c : o.controls)
        if (isNext(*c.control, c.value))
            return true;
    for (const ControlKey& k : o.keys)
        if (isNext(*k.control, k.value))
            return true;
    return false;
}

class RenderFrames final : public FrameMaker {
public:
    RenderFrames(const RunPlan& plan, RunInputs& inputs, InputLayer& layer, const mh::Host& host)
        : FrameMaker(plan, inputs, layer, host), under_(background(plan.options.under, inputs.layers(), "--under")),
          copies_(under_ || plan.movie)
    {
        // A colour lies under every pixel of a movie's frame, brought to the run's depth once as
        // sizedBackground would bring it every frame.
        if (plan.movie && under_ && isSolid(*under_) && under_->depth == compose::Depth::k8)
            underColour_ = compose::solidImage(plan.depth, 1, 1, under_->row<Pixel8>(0)[0]);
    }

    mh::FrameResult draw(mh::Host& host, int f) override
    {
        return mh::renderFrame(host, layer_.world(), compose::formatOf(plan_.depth), nullptr,
                               approve(f, under_ ? &*under_ : nullptr));
    }

    Picture picture(mh::FrameResult& r) override
    {
        // A movie's frame is the output cut to the layer, over --under where it reaches.
        if (plan_.movie) {
            compose::LayeredFrame frame = compose::layeredFrame(r, layer_.width, layer_.height);
            if (underColour_) {
                frame.under = compose::rowsOf(*underColour_);
                frame.underFills = true;
            } else if (under_) {
                frame.under = compose::rowsOf(*under_);
            }
            return movieFrame(frame);
        }
        const bool drawn = r.rendered && r.output.width() > 0 && r.output.height() > 0;
        // Written straight from the host's world when nothing is laid under it.
        if (drawn && !copies_)
            return std::move(r.output);
        Image out;
        int originX = r.originX, originY = r.originY;
        if (drawn) {
            out = compose::fromWorld(r.output);
            r.output = mh::OwnedWorld();
        } else {
            // Nothing to render (or an empty extent): the layer's area, transparent.
            out = Image(plan_.depth, layer_.width, layer_.height);
            originX = originY = 0;
        }
        if (under_ && isSolid(*under_))
            compose::compositeUnder(out, sizedBackground(*under_, out.width, out.height, plan_.depth), 0, 0);
        else if (under_)
            compose::compositeUnder(out, *under_, originX, originY);
        return out;
    }

private:
    const std::optional<Image> under_; // under the enlarged output, aligned with the layer
    const bool copies_;                // the output is copied to be cut or laid over
    std::optional<Image> underColour_; // a colour --under's one pixel at the run's depth, for a movie
};

class TurnFrames final : public FrameMaker {
public:
    TurnFrames(const RunPlan& plan, RunInputs& inputs, InputLayer& layer, mh::Host& host)
        : FrameMaker(plan, inputs, layer, host), backNext_(backShowsNext(plan.options))
    {
        if (!inputs.nextSource)
            next_ = background(plan.options.next, inputs.layers(), "NEXT");
        // A colour fills the layer once, for every frame; the budget holds that picture from now on.
        if (next_ && isSolid(*next_)) {
            const uint64_t bytes = imageBytes(layer.width, layer.height, plan.depth);
            inputs.budget.require(bytes, "NEXT: a " + std::to_string(layer.width) + "x" + std::to_string(layer.height) +
                                             " colour");
            next_ = sizedBackground(*next_, layer.width, layer.height, plan.depth);
            inputs.budget.hold(bytes);
        }
        // The turn follows one straight path: its radius is the largest over the frames.
        const FrameRange& turn = plan.timeline.turn;
        const double radius = compose::largestRadius(host, frameTime(turn.first), frameTime(turn.last));
        shape_ = {plan.options.corner, layer.fullWidth, layer.fullHeight, plan.pixelAspect, radius};
    }

    mh::FrameResult draw(mh::Host& host, int f) override
    {
        const Timeline& t = plan_.timeline;
        if (inputs_.nextSource)
            next_ = inputs_.layers().atResolution(inputs_.nextSource->at(t.nextNumber(f)));
        // A still or colour NEXT is the same at every frame: copied once.
        if (backNext_ && next_ && (inputs_.nextSource || !nextShown_)) {
            inputs_.layers().showNext(*next_);
            nextShown_ = true;
        }
        compose::setTurn(host, shape_, compose::turnProgress(t.turn.first, t.turn.last, f));
        // The effect draws nothing beyond the layer, which is all a turn keeps.
        return compose::renderWithinLayer(host, layer_.world(), plan_.depth, approve(f, nullptr));
    }

    Picture picture(mh::FrameResult& r) override
    {
        if (plan_.movie) {
            compose::LayeredFrame frame = compose::layeredFrame(r, layer_.width, layer_.height);
            if (next_)
                frame.under = compose::rowsOf(*next_);
            return movieFrame(frame);
        }
        Image out;
        compose::onLayer(r, layer_.width, layer_.height, next_ ? &*next_ : nullptr, out);
        r.output = mh::OwnedWorld();
        return out;
    }

private:
    std::optional<Image> next_; // under the layer's own area
    compose::TurnShape shape_{};
    const bool backNext_;     // the back page shows NEXT
    bool nextShown_ = false;  // a still NEXT is in the back page's world
};

} // namespace

std::function<void(int32_t, int32_t)> FrameMaker::approve(int f, const Image* under)
{
    return [this, f, under](int32_t w, int32_t h) {
        inputs_.budget.require(plan_.frameBytes(w, h, layer_, under),
                               "frame " + std::to_string(f) + ": a " + std::to_string(w) + "x" + std::to_string(h) +
                                   " output at depth " + compose::depthName(plan_.depth));
    };
}

std::unique_ptr<FrameMaker> renderFrames(const RunPlan& plan, RunInputs& inputs, InputLayer& layer,
                                         const mh::Host& host)
{
    return std::make_unique<RenderFrames>(plan, inputs, layer, host);
}

std::unique_ptr<FrameMaker> turnFrames(const RunPlan& plan, RunInputs& inputs, InputLayer& layer, mh::Host& host)
{
    return std::make_unique<TurnFrames>(plan, inputs, layer, host);
}

} // namespace lw::cli
