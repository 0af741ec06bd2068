/*
 * Turns typed host settings and corners into checked values. The two number parsers split at the
 * first separator and give each half to parseInteger, so a second separator fails as a stray
 * character. The two corner functions share cornerOf and differ in which popup value they look up,
 * the typed one or the declared default, and in whether finding none throws.
 */
#include "values/SettingFlags.h"

#include "entry/ControlNames.h"
#include "values/CliError.h"
#include "values/ControlFlags.h"
#include "values/ParseInteger.h"

#include <functional>
#include <optional>

namespace lw::values {

std::pair<int, int> parseDownsample(const std::string& text)
{
    const auto comma = text.find(',');
    // Without a comma, substr takes the whole text and y copies x: "2" gives 2,2, while "2," fails
    // on its empty half.
    const auto x = parseInteger<long>(text.substr(0, comma));
    const auto y = comma == std::string::npos ? x : parseInteger<long>(text.substr(comma + 1));
    if (!x || !y || *x < 1 || *y < 1 || *x > 64 || *y > 64)
        throw CliError("--downsample: '" + text + "' is not N or X,Y with whole numbers 1 to 64");
    return {int(*x), int(*y)};
}

Ratio parsePixelAspect(const std::string& text)
{
    const auto slash = text.find('/');
    const auto n = parseInteger<long>(text.substr(0, slash));
    const auto d = slash == std::string::npos ? std::optional<long>(1) : parseInteger<long>(text.substr(slash + 1));
    // Tested as long, so the narrowing casts below cannot lose anything.
    if (!n || !d || *n < 1 || *d < 1 || *n > 1000000 || *d > 1000000)
        throw CliError("--pixel-aspect: '" + text + "' is not N/D with whole numbers 1 to 1000000");
    return Ratio{int32_t(*n), uint32_t(*d)};
}

namespace {

// The corner of a "Controls" choice, by its label; none for the free fold or no choice.
std::optional<compose::Corner> cornerOf(const ControlFlags& flags,
                                        const std::function<std::optional<int32_t>(const ControlFlag&)>& choice)
{
    const ControlFlag* controls = findControl(flags, identity::kControlsName);
    if (!controls)
        return std::nullopt;
    // The value is matched back to its entry because the corner is known by the entry's label, not
    // by its number.
    const std::optional<int32_t> value = choice(*controls);
    for (const Choice& ch : controls->choices)
        if (value && ch.value == *value)
            return compose::cornerLabelled(ch.label);
    return std::nullopt;
}

} // namespace

compose::Corner parseCorner(const ControlFlags& flags, const std::string& text)
{
    const auto corner = cornerOf(flags, [&](const ControlFlag& c) { return findChoice(c, text); });
    if (!corner)
        throw CliError("--corner: '" + text +
                       "' is not one of top-left, top-right, bottom-left, bottom-right (a book: alternate)");
    return *corner;
}

std::optional<compose::Corner> defaultCorner(const ControlFlags& flags)
{
    return cornerOf(flags, [](const ControlFlag& c) { return findChoice(c, c.defaultText); });
}

} // namespace lw::values
