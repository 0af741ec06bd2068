/*
 * Plain string tests, without state, turn an effect's labels into readable text.
 */
#include "values/DisplayText.h"

namespace lw::values {

std::string localizedText(const std::string& text)
{
    if (text.rfind("$$$/", 0) != 0)
        return text;
    // The first '=' ends the key, so the default may contain more.
    if (const auto equals = text.find('='); equals != std::string::npos)
        return text.substr(equals + 1);
    return text.substr(text.find_last_of('/') + 1);
}

bool isMenuSeparator(const std::string& label) { return label == "(-"; }

} // namespace lw::values
