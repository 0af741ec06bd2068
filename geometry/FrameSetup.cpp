#include "geometry/FrameSetup.h"

#include "controls/Controls.h"
#include "geometry/FoldGeometry.h"
#include "geometry/ForwardMapping.h"
#include "geometry/PixelScale.h"
#include "host/HostChecks.h"
#include "host/Units.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace lw {
namespace {

// The layer-unit box of the mapped outline; the first point starts it.
struct Box {
    bool empty = true;
    float minX = 0, minY = 0, maxX = 0, maxY = 0;

    void add(Vec2f p)
    {
        if (empty) {
            minX = maxX = p.x;
            minY = maxY = p.y;
            empty = false;
            return;
        }
        if (p.x < minX)
            minX = p.x;
        if (p.x > maxX)
            maxX = p.x;
        if (p.y < minY)
            minY = p.y;
        if (p.y > maxY)
            maxY = p.y;
    }
};

// Truncates toward zero. Values no output could span saturate rather than overflow the conversion,
// so the margin and the negated origin below stay in range.
int32_t truncateToPixel(float v)
{
    constexpr float kLimit = 2147483520.0f; // the largest float below 2^31
    if (std::isnan(v))
        return 0;
    return int32_t(std::clamp(v, -kLimit, kLimit));
}

// A size as the host can take it: at most kMaxOutputSize, and never negative when the extent
// rectangle leaves nothing of the box.
int32_t outputSize(int64_t low, int64_t high) { return int32_t(std::clamp<int64_t>(high - low, 0, kMaxOutputSize)); }

bool usable(double factor) { return std::isfinite(factor) && factor > 0.0; }

// No layer is this many layer units wide or high (30000 pixels at full resolution, times any pixel
// aspect up to 32); past it the edge walk below would take hours, or never end once a float can no
// longer count the units one by one.
constexpr double kMaxWalkedUnits = 1048576.0;

} // namespace

LayerBox mappedExtent(const FoldGeometry& fold, const PixelScale& scale, int32_t layerWidth, int32_t layerHeight,
                      const UtilCallbacks& utils)
{
    const float pixelsPerUnitX = float(scale.pixelsPerUnitX);
    const float pixelsPerUnitY = float(scale.pixelsPerUnitY);
    const double width = double(layerWidth) * scale.unitsPerPixelX;
    const double height = double(layerHeight) * scale.unitsPerPixelY;
    // The outline is walked at every whole layer unit, not at every pixel: downsampling does not
    // change the extent.
    const FoldMapping mapping = makeFoldMapping(fold);
    const float w = float(width);
    const float h = float(height);
    Box box;
    box.add(mapForward(mapping, {0.0f, 0.0f}, utils));
    box.add(mapForward(mapping, {w, 0.0f}, utils));
    box.add(mapForward(mapping, {w, h}, utils));
    box.add(mapForward(mapping, {0.0f, h}, utils));
    for (double i = 1.0; i < width; i += 1.0) {
        box.add(mapForward(mapping, {float(i), 0.0f}, utils));
        box.add(mapForward(mapping, {float(i), h}, utils));
    }
    for (double j = 1.0; j < height; j += 1.0) {
        box.add(mapForward(mapping, {0.0f, float(j)}, utils));
        box.add(mapForward(mapping, {w, float(j)}, utils));
    }

    // Truncation moves a negative minimum inward; the margin of 2 goes on the right and bottom only.
    return LayerBox{truncateToPixel(pixelsPerUnitX * box.minX), truncateToPixel(pixelsPerUnitY * box.minY),
                    truncateToPixel(pixelsPerUnitX * box.maxX) + 2, truncateToPixel(pixelsPerUnitY * box.maxY) + 2};
}

std::optional<LayerBox> foldedExtent(const FoldControls& controls, const PixelScale& scale, int32_t layerWidth,
                                     int32_t layerHeight, const UtilCallbacks& utils)
{
    // A zero or negative downsample or aspect factor leaves no sensible extent, and would make the
    // edge walk below endless: keep the layer's size.
    if (!usable(scale.pixelsPerUnitX) || !usable(scale.pixelsPerUnitY) || !usable(scale.unitsPerPixelX) ||
        !usable(scale.unitsPerPixelY))
        return std::nullopt;

    // A layer record of a size no layer has: keep it, rather than walk an edge of millions of units.
    const double width = double(layerWidth) * scale.unitsPerPixelX;
    const double height = double(layerHeight) * scale.unitsPerPixelY;
    if (width > kMaxWalkedUnits || height > kMaxWalkedUnits)
        return std::nullopt;

    const FoldGeometry fold = deriveFold(controls, scale, layerWidth, layerHeight, utils);
    if (fold.nothingFolded)
        return std::nullopt;
    return mappedExtent(fold, scale, layerWidth, layerHeight, utils);
}

ErrCode setupFrame(CallContext& context)
{
    ParamDef* const* params = context.params;
    if (!paramsPresent(params, {kInputLayer, kControls, kFoldPosition, kFoldDirection, kFoldRadius, kRenderMode,
                                kBackOpacity}) ||
        !foldMathPresent(context.inData->utils))
        return ErrBadCallbackParam;
    const InData& in = *context.inData;
    OutData& out = *context.outData;
    const UtilCallbacks& utils = *in.utils;

    const PixelScale scale = makePixelScale(in);

    const PixelWorld& layer = params[kInputLayer]->value.layer;
    out.width = layer.width;
    out.height = layer.height;
    out.originX = 0;
    out.originY = 0;

    const double opacity = fixedToDouble(params[kBackOpacity]->value.slider.value) * 0.01;
    if (opacity <= 0.0 && params[kRenderMode]->value.popup.value == kBackPageOnly) {
        out.outFlags |= kOutFlagNothingToRender;
        out.width = 0;
        out.height = 0;
        return ErrNone;
    }

    FoldControls controls{};
    controls.controlsMode = params[kControls]->value.popup.value;
    controls.positionX = params[kFoldPosition]->value.point.x;
    controls.positionY = params[kFoldPosition]->value.point.y;
    controls.directionDegrees = fixedToDouble(params[kFoldDirection]->value.angle.value);
    controls.radius = fixedToDouble(params[kFoldRadius]->value.slider.value);
    const std::optional<LayerBox> box = foldedExtent(controls, scale, layer.width, layer.height, utils);
    if (!box)
        return ErrNone;

    int32_t left = box->left, top = box->top, right = box->right, bottom = box->bottom;
    if (const PixelWorld* output = context.outputWorld) {
        left = std::max(left, output->extent.left);
        top = std::max(top, output->extent.top);
        right = std::min(right, output->extent.right);
        bottom = std::min(bottom, output->extent.bottom);
    }

    out.width = outputSize(left, right);
    out.height = outputSize(top, bottom);
    // The host hands this origin back to the render, which negates it into its origin offsets.
    out.originX = -left;
    out.originY = -top;
    return ErrNone;
}

} // namespace lw
