#include "cli/Report.h"

#include "compose/HostImage.h"
#include "compose/Image.h"
#include "controls/Controls.h"
#include "host/ParamValues.h"
#include "render/RenderContext.h"

#include <cstring>

namespace lw::cli {

using compose::Depth;
using compose::formatOf;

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

namespace {

// The recorded bytes as the effect's context at the depth; the pointers in it are not followed.
template <class Pixel> nlohmann::json contextValues(const mh::IterationRecord& record, int32_t renderMode)
{
    RenderContext<Pixel> c;
    std::memcpy(&c, record.userData.data(), sizeof c);
    // The driver's choice of kernel: one side for "Back Page" and "Front Page", and when the back
    // is not shown at all.
    const bool oneSided = renderMode == kBackPageOnly || renderMode == kFrontPageOnly || c.backOpacity <= 0;
    return {{"paperColor", {c.paperColor.alpha, c.paperColor.red, c.paperColor.green, c.paperColor.blue}},
            {"usePaperColor", c.usePaperColor},
            {"backOpacity", c.backOpacity},
            {"foldTangent", vec(c.foldTangent)},
            {"foldNormal", vec(c.foldNormal)},
            {"foldPoint", vec(c.foldPoint)},
            {"originOffsetX", c.originOffsetX},
            {"originOffsetY", c.originOffsetY},
            {"lightTerm", c.lightTerm},
            {"radius", c.radius},
            {"invRadius", c.invRadius},
            {"quarterWrap", c.quarterWrap},
            {"halfWrap", c.halfWrap},
            {"backPageOnly", c.backPageOnly},
            {"unitsPerPixelX", c.unitsPerPixelX},
            {"unitsPerPixelY", c.unitsPerPixelY},
            {"pixelsPerUnitFixedX", c.pixelsPerUnitFixedX},
            {"pixelsPerUnitFixedY", c.pixelsPerUnitFixedY},
            {"edgeFactor", c.edgeFactor},
            {"kernel", oneSided ? "OneSidedKernel" : "TwoSidedKernel"}};
}

} // namespace

std::size_t renderContextBytes(Depth depth)
{
    switch (depth) {
    case Depth::k8:
        return sizeof(RenderContext<Pixel8>);
    case Depth::k16:
        return sizeof(RenderContext<Pixel16>);
    case Depth::kFloat:
        return sizeof(RenderContext<PixelF32>);
    }
    return 0;
}

nlohmann::json renderContextValues(mh::Host& host, Depth depth)
{
    const mh::IterationRecord& record = host.iterationRecord;
    if (record.calls == 0 || record.userData.size() != renderContextBytes(depth) ||
        record.format != formatOf(depth))
        return nullptr;
    InData& in = host.prepare();
    const int32_t renderMode =
        checkoutRead(&in, kRenderMode, in.currentTime, in.timeStep, in.timeScale).value.popup.value;
    switch (depth) {
    case Depth::k8:
        return contextValues<Pixel8>(record, renderMode);
    case Depth::k16:
        return contextValues<Pixel16>(record, renderMode);
    case Depth::kFloat:
        return contextValues<PixelF32>(record, renderMode);
    }
    return nullptr;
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
