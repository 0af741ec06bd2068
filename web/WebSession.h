// What the module's render and turn share, on the CPU or the GPU: the controls read as the command
// reads its flags, and one run's host with its pictures at the run's resolution.
#pragma once

#include "compose/Composite.h"
#include "compose/Effect.h"
#include "compose/HostImage.h"
#include "compose/Image.h"
#include "compose/Turn.h"
#include "entry/MainEntry.h"
#include "host/Units.h"
#include "values/ApplyControl.h"
#include "values/CliError.h"
#include "values/DisplayText.h"
#include "values/FrameTime.h"
#include "values/SettingFlags.h"
#include "web/WebRender.h"

#include <map>
#include <memory>
#include <variant>

namespace lw::web::session {

using compose::Depth;
using compose::Image;
using values::CliError;
using values::ControlFlag;
using values::ControlKind;
using values::ControlValue;

// A page hands its pictures over as canvases do: 8 bits a channel, as the command reads a PNG.
constexpr Depth kDepth = Depth::k8;

// The command's frame numbers start at 1; a still is its first frame.
constexpr int kFirstFrame = 1;

// A back page given as a picture stands where the command takes a file name.
constexpr const char* kPicturePath = "(picture)";

inline Image fromRgba(const Rgba& rgba)
{
    Image image(kDepth, rgba.width, rgba.height);
    const uint8_t* in = rgba.data.data();
    for (int y = 0; y < rgba.height; ++y) {
        Pixel8* row = image.row<Pixel8>(y);
        for (int x = 0; x < rgba.width; ++x, in += 4)
            row[x] = Pixel8{in[3], in[0], in[1], in[2]};
    }
    return image;
}

inline Rgba toRgba(const compose::PixelRows& rows)
{
    Rgba out{rows.width, rows.height, std::vector<uint8_t>(std::size_t(rows.width) * std::size_t(rows.height) * 4)};
    uint8_t* o = out.data.data();
    for (int y = 0; y < rows.height; ++y) {
        const Pixel8* row = rows.row<Pixel8>(y);
        for (int x = 0; x < rows.width; ++x, o += 4) {
            o[0] = row[x].red;
            o[1] = row[x].green;
            o[2] = row[x].blue;
            o[3] = row[x].alpha;
        }
    }
    return out;
}

// The controls as flags, as the effect linked in declares them; learned once.
inline const values::ControlFlags& controlFlags()
{
    static const values::ControlFlags flags = [] {
        compose::Effect effect(&MainEntry);
        return values::controlFlagsOf(effect.host().controls);
    }();
    return flags;
}

// The controls parsed as the command parses its flags: an unknown flag first, then the values in
// the order of the controls.
struct ParsedControl {
    const ControlFlag* control;
    ControlValue value;
    const Rgba* picture; ///< a layer control's picture, or null
};

inline std::vector<ParsedControl> parseControls(const std::vector<ControlInput>& inputs, bool turn)
{
    std::map<int32_t, const ControlInput*> given;
    for (const ControlInput& in : inputs) {
        const ControlFlag* c = values::findControl(controlFlags(), in.flag);
        if (!c || (turn && values::keyedByTurn(*c))) {
            std::string typed = in.flag;
            while (!typed.empty() && typed[0] == '-')
                typed.erase(0, 1);
            // As the command says it.
            throw values::UsageError("The following argument was not expected: --" + typed +
                                     (c ? " (a turn keys the fold itself)" : ""));
        }
        given[c->index] = &in;
    }
    std::vector<ParsedControl> parsed;
    for (const ControlFlag& c : controlFlags()) {
        const auto it = given.find(c.index);
        if (it == given.end())
            continue;
        const ControlInput& in = *it->second;
        const std::string where = "--" + c.flag;
        if (in.picture) {
            if (c.kind != ControlKind::Layer)
                throw values::UsageError(where + ": takes a value as the command line spells it, not a picture");
            parsed.push_back({&c, values::LayerSetting{values::LayerSetting::File, kPicturePath}, &*in.picture});
            continue;
        }
        ControlValue value = values::parseControlValue(c, in.text, where);
        if (const auto* layer = std::get_if<values::LayerSetting>(&value);
            layer && layer->kind == values::LayerSetting::File)
            throw values::UsageError(where + ": '" + in.text +
                                     "': a page gives a back page as a picture, not a file name");
        parsed.push_back({&c, std::move(value), nullptr});
    }
    return parsed;
}

// What the command settles before its first frame: the controls and the host's settings.
struct Run {
    std::vector<ParsedControl> controls;
    int downsampleX = 1, downsampleY = 1;
    Ratio pixelAspect{1, 1};
    compose::Corner corner = values::defaultCorner(controlFlags()).value_or(compose::Corner::bottomRight);
};

inline Run parseRun(const Request& r, bool turn)
{
    Run run;
    run.controls = parseControls(r.controls, turn);
    if (!r.downsample.empty())
        std::tie(run.downsampleX, run.downsampleY) = values::parseDownsample(r.downsample);
    if (!r.pixelAspect.empty())
        run.pixelAspect = values::parsePixelAspect(r.pixelAspect);
    if (turn && !r.corner.empty())
        run.corner = values::parseCorner(controlFlags(), r.corner);
    return run;
}

// The pictures of one run at its resolution, held while the host points at them.
class Session {
public:
    explicit Session(const Run& run) : run_(run), effect_(&MainEntry)
    {
        mh::HostSettings& s = effect_.host().settings;
        s.downsampleX = Ratio{1, uint32_t(run.downsampleX)};
        s.downsampleY = Ratio{1, uint32_t(run.downsampleY)};
        s.pixelAspect = run.pixelAspect;
        // A page's module runs on the thread that calls it.
        s.threads = 1;
        s.timeStep = values::kFrameTimeStep;
        s.time = values::frameTime(kFirstFrame);
    }

