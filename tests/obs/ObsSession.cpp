#include "tests/obs/ObsSession.h"

#include "cli/system/ChildProcess.h"

#include <X11/Xlib.h>
#include <obs-nix-platform.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace lw::test {
namespace {

namespace fs = std::filesystem;

// Waiting on OBS's graphics thread: long enough for a machine loaded by every other test, short
// enough that a transition that never takes its time fails rather than hangs.
constexpr auto kPatience = std::chrono::seconds(60);

template <class Done> void waitFor(Done done, const char* what)
{
    const auto until = std::chrono::steady_clock::now() + kPatience;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            throw std::runtime_error(std::string("OBS did not get there: ") + what);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// An X server of the tests' own, on the first free display, when the tests run without one.
std::unique_ptr<cli::ChildProcess> startXvfb()
{
    if (cli::findOnPath("Xvfb").empty())
        return nullptr;
    auto xvfb = std::make_unique<cli::ChildProcess>(
        std::vector<std::string>{"Xvfb", "-displayfd", "1", "-screen", "0", "640x480x24", "-nolisten", "tcp"},
        cli::ChildProcess::Stream::none, cli::ChildProcess::Stream::pipe);
    std::string display = ":";
    char c = 0;
    while (xvfb->read(&c, 1) == 1 && c != '\n')
        display += c;
    if (display.size() < 2)
        return nullptr;
    ::setenv("DISPLAY", display.c_str(), 1);
    return xvfb;
}

bool openModule(const std::string& path, const std::string& data)
{
    obs_module_t* module = nullptr;
    return obs_open_module(&module, path.c_str(), data.c_str()) == MODULE_SUCCESS && obs_init_module(module);
}

// A module's files as OBS's module search gives them.
struct FoundModule {
    std::string binary;
    std::string data;
};

// The page turn as OBS finds a module: through a search path, by its file name. OBS's own folders
// are searched too, so the one taken is the one in `where`; empty when there is none.
FoundModule findPageTurn(const ModuleLocation& where)
{
    obs_add_module_path(where.binaryDir.c_str(), where.dataDir.c_str());
    struct Search {
        const ModuleLocation& where;
        FoundModule found;
    } search{where, {}};
    obs_find_modules2(
        [](void* param, const obs_module_info2* info) {
            auto* s = static_cast<Search*>(param);
            if (std::string_view(info->name) == kModuleName &&
                fs::path(info->bin_path).parent_path() == fs::path(s->where.binaryDir))
                s->found = {info->bin_path, info->data_path};
        },
        &search);
    return search.found;
}

// Reads frames on OBS's graphics thread, in its own render pass. OBS ticks every source on that
// thread, outside the graphics lock, and a transition's tick takes the transition's texture lock;
// a render from any other thread that meets the tick finds the lock taken and OBS draws the
// incoming scene instead of the transition. Between tick and render, nothing else runs there.
class FrameReader {
public:
    FrameReader() = default;
    FrameReader(const FrameReader&) = delete;
    FrameReader& operator=(const FrameReader&) = delete;
    ~FrameReader() { stop(); }

    void start()
    {
        obs_add_main_render_callback(&FrameReader::draw, this);
        started_ = true;
    }
    void stop()
    {
        if (started_)
            obs_remove_main_render_callback(&FrameReader::draw, this);
        started_ = false;
    }

    Bytes read(obs_source_t* source)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        wanted_ = source;
        done_ = false;
        const bool served = ready_.wait_for(lock, kPatience, [this] { return done_; });
        // Not left for a render after the source may be gone.
        wanted_ = nullptr;
        if (!served)
            throw std::runtime_error("OBS did not get there: a frame rendered");
        if (!read_)
            throw std::runtime_error("the frame could not be read back");
        return std::move(bytes_);
    }

private:
    static void draw(void* data, uint32_t, uint32_t)
    {
        auto* self = static_cast<FrameReader*>(data);
        const std::lock_guard<std::mutex> lock(self->mutex_);
        if (!self->wanted_ || self->done_)
            return;
        self->bytes_.assign(std::size_t(kCanvasWidth) * kCanvasHeight * 4, 0);
        self->read_ = renderAndRead(self->wanted_, self->bytes_);
        self->done_ = true;
        self->ready_.notify_one();
    }

    // The source drawn over a clear canvas of its own and copied out; OBS's graphics context is current.
    static bool renderAndRead(obs_source_t* source, Bytes& bytes)
    {
        gs_texrender_t* render = gs_texrender_create(GS_RGBA, GS_ZS_NONE);
        gs_stagesurf_t* stage = gs_stagesurface_create(kCanvasWidth, kCanvasHeight, GS_RGBA);
        bool read = false;
        if (gs_texrender_begin(render, kCanvasWidth, kCanvasHeight)) {
            vec4 clear;
            vec4_zero(&clear);
            gs_clear(GS_CLEAR_COLOR, &clear, 0.0f, 0);
            gs_ortho(0.0f, float(kCanvasWidth), 0.0f, float(kCanvasHeight), -100.0f, 100.0f);
            // What the source draws, as it draws it: nothing blended with the clear canvas.
            gs_blend_state_push();
            gs_enable_blending(false);
            obs_source_video_render(source);
            gs_blend_state_pop();
            gs_texrender_end(render);
            gs_stage_texture(stage, gs_texrender_get_texture(render));
            uint8_t* data = nullptr;
            uint32_t lineSize = 0;
            if (gs_stagesurface_map(stage, &data, &lineSize)) {
                for (uint32_t y = 0; y < kCanvasHeight; ++y)
                    std::memcpy(bytes.data() + std::size_t(y) * kCanvasWidth * 4, data + std::size_t(y) * lineSize,
                                std::size_t(kCanvasWidth) * 4);
                gs_stagesurface_unmap(stage);
                read = true;
            }
        }
        gs_stagesurface_destroy(stage);
        gs_texrender_destroy(render);
        return read;
    }

    std::mutex mutex_; ///< held by the render pass while it serves a request
    std::condition_variable ready_;
    obs_source_t* wanted_ = nullptr;
    bool done_ = false;
    bool read_ = false;
    Bytes bytes_;
    bool started_ = false;
};

struct Session {
    std::unique_ptr<cli::ChildProcess> xvfb;
    Display* display = nullptr;
    std::string unavailable;
    FrameReader reader;

