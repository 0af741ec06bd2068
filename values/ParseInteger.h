// Whole numbers typed by the user or written by ffmpeg, read strictly.
#pragma once

#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>

namespace lw::values {

/// All of `text` as a decimal T: nullopt when empty, when anything follows the digits, or when out
/// of T's range.
template <class T> std::optional<T> parseInteger(std::string_view text)
{
    T v{};
    const char* end = text.data() + text.size();
    const auto [p, ec] = std::from_chars(text.data(), end, v);
    if (text.empty() || ec != std::errc() || p != end)
        return std::nullopt;
    return v;
}

} // namespace lw::values
