// Frame setup: how far the turned sheet reaches, as the output's size and origin.
#pragma once

#include "geometry/FoldGeometry.h"
#include "geometry/PixelScale.h"
#include "host/CallContext.h"

#include <optional>

namespace lw {

/// Largest output width or height frame setup asks of the host.
inline constexpr int32_t kMaxOutputSize = 30000;

/// Where the turned sheet reaches, in output pixels: left and top inclusive, right and bottom with
/// the margin the output is given.
struct LayerBox {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

/// The box of the layer's outline mapped through `fold`, walked at every whole layer unit.
LayerBox mappedExtent(const FoldGeometry& fold, const PixelScale& scale, int32_t layerWidth, int32_t layerHeight,
                      const UtilCallbacks& utils);

/// The turned sheet's box for the controls, or nullopt where the output keeps the layer's size and
/// place (nothing folded, a scale without layer units, a layer of a size no layer has).
std::optional<LayerBox> foldedExtent(const FoldControls& controls, const PixelScale& scale, int32_t layerWidth,
                                     int32_t layerHeight, const UtilCallbacks& utils);

/// The FrameSetup handler: reads the controls from the parameter array, checks nothing out, and
/// writes the output's size and origin (or the nothing-to-render flag) into OutData. Returns ErrNone.
ErrCode setupFrame(CallContext& context);

} // namespace lw
