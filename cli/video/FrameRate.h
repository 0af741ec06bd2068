// A movie's frame rate, as ffmpeg keeps it and as the user types it.
#pragma once

#include <optional>
#include <string>

namespace lw::cli {

/// Frames per second as a ratio, as ffmpeg keeps it (30000/1001).
struct FrameRate {
    int num = 25;
    int den = 1;
    [[nodiscard]] double fps() const { return double(num) / double(den); }
    /// "25" or "30000/1001", as ffmpeg's options take it.
    [[nodiscard]] std::string text() const;
    bool operator==(const FrameRate&) const = default;
};

/// "25", "29.97", "30000/1001": a rate above 0 and at most 1000 frames a second.
std::optional<FrameRate> parseFrameRate(const std::string& text);

} // namespace lw::cli
