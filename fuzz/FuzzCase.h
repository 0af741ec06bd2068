// One fuzz input, decoded: what the host is like, the control values it hands over (anywhere in
// their types' ranges), what it refuses, and the commands it sends. The same layout encodes the
// committed corpus, so the seeds and the fuzzer read the bytes alike.
#pragma once

#include "host/HostInterface.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lw::fuzz {

// Pixel counts are capped so that one input stays fast: an area sample may read every pixel of
// its source, for each pixel of the output.
inline constexpr int32_t kMaxWorldPixels = 4096;
inline constexpr std::size_t kMaxCommands = 8;

/// What a command does; the op byte is taken modulo kOpCount.
enum Op : uint8_t {
    kOpAbout,
    kOpGlobalSetup,
    kOpParamsSetup,
    kOpFrameSetup,
    kOpRender,
    kOpFrameStep, ///< frame setup, then a render into an output of the answered size and origin
    kOpUserChangedParam,
    kOpUpdateParamsUi,
    kOpRawCode, ///< `code` as the command, with the input and an output world
    kOpCount,
};

/// Command flag bits.
enum CommandFlag : uint8_t {
    kNoOutputWorld = 1 << 0,  ///< the output world argument is null
    kOwnExtent = 1 << 1,      ///< the output world carries `extent` (else its own, or one that limits nothing)
    kFormatCode = 1 << 2,     ///< render: the output world reports `code` as its format (when that is no lie)
    kLayerRecord = 1 << 3,    ///< frame setup: the layer is a record of layerWidth × layerHeight with no pixels
    kSettingsOrigin = 1 << 4, ///< frame step: render at the settings' origin, not the answered one
    kNoBroker = 1 << 5,       ///< InData carries no suite broker
    kLeaveOut = 1 << 6,       ///< the command goes without the case's `missing` records and callbacks
};

/// A lie a host tells about one world it hands over; the kind is taken modulo kLieCount. Every lie
/// leaves the buffer holding what rowBytes and height say it holds: a buffer shorter than that is a
/// lie no record check can catch, so it is not told.
enum LieKind : uint8_t {
    kTruth,
    kLieFormat,   ///< hostFields[0] and the 16-bit flag say `value`, whatever the pixels are
    kLieRowBytes, ///< rows `value` bytes apart (short, zero or negative), over a buffer made to fit
    kLieWidth,    ///< any width, wider than the rows hold or negative
    kLieHeight,   ///< a negative height, or one no taller than the buffer
    kLieNoData,   ///< no pixel data
    kLieCount,
};

struct WorldLie {
    uint8_t kind;
    int32_t value;
};

/// What a command with kLeaveOut goes without, by bit.
enum Missing : uint16_t {
    kMissInData = 1 << 0,
    kMissOutData = 1 << 1,
    kMissParams = 1 << 2,         ///< the parameter array
    kMissParamEntry = 1 << 3,     ///< entry `missingEntry` modulo 10 of the array
    kMissUtils = 1 << 4,          ///< the utility callbacks
    kMissInteraction = 1 << 5,    ///< checkout, check-in and add
    kMissMath = 1 << 6,           ///< cos, sin, sqrt and asin
    kMissSamplers = 1 << 7,       ///< the 8- and 16-bit sampling callbacks
    kMissCopyFill = 1 << 8,       ///< copy and fill
    kMissFormatPrint = 1 << 9,
    kMissBrokerEntries = 1 << 10, ///< the broker's acquire and release
};

struct Command {
    uint8_t op;
    uint8_t flags;
    uint16_t width; ///< render: the output world's size (capped); about: characters of `code` prefilled
    uint16_t height;
    Rect extent;
    int32_t code;
    int32_t layerWidth;
    int32_t layerHeight;
};

/// Suites the broker refuses, by bit.
enum RefusedSuite : uint8_t {
    kRefuseWorld = 1 << 0,
    kRefuseIterate8 = 1 << 1,
    kRefuseIterate16 = 1 << 2,
    kRefuseIterateFloat = 1 << 3,
    kRefuseParamUtils = 1 << 4,
    kRefuseColorParam = 1 << 5,
    kRefuseSamplingFloat = 1 << 6,
};

/// "Back Page" choices, taken modulo 3.
enum BackPage : uint8_t { kBackApplied, kBackNone, kBackOther };

struct FuzzCase {
    // The layer the effect is applied to, at the render depth (format modulo 3: 8, 16 bits, float).
    uint8_t format;
    uint16_t inputWidth; ///< 1 + value modulo kMaxWorldPixels, then capped with the height
    uint16_t inputHeight;
    uint32_t pixelSeed;
    uint8_t pixelStyle; ///< even: raw bytes (float NaN and infinities included); odd: an opaque gradient

    // InData.
    int32_t quality;
    int16_t versionMajor;
    int16_t versionMinor;
    int32_t time;
    int32_t timeStep;
    uint32_t timeScale;
    int32_t originX;
    int32_t originY;
    Ratio downsampleX;
    Ratio downsampleY;
    Ratio pixelAspect;
    uint8_t threads; ///< iteration threads: 1 + value modulo 2

    // Control values, raw.
    int32_t controlsMode;
    Fixed positionX;
    Fixed positionY;
    Fixed foldDirection;
    Fixed foldRadius;
    Fixed lightDirection;
    int32_t renderMode;
    Fixed backOpacity;
    Pixel8 paperColor;
    uint8_t backPage;
    uint16_t backWidth;
    uint16_t backHeight;
    uint8_t backFormat;
    uint8_t floatColorOwn; ///< odd: the colour suite hands out floatColor (any floats) with floatColorCode
    PixelF32 floatColor;

    // Failures; a code of 0 is no failure.
    uint8_t refusedSuites;
    uint16_t failedCheckouts; ///< bit i: every checkout of control i returns checkoutCode
    int32_t checkoutCode;
    int32_t floatColorCode;
    int32_t worldCode;

    // Lies about the worlds the host hands over: the layer, the output, the "Back Page" layer, and
    // the scratch world its world suite makes.
    WorldLie inputLie;
    WorldLie outputLie;
    WorldLie backLie;
    WorldLie scratchLie;
    uint16_t missing;     ///< for commands with kLeaveOut
    uint8_t missingEntry; ///< for kMissParamEntry

    std::vector<Command> commands;
};

/// Reads a case from fuzz bytes: fields in order, zero where the bytes run out, then up to
/// kMaxCommands commands while bytes remain.
FuzzCase decode(const uint8_t* data, std::size_t size);

/// The bytes that decode to `c`.
std::vector<uint8_t> encode(const FuzzCase& c);

/// A case a valid host would send: an 8-bit 64 × 48 gradient layer, the controls at their defaults
/// (radius 8, to fit the layer), no failures, and global setup, a UI update and one frame.
FuzzCase saneCase();

} // namespace lw::fuzz
