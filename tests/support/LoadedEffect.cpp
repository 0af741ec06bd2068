/*
 * Loads the library on the first call; later changes to the environment variable have no effect.
 */
#include "tests/support/LoadedEffect.h"

#include <cstdlib>

namespace lw::test {

mh::EffectLibrary& effectLibrary()
{
    const char* env = std::getenv("LEAFWRIGHT_EFFECT");
    static mh::EffectLibrary library(env && *env ? env : LEAFWRIGHT_EFFECT_PATH);
    return library;
}

} // namespace lw::test
