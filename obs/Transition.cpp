#include "obs/Transition.h"

#include "frei0r/PageTurn.h"
#include "frei0r/Parameters.h"

#include <util/platform.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string_view>

namespace lw::obs {
namespace {

const std::vector<Property>* gProperties = nullptr;

// Where the turn is drawn. The CPU path reads both scenes back, turns them with the effect and
// uploads the frame; a path on the graphics card will sit beside it, chosen the same way.
enum class RenderPath { cpu };

RenderPath chosenPath()
{
    const char* name = std::getenv("LEAFWRIGHT_OBS_RENDER");
    if (name && *name && std::string_view(name) != "cpu")
        blog(LOG_WARNING, "[leafwright] LEAFWRIGHT_OBS_RENDER=%s: only the cpu path is built; using it", name);
    return RenderPath::cpu;
}

// The texture drawn as it is, byte for byte: no sRGB conversion on the way in or out.
void drawTexture(gs_texture_t* texture, uint32_t cx, uint32_t cy)
{
    gs_effect_t* effect = obs_get_base_effect(OBS_EFFECT_DEFAULT);
    const bool previous = gs_framebuffer_srgb_enabled();
    gs_enable_framebuffer_srgb(false);
    gs_effect_set_texture(gs_effect_get_param_by_name(effect, "image"), texture);
    while (gs_effect_loop(effect, "Draw"))
        gs_draw_sprite(texture, 0, cx, cy);
    gs_enable_framebuffer_srgb(previous);
}

class PageTurnTransition {
public:
    PageTurnTransition(obs_data_t* settings, obs_source_t* source) : source_(source), path_(chosenPath())
    {
        update(settings);
    }
    PageTurnTransition(const PageTurnTransition&) = delete;
    PageTurnTransition& operator=(const PageTurnTransition&) = delete;
    ~PageTurnTransition()
    {
        obs_enter_graphics();
        for (Input& in : inputs_) {
            gs_stagesurface_destroy(in.stage);
            gs_texrender_destroy(in.convert);
        }
        gs_texture_destroy(output_);
        obs_leave_graphics();
    }

    void update(obs_data_t* data)
    {
        frei0r::Settings s;
        for (const Property& p : *gProperties)
            setValue(s, p,
                     p.type == Property::Type::choice || p.type == Property::Type::color
                         ? double(obs_data_get_int(data, p.key))
                         : obs_data_get_double(data, p.key));
        const std::lock_guard<std::mutex> lock(mutex_);
        settings_ = s;
    }

    [[nodiscard]] obs_source_t* source() const { return source_; }

    void render() { obs_transition_video_render2(source_, &PageTurnTransition::draw, nullptr); }

    // How long the graphics thread spent on the turn's frames, said once the turn is over.
    void stopped()
    {
        if (frames_ > 0)
            blog(LOG_INFO, "[leafwright] page turn: %d frames of %ux%u, %.2f ms a frame on average, %.2f ms at most",
                 frames_, cx_, cy_, double(totalNs_) / frames_ / 1e6, double(longestNs_) / 1e6);
        frames_ = 0;
        totalNs_ = longestNs_ = 0;
    }

private:
    // One scene's picture on its way back from the graphics card.
    struct Input {
        gs_stagesurf_t* stage = nullptr;
        gs_texrender_t* convert = nullptr; ///< for a picture of another size or format, or none
        std::vector<uint32_t> pixels;
    };

    static void draw(void* data, gs_texture_t* a, gs_texture_t* b, float t, uint32_t cx, uint32_t cy)
    {
        auto* self = static_cast<PageTurnTransition*>(data);
        const uint64_t start = os_gettime_ns();
        try {
            switch (self->path_) {
            case RenderPath::cpu:
                self->drawOnCpu(a, b, t, cx, cy);
                break;
            }
        } catch (const std::exception& e) {
            self->failed(e.what(), a, b, t, cx, cy);
        } catch (...) {
            self->failed("unknown failure", a, b, t, cx, cy);
        }
        const uint64_t spent = os_gettime_ns() - start;
        ++self->frames_;
        self->totalNs_ += spent;
        self->longestNs_ = std::max(self->longestNs_, spent);
    }

