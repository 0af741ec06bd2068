// Loads the effect's shared library by path, as a host does, and finds its exports.
#pragma once

#include "host/HostInterface.h"

#include <string>

namespace lw::mh {

/// Signature of the registration export: host pointer, registration callback, further host arguments.
using RegisterFn = ErrCode (*)(void* hostRef, const char* name, const char* matchName, const char* category,
                               const char* entryPoint, uint32_t kind, int32_t interfaceMajor,
                               int32_t interfaceMinor, int32_t reserved, const char* supportUrl);
using PluginDataEntryFn = ErrCode (*)(void* hostRef, RegisterFn callback, void* reserved0, void* reserved1);

/// Owns one loaded library; unloads it when destroyed.
class EffectLibrary {
public:
    /// Throws std::runtime_error naming the path when the library or MainEntry cannot be had.
    explicit EffectLibrary(const std::string& path);
    ~EffectLibrary();
    EffectLibrary(const EffectLibrary&) = delete;
    EffectLibrary& operator=(const EffectLibrary&) = delete;

    [[nodiscard]] MainEntryFn mainEntry() const { return mainEntry_; }
    /// Null when the library has no registration export.
    [[nodiscard]] PluginDataEntryFn pluginDataEntry() const { return pluginDataEntry_; }
    /// Any other export by name, or null.
    [[nodiscard]] void* symbol(const char* name) const;
    [[nodiscard]] void* nativeHandle() const { return handle_; }
    [[nodiscard]] const std::string& path() const { return path_; }

private:
    void unload();

    std::string path_;
    void* handle_ = nullptr;
    MainEntryFn mainEntry_ = nullptr;
    PluginDataEntryFn pluginDataEntry_ = nullptr;
};

/// The built effect library that sits beside the running program (or under LEAFWRIGHT_EFFECT).
std::string defaultEffectPath();

} // namespace lw::mh
