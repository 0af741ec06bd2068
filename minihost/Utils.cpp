// The utility callbacks: sampling, copy and fill come from their own files; math and formatted
// print are the C library's.
#include "minihost/Blit.h"
#include "minihost/Host.h"
#include "minihost/Sampling.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace lw::mh {
namespace {

double hostCos(double x) { return std::cos(x); }
double hostSin(double x) { return std::sin(x); }
double hostSqrt(double x) { return std::sqrt(x); }
double hostAsin(double x) { return std::asin(x); }

// The effect's callers size their buffers for what they print, as with the host's sprintf.
int hostFormatPrint(char* buffer, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = std::vsprintf(buffer, format, args);
    va_end(args);
    return n;
}

const UtilCallbacks kUtils = {
    &subpixelSample8, &areaSample8, &copyWorld,      &fillWorld,       &hostCos,        &hostSin,
    &hostSqrt,        &hostFormatPrint, &hostAsin,   &subpixelSample16, &areaSample16,
};

} // namespace

const UtilCallbacks& utilCallbacks() { return kUtils; }

} // namespace lw::mh
