/*
 * Predicates that only read the host's records and call nothing on the host; each answers yes or
 * no and leaves the error code to its caller.
 */
#include "host/HostChecks.h"

#include <cstdint>

namespace lw {

bool coherentWorld(const PixelWorld& world, int32_t pixelBytes, WorldData data)
{
    if (world.width < 0 || world.height < 0 || pixelBytes < 4)
        return false;
    if (world.width == 0 || world.height == 0)
        return true;
    if (!world.data)
        return data == WorldData::mayBeAbsent;
    // Widened before the negation, since the lowest int32_t has no positive counterpart.
    const int64_t rowBytes = world.rowBytes < 0 ? -int64_t(world.rowBytes) : int64_t(world.rowBytes);
    // Every pixel starts where its channels can be read: data and rows on a channel's size.
    const auto channelBytes = uintptr_t(pixelBytes / 4);
    // The pixelBytes test above keeps this divisor at 1 or more; 16-byte pixels give 4.
    if (reinterpret_cast<uintptr_t>(world.data) % channelBytes != 0 || uintptr_t(rowBytes) % channelBytes != 0)
        return false;
    return rowBytes >= int64_t(world.width) * pixelBytes;
}

bool paramsPresent(ParamDef* const* params, std::initializer_list<int32_t> indices)
{
    if (!params)
        return false;
    for (const int32_t index : indices)
        if (!params[index])
            return false;
    return true;
}

bool foldMathPresent(const UtilCallbacks* utils) { return utils && utils->cos && utils->sin && utils->sqrt; }

} // namespace lw
