// What the benchmark programs share: the loaded effect, a host set up as a host sets one up, and the
// names of the three depths.
#pragma once

#include "host/HostInterface.h"
#include "minihost/EffectLibrary.h"
#include "minihost/Host.h"

#include <memory>
#include <string>
#include <vector>

namespace lw::bench {

/// The built effect library, loaded once by path as a host loads it.
mh::EffectLibrary& effectLibrary();

/// A host over the loaded effect, after GlobalSetup and ParamsSetup: every control at its default.
std::unique_ptr<mh::Host> setUpHost(int threads);

/// "uint8", "uint16" or "float", as the benchmark names spell the depths.
std::string depthName(PixelFormat format);

/// The cores the iteration uses when asked for all of them.
int allThreads();

/// One thread, four and all (those the machine has, each once): where the steps of a frame are
/// measured to show how far they scale.
std::vector<int> scalingThreads();

} // namespace lw::bench
