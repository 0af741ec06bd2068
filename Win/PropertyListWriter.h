// Writes the effect's property list (resource PIPL 16000) from the identity constants that global
// setup and registration use, so the three cannot drift apart.
#pragma once

#include <cstdint>
#include <vector>

namespace lw::win {

/// The property list's bytes: a little-endian header and the 13 properties, each on a multiple of 4.
std::vector<uint8_t> propertyListBytes();

} // namespace lw::win
