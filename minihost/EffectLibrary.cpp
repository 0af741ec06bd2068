/*
 * Loads a shared library through the platform's loader and looks up its entry points while
 * constructing, so a finished object has a non-null main entry. The handle is held until
 * destruction, and pointers from symbol() are usable only that long. A separate function works out
 * the default path.
 */
#include "minihost/EffectLibrary.h"

#include <cstdlib>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#endif

namespace lw::mh {
namespace {

#ifdef _WIN32
constexpr const char* kLibraryFile = "Leafwright.dll";
#else
constexpr const char* kLibraryFile = "libLeafwright.so";
#endif

std::string lastError()
{
#ifdef _WIN32
    return "error " + std::to_string(GetLastError());
#else
    const char* e = dlerror();
    return e ? e : "unknown error";
#endif
}

} // namespace

EffectLibrary::EffectLibrary(const std::string& path) : path_(path)
{
#ifdef _WIN32
    handle_ = LoadLibraryA(path.c_str());
#else
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
    if (!handle_)
        throw std::runtime_error("cannot load effect library '" + path + "': " + lastError());
    mainEntry_ = reinterpret_cast<MainEntryFn>(symbol("MainEntry"));
    if (!mainEntry_) {
        // A throwing constructor never runs the destructor, so the handle must be released here.
        const std::string message = "effect library '" + path + "' has no MainEntry export";
        unload();
        throw std::runtime_error(message);
    }
    // A null result is accepted, unlike for MainEntry.
    pluginDataEntry_ = reinterpret_cast<PluginDataEntryFn>(symbol("PluginDataEntryFunction2"));
}

EffectLibrary::~EffectLibrary() { unload(); }

void EffectLibrary::unload()
{
    if (!handle_)
        return;
#ifdef _WIN32
    FreeLibrary(static_cast<HMODULE>(handle_));
#else
    dlclose(handle_);
#endif
    handle_ = nullptr;
}

void* EffectLibrary::symbol(const char* name) const
{
#ifdef _WIN32
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
#else
    return dlsym(handle_, name);
#endif
}

std::string defaultEffectPath()
{
    // An empty variable counts as unset.
    if (const char* env = std::getenv("LEAFWRIGHT_EFFECT"); env && *env)
        return env;
    std::string dir;
#ifdef _WIN32
    char buffer[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
    dir.assign(buffer, n);
    const auto slash = dir.find_last_of("\\/");
#else
    char buffer[PATH_MAX] = {};
    // readlink adds no terminator, so its returned count sets the string's length.
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n > 0)
        dir.assign(buffer, std::size_t(n));
    const auto slash = dir.find_last_of('/');
#endif
    // /opt/app/host gives /opt/app/libLeafwright.so; without a slash the directory becomes ".".
    dir = slash == std::string::npos ? std::string(".") : dir.substr(0, slash);
    return dir + "/" + kLibraryFile;
}

} // namespace lw::mh
