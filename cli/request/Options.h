// What the user asked for, parsed from the command line.
#pragma once

#include "cli/input/FramePattern.h"
#include "cli/input/ImageFile.h"
#include "cli/request/RunSettings.h"
#include "cli/video/Soundtrack.h"
#include "cli/video/FrameRate.h"
#include "compose/Image.h"
#include "compose/Turn.h"
#include "values/ControlFlags.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lw::cli {

enum class Command { Render, Turn, Info };

/// "1.5", "1.5s" or "36f", not negative; nullopt when malformed. A time past 10^12 is taken as
/// 10^12, which is too long for every use.
std::optional<TimeSpan> parseTimeSpan(const std::string& text);

struct Options {
    Command command = Command::Render;

    std::string input; ///< empty: the embedded default page
    std::string next;  ///< turn: what the page uncovers (file or colour); empty: transparency
    std::string output;
    std::string effectPath; ///< empty: the library beside the command

    std::optional<compose::Depth> depth; ///< empty: from the input file
    int downsampleX = 1;
    int downsampleY = 1;
    std::optional<Ratio> pixelAspect; ///< empty: an input clip's sample aspect ratio, else square
    int32_t quality = 1; ///< 1 high, 0 draft
    int threads = 0;     ///< 0: every CPU the command may run on
    uint64_t maxMemory = 0; ///< bytes a run may hold; 0: defaultMaxMemory()
    bool quiet = false;
    int verbose = 0;
    std::optional<FrameRange> frames;
    /// Frames A-B of the whole run (1 its first frame), made as that run makes them: a piece of it
    /// for a farm, joined by `leafwright join`.
    std::optional<FrameRange> chunk;
    /// The run the command line describes, whatever its output and chunk: a hash of the rest of it,
    /// which a chunk's record carries so that only one run's pieces are joined.
    std::string runKey;
    /// The effect's controls as flags, learned from the effect when the command line is read; the
    /// settings and keys point into it.
    std::shared_ptr<const values::ControlFlags> controlFlags;
    std::vector<ControlSetting> controls;
    std::vector<ControlKey> keys;
    std::string under; ///< file or colour to composite the result over; empty: keep transparency
    std::string report;
    /// turn: the corner that turns; the one "Controls" declares by default, set as the command line is read
    compose::Corner corner{};
    std::optional<TimeSpan> duration; ///< turn: the length of the transition between clips
    std::optional<TimeSpan> offset;   ///< turn: where in INPUT the transition starts
    bool noCopy = false;              ///< turn: render every frame, none copied from the clips

    std::vector<std::string> pages; ///< turn: every page named on the command line, as given
    bool book = false;              ///< turn: the pages make a book, each held and then turned
    std::optional<TimeSpan> hold;   ///< book: how long a still page is held
    bool reverse = false;           ///< book: each page laid back down, as when leafing back
    bool alternateCorner = false;   ///< book: odd turns the right-hand corner, even the left
    std::optional<BookSize> size;   ///< book: every page fitted into this frame
    std::optional<double> dpi;      ///< book: PDF pages rendered at this resolution

    std::string audio;      ///< movie output: a soundtrack
    bool audioLoop = false; ///< the soundtrack repeated to the movie's length
    bool audioMix = false;  ///< the soundtrack mixed over the clips' own sound instead of replacing it
    [[nodiscard]] Soundtrack soundtrack() const { return {audio, audioLoop, audioMix}; }

    std::optional<FrameRate> fps; ///< movie output; empty: the input clip's rate, else 25
    std::string codec;            ///< movie output; empty: the container's default
    std::optional<int> crf;
    WriteSettings writing;  ///< image files
    bool noClobber = false; ///< refuse to replace an existing output file
    std::chrono::seconds stallTimeout{120}; ///< a child (ffmpeg, ffprobe) making no progress is ended; 0: never

    bool json = false; ///< info
};

} // namespace lw::cli
