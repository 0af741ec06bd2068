// The movies the command writes: containers, the encoders it knows and the rules they follow, from
// which the choice of an encoding, the checks on it, the messages and --help's text come.
#pragma once

#include "cli/video/FrameRate.h"

#include <optional>
#include <string>
#include <vector>

namespace lw::cli {

/// A movie container the command writes: its extensions, ffmpeg's muxer, the sound it carries and
/// the encoders chosen when --codec is not given.
struct Container {
    std::string muxer;
    std::vector<std::string> extensions; ///< lower case, with the dot; the first is the usual one
    std::string audioCodec;              ///< empty: no sound
    std::string defaultCodec;
    std::string alphaCodec; ///< for frames with transparency; empty: defaultCodec, over black
};
const std::vector<Container>& containers();

/// What the command knows of an encoder: the containers that hold it, what it takes and what it
/// needs. One table, from which the choice, the checks, the messages and --help's text come.
struct CodecRules {
    std::string name;                         ///< as ffmpeg names the encoder
    std::vector<std::string> containers;      ///< muxers that hold it
    std::optional<int> crf;                   ///< takes --crf, with this default
    std::string pixelFormat;                  ///< for opaque frames; empty: the encoder's own
    std::optional<std::string> alphaFormat;   ///< keeping transparency (empty: the encoder's own); none: it keeps none
    std::vector<std::string> alphaContainers; ///< where its transparency is kept; empty: all of its own
    bool evenSides = false;                   ///< its pixel format needs an even width and height
    int minSide = 1;                          ///< the least width and height it takes
    std::vector<std::string> options;         ///< always given
    std::vector<std::string> alphaOptions;    ///< given when keeping transparency
    /// Pieces it encoded apart, with the same settings and in the same YUV format, join into one
    /// stream that decodes (found so with ffmpeg 5.1's concat); its RGB and palette formats do not.
    bool joins = false;
};
const std::vector<CodecRules>& codecs();
/// The rules of an encoder, or nullptr for one the command does not know.
const CodecRules* findCodec(const std::string& name);

/// --codec's and --crf's help, from the tables.
std::string codecHelp();
std::string crfHelp();

/// True when the extension names a movie (.mp4, .m4v, .mov, .mkv, .webm, .avi, .gif), which the
/// command reads and writes through ffmpeg rather than as an image.
bool isVideoPath(const std::string& path);

/// How a movie is encoded: chosen from the extension, the user's codec and whether the frames
/// keep their transparency.
struct Encoding {
    std::string muxer;       ///< ffmpeg's name of the container format
    std::string codec;       ///< video encoder
    std::string pixelFormat; ///< empty: the encoder's own choice
    std::vector<std::string> options;
    std::string filter;           ///< ffmpeg's video filter graph before the encoder; empty: none
    std::string audioCodec;       ///< empty: the container takes no sound
    bool alpha = false;           ///< the encoding keeps transparency; otherwise frames go over black
    FrameRate sampleAspect{1, 1}; ///< a pixel's width to its height, declared in the file
    bool evenSides = false;       ///< the encoder takes only an even width and height
    int minSide = 1;              ///< the least width and height the encoder takes
};

/// Throws CliError (a usage error) for an extension that is no movie, a codec the container does not
/// hold, or a --crf the codec does not take. `codec` empty: the default for the container;
/// `keepAlpha`: the frames have transparency worth keeping.
Encoding chooseEncoding(const std::string& path, const std::string& codec, std::optional<int> crf, bool keepAlpha);

/// Throws CliError, saying what to do, when the encoder does not take frames of this size.
void checkFrameSize(const std::string& path, const Encoding& encoding, int width, int height);

} // namespace lw::cli
