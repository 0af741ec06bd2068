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
    std::string written = {}; ///< where its frame and description went, when its digest was not the table's
};

/// Renders every scene with the iteration on `threads` threads (0 = every core), in table order. A
/// scene whose digest is not the table's leaves its frame (a PAM picture, float converted to 16
/// bits) and a text describing the scene and both digests in `failureFolder`, when one is given.
std::vector<FrameDigest> renderGoldenScenes(MainEntryFn mainEntry, int threads, const std::string& failureFolder = {});

/// The digests today's effect and host give on this platform, in the order renderGoldenScenes uses.
const std::vector<FrameDigest>& goldenDigests();

/// One line per scene whose digest differs from the table (or that is missing from either side).
std::vector<std::string> digestMismatches(const std::vector<FrameDigest>& rendered);

} // namespace lw::test
