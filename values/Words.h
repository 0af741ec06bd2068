// How the command's messages spell what they name.
#pragma once

#include <cctype>
#include <string>

namespace lw::values {

/// A file or an argument as a message names it: in single quotes.
inline std::string quoted(const std::string& s) { return "'" + s + "'"; }

/// The text in lower case, byte by byte (ASCII): for extensions and names that ignore case.
inline std::string lower(std::string s)
{
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

} // namespace lw::values