    // A frame the turn cannot draw shows the scene nearer in time, and the log says why once.
    void failed(const char* why, gs_texture_t* a, gs_texture_t* b, float t, uint32_t cx, uint32_t cy)
    {
        if (!failureLogged_)
            blog(LOG_ERROR, "[leafwright] the page turn failed (%s); showing the scene instead", why);
        failureLogged_ = true;
        if (gs_texture_t* shown = t < 0.5f ? a : b)
            drawTexture(shown, cx, cy);
    }

    void drawOnCpu(gs_texture_t* a, gs_texture_t* b, float t, uint32_t cx, uint32_t cy)
    {
        if (cx != cx_ || cy != cy_ || !turn_)
            resize(cx, cy);
        // Both pictures go to the stage surfaces before either is mapped: one wait for the card, not two.
        stage(inputs_[0], a);
        stage(inputs_[1], b);
        readBack(inputs_[0]);
        readBack(inputs_[1]);

        frei0r::Settings s;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            s = settings_;
        }
        s.progress = double(t);
        for (int i = 0; i < frei0r::paramCount(frei0r::Kind::transition); ++i) {
            if (frei0r::paramInfo(frei0r::Kind::transition, i)->type == F0R_PARAM_COLOR) {
                f0r_param_color_t color;
                frei0r::getParam(s, frei0r::Kind::transition, i, &color);
                turn_->setParam(i, &color);
            } else {
                double value;
                frei0r::getParam(s, frei0r::Kind::transition, i, &value);
                turn_->setParam(i, &value);
            }
        }
        turn_->update(inputs_[0].pixels.data(), inputs_[1].pixels.data(), frame_.data());
        gs_texture_set_image(output_, reinterpret_cast<const uint8_t*>(frame_.data()), cx * 4, false);
        drawTexture(output_, cx, cy);
    }

    void resize(uint32_t cx, uint32_t cy)
    {
        turn_ = std::make_unique<frei0r::PageTurn>(frei0r::Kind::transition, cx, cy);
        for (Input& in : inputs_) {
            gs_stagesurface_destroy(in.stage);
            in.stage = gs_stagesurface_create(cx, cy, GS_RGBA);
            if (!in.convert)
                in.convert = gs_texrender_create(GS_RGBA, GS_ZS_NONE);
            in.pixels.assign(std::size_t(cx) * cy, 0u);
        }
        gs_texture_destroy(output_);
        output_ = gs_texture_create(cx, cy, GS_RGBA, 1, nullptr, GS_DYNAMIC);
        frame_.assign(std::size_t(cx) * cy, 0u);
        if (!output_ || !inputs_[0].stage || !inputs_[1].stage) {
            turn_.reset();
            throw std::runtime_error("no textures for the frame");
        }
        cx_ = cx;
        cy_ = cy;
    }

    // A picture of the frame's size in 8-bit RGBA is read as it is; anything else (another size, a
    // deeper format, a scene that is gone) is first drawn at the top left of a clear frame.
    void stage(Input& in, gs_texture_t* texture)
    {
        if (!texture || gs_texture_get_color_format(texture) != GS_RGBA || gs_texture_get_width(texture) != cx_ ||
            gs_texture_get_height(texture) != cy_) {
            gs_texrender_reset(in.convert);
            if (!gs_texrender_begin(in.convert, cx_, cy_))
                throw std::runtime_error("cannot draw a scene at the frame's size");
            vec4 clear;
            vec4_zero(&clear);
            gs_clear(GS_CLEAR_COLOR, &clear, 0.0f, 0);
            gs_ortho(0.0f, float(cx_), 0.0f, float(cy_), -100.0f, 100.0f);
            if (texture) {
                gs_blend_state_push();
                gs_enable_blending(false);
                drawTexture(texture, gs_texture_get_width(texture), gs_texture_get_height(texture));
                gs_blend_state_pop();
            }
            gs_texrender_end(in.convert);
            texture = gs_texrender_get_texture(in.convert);
        }
        gs_stage_texture(in.stage, texture);
    }

    void readBack(Input& in)
    {
        uint8_t* data = nullptr;
        uint32_t lineSize = 0;
        if (!gs_stagesurface_map(in.stage, &data, &lineSize))
            throw std::runtime_error("cannot read a scene back");
        const std::size_t rowBytes = std::size_t(cx_) * 4;
        for (uint32_t y = 0; y < cy_; ++y)
            std::memcpy(in.pixels.data() + std::size_t(y) * cx_, data + std::size_t(y) * lineSize, rowBytes);
        gs_stagesurface_unmap(in.stage);
    }

