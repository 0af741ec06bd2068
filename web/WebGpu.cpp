#include "web/WebGpu.h"

#include "compose/Composite.h"
#include "compose/Turn.h"
#include "entry/ControlNames.h"
#include "geometry/FoldModel.h"
#include "gpu/Error.h"
#include "gpu/PageTurnRenderer.h"
#include "web/WebSession.h"

#include <emscripten/html5.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

// From WebGl.js: a WebGL2 context of the module's own, or 0.
extern "C" int lw_webgl_context();

namespace lw::web {
namespace {

using namespace session;

// The context and the renderer in it, made at the first frame asked of the GPU. A context that could
// not be made, or was lost, is not tried again: every later frame is refused with the same reason.
gpu::PageTurnRenderer& renderer()
{
    static EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context = 0;
    static std::unique_ptr<gpu::PageTurnRenderer> made;
    static std::string failed;
    if (!failed.empty())
        throw gpu::Error(failed);
    try {
        if (!made) {
            context = lw_webgl_context();
            if (context <= 0)
                throw gpu::Error("no WebGL2 context here");
            if (emscripten_webgl_make_context_current(context) != EMSCRIPTEN_RESULT_SUCCESS)
                throw gpu::Error("the WebGL2 context cannot be made current");
            made = std::make_unique<gpu::PageTurnRenderer>();
        }
        if (emscripten_is_webgl_context_lost(context))
            throw gpu::Error("the WebGL2 context was lost");
    } catch (const gpu::Error& e) {
        failed = e.what();
        throw;
    }
    return *made;
}

Rgba rgbaOf(const Image& image) { return toRgba(compose::rowsOf(image)); }

// The picture at the run's resolution: as given where the run is at full resolution.
Rgba atResolution(const Session& session, const Run& run, const Rgba& picture)
{
    if (run.downsampleX == 1 && run.downsampleY == 1)
        return picture;
    return rgbaOf(session.atResolution(fromRgba(picture)));
}

// A world the host holds (alpha, red, green, blue) as RGBA rows.
std::vector<uint8_t> rgbaOf(const PixelWorld& world)
{
    std::vector<uint8_t> out(std::size_t(world.width) * std::size_t(world.height) * 4);
    uint8_t* o = out.data();
    for (int32_t y = 0; y < world.height; ++y) {
        const auto* row = reinterpret_cast<const Pixel8*>(static_cast<const std::byte*>(world.data) +
                                                          std::ptrdiff_t(y) * world.rowBytes);
        for (int32_t x = 0; x < world.width; ++x, o += 4) {
            o[0] = row[x].red;
            o[1] = row[x].green;
            o[2] = row[x].blue;
            o[3] = row[x].alpha;
        }
    }
    return out;
}

// What the GPU draws: the fold model's frame from the controls as the host delivers them to the
// effect at its current time and resolution, and the layers as "Back Page" and "Paper Color" say.
struct Fold {
    fold::Frame frame;
    gpu::Layers layers;
    std::vector<uint8_t> backPixels;
    bool highQuality = true;
};

// Stands for the applied layer in the parameter array: the back page is told to be the layer itself
// by these pixels, which nothing reads.
PixelWorld appliedMarker{};

Fold foldOf(mh::Host& host, const Rgba& layer)
{
    const InData& in = host.prepare();
    mh::ControlStore& store = host.controls;
    appliedMarker.data = &appliedMarker;
    appliedMarker.width = layer.width;
    appliedMarker.height = layer.height;
    ParamDef** params = store.paramArray(in, &appliedMarker);
    const auto value = [&](const char* name, int32_t type) -> const ParamValue& {
        return params[store.indexOf(name, type)]->value;
    };
    fold::Controls c;
    c.mode = value(identity::kControlsName, kParamPopup).popup.value;
    c.positionX = fixedToDouble(value(identity::kFoldPositionName, kParamPoint).point.x);
    c.positionY = fixedToDouble(value(identity::kFoldPositionName, kParamPoint).point.y);
    c.directionDegrees = fixedToDouble(value(identity::kFoldDirectionName, kParamAngle).angle.value);
    c.radius = fixedToDouble(value(identity::kFoldRadiusName, kParamFixedSlider).slider.value);
    c.lightDegrees = fixedToDouble(value(identity::kLightDirectionName, kParamAngle).angle.value);
    c.renderMode = value(identity::kRenderModeName, kParamPopup).popup.value;
    c.backOpacity = fixedToDouble(value(identity::kBackOpacityName, kParamFixedSlider).slider.value);
    const fold::Resolution resolution{{in.downsampleX.num, in.downsampleX.den},
                                      {in.downsampleY.num, in.downsampleY.den},
                                      {in.pixelAspect.num, in.pixelAspect.den}};

    Fold f;
    f.frame = fold::frameOf(c, layer.width, layer.height, resolution);
    f.highQuality = in.quality == 1;
    f.layers.page = {layer.width, layer.height, layer.data.data()};
    const PixelWorld& back = value(identity::kBackPageName, kParamLayer).layer;
    if (back.data == appliedMarker.data) {
        f.layers.back = gpu::Back::self;
    } else if (back.data == nullptr) {
        f.layers.back = gpu::Back::paper;
    } else {
        f.layers.back = gpu::Back::picture;
        f.backPixels = rgbaOf(back);
        f.layers.backPicture = {back.width, back.height, f.backPixels.data()};
    }
    const Pixel8 paper = value(identity::kPaperColorName, kParamColor).color.value;
    f.layers.paper = {paper.red, paper.green, paper.blue};
    return f;
}

} // namespace

Frame renderOnGpu(const Rgba& image, const Request& request, const std::optional<Backdrop>& under, fold::Frame* drawn)
{
    gpu::PageTurnRenderer& gpu = renderer();
    const Run run = parseRun(request, false);
    Session session(run);
    session.applyControls(image.width, image.height);
    const Rgba layer = atResolution(session, run, image);
    const std::optional<Image> beneath = under ? std::optional(session.backdrop(*under, "--under")) : std::nullopt;

    const Fold f = foldOf(session.host(), layer);
    if (drawn)
        *drawn = f.frame;
    const fold::Region& region = f.frame.extent;
    Frame frame;
    const bool any = region.width > 0 && region.height > 0;
    if (!any && !beneath) {
        // Nothing to render (or an empty extent): the layer's area, transparent.
        frame.image = {layer.width, layer.height, std::vector<uint8_t>(std::size_t(layer.width) * layer.height * 4)};
        return frame;
    }
    Rgba out = {layer.width, layer.height, {}};
    if (any) {
        gpu::Image g = gpu.render(f.frame, f.layers, region, f.highQuality);
        out = {g.width, g.height, std::move(g.rgba)};
        frame.originX = -region.left;
        frame.originY = -region.top;
    } else {
        out.data.assign(std::size_t(layer.width) * layer.height * 4, 0);
    }
    if (!beneath) {
        frame.image = std::move(out);
        return frame;
    }
    Image composed = fromRgba(out);
    if (isSolid(*beneath))
        compose::compositeUnder(
            composed, compose::solidImage(composed.depth, composed.width, composed.height, beneath->row<Pixel8>(0)[0]),
            0, 0);
    else
        compose::compositeUnder(composed, *beneath, frame.originX, frame.originY);
    frame.image = rgbaOf(composed);
    return frame;
}

Rgba turnOnGpu(const Rgba& from, const std::optional<Backdrop>& to, double progress, const Request& request,
               fold::Frame* drawn)
{
    gpu::PageTurnRenderer& gpu = renderer();
    if (!std::isfinite(progress) || progress < 0 || progress > 1)
        return turn(from, to, progress, request); // which refuses it in the command's words
    const Run run = parseRun(request, true);
    Session session(run);
    session.applyControls(from.width, from.height);
    const Rgba layer = atResolution(session, run, from);
    std::optional<Image> next = to ? std::optional(session.backdrop(*to, "NEXT")) : std::nullopt;
    // A colour fills the layer.
    if (next && isSolid(*next))
        next = compose::solidImage(next->depth, layer.width, layer.height, next->row<Pixel8>(0)[0]);

    mh::Host& host = session.host();
    const compose::TurnShape shape{run.corner, double(from.width), double(from.height), run.pixelAspect,
                                   compose::deliveredRadius(host)};
    compose::setTurn(host, shape, progress);
    const Fold f = foldOf(host, layer);
    if (drawn)
        *drawn = f.frame;
    // What the turn uncovers goes under it as the CPU's frame lays it, to the bit.
    gpu::Image g = gpu.render(f.frame, f.layers, {0, 0, layer.width, layer.height}, f.highQuality);
    if (!next)
        return {g.width, g.height, std::move(g.rgba)};
    Image out = fromRgba({g.width, g.height, std::move(g.rgba)});
    compose::compositeUnder(out, *next, 0, 0);
    return rgbaOf(out);
}

} // namespace lw::web
