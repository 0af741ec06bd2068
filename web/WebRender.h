// The page turn for a browser or Node: pictures as 8-bit straight RGBA, controls in the command's own
// flag names and spellings, and the frames `leafwright render` and `leafwright turn` give for them.
// Standard library only; the bindings to JavaScript live beside it.
#pragma once

#include "values/ControlFlags.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lw::web {

/// A picture as a canvas holds it: rows packed, red, green, blue, alpha, alpha not premultiplied.
struct Rgba {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> data;
};

/// One control as a page gives it: the flag (or the control's name) and the value as typed, or a
/// picture for a layer control ("Back Page").
struct ControlInput {
    std::string flag;
    std::string text;
    std::optional<Rgba> picture;
};

/// A colour as typed, or a picture: what lies under a render, what a turn uncovers.
struct Backdrop {
    std::string text;
    std::optional<Rgba> picture;
};

/// What a render or a turn is asked with, besides its pictures.
struct Request {
    std::vector<ControlInput> controls;
    std::string downsample;  ///< as --downsample takes it; empty: 1
    std::string pixelAspect; ///< as --pixel-aspect takes it; empty: 1/1
    std::string corner;      ///< turn: as --corner takes it; empty: bottom-right
};

/// The frame of a render: the enlarged output the effect asked for, and where the layer lies in it
/// (output pixel (0, 0) is layer pixel (-originX, -originY) at the render's resolution).
struct Frame {
    Rgba image;
    int originX = 0;
    int originY = 0;
};

/// What `leafwright render` writes for `image` and the request, with `under` (when given) beneath.
/// Throws values::CliError with the command's message for a bad value.
Frame render(const Rgba& image, const Request& request, const std::optional<Backdrop>& under);

/// The layer-size frame of `leafwright turn` from `from` to `to` (transparency when empty) at
/// `progress` (0 to 1). Throws values::CliError as render does.
Rgba turn(const Rgba& from, const std::optional<Backdrop>& to, double progress, const Request& request);

/// A fold position in full-resolution layer pixels.
struct TurnPoint {
    double x = 0;
    double y = 0;
};

/// The "Fold Position" that `turn` keys at `progress` for a layer of `width` x `height` (the path
/// depends on the corner, the pixel aspect and the radius the controls give). Held at the ends
/// outside 0 to 1, so that a pointer past them finds the nearest point. Throws as turn does.
TurnPoint turnPoint(int width, int height, double progress, const Request& request);

/// A control as the effect declared it at parameter setup, with the command's spelling of it.
struct DeclaredControl {
    int index = 0;
    int id = 0;
    std::string name;
    int32_t type = 0;
    std::string flag;            ///< the command's flag, without dashes; empty for a control it does not offer
    std::vector<double> numbers; ///< slider: default, valid min and max, slider min and max, precision;
                                 ///< angle: default; point: default x and y in percent
    Pixel8 color{};              ///< colour: the default
    int defaultChoice = 0;       ///< popup: the default, counted from 1; layer: -1 the layer itself
    struct Choice {
        int value;
        std::string label;
        std::string flag; ///< the command's spelling; empty for an entry that cannot be chosen
        bool separator;
    };
    std::vector<Choice> choices;
};

/// The effect's controls, in parameter order, read from the minimal host after parameter setup.
std::vector<DeclaredControl> declaredControls();

/// The embedded printed page the command turns when it has no input.
Rgba defaultPage(int width, int height);

} // namespace lw::web
