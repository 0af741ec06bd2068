// The report's user data read back as the effect's render context: the tests know the effect's
// insides, the command does not.
#pragma once

#include "render/RenderContext.h"

#include <nlohmann/json.hpp>

#include <cstring>
#include <stdexcept>
#include <string>

namespace lw::cli::test {

/// The context of a report's "renderContext" record, whose "userData" holds its bytes in hex.
template <class Pixel> RenderContext<Pixel> recordedContext(const nlohmann::json& record)
{
    const std::string hex = record.at("userData").get<std::string>();
    if (hex.size() != 2 * sizeof(RenderContext<Pixel>) || record.at("bytes") != sizeof(RenderContext<Pixel>))
        throw std::invalid_argument("the record holds " + std::to_string(hex.size() / 2) + " bytes, not a context");
    unsigned char bytes[sizeof(RenderContext<Pixel>)];
    for (std::size_t i = 0; i < sizeof bytes; ++i)
        bytes[i] = static_cast<unsigned char>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    RenderContext<Pixel> c;
    std::memcpy(&c, bytes, sizeof c);
    return c;
}

} // namespace lw::cli::test
