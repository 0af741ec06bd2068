#include "tests/frei0r/Plugin.h"

#include <dlfcn.h>

#include <cstring>
#include <stdexcept>

namespace lw::test {
namespace {

template <class F> void find(void* handle, const char* name, F& out)
{
    out = reinterpret_cast<F>(dlsym(handle, name));
    if (!out)
        throw std::runtime_error(std::string("the plug-in has no ") + name);
}

} // namespace

Frei0rPlugin::Frei0rPlugin(const std::string& path)
{
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_)
        throw std::runtime_error("cannot load " + path + ": " + dlerror());
    try {
        decltype(&f0r_init) init = nullptr;
        find(handle_, "f0r_init", init);
        find(handle_, "f0r_deinit", deinit_);
        find(handle_, "f0r_get_plugin_info", getPluginInfo);
        find(handle_, "f0r_get_param_info", getParamInfo);
        find(handle_, "f0r_construct", construct);
        find(handle_, "f0r_destruct", destruct);
        find(handle_, "f0r_set_param_value", setParamValue);
        find(handle_, "f0r_get_param_value", getParamValue);
        find(handle_, "f0r_update", update);
        find(handle_, "f0r_update2", update2);
        if (init() != 1)
            throw std::runtime_error("f0r_init refused");
    } catch (...) {
        dlclose(handle_);
        throw;
    }
}

Frei0rPlugin::~Frei0rPlugin()
{
    deinit_();
    dlclose(handle_);
}

f0r_plugin_info_t Frei0rPlugin::info() const
{
    f0r_plugin_info_t info{};
    getPluginInfo(&info);
    return info;
}

Frei0rInstance::Frei0rInstance(const Frei0rPlugin& plugin, unsigned width, unsigned height)
    : plugin_(plugin), instance_(plugin.construct(width, height)), width_(width), height_(height)
{
}

Frei0rInstance::~Frei0rInstance()
{
    if (instance_)
        plugin_.destruct(instance_);
}

void Frei0rInstance::set(int index, double value) { plugin_.setParamValue(instance_, &value, index); }

void Frei0rInstance::setColor(int index, float r, float g, float b)
{
    f0r_param_color_t c{r, g, b};
    plugin_.setParamValue(instance_, &c, index);
}

double Frei0rInstance::get(int index)
{
    double v = -12345.0;
    plugin_.getParamValue(instance_, &v, index);
    return v;
}

f0r_param_color_t Frei0rInstance::getColor(int index)
{
    f0r_param_color_t c{-1, -1, -1};
    plugin_.getParamValue(instance_, &c, index);
    return c;
}

Frame Frei0rInstance::filter(const Frame& input, double time)
{
    Frame out(std::size_t(width_) * height_, kUnwritten);
    plugin_.update(instance_, time, input.data(), out.data());
    return out;
}

Frame Frei0rInstance::mix(const Frame& first, const Frame* second, double time)
{
    Frame out(std::size_t(width_) * height_, kUnwritten);
    plugin_.update2(instance_, time, first.data(), second ? second->data() : nullptr, nullptr, out.data());
    return out;
}

uint32_t rgbaPixel(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    const uint8_t bytes[4] = {r, g, b, a};
    uint32_t p;
    std::memcpy(&p, bytes, 4);
    return p;
}

uint8_t alphaOf(uint32_t pixel)
{
    uint8_t bytes[4];
    std::memcpy(bytes, &pixel, 4);
    return bytes[3];
}

Frame testPicture(unsigned width, unsigned height, int seed)
{
    Frame f(std::size_t(width) * height);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x)
            f[std::size_t(y) * width + x] =
                rgbaPixel(uint8_t(x * 3 + seed * 50), uint8_t(y * 5 + seed * 20), uint8_t((x ^ y) + seed * 90), 255);
    return f;
}

Frame solidFrame(unsigned width, unsigned height, uint32_t rgba) { return Frame(std::size_t(width) * height, rgba); }

} // namespace lw::test
