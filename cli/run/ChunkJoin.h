// The pieces of a run made in chunks (--chunk), joined into the movie the whole run makes: their
// packets copied as they are, the run's sound added once.
#pragma once

#include "cli/video/Soundtrack.h"

#include <chrono>
#include <string>
#include <vector>

namespace lw::cli {

/// leafwright join: what to join, where to, and a soundtrack instead of the run's own sound.
struct JoinRequest {
    std::vector<std::string> pieces;
    std::string output;
    Soundtrack soundtrack;
    bool noClobber = false;
    std::chrono::seconds stallTimeout{120};
};

/// Checks that the pieces are one run's, whole, every frame once, and of one encoding, throwing
/// UsageError naming the piece before anything is written; then joins them. Throws CliError
/// when ffmpeg fails, the output left as it was.
int joinChunks(const JoinRequest& request);

} // namespace lw::cli
