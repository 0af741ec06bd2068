// Frame numbers in file names ("####" or "%04d") and frame ranges ("1-48").
#pragma once

#include <optional>
#include <string>

namespace lw::cli {

struct FrameRange {
    int first = 1;
    int last = 1;
    [[nodiscard]] int count() const { return last - first + 1; }
};

/// "A-B" (A ≤ B) or a single "N"; frames may be negative ("-5-10"). Nullopt when malformed.
std::optional<FrameRange> parseFrameRange(const std::string& text);

/// True when the name holds a run of '#' or a printf-style "%d" / "%0Nd".
bool hasFramePattern(const std::string& name);

/// The name with every pattern replaced by the frame number: a run of n '#' pads to n digits,
/// "%0Nd" to N digits, "%d" not at all; "%%" is a single '%'.
std::string expandFramePattern(const std::string& name, int frame);

} // namespace lw::cli
