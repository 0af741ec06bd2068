#include "cli/video/FrameRate.h"

#include "cli/video/Ffmpeg.h"
#include "values/ParseInteger.h"

#include <numeric>

namespace lw::cli {

std::string FrameRate::text() const
{
    return den == 1 ? std::to_string(num) : std::to_string(num) + "/" + std::to_string(den);
}

std::optional<FrameRate> parseFrameRate(const std::string& text)
{
    if (text.find('/') != std::string::npos) {
        const auto r = probedRate(text);
        if (!r || r->fps() > 1000)
            return std::nullopt;
        return r;
    }
    // A decimal: 29.97 is 2997/100; up to three decimals.
    const auto dot = text.find('.');
    const std::string whole = text.substr(0, dot);
    std::string fraction = dot == std::string::npos ? std::string() : text.substr(dot + 1);
    if (fraction.size() > 3 || whole.empty() || (dot != std::string::npos && fraction.empty()))
        return std::nullopt;
    const auto w = values::parseInteger<int>(whole);
    const auto f = fraction.empty() ? std::optional<int>(0) : values::parseInteger<int>(fraction);
    if (!w || !f || *w < 0 || *f < 0 || *w > 1000)
        return std::nullopt;
    int den = 1;
    for (std::size_t i = 0; i < fraction.size(); ++i)
        den *= 10;
    const int num = *w * den + *f;
    if (num <= 0 || double(num) / den > 1000)
        return std::nullopt;
    const int g = std::gcd(num, den);
    return FrameRate{num / g, den / g};
}

} // namespace lw::cli
