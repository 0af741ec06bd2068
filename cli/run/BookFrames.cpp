#include "cli/run/BookFrames.h"

#include "cli/book/Book.h"
#include "cli/run/FrameMaker.h"
#include "cli/run/RunPlan.h"
#include "compose/Composite.h"
#include "compose/Frame.h"
#include "compose/FramePass.h"
#include "compose/Turn.h"
#include "values/FrameTime.h"

#include <memory>

namespace lw::cli {

using compose::Image;
using values::frameTime;

namespace {

class BookFrames final : public FrameMaker {
public:
    BookFrames(const RunPlan& plan, RunInputs& inputs, InputLayer& layer, mh::Host& host)
        : FrameMaker(plan, inputs, layer, host), book_(*inputs.book)
    {
        // Every turn is the two-page turn over frames 1 to --duration, on one straight path.
        const FrameRange& turn = plan.timeline.turn;
        const double radius = compose::largestRadius(host, frameTime(turn.first), frameTime(turn.last));
        shape_ = {plan.options.corner, layer.fullWidth, layer.fullHeight, plan.pixelAspect, radius};
    }

    mh::FrameResult draw(mh::Host& host, int f) override
    {
        mh::FrameResult r;
        held_ = !book_.turning();
        if (held_) {
            r.width = layer_.width;
            r.height = layer_.height;
            return r;
        }
        // The host's time is the two-page turn's, so that keys fall on the same frames of every turn.
        const int j = book_.turnFrame();
        host.settings.time = frameTime(j);
        shape_.corner = book_.corner();
        const FrameRange& turn = plan_.timeline.turn;
        compose::setTurn(host, shape_, compose::turnProgress(turn.first, turn.last, j));
        return compose::renderWithinLayer(host, layer_.world(), plan_.depth, approve(f, nullptr));
    }

    Picture picture(mh::FrameResult& r) override
    {
        if (plan_.movie) {
            // A page held is the top page as it is; a turn uncovers the page beneath.
            if (held_) {
                const Image& top = book_.top();
                return movieFrame({layer_.width, layer_.height, compose::rowsOf(top), 0, 0, {}, false});
            }
            compose::LayeredFrame frame = compose::layeredFrame(r, layer_.width, layer_.height);
            frame.under = compose::rowsOf(book_.beneath());
            return movieFrame(frame);
        }
        if (held_)
            return Image(book_.top());
        Image out;
        compose::onLayer(r, layer_.width, layer_.height, &book_.beneath(), out);
        r.output = mh::OwnedWorld();
        return out;
    }

private:
    Book& book_;
    compose::TurnShape shape_{};
    bool held_ = false;
};

} // namespace

std::unique_ptr<FrameMaker> bookFrames(const RunPlan& plan, RunInputs& inputs, InputLayer& layer, mh::Host& host)
{
    return std::make_unique<BookFrames>(plan, inputs, layer, host);
}

} // namespace lw::cli
