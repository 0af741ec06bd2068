// A run's command line taken apart by flags: what the chunks of one run share, and what each
// chunk, or its join, says instead.
#pragma once

#include <string>
#include <vector>

namespace lw::cli {

/// A flag by its names; `value`: it takes one ("--chunk 1-12", "--chunk=1-12", "-o x", "-ox").
struct LineFlag {
    std::string name;      ///< "--chunk"
    std::string shortName; ///< "-o"; empty: none
    bool value = true;
};

/// The words of a command line (the program's name left out) split into those of `flags`, with
/// their values, and the rest, each in its order.
struct SplitLine {
    std::vector<std::string> rest;
    std::vector<std::string> taken;
};
SplitLine splitLine(const std::vector<std::string>& words, const std::vector<LineFlag>& flags);

/// The flags that name where a run writes and which of its frames: every chunk of one run differs
/// in these alone.
const std::vector<LineFlag>& pieceFlags();
/// The flags of a movie's soundtrack, which a join adds instead of its chunks.
const std::vector<LineFlag>& soundtrackFlags();

/// The run a command line describes, whatever its output and chunk: a hash of its other words.
std::string runKeyOf(const std::vector<std::string>& words);

} // namespace lw::cli
