// The frei0r plug-ins as a host loads them, built for Windows and for Linux from this one source so
// that the two builds' frames can be set side by side:
//   lw_frei0r_frames DIR OUTPUT          renders a table of frames of DIR's two plug-ins into OUTPUT
//   lw_frei0r_frames --instances DIR     constructs and destroys many instances of each, and fails
//                                        when the process's memory grows with them
//   lw_frei0r_frames --compare A B       compares two OUTPUT files
// Each plug-in is loaded by path (LoadLibrary, dlopen), initialised, asked for its parameters, and
// every parameter is set through its declared type before the frames are drawn.
#include "frei0r/Frei0r.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <psapi.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace {

const char* const kPlugins[] = {"leafwright_turn", "leafwright_curl"};

/// A loaded plug-in library, unloaded when it goes.
class Library {
public:
    explicit Library(const std::string& dir, const char* name)
    {
#ifdef _WIN32
        path_ = dir + "\\" + name + ".dll";
        handle_ = ::LoadLibraryA(path_.c_str());
#else
        path_ = dir + "/" + name + ".so";
        handle_ = ::dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
        if (!handle_)
            throw std::runtime_error("cannot load " + path_);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    ~Library()
    {
#ifdef _WIN32
        ::FreeLibrary(static_cast<HMODULE>(handle_));
#else
        ::dlclose(handle_);
#endif
    }

    template <class F> F entry(const char* name) const
    {
#ifdef _WIN32
        void* f = reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle_), name));
#else
        void* f = ::dlsym(handle_, name);
#endif
        if (!f)
            throw std::runtime_error(path_ + " does not export " + name);
        return reinterpret_cast<F>(f);
    }

private:
    std::string path_;
    void* handle_ = nullptr;
};

/// The entry points a host calls.
struct Plugin {
    explicit Plugin(const std::string& dir, const char* name)
        : library(dir, name), init(library.entry<decltype(init)>("f0r_init")),
          deinit(library.entry<decltype(deinit)>("f0r_deinit")),
          info(library.entry<decltype(info)>("f0r_get_plugin_info")),
          paramInfo(library.entry<decltype(paramInfo)>("f0r_get_param_info")),
          construct(library.entry<decltype(construct)>("f0r_construct")),
          destruct(library.entry<decltype(destruct)>("f0r_destruct")),
          setParam(library.entry<decltype(setParam)>("f0r_set_param_value")),
          update(library.entry<decltype(update)>("f0r_update")),
          update2(library.entry<decltype(update2)>("f0r_update2"))
    {
        if (init() != 1)
            throw std::runtime_error(std::string(name) + ": f0r_init refused");
        info(&plugin);
    }
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;
    ~Plugin() { deinit(); }

    Library library;
    int (*init)();
    void (*deinit)();
    void (*info)(f0r_plugin_info_t*);
    void (*paramInfo)(f0r_param_info_t*, int);
    f0r_instance_t (*construct)(unsigned, unsigned);
    void (*destruct)(f0r_instance_t);
    void (*setParam)(f0r_instance_t, f0r_param_t, int);
    void (*update)(f0r_instance_t, double, const uint32_t*, uint32_t*);
    void (*update2)(f0r_instance_t, double, const uint32_t*, const uint32_t*, const uint32_t*, uint32_t*);
    f0r_plugin_info_t plugin{};
};

/// An instance, destroyed when it goes.
class Instance {
public:
    Instance(const Plugin& p, unsigned width, unsigned height) : p_(p), instance_(p.construct(width, height))
    {
        if (!instance_)
            throw std::runtime_error("f0r_construct refused");
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
    ~Instance() { p_.destruct(instance_); }
    f0r_instance_t get() const { return instance_; }

private:
    const Plugin& p_;
    f0r_instance_t instance_;
};

/// A picture with soft alpha, different for each seed, the same on every platform.
std::vector<uint32_t> picture(unsigned width, unsigned height, uint32_t seed)
{
    std::vector<uint32_t> pixels(std::size_t(width) * height);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            const uint32_t r = (x * 255 / (width > 1 ? width - 1 : 1) + seed) & 0xff;
            const uint32_t g = (y * 255 / (height > 1 ? height - 1 : 1) + 3 * seed) & 0xff;
            const uint32_t b = ((x ^ y) * 7 + seed) & 0xff;
            const uint32_t a = (x + y) % 5 == 0 ? 128 : 255;
            pixels[std::size_t(y) * width + x] = r | g << 8 | b << 16 | a << 24;
        }
    return pixels;
}

/// One setting of every parameter, by its declared type: `step` picks each value, so that every
/// parameter takes several values over the table.
void setEvery(const Plugin& p, f0r_instance_t instance, int step)
{
    for (int i = 0; i < p.plugin.num_params; ++i) {
        f0r_param_info_t info{};
        p.paramInfo(&info, i);
        const int k = step + i;
        switch (info.type) {
        case F0R_PARAM_BOOL:
        case F0R_PARAM_DOUBLE: {
            double v = info.type == F0R_PARAM_BOOL ? double(k % 2) : double(k % 5) / 4.0;
            p.setParam(instance, &v, i);
            break;
        }
        case F0R_PARAM_COLOR: {
            f0r_param_color_t c{float(k % 3) / 2.0f, 0.25f, float(k % 4) / 3.0f};
            p.setParam(instance, &c, i);
            break;
        }
        case F0R_PARAM_POSITION: {
            f0r_param_position_t pos{double(k % 3) / 2.0, double(k % 4) / 3.0};
            p.setParam(instance, &pos, i);
            break;
        }
        default:
            break;
        }
    }
}

