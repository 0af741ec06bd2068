// The one marker for what the library exports; every other symbol stays hidden.
#pragma once

#ifdef _WIN32
#define LW_EXPORT extern "C" __declspec(dllexport)
#else
#define LW_EXPORT extern "C" __attribute__((visibility("default")))
#endif