    Session()
    {
        if (!std::getenv("DISPLAY") && !(xvfb = startXvfb())) {
            unavailable = "no X display, and no Xvfb to make one";
            return;
        }
        display = XOpenDisplay(nullptr);
        if (!display) {
            unavailable = std::string("cannot open the X display ") + std::getenv("DISPLAY");
            return;
        }
        obs_set_nix_platform(OBS_NIX_PLATFORM_X11_EGL);
        obs_set_nix_platform_display(display);
        if (!obs_startup("en-US", nullptr, nullptr)) {
            unavailable = "libobs did not start";
            return;
        }
        obs_video_info video{};
        video.graphics_module = "libobs-opengl";
        video.fps_num = 30;
        video.fps_den = 1;
        video.base_width = video.output_width = kCanvasWidth;
        video.base_height = video.output_height = kCanvasHeight;
        video.output_format = VIDEO_FORMAT_RGBA;
        video.gpu_conversion = true;
        video.colorspace = VIDEO_CS_SRGB;
        video.range = VIDEO_RANGE_FULL;
        video.scale_type = OBS_SCALE_POINT;
        if (const int result = obs_reset_video(&video); result != OBS_VIDEO_SUCCESS) {
            unavailable = "no OpenGL through EGL for libobs (obs_reset_video: " + std::to_string(result) + ")";
            return;
        }
        reader.start();
        const obs_audio_info audio{48000, SPEAKERS_STEREO};
        obs_reset_audio(&audio);
        for (const char* own : {"image-source", "obs-transitions"})
            if (!openModule(std::string(LEAFWRIGHT_OBS_PLUGINS) + "/" + own + ".so",
                            std::string(LEAFWRIGHT_OBS_PLUGIN_DATA) + "/" + own))
                throw std::runtime_error(std::string("cannot load OBS's ") + own + " from " LEAFWRIGHT_OBS_PLUGINS);
        const ModuleLocation where = pageTurnLocation();
        const FoundModule turn = findPageTurn(where);
        if (turn.binary.empty())
            throw std::runtime_error("OBS's module search finds no " + std::string(kModuleName) + ".so in " +
                                     where.binaryDir);
        if (!openModule(turn.binary, turn.data))
            throw std::runtime_error("cannot load the page turn from " + turn.binary);
    }
    ~Session()
    {
        reader.stop();
        if (obs_initialized())
            obs_shutdown();
        if (display)
            XCloseDisplay(display);
    }
};

Session& session()
{
    static Session s;
    return s;
}

struct DataRef {
    obs_data_t* data;
    ~DataRef() { obs_data_release(data); }
};

} // namespace

const std::string& obsUnavailable() { return session().unavailable; }

ModuleLocation pageTurnLocation()
{
    if (const char* prefix = std::getenv("LEAFWRIGHT_OBS_PREFIX"); prefix && *prefix)
        return {std::string(prefix) + "/" LEAFWRIGHT_OBS_LIBDIR,
                std::string(prefix) + "/share/obs/obs-plugins/%module%"};
    return {fs::path(LEAFWRIGHT_OBS_MODULE).parent_path().string(), LEAFWRIGHT_OBS_DATA};
}

Source::Source(const char* id, const std::string& json)
{
    const DataRef settings{obs_data_create_from_json(json.c_str())};
    if (!settings.data)
        throw std::invalid_argument("not JSON: " + json);
    source_ = obs_source_create_private(id, id, settings.data);
    if (!source_)
        throw std::runtime_error(std::string("OBS made no ") + id);
}

Source::~Source() { release(); }

void Source::release()
{
    obs_source_release(source_);
    source_ = nullptr;
}

Source imageSource(const std::filesystem::path& file)
{
    obs_data_t* json = obs_data_create();
    obs_data_set_string(json, "file", file.c_str());
    Source source("image_source", obs_data_get_json(json));
    obs_data_release(json);
    obs_source_t* s = source.get();
    waitFor([s] { return obs_source_get_width(s) > 0; }, "the image loaded");
    return source;
}

Source transition(const char* id, const std::string& json, obs_source_t* from)
{
    Source turn(id, json);
    obs_transition_set_size(turn.get(), kCanvasWidth, kCanvasHeight);
    obs_transition_set(turn.get(), from);
    return turn;
}

Bytes frameOf(obs_source_t* source) { return session().reader.read(source); }

void setTime(obs_source_t* transition, float t)
{
    obs_transition_set_manual_time(transition, t);
    waitFor([&] { return obs_transition_get_time(transition) == t; }, "the transition's time");
}

} // namespace lw::test
