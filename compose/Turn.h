// The page-turn transition: the fold keyed from the turn's progress, so that the corner (or the free
// fold's line) turns the page fully away between progress 0 and 1. Every host path keys the turn
// here, and so gives the same fold at the same progress.
#pragma once

#include "host/HostInterface.h"
#include "minihost/Host.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace lw::compose {

/// A corner of the layer: the four corner modes of "Controls".
enum class Corner { topLeft, topRight, bottomLeft, bottomRight };

/// The label of the corner's choice of "Controls", as the effect declares it ("Top Left Corner", …).
const char* cornerLabel(Corner corner);
/// The corner a "Controls" choice labelled `label` turns; nullopt for any other label.
std::optional<Corner> cornerLabelled(std::string_view label);

/// The controls a turn sets, found by the names, types and choice labels the effect declared:
/// "Controls" (a popup with "Classic UI" and the four "… Corner" choices), "Fold Position",
/// "Fold Direction" and "Fold Radius". Throws std::invalid_argument when the effect declared
/// none such.
struct TurnControls {
    explicit TurnControls(const mh::ControlStore& store);

    int mode;
    int position;
    int direction;
    int radius;
    int32_t freeFold;                     ///< the "Classic UI" choice
    std::array<int32_t, 4> cornerChoices; ///< the corners' choices, in Corner's order

    /// The corner a "Controls" choice turns; nullopt for the free fold or the separator.
    [[nodiscard]] std::optional<Corner> cornerOf(int32_t choice) const;
};

/// A "Fold Position" in full-resolution layer pixels.
struct TurnPosition {
    double x;
    double y;
};

/// What the path of a turn depends on: the layer's full-resolution size, its pixel aspect ratio,
/// the corner and the radius in layer units, as the host delivers it.
struct TurnShape {
    Corner corner;
    double layerWidth;
    double layerHeight;
    Ratio pixelAspect;
    double radius;
};

/// The fold position at `progress`: at 0 a unit outside the corner (nothing folded, so the frame is
/// the layer), at 1 where the curl has passed the opposite corner by a pixel (nothing of the sheet
/// is left over the layer), linearly between along the diagonal. Below 0 (or NaN) as at 0, above 1 as at 1.
TurnPosition turnPosition(const TurnShape& shape, double progress);

/// The free fold's "Fold Position" at `progress` with "Fold Direction" at `foldDegrees` (finite): the
/// fold line, at that direction, swept along its normal across the whole layer. At 0 every corner lies a
/// pixel on the flat side (nothing folded), at 1 a unit past the curl (nothing of the sheet is left over
/// the layer), linearly between; held at the ends as turnPosition holds them. `shape.corner` plays no part.
TurnPosition freeTurnPosition(const TurnShape& shape, double foldDegrees, double progress);

/// The progress of `frame` in a turn over frames first..last (first < last): 0 at first, 1 at last.
double turnProgress(int64_t first, int64_t last, int64_t frame);

/// "Fold Radius" as the host delivers it to the effect at the host's current time.
double deliveredRadius(mh::Host& host);

/// The largest "Fold Radius" the host delivers over host times first..last (first <= last): a turn
/// keyed over them with this radius follows one straight path.
double largestRadius(mh::Host& host, int32_t firstTime, int32_t lastTime);

/// Sets "Controls" to the corner and "Fold Position" to the turn's position at `progress`.
void setTurn(mh::Host& host, const TurnShape& shape, double progress);

/// Sets "Controls" to Classic UI, "Fold Direction" to `foldDegrees` and "Fold Position" to the free
/// fold's position at `progress`.
void setFreeTurn(mh::Host& host, const TurnShape& shape, double foldDegrees, double progress);

} // namespace lw::compose
