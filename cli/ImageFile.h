// Image files through OpenImageIO, to and from the host's pixel layout, keeping straight alpha.
#pragma once

#include "cli/Image.h"

#include <optional>
#include <string>

namespace lw::cli {

/// The depth that holds a file's samples without loss: 8-bit files 8, other integer files up to
/// 16 bits 16, everything else float.
Depth naturalDepth(const std::string& path);

/// Reads the first image of a file at `depth` (default: its natural depth). Grey is spread to
/// red, green and blue; a file without alpha gets full alpha. Throws CliError.
Image readImage(const std::string& path, std::optional<Depth> depth = std::nullopt);

/// Throws CliError unless the extension names a format that can be written and the file's folder
/// takes files.
void checkImageFormat(const std::string& path);

/// Writes the image through a temporary file; the format comes from the extension. 8- and 16-bit
/// images go to 8- and 16-bit samples where the format has them, floats to float samples; a
/// format that has only some of these gets the conversion to the one it has. Throws CliError.
void writeImage(const std::string& path, const Image& image);

} // namespace lw::cli
