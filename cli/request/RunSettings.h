// What each part of a run reads of the command line, and no more: the timeline, a book, the
// render's set-up, and the values they are given in (controls set and keyed, lengths of time, a
// book's size). Made from the parsed command line (Options) in one place, runSettings().
#pragma once

#include "cli/input/FramePattern.h"
#include "cli/video/FrameRate.h"
#include "compose/Image.h"
#include "compose/Turn.h"
#include "values/ControlFlags.h"

#include <optional>
#include <string>
#include <vector>

namespace lw::cli {

struct Options;

/// A control value at a frame, from --key control@frame=value.
struct ControlKey {
    const values::ControlFlag* control;
    int frame;
    values::ControlValue value;
};

/// A control set for the whole run by its flag.
struct ControlSetting {
    const values::ControlFlag* control;
    values::ControlValue value;
};

/// A length of time as the user gave it: seconds ("1.5", "1.5s") or frames ("36f").
struct TimeSpan {
    double amount = 0;
    bool frames = false;
    /// In frames at `rate`, rounded to the nearest.
    [[nodiscard]] long long inFrames(const FrameRate& rate) const;
};

/// A book's frame, from --size WxH.
struct BookSize {
    int width = 0;
    int height = 0;
};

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
