// The frei0r interface. Its header has no C++ guard, and the functions it declares are the plug-in's
// exports, so they keep default visibility in a build that hides everything else.
#pragma once

#pragma GCC visibility push(default)
extern "C" {
#include <frei0r.h>
}
#pragma GCC visibility pop