    [[nodiscard]] mh::Host& host() { return effect_.host(); }
    [[nodiscard]] Image atResolution(const Image& full) const
    {
        return compose::downsample(full, run_.downsampleX, run_.downsampleY);
    }

    /// The layer's world at the run's resolution, with the controls applied for its size.
    mh::OwnedWorld layer(const Rgba& picture)
    {
        Image input = fromRgba(picture);
        const double layerWidth = input.width, layerHeight = input.height;
        if (run_.downsampleX != 1 || run_.downsampleY != 1)
            input = atResolution(input);
        width_ = input.width;
        height_ = input.height;
        applyControls(layerWidth, layerHeight);
        return compose::toWorld(input);
    }

    /// The controls applied for a layer of that full-resolution size.
    void applyControls(double layerWidth, double layerHeight)
    {
        host().controls.setLayerSize(layerWidth, layerHeight);
        for (const ParsedControl& c : run_.controls)
            values::applyControl(host().controls, *c.control, c.value, std::nullopt, layerWidth, layerHeight,
                                 [&](const std::string&) { return backLayer(*c.picture); });
    }

    /// A colour, or a picture at the run's resolution; `flag` names it in a message.
    Image backdrop(const Backdrop& b, const std::string& flag) const
    {
        if (b.picture)
            return atResolution(fromRgba(*b.picture));
        if (const auto color = values::parseColor(b.text))
            return compose::solidImage(kDepth, 1, 1, *color);
        throw CliError(flag + ": '" + b.text + "' is neither an image file nor a colour");
    }

    [[nodiscard]] int width() const { return width_; }
    [[nodiscard]] int height() const { return height_; }

private:
    int backLayer(const Rgba& picture)
    {
        backWorlds_.push_back(std::make_unique<mh::OwnedWorld>(compose::toWorld(atResolution(fromRgba(picture)))));
        return host().controls.addLayer(backWorlds_.back()->get());
    }

    const Run& run_;
    compose::Effect effect_;
    std::vector<std::unique_ptr<mh::OwnedWorld>> backWorlds_;
    int width_ = 0, height_ = 0;
};

inline bool isSolid(const Image& image) { return image.width == 1 && image.height == 1; }

} // namespace lw::web::session
