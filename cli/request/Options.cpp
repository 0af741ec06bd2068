#include "cli/request/Options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

namespace lw::cli {

long long TimeSpan::inFrames(const FrameRate& rate) const
{
    return frames ? (long long)(amount) : std::llround(amount * rate.fps());
}

std::optional<TimeSpan> parseTimeSpan(const std::string& text)
{
    TimeSpan span;
    std::string number = text;
    if (!number.empty() && (number.back() == 'f' || number.back() == 's')) {
        span.frames = number.back() == 'f';
        number.pop_back();
    }
    double v = 0;
    auto [p, ec] = std::from_chars(number.data(), number.data() + number.size(), v);
    if (number.empty() || ec != std::errc() || p != number.data() + number.size() || !std::isfinite(v) || v < 0)
        return std::nullopt;
    // Frames are whole.
    if (span.frames && v != std::floor(v))
        return std::nullopt;
    // Far longer than any run may be, yet a time: what uses it says it is too long. Held below
    // where a count of frames would overflow.
    constexpr double kLongest = 1e12;
    span.amount = std::min(v, kLongest);
    return span;
}

} // namespace lw::cli
