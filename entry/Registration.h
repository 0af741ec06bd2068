// The registration export: the host calls it to learn the effect's identity before any command.
#pragma once

#include "entry/Export.h"
#include "host/HostInterface.h"

namespace lw {

/// The host's registration callback: host pointer, name, match name, category, entry point name,
/// kind, interface version major and minor, a reserved value, support web address.
using RegistrationCallback = ErrCode (*)(void* hostRef, const char* name, const char* matchName, const char* category,
                                         const char* entryPoint, uint32_t kind, int32_t interfaceMajor,
                                         int32_t interfaceMinor, int32_t reserved, const char* supportUrl);

} // namespace lw

/// Calls the host's callback once with the effect's identity and returns its result unchanged;
/// the host's further arguments are not read.
LW_EXPORT lw::ErrCode PluginDataEntryFunction2(void* hostRef, lw::RegistrationCallback callback, void* reserved0,
                                               void* reserved1);
