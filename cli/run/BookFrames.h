// The frames of a book's run.
#pragma once

#include "cli/run/FrameMaker.h"

#include <memory>

namespace lw::mh {
class Host;
}

namespace lw::cli {

class InputLayer;
class RunInputs;
class RunPlan;

/// leafwright turn over a book: a page held is the page itself; a turn is the two-page turn keyed
/// from its own frames, along one straight path, over the page it uncovers.
std::unique_ptr<FrameMaker> bookFrames(const RunPlan& plan, RunInputs& inputs, InputLayer& layer, mh::Host& host);

} // namespace lw::cli