    obs_source_t* source_;
    RenderPath path_;
    std::mutex mutex_; ///< the settings are written by the dialog's thread, read by the graphics thread
    frei0r::Settings settings_;
    // The graphics thread's alone.
    std::unique_ptr<frei0r::PageTurn> turn_;
    std::array<Input, 2> inputs_;
    std::vector<uint32_t> frame_;
    gs_texture_t* output_ = nullptr;
    uint32_t cx_ = 0;
    uint32_t cy_ = 0;
    bool failureLogged_ = false;
    int frames_ = 0;
    uint64_t totalNs_ = 0;
    uint64_t longestNs_ = 0;
};

PageTurnTransition* self(void* data) { return static_cast<PageTurnTransition*>(data); }

// OBS's own crossfade, as its fade transition mixes the two scenes' sound.
float mixOutgoing(void*, float t) { return 1.0f - t; }
float mixIncoming(void*, float t) { return t; }

bool propertyChanged(void*, obs_properties_t* props, obs_property_t*, obs_data_t* settings)
{
    const bool free = obs_data_get_int(settings, kCornerKey) == freeFoldChoice(*gProperties);
    obs_property_set_visible(obs_properties_get(props, kFoldDirectionKey), free);
    return true;
}

obs_properties_t* properties(void*)
{
    obs_properties_t* props = obs_properties_create();
    for (const Property& p : *gProperties) {
        switch (p.type) {
        case Property::Type::choice: {
            obs_property_t* list =
                obs_properties_add_list(props, p.key, p.label.c_str(), OBS_COMBO_TYPE_LIST, OBS_COMBO_FORMAT_INT);
            for (std::size_t i = 0; i < p.choices.size(); ++i)
                obs_property_list_add_int(list, p.choices[i].c_str(), (long long)i);
            if (std::string_view(p.key) == kCornerKey)
                obs_property_set_modified_callback2(list, propertyChanged, nullptr);
            break;
        }
        case Property::Type::color:
            obs_properties_add_color(props, p.key, p.label.c_str());
            break;
        default: {
            obs_property_t* slider = obs_properties_add_float_slider(props, p.key, p.label.c_str(), p.min, p.max, p.step);
            if (p.type == Property::Type::degrees)
                obs_property_float_set_suffix(slider, "°");
            else if (p.type == Property::Type::percent)
                obs_property_float_set_suffix(slider, " %");
            break;
        }
        }
    }
    return props;
}

void defaults(obs_data_t* settings)
{
    for (const Property& p : *gProperties)
        if (p.type == Property::Type::choice || p.type == Property::Type::color)
            obs_data_set_default_int(settings, p.key, (long long)p.defaultValue);
        else
            obs_data_set_default_double(settings, p.key, p.defaultValue);
}

void* create(obs_data_t* settings, obs_source_t* source)
{
    try {
        return new PageTurnTransition(settings, source);
    } catch (const std::exception& e) {
        blog(LOG_ERROR, "[leafwright] cannot make the page turn: %s", e.what());
        return nullptr;
    }
}

} // namespace

void registerTransition(const std::vector<Property>& properties)
{
    gProperties = &properties;
    obs_source_info info{};
    info.id = kTransitionId;
    info.type = OBS_SOURCE_TYPE_TRANSITION;
    info.get_name = [](void*) { return obs_module_text("PageTurn"); };
    info.create = create;
    info.destroy = [](void* data) { delete self(data); };
    info.update = [](void* data, obs_data_t* settings) { self(data)->update(settings); };
    info.get_defaults = defaults;
    info.get_properties = ::lw::obs::properties;
    info.video_render = [](void* data, gs_effect_t*) { self(data)->render(); };
    info.audio_render = [](void* data, uint64_t* ts, obs_source_audio_mix* audio, uint32_t mixers,
                           size_t channels, size_t rate) {
        return obs_transition_audio_render(self(data)->source(), ts, audio, mixers, channels, rate, mixOutgoing,
                                           mixIncoming);
    };
    info.transition_stop = [](void* data) { self(data)->stopped(); };
    // The CPU path turns 8-bit sRGB pictures.
    info.video_get_color_space = [](void*, size_t, const gs_color_space*) { return GS_CS_SRGB; };
    obs_register_source(&info);
}

} // namespace lw::obs
