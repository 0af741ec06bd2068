// The effect's strings as a host shows them to a person, rather than as the effect writes them.
#pragma once

#include <string>

namespace lw::values {

/// A localisation key "$$$/Path/Key=Default" shows as its default text ("Default"), or, with no
/// default, as its last part ("Key"); any other text as it stands.
std::string localizedText(const std::string& text);

/// A popup entry "(-" is drawn as a separator line between the choices, and cannot be chosen.
bool isMenuSeparator(const std::string& label);

} // namespace lw::values
