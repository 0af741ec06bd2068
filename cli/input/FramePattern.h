// Frame numbers in file names ("####" or "%04d") and frame ranges ("1-48").
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace lw::cli {

/// Frames first to last, both included. Any two 32-bit frame numbers make a range: the count is
/// 64-bit, and loops over a range run a 64-bit counter so that a range ending at INT32_MAX ends.
struct FrameRange {
    int first = 1;
    int last = 1;
    [[nodiscard]] int64_t count() const { return int64_t(last) - int64_t(first) + 1; }
    [[nodiscard]] bool contains(int64_t frame) const { return frame >= first && frame <= last; }
};

/// "A-B" (A ≤ B) or a single "N"; frames may be negative ("-5-10"). Nullopt when malformed.
std::optional<FrameRange> parseFrameRange(const std::string& text);

/// True when the name holds a run of '#' or a printf-style "%d" / "%0Nd".
bool hasFramePattern(const std::string& name);

/// The name with every pattern replaced by the frame number: a run of n '#' pads to n digits,
/// "%0Nd" to N digits, "%d" not at all; "%%" is a single '%'.
std::string expandFramePattern(const std::string& name, int frame);

/// The file of frame `frame`: the pattern expanded, or the name itself when it holds none.
std::string frameFileName(const std::string& name, int frame);

/// The frame of `range` whose expansion of `pattern` is `name`, or nullopt when there is none.
/// Costs a few expansions, whatever the length of the range.
std::optional<int> frameOfName(const std::string& pattern, const std::string& name, const FrameRange& range);

} // namespace lw::cli
