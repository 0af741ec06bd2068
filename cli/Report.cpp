#include "cli/Report.h"

#include "controls/Controls.h"
#include "geometry/FoldGeometry.h"
#include "geometry/PixelScale.h"
#include "host/CallContext.h"
#include "host/ParamValues.h"
#include "minihost/Worlds.h"

namespace lw::cli {
namespace {

nlohmann::json vec(const Vec2& v) { return nlohmann::json::array({v.x, v.y}); }

// Written out once this much has gathered: few writes, little memory.
constexpr std::size_t kReportChunk = std::size_t(1) << 20;

} // namespace

nlohmann::json frameSetupValues(const mh::FrameResult& frame)
{
    return {{"width", frame.width},
            {"height", frame.height},
            {"originX", frame.originX},
            {"originY", frame.originY},
            {"nothingToRender", frame.nothingToRender}};
}

// The render context lives on the effect's stack for one call and no host call shows it, so the
// values are derived here again, by the effect's own readers and fold model, from the controls the
// host delivers at the same time, in the same order and with the same rules as the render driver.
nlohmann::json renderContextValues(mh::Host& host, const PixelWorld& input, Depth depth, const mh::FrameResult& frame)
{
    if (!frame.rendered)
        return nullptr;
    InData& in = host.prepare();
    const int32_t t = in.currentTime, step = in.timeStep;
    const uint32_t scaleT = in.timeScale;
    const PixelScale scale = makePixelScale(in);

    const int32_t controlsMode = checkoutRead(&in, kControls, t, step, scaleT).value.popup.value;
    const double backOpacity = readFixedSlider(&in, kBackOpacity, t, step, scaleT) * 0.01;
    const double radius = readFixedSlider(&in, kFoldRadius, t, step, scaleT);
    const int32_t renderMode = checkoutRead(&in, kRenderMode, t, step, scaleT).value.popup.value;

    nlohmann::json paper;
    switch (depth) {
    case Depth::k8: {
        const Pixel8 p = readColor8(&in, kPaperColor, t, step, scaleT);
        paper = {255, p.red, p.green, p.blue};
        break;
    }
    case Depth::k16: {
        CallContext context(&in, nullptr, nullptr, nullptr);
        const Pixel16 p = readColor16(context, kPaperColor, t, step, scaleT);
        paper = {32768, p.red, p.green, p.blue};
        break;
    }
    case Depth::kFloat: {
        CallContext context(&in, nullptr, nullptr, nullptr);
        const PixelF32 p = readColorFloat(context, kPaperColor, t, step, scaleT);
        paper = {1.0, p.red, p.green, p.blue};
        break;
    }
    }

    const ParamDef position = checkoutRead(&in, kFoldPosition, t, step, scaleT);
    const double direction = readAngle(&in, kFoldDirection, t, step, scaleT);
    const double light = readAngle(&in, kLightDirection, t, step, scaleT);

    int32_t effectiveMode = renderMode;
    if (backOpacity <= 0)
        effectiveMode = kFrontPageOnly; // the zero-opacity "Back Page" case never reaches render
    const FoldControls controls{controlsMode, position.value.point.x, position.value.point.y, direction, radius};
    const FoldGeometry fold = deriveFold(controls, scale, input.width, input.height, *in.utils);

    const ParamDef back = checkoutRead(&in, kBackPage, t, step, scaleT);
    const bool usePaperColor = !mh::hasPixels(&back.value.layer);

    nlohmann::json kernel = nullptr;
    if (!fold.nothingFolded)
        kernel = effectiveMode == kFrontAndBackPage ? "TwoSidedKernel" : "OneSidedKernel";

    return {{"paperColor", paper},
            {"usePaperColor", usePaperColor},
            {"backOpacity", backOpacity},
            {"foldTangent", vec(fold.foldTangent)},
            {"foldNormal", vec(fold.foldNormal)},
            {"foldPoint", vec(fold.foldPoint)},
            {"originOffsetX", -frame.originX},
            {"originOffsetY", -frame.originY},
            {"lightTerm", lightTerm(fold, light, *in.utils)},
            {"radius", fold.radius},
            {"invRadius", 1.0 / fold.radius},
            {"quarterWrap", fold.quarterWrap},
            {"halfWrap", fold.halfWrap},
            {"backPageOnly", effectiveMode == kBackPageOnly},
            {"unitsPerPixelX", scale.unitsPerPixelX},
            {"unitsPerPixelY", scale.unitsPerPixelY},
            {"pixelsPerUnitFixedX", scale.pixelsPerUnitFixedX},
            {"pixelsPerUnitFixedY", scale.pixelsPerUnitFixedY},
            {"edgeFactor", edgeFactor(scale)},
            {"nothingFolded", fold.nothingFolded},
            {"effectiveRenderMode", effectiveMode},
            {"kernel", kernel}};
}

ReportWriter::ReportWriter(const std::string& path) : file_(path) { pending_ = "{\n  \"frames\": ["; }

void ReportWriter::add(const nlohmann::json& record)
{
    // Laid out as the whole file's dump(2) would lay it out: each record indented by two levels.
    std::string text = record.dump(2);
    pending_ += empty_ ? "\n    " : ",\n    ";
    for (const char c : text) {
        pending_ += c;
        if (c == '\n')
            pending_ += "    ";
    }
    empty_ = false;
    if (pending_.size() >= kReportChunk)
        flush();
}

void ReportWriter::finish()
{
    pending_ += empty_ ? "]\n}\n" : "\n  ]\n}\n";
    flush();
    file_.commit();
}

void ReportWriter::flush()
{
    writeAll(file_, pending_.data(), pending_.size());
    pending_.clear();
}

} // namespace lw::cli
