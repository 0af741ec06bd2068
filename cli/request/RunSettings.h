// What each part of a run reads of the command line, and no more: the timeline, a book, the
// render's set-up. Made from the parsed command line in one place, runSettings().
#pragma once

#include "cli/input/FramePattern.h"
#include "cli/request/Options.h"
#include "cli/video/FrameRate.h"
#include "compose/Image.h"
#include "compose/Turn.h"

#include <optional>
#include <string>
#include <vector>

namespace lw::cli {

/// The frames a run shows of its inputs, the turn among them, its rate and its clips' sound.
struct TimelineSettings {
    std::string input; ///< as given, for messages and the sound's inputs
    std::string next;
    std::optional<FrameRange> frames;
    std::optional<TimeSpan> duration;
    std::optional<TimeSpan> offset;
    std::optional<FrameRate> fps;
};

/// A book's pages, its frame, its holds and turns.
struct BookSettings {
    std::vector<std::string> pages;
    std::optional<compose::Depth> depth;
    int downsampleX = 1;
    int downsampleY = 1;
    std::optional<TimeSpan> hold;
    std::optional<TimeSpan> duration;
    bool reverse = false;
    bool alternateCorner = false;
    compose::Corner corner{};
    std::optional<BookSize> size;
    std::optional<double> dpi;
    std::string under; ///< a colour here makes the margins opaque
};

/// The host's settings and the effect's controls for a run.
struct RenderSettings {
    int downsampleX = 1;
    int downsampleY = 1;
    int32_t quality = 1;
    int threads = 0;
    bool verbose = false;
    std::vector<ControlSetting> controls;
    std::vector<ControlKey> keys;
};

struct RunSettings {
    TimelineSettings timeline;
    BookSettings book;
    RenderSettings render;
};

/// Each part's settings, taken from the command line.
RunSettings runSettings(const Options& o);

} // namespace lw::cli
