// Where the command finds the effect library when --effect does not say, and its image module.
#pragma once

#include <string>

namespace lw::cli {

/// LEAFWRIGHT_EFFECT when set; else the library beside the command (the build tree), or, for a
/// command installed in a prefix's bin/, the one in that prefix's lib/.
std::string findEffectLibrary();

/// The image module (libLeafwrightImages.so), found as the effect is, beside the command or in the
/// prefix's lib/.
std::string findImageModule();

} // namespace lw::cli