/// One frame at `progress` (the first parameter in both plug-ins), from `a`, and `b` for the transition.
void draw(const Plugin& p, f0r_instance_t instance, double progress, const std::vector<uint32_t>& a,
          const std::vector<uint32_t>& b, std::vector<uint32_t>& frame)
{
    p.setParam(instance, &progress, 0);
    if (p.plugin.plugin_type == F0R_PLUGIN_TYPE_MIXER2)
        p.update2(instance, 0.0, a.data(), b.data(), nullptr, frame.data());
    else
        p.update(instance, 0.0, a.data(), frame.data());
}

struct Size {
    unsigned width, height;
};
const Size kSizes[] = {{1, 1}, {64, 48}, {333, 241}, {320, 180}};
const double kProgress[] = {0.0, 0.25, 0.5, 0.75, 1.0};
constexpr int kSettings = 5; // the defaults, then four settings of every parameter

/// Every frame of the table, each as width, height and RGBA bytes, into `out`.
void render(const std::string& dir, const std::string& out)
{
    std::ofstream file(out, std::ios::binary);
    for (const char* name : kPlugins) {
        const Plugin p(dir, name);
        for (const Size s : kSizes) {
            const std::vector<uint32_t> a = picture(s.width, s.height, 11), b = picture(s.width, s.height, 97);
            std::vector<uint32_t> frame(a.size());
            for (int setting = 0; setting < kSettings; ++setting)
                for (const double progress : kProgress) {
                    const Instance instance(p, s.width, s.height);
                    if (setting > 0)
                        setEvery(p, instance.get(), setting);
                    draw(p, instance.get(), progress, a, b, frame);
                    const uint32_t header[2] = {s.width, s.height};
                    file.write(reinterpret_cast<const char*>(header), sizeof header);
                    file.write(reinterpret_cast<const char*>(frame.data()), std::streamsize(frame.size() * 4));
                }
        }
    }
    if (!file)
        throw std::runtime_error("cannot write " + out);
}

/// The process's committed private memory, in bytes.
std::size_t memoryInUse()
{
#ifdef _WIN32
    PROCESS_MEMORY_COUNTERS_EX counters{};
    ::GetProcessMemoryInfo(::GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                           sizeof counters);
    return counters.PrivateUsage;
#else
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * std::size_t(::sysconf(_SC_PAGESIZE));
#endif
}

/// 1000 instances of each plug-in made, drawn once and destroyed: the memory they held comes back.
/// Each holds more than a megabyte while it lives, so a leak of them would pass the bound many times over.
int instances(const std::string& dir)
{
    constexpr int kInstances = 1000;
    constexpr std::size_t kGrowthAllowed = 32u << 20;
    int failures = 0;
    for (const char* name : kPlugins) {
        const Plugin p(dir, name);
        const std::vector<uint32_t> a = picture(640, 360, 5), b = picture(640, 360, 6);
        std::vector<uint32_t> frame(a.size());
        auto once = [&] {
            const Instance instance(p, 640, 360);
            draw(p, instance.get(), 0.5, a, b, frame);
        };
        once(); // the first draw's one-time setup is not a leak
        const std::size_t before = memoryInUse();
        for (int i = 0; i < kInstances; ++i)
            once();
        const std::size_t after = memoryInUse();
        const bool ok = after <= before + kGrowthAllowed;
        std::printf("%s %s: %d instances, memory %zu KiB before, %zu KiB after\n", ok ? "ok:  " : "GREW:", name,
                    kInstances, before >> 10, after >> 10);
        failures += ok ? 0 : 1;
    }
    return failures ? 1 : 0;
}

std::vector<char> readAll(const char* path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error(std::string("cannot read ") + path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

/// The two builds' frames, byte for byte; the first differing frame and the count of differing bytes.
int compare(const char* linuxFile, const char* windowsFile)
{
    const std::vector<char> a = readAll(linuxFile), b = readAll(windowsFile);
    if (a.empty() || a.size() != b.size()) {
        std::printf("DIFFER: %zu bytes against %zu\n", a.size(), b.size());
        return 1;
    }
    std::size_t differing = 0, first = a.size();
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) {
            ++differing;
            first = std::min(first, i);
        }
    if (differing) {
        std::printf("DIFFER: %zu of %zu bytes, the first at byte %zu\n", differing, a.size(), first);
        return 1;
    }
    std::printf("agree: %zu bytes of frames, byte for byte\n", a.size());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        if (argc == 4 && std::strcmp(argv[1], "--compare") == 0)
            return compare(argv[2], argv[3]);
        if (argc == 3 && std::strcmp(argv[1], "--instances") == 0)
            return instances(argv[2]);
        if (argc == 3) {
            render(argv[1], argv[2]);
            return 0;
        }
        std::fprintf(stderr, "usage: lw_frei0r_frames DIR OUTPUT | --instances DIR | --compare LINUX WINDOWS\n");
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lw_frei0r_frames: %s\n", e.what());
        return 1;
    }
}
