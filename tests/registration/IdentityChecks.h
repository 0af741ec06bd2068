// What the host must learn from the library, checked the same way on Linux and under Wine: the
// property list property by property, registration's arguments and global setup's words, each
// against the others. Every check returns the mismatches it found, empty when all agree.
#pragma once

#include "host/HostInterface.h"
#include "minihost/PropertyList.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lw::test {

/// The arguments of one registration callback, as the host received them.
struct Registration {
    int calls = 0;
    void* hostRef = nullptr;
    std::string name, matchName, category, entryPoint, supportUrl;
    uint32_t kind = 0;
    int32_t interfaceMajor = 0, interfaceMinor = 0, reserved = 0;
    /// What the callback returns to the effect.
    ErrCode answer = ErrNone;
};

/// A registration callback whose host pointer is a Registration: records the arguments, returns its answer.
ErrCode recordRegistration(void* hostRef, const char* name, const char* matchName, const char* category,
                           const char* entryPoint, uint32_t kind, int32_t interfaceMajor, int32_t interfaceMinor,
                           int32_t reserved, const char* supportUrl);

/// The list's bytes against the 13 properties in their stated order, forms, lengths and values.
std::vector<std::string> propertyListMismatches(const uint8_t* bytes, std::size_t size);

/// One registration (through the given host pointer) against the identity and the property list.
std::vector<std::string> registrationMismatches(const Registration& registration, const void* hostRef,
                                                const std::vector<mh::Property>& list);

/// Global setup's version and flags against the property list's, bit for bit.
std::vector<std::string> globalSetupMismatches(const OutData& out, const std::vector<mh::Property>& list);

/// The mismatches one per line, for a failure message.
std::string joined(const std::vector<std::string>& mismatches);

} // namespace lw::test
