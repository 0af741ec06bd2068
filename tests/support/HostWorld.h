// A world record as a host describes it, over a buffer of exactly what the record says the buffer
// holds: tests tell lies about the record and see whether anything reads past the buffer.
#pragma once

#include "host/HostInterface.h"

#include <cstddef>
#include <memory>

namespace lw::test {

struct HostWorld {
    std::unique_ptr<std::byte[]> storage;
    PixelWorld world{};
};

/// |rowBytes| × height bytes, zeroed; a negative rowBytes puts the top row at the buffer's end, the
/// rows running backwards. The format goes into hostFields[0], as the minimal host keeps it.
HostWorld hostWorld(int32_t width, int32_t height, int32_t rowBytes, PixelFormat format);

} // namespace lw::test
