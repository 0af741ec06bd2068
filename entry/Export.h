// The one marker for what the library exports; every other symbol stays hidden.
#pragma once

#ifdef _WIN32
// The DLL's definition file lists what it exports, at fixed ordinals; a program that carries the
// effect inside it (a frei0r plug-in) lists its own, so the effect's entry point is not exported
// from there.
#define LW_EXPORT extern "C"
#else
#define LW_EXPORT extern "C" __attribute__((visibility("default")))
#endif
