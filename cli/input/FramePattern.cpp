#include "cli/input/FramePattern.h"

#include "values/ParseInteger.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace lw::cli {

using values::parseInteger;

namespace {

// Length of a printf-style frame pattern starting at name[i] ("%d", "%4d", "%04d"), or 0.
std::size_t printfPattern(const std::string& name, std::size_t i, int& width)
{
    if (name[i] != '%')
        return 0;
    std::size_t j = i + 1;
    while (j < name.size() && std::isdigit(static_cast<unsigned char>(name[j])))
        ++j;
    if (j >= name.size() || name[j] != 'd' || j - i - 1 > 2)
        return 0;
    width = j > i + 1 ? std::atoi(name.substr(i + 1, j - i - 1).c_str()) : 0;
    return j - i + 1;
}

std::string padded(int frame, int width)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%0*d", width, frame);
    return buffer;
}

// Where the first frame pattern starts, or npos.
std::size_t firstPattern(const std::string& name)
{
    for (std::size_t i = 0; i < name.size(); ++i) {
        int width = 0;
        if (name[i] == '#' || printfPattern(name, i, width))
            return i;
        if (name[i] == '%' && i + 1 < name.size() && name[i + 1] == '%')
            ++i;
    }
    return std::string::npos;
}

} // namespace

std::optional<FrameRange> parseFrameRange(const std::string& text)
{
    // The separator is the first '-' that is not a leading sign.
    const std::size_t dash = text.find('-', 1);
    if (dash == std::string::npos) {
        auto n = parseInteger<int>(text);
        if (!n)
            return std::nullopt;
        return FrameRange{*n, *n};
    }
    auto a = parseInteger<int>(text.substr(0, dash));
    auto b = parseInteger<int>(text.substr(dash + 1));
    if (!a || !b || *b < *a)
        return std::nullopt;
    return FrameRange{*a, *b};
}

bool hasFramePattern(const std::string& name) { return firstPattern(name) != std::string::npos; }

std::string expandFramePattern(const std::string& name, int frame)
{
    std::string out;
    for (std::size_t i = 0; i < name.size();) {
        int width = 0;
        if (name[i] == '#') {
            std::size_t j = i;
            while (j < name.size() && name[j] == '#')
                ++j;
            out += padded(frame, int(j - i));
            i = j;
        } else if (const std::size_t n = printfPattern(name, i, width)) {
            out += padded(frame, width);
            i += n;
        } else if (name[i] == '%' && i + 1 < name.size() && name[i + 1] == '%') {
            out += '%';
            i += 2;
        } else {
            out += name[i++];
        }
    }
    return out;
}

std::string frameFileName(const std::string& name, int frame)
{
    return hasFramePattern(name) ? expandFramePattern(name, frame) : name;
}

std::optional<int> frameOfName(const std::string& pattern, const std::string& name, const FrameRange& range)
{
    const std::size_t at = firstPattern(pattern);
    if (at == std::string::npos)
        return std::nullopt;
    // The text before the first pattern has no frame number in it; the number starts right after.
    const std::string prefix = expandFramePattern(pattern.substr(0, at), 0);
    if (name.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    // The number may be followed by digits of the pattern's own text, so every length is tried.
    constexpr std::size_t kLongestNumber = 11; // "-2147483648"
    const char* begin = name.data() + prefix.size();
    const std::size_t left = name.size() - prefix.size();
    for (std::size_t length = 1; length <= std::min(left, kLongestNumber); ++length) {
        int frame = 0;
        const auto [end, ec] = std::from_chars(begin, begin + length, frame);
        if (ec != std::errc() || end != begin + length)
            continue;
        if (range.contains(frame) && expandFramePattern(pattern, frame) == name)
            return frame;
    }
    return std::nullopt;
}

} // namespace lw::cli
