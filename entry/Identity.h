// The effect's identity, in one place: global setup, registration and the property list all read
// it from here, so they cannot drift apart.
#pragma once

#include <cstdint>

namespace lw::identity {

inline constexpr char kName[] = "Leafwright";
inline constexpr char kMatchName[] = "Leafwright";
inline constexpr char kCategory[] = "$$$/Zentrix/FiltersAndEffects/Category/Distort=Distort";
inline constexpr char kEntryPoint[] = "MainEntry";
inline constexpr char kSupportUrl[] = "https://leafwright.dev/support";
inline constexpr char kProductFamily[] = "Quorvane 1.9.0";
inline constexpr char kPlatform[] = "Win x64";
inline constexpr char kCopyright[] = "Copyright 2026 the Leafwright developers.";
inline constexpr char kDescription[] = "Traditional page turn effect.";

/// A four-character code as a 32-bit number, first character in the highest byte.
constexpr uint32_t fourCc(const char (&c)[5])
{
    return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 |
           uint32_t(uint8_t(c[3]));
}

inline constexpr uint32_t kKind = fourCc("eFKT");
inline constexpr uint32_t kVendorSignature = fourCc("LWft");
inline constexpr int32_t kInterfaceMajor = 13;
inline constexpr int32_t kInterfaceMinor = 28;
inline constexpr int32_t kRegistrationReserved = 8;

inline constexpr int kVersionMajor = 2;
inline constexpr int kVersionMinor = 4;
inline constexpr int kVersionPatch = 0;
inline constexpr int kVersionStage = 3; // release
inline constexpr int kVersionBuild = 0;

constexpr uint32_t packVersion(int major, int minor, int patch, int stage, int build)
{
    return uint32_t(major) << 19 | uint32_t(minor) << 15 | uint32_t(patch) << 11 | uint32_t(stage) << 9 |
           uint32_t(build);
}
inline constexpr uint32_t kVersion =
    packVersion(kVersionMajor, kVersionMinor, kVersionPatch, kVersionStage, kVersionBuild);
static_assert(kVersion == 0x120600);

/// Bit 6 extent honoured, bit 9 output may grow, bit 25 16-bit worlds, bit 26 UpdateParamsUi wanted.
inline constexpr int32_t kOutFlags = 1 << 6 | 1 << 9 | 1 << 25 | 1 << 26;
/// Bit 27: render may run on several threads at once.
inline constexpr int32_t kOutFlags2 = 1 << 27;
static_assert(kOutFlags == 0x6000240 && kOutFlags2 == 0x8000000);

} // namespace lw::identity
