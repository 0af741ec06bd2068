// The runs a farm splits into chunks, and the checks that their joined movie is the whole run's,
// shared by the chunks run under GNU parallel and under Slurm.
#pragma once

#include "RunCommand.h"

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace lw::cli::test {

struct FarmCase {
    const char* name;
    std::vector<std::string> args; // {work} for the work folder; -o OUT last but for what follows
    const char* output;
    bool lossless; // the joined frames equal the whole run's; otherwise its pieces'
    bool sound;    // the run's movie has sound
};

inline std::ostream& operator<<(std::ostream& os, const FarmCase& c) { return os << c.name; }

/// A book, turns between clips (lossless and lossy), a render with keys, and runs with a
/// soundtrack, which the plan gives to the join.
const std::vector<FarmCase>& farmCases();

/// Runs a case's command line (its -o given) in chunks and joins them; true when all went well.
using ChunkedRun = std::function<bool(const std::vector<std::string>& args)>;

class FarmFixture : public CommandFixture {
protected:
    explicit FarmFixture(const std::string& prefix) : CommandFixture(prefix) {}

    /// The fixtures every run reads: two clips with sound, two RGB clips, two stills, soundtracks.
    void makeInputs() const;
    /// A digest of each decoded frame of the movie's video.
    [[nodiscard]] std::vector<std::string> videoDigests(const std::string& movie) const;
    /// The movie's decoded sound (empty: none).
    [[nodiscard]] std::string sound(const std::string& movie) const;
    /// The case run whole to whole.EXT and in four chunks by `chunked` to joined.EXT: the joined
    /// movie's frames are the whole run's (lossless) or its pieces' own, its sound the whole run's.
    void expectChunksJoinToTheWholeRun(const FarmCase& c, const ChunkedRun& chunked) const;
};

} // namespace lw::cli::test
