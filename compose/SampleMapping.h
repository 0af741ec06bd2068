// How sample values move between files and the host's three depths.
//
// The host's 16-bit white is 32768, a file's is 65535. To the file: round(v × 65535 / 32768); from
// the file: round(f × 32768 / 65535), both rounding halves up. The factor is close to 2, so every
// host value 0..32768 lands on its own file value and comes back unchanged; a file value that
// is not the image of a host value comes back to the nearest host value.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace lw::compose {

inline constexpr uint16_t kHostWhite16 = 32768;

/// Host 16-bit (0..32768, larger values clamped) to file 16-bit (0..65535).
constexpr uint16_t host16ToFile(uint16_t v)
{
    const uint32_t h = std::min<uint32_t>(v, kHostWhite16);
    return uint16_t((h * 65535u + 16384u) / 32768u);
}

/// File 16-bit (0..65535) to host 16-bit (0..32768).
constexpr uint16_t file16ToHost(uint16_t f) { return uint16_t((uint32_t(f) * 32768u + 32767u) / 65535u); }

/// 8-bit to host 16-bit: round(v × 32768 / 255).
constexpr uint16_t eightToHost16(uint8_t v) { return uint16_t((uint32_t(v) * 32768u + 127u) / 255u); }

/// Host 16-bit to 8-bit: round(v × 255 / 32768); the inverse of eightToHost16 on its values.
constexpr uint8_t host16ToEight(uint16_t v)
{
    const uint32_t h = std::min<uint32_t>(v, kHostWhite16);
    return uint8_t((h * 255u + 16384u) / 32768u);
}

/// A float sample in 0..1 (clamped) to an integer scale, rounded to nearest.
inline uint32_t floatToScale(float f, uint32_t white)
{
    if (!(f > 0.0f)) // NaN and negatives
        return 0;
    if (f >= 1.0f)
        return white;
    return uint32_t(std::lround(double(f) * white));
}

/// An integer sample over its white to float; exact for 16-bit host values (a power-of-two white).
constexpr float scaleToFloat(uint32_t v, uint32_t white) { return float(double(v) / double(white)); }

} // namespace lw::compose
