#include "minihost/FrameStep.h"

#include "minihost/Blit.h"
#include "minihost/Host.h"
#include "minihost/Iteration.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

namespace lw::mh {
namespace {

constexpr Rect kUnlimited{std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min(),
                          std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()};

// Puts the settings' output origin back however the render ends.
struct OriginRestore {
    HostSettings& settings;
    int32_t x = settings.outputOriginX;
    int32_t y = settings.outputOriginY;
    ~OriginRestore()
    {
        settings.outputOriginX = x;
        settings.outputOriginY = y;
    }
};

// Whatever the effect left undisposed is freed once the frame is over, and the converted layer's
// storage is kept for the next frame's.
struct ReclaimAtEnd {
    WorldLedger& worlds;
    OwnedWorld converted;
    ~ReclaimAtEnd()
    {
        worlds.keep(std::move(converted));
        worlds.reclaim();
    }
};

} // namespace

FrameResult renderFrame(Host& host, PixelWorld& input, PixelFormat format, const Rect* extent,
                        const std::function<void(int32_t width, int32_t height)>& beforeOutput)
{
    if (pixelBytesOf(format) == 0)
        throw std::invalid_argument("unknown output pixel format");
    ReclaimAtEnd reclaim{host.worlds, {}};

    PixelWorld* layer = &input;
    if (formatOf(input) != format) {
        // The copy writes every pixel before the effect sees the layer.
        OwnedWorld& converted = reclaim.converted;
        converted = host.worlds.make(std::max(0, input.width), std::max(0, input.height), format, WorldFill::unset,
                                     iterationThreads(&host));
        if (copyWorld(&host, &input, converted.get(), nullptr, nullptr) != ErrNone)
            throw std::invalid_argument("the input world cannot be read");
        layer = converted.get();
    }

    // Frame setup sees an output world with no pixels yet, only the extent that may limit it.
    PixelWorld target{};
    target.flags = format == kFormat16 ? kWorldFlag16 : 0;
    target.hostFields[0] = intptr_t(format);
    target.width = layer->width;
    target.height = layer->height;
    target.extent = extent ? *extent : kUnlimited;

    FrameResult result;
    OutData setupOut{};
    setupOut.width = layer->width;
    setupOut.height = layer->height;
    result.setup = host.send(HostCommand::FrameSetup, setupOut, layer, &target);
    result.width = setupOut.width;
    result.height = setupOut.height;
    result.originX = setupOut.originX;
    result.originY = setupOut.originY;
    result.nothingToRender = (setupOut.outFlags & kOutFlagNothingToRender) != 0;
    result.output = OwnedWorld(0, 0, format);
    if (result.setup != ErrNone || result.nothingToRender)
        return result;

    if (beforeOutput)
        beforeOutput(std::max(0, result.width), std::max(0, result.height));
    result.output = host.worlds.make(std::max(0, result.width), std::max(0, result.height), format, WorldFill::zero,
                                     iterationThreads(&host));
    OriginRestore restore{host.settings};
    host.settings.outputOriginX = result.originX;
    host.settings.outputOriginY = result.originY;
    OutData renderOut{};
    renderOut.width = result.output.width();
    renderOut.height = result.output.height();
    result.render = host.send(HostCommand::Render, renderOut, layer, result.output.get());
    result.rendered = true;
    return result;
}

} // namespace lw::mh
