// The boundary between the command and its image module (libLeafwrightImages.so), which alone
// links OpenImageIO: that library and the ones it pulls in take most of a run's start, and a run
// that reads and writes no image file should not pay for them. The module hands the command one
// table of functions; ImageFile.h's functions forward through it, loading the module the first
// time one is called. Both sides are built together, by the same compiler and standard library,
// so C++ types and exceptions (CliError) cross as they are.
#pragma once

#include "cli/input/ImageFile.h"
#include "compose/Image.h"

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace lw::cli {

/// The file a writer writes into, made and committed by the command (its temporary file and the
/// interrupt handler's record of it live on the command's side).
struct ImageTarget {
    std::string target;   ///< the name the user gave: it chooses the format and is named in messages
    std::string temp;     ///< the temporary file, or the device or pipe written in place
    std::string openName; ///< a name that opens the temporary file itself
    int fd = -1;          ///< the temporary file open for writing; -1 when written in place
    bool inPlace = false; ///< a device or pipe: the writer encodes into memory
};

/// What a writer left to the command: for a device or pipe, the bytes to write to it.
struct WriteResult {
    WrittenImage written;
    bool toMemory = false;
    std::vector<unsigned char> bytes;
};

/// Raised whenever the table changes, so that a module left from another build is refused.
inline constexpr int kImageModuleVersion = 2;

struct ImageFunctions {
    int version;
    std::size_t size; ///< sizeof(ImageFunctions) as the module was built
    ImageHeader (*readHeader)(const std::string& path, std::optional<compose::Depth> depth);
    compose::Depth (*naturalDepth)(const std::string& path);
    compose::Image (*readImage)(const std::string& path, std::optional<compose::Depth> depth);
    bool (*opaque)(const std::string& path);
    /// Throws CliError unless a writer exists for the path's extension that can write there (a
    /// device or pipe takes only writers that can encode into memory).
    void (*checkWriter)(const std::string& path, bool inPlace);
    bool (*keepsTransparency)(const std::string& path);
    std::optional<EncodedImage> (*encodeImage)(const std::string& path, const compose::PixelRows& rows,
                                               const WriteSettings& settings);
    WriteResult (*writeImage)(const ImageTarget& target, const compose::PixelRows& rows, const WriteSettings& settings);
    std::set<std::string> (*readableExtensions)();
    compose::Image (*resample)(const compose::Image& image, int width, int height);
};

} // namespace lw::cli

/// The module's one entry point. Never throws.
extern "C" const lw::cli::ImageFunctions* leafwright_image_functions() noexcept;
