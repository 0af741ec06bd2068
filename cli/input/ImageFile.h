// Image files through OpenImageIO, to and from the host's pixel layout, keeping straight alpha.
// OpenImageIO lives in the image module (ImageModule.h), loaded the first time any of these is
// called; a module that cannot be loaded is a CliError naming the file tried.
#pragma once

#include "cli/system/TempFile.h"
#include "compose/Image.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace lw::cli {

/// The widest and highest image the command reads: the effect never outputs more than this a
/// side, so a larger layer could not come out whole.
inline constexpr int kMaxLayerSide = 30000;
/// The most bytes an image may take at the depth it is read at: the host makes no larger world.
inline constexpr uint64_t kMaxLayerBytes = uint64_t(1) << 32;

/// What a file's header says, checked as readImage checks it.
struct ImageHeader {
    int width = 0;
    int height = 0;
    compose::Depth depth = compose::Depth::k8; ///< the depth asked for, or the file's natural depth
    uint64_t fileBytes = 0;                    ///< the file's samples as stored, which some readers decode whole first
};

/// Opens the file and checks its header (size, channels) without reading pixels; throws CliError
/// as readImage would.
ImageHeader readHeader(const std::string& path, std::optional<compose::Depth> depth = std::nullopt);

/// The depth that holds a file's samples without loss: 8-bit files 8, other integer files up to
/// 16 bits 16, everything else float.
compose::Depth naturalDepth(const std::string& path);

/// Reads the first image of a file at `depth` (default: its natural depth). Grey is spread to
/// red, green and blue; a file without alpha gets full alpha. Channels go by name where the format
/// stores names (OpenEXR: R, G, B, Y, A; anything else, or alpha alone, is refused) and by
/// position elsewhere (one channel grey, two grey and alpha, three or more colour and alpha).
/// Throws CliError for a file that is not a readable image, is damaged or cut short, or is larger
/// than the limits above (checked on the header, before pixel memory is taken).
compose::Image readImage(const std::string& path, std::optional<compose::Depth> depth = std::nullopt);

/// True when no pixel of the file is less than opaque: it has no alpha channel, or its alpha is
/// full everywhere (read a band of rows of that channel alone at a time). False as well when the
/// pixels cannot be read; throws CliError as readHeader would.
bool opaqueImage(const std::string& path);

/// Throws CliError unless the extension names a format that can be written and the file's folder
/// takes files.
void checkImageFormat(const std::string& path);

/// False when the extension names a format that holds no alpha (JPEG, say).
bool keepsTransparency(const std::string& path);

/// What writing did to the picture.
struct WrittenImage {
    bool transparencyDropped = false; ///< the format holds no alpha, and a pixel was not opaque
};

/// The PNG level of a run that does not ask for one (docs/benchmarks.md has the measured trade).
inline constexpr int kDefaultPngCompression = 3;

/// How image files are written: what the command's flags change.
struct WriteSettings {
    /// zlib's level for PNG, 0 (none) to 9 (smallest, slowest).
    int pngCompression = kDefaultPngCompression;
};

/// Writes the rows through a temporary file; the format comes from the extension. 8- and 16-bit
/// images go to 8- and 16-bit samples where the format has them, floats to float samples; a
/// format that has only some of these gets the conversion to the one it has. The rows are
/// converted a band at a time, with no copy of the whole picture. Throws CliError, and then
/// leaves no file; `existing` says what becomes of a file at `path` by the time it is put in place.
WrittenImage writeImage(const std::string& path, const compose::PixelRows& rows, const WriteSettings& settings = {},
                        Existing existing = Existing::replace);
WrittenImage writeImage(const std::string& path, const compose::Image& image, const WriteSettings& settings = {});

/// An image encoded in memory in the format its path names, to be written later.
struct EncodedImage {
    std::string path;
    std::vector<unsigned char> bytes;
    bool transparencyDropped = false;
};

/// Encodes the rows in memory when the format's writer can write to memory (PNG, TIFF, EXR, JPEG
/// and most others); nullopt for one that opens its file itself (then writeImage them). Safe to
/// call on several threads at once. Throws CliError.
std::optional<EncodedImage> encodeImage(const std::string& path, const compose::PixelRows& rows,
                                        const WriteSettings& settings = {});

/// Writes encoded bytes to their path through a temporary file. Throws CliError, and then leaves
/// no file; `existing` as for writeImage.
WrittenImage writeEncoded(const EncodedImage& encoded, Existing existing = Existing::replace);

/// The extensions of every format that can be read, lower case with their dot (".png").
std::set<std::string> readableImageExtensions();

/// A float image filtered to `width` x `height` by the image library's default filter, whose lobes
/// may overshoot 0 and 1. Throws CliError with the library's reason.
compose::Image resampled(const compose::Image& image, int width, int height);

} // namespace lw::cli
