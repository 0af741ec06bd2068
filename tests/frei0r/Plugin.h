// A frei0r plug-in loaded from its library as a host loads it, and instances of it as RAII objects.
#pragma once

#include "frei0r/Frei0r.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lw::test {

/// One loaded plug-in library and its entry points; f0r_init on load, f0r_deinit and unload at the end.
class Frei0rPlugin {
public:
    /// Throws std::runtime_error when the library or one of its entry points is missing.
    explicit Frei0rPlugin(const std::string& path);
    ~Frei0rPlugin();
    Frei0rPlugin(const Frei0rPlugin&) = delete;
    Frei0rPlugin& operator=(const Frei0rPlugin&) = delete;

    decltype(&f0r_get_plugin_info) getPluginInfo = nullptr;
    decltype(&f0r_get_param_info) getParamInfo = nullptr;
    decltype(&f0r_construct) construct = nullptr;
    decltype(&f0r_destruct) destruct = nullptr;
    decltype(&f0r_set_param_value) setParamValue = nullptr;
    decltype(&f0r_get_param_value) getParamValue = nullptr;
    decltype(&f0r_update) update = nullptr;
    decltype(&f0r_update2) update2 = nullptr;

    [[nodiscard]] f0r_plugin_info_t info() const;

private:
    void* handle_ = nullptr;
    decltype(&f0r_deinit) deinit_ = nullptr;
};

/// RGBA8888 frames as hosts hand them over: width × height pixels, rows packed.
using Frame = std::vector<uint32_t>;

/// What the output frames start filled with: a value no render gives, so an unwritten pixel shows.
inline constexpr uint32_t kUnwritten = 0xDEADBEEFu;

/// An instance of a plug-in at one frame size, destructed at the end.
class Frei0rInstance {
public:
    Frei0rInstance(const Frei0rPlugin& plugin, unsigned width, unsigned height);
    ~Frei0rInstance();
    Frei0rInstance(const Frei0rInstance&) = delete;
    Frei0rInstance& operator=(const Frei0rInstance&) = delete;

    [[nodiscard]] bool valid() const { return instance_ != nullptr; }
    void set(int index, double value);
    void setColor(int index, float r, float g, float b);
    [[nodiscard]] double get(int index);
    [[nodiscard]] f0r_param_color_t getColor(int index);

    [[nodiscard]] f0r_instance_t raw() const { return instance_; }

    /// A filter's frame, through f0r_update.
    [[nodiscard]] Frame filter(const Frame& input, double time = 0.0);
    /// A mixer's frame, through f0r_update2; `second` may be null.
    [[nodiscard]] Frame mix(const Frame& first, const Frame* second, double time = 0.0);

private:
    const Frei0rPlugin& plugin_;
    f0r_instance_t instance_;
    unsigned width_, height_;
};

/// A picture of varied colour, opaque, different for each seed.
Frame testPicture(unsigned width, unsigned height, int seed);
/// A frame of one RGBA colour.
Frame solidFrame(unsigned width, unsigned height, uint32_t rgba);

/// The RGBA8888 pixel of bytes r, g, b, a.
uint32_t rgbaPixel(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
uint8_t alphaOf(uint32_t pixel);

#if defined(LEAFWRIGHT_TURN_PLUGIN) && defined(LEAFWRIGHT_CURL_PLUGIN)
/// The built transition, loaded once by a test program that is given the plug-ins' paths.
inline Frei0rPlugin& transition()
{
    static Frei0rPlugin plugin(LEAFWRIGHT_TURN_PLUGIN);
    return plugin;
}
/// The built filter, loaded once in the same way.
inline Frei0rPlugin& filter()
{
    static Frei0rPlugin plugin(LEAFWRIGHT_CURL_PLUGIN);
    return plugin;
}
#endif

} // namespace lw::test
