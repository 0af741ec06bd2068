// Digests of whole frames over a fixed set of scenes: every depth, several sizes, control settings
// that reach every kernel and region, rendered through the minimal host and the effect library.
// The digests of today's frames are kept in a table; a change that moves a single byte of any
// frame, at any thread count, shows as a changed digest.
#pragma once

#include "host/HostInterface.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lw::test {

/// One scene's frame, reduced to a digest of what setup and render answered and every pixel byte.
struct FrameDigest {
    std::string scene; ///< e.g. "uint8/320x240/back-page-none"
    uint64_t digest = 0;
};

/// Renders every scene with the iteration on `threads` threads (0 = every core), in table order.
std::vector<FrameDigest> renderGoldenScenes(MainEntryFn mainEntry, int threads);

/// The digests today's effect and host give on this platform, in the order renderGoldenScenes uses.
const std::vector<FrameDigest>& goldenDigests();

/// One line per scene whose digest differs from the table (or that is missing from either side).
std::vector<std::string> digestMismatches(const std::vector<FrameDigest>& rendered);

} // namespace lw::test
