// The frame step, as a host does it: frame setup, an output world of the answered size, render.
#pragma once

#include "host/HostInterface.h"
#include "minihost/Worlds.h"

#include <functional>

namespace lw::mh {

class Host;

/// What one frame step answered and made.
struct FrameResult {
    ErrCode setup = ErrNone;      ///< FrameSetup's result
    ErrCode render = ErrNone;     ///< Render's result; ErrNone when Render was not sent
    bool rendered = false;        ///< Render was sent
    bool nothingToRender = false; ///< frame setup set the no-op flag
    int32_t width = 0;            ///< the size frame setup answered (may be negative; the world is not)
    int32_t height = 0;
    int32_t originX = 0; ///< the origin frame setup answered: output pixel (0, 0) is layer pixel (-originX, -originY)
    int32_t originY = 0;
    OwnedWorld output; ///< the rendered frame, or an empty world when nothing was rendered

    [[nodiscard]] bool ok() const { return setup == ErrNone && render == ErrNone; }
};

/// Runs one frame of the effect on `input` at the host's settings, with the output in `format`.
///
/// FrameSetup goes out with an output world whose extent is `extent` (none limiting when null). A
/// nonzero result or the no-op flag ends the step there, with an empty output world. Otherwise the
/// output world is made at the answered size (a negative size counts as 0), zeroed; the answered
/// origin goes into InData through the settings' output origin for the Render (the settings are
/// restored afterwards). An input of another format is converted into `format` first, since a host
/// hands an effect its layer at the render's depth. After the frame the host reclaims any world the
/// effect left undisposed. The host's worlds are made on storage its ledger kept, and a caller done
/// with the output may give it back with host.worlds.keep(). Throws std::invalid_argument for an
/// unknown `format`.
///
/// `beforeOutput`, when given, is told the size frame setup answered (negative sizes as 0) before
/// the output world is made; what it throws ends the step with nothing made.
FrameResult renderFrame(Host& host, PixelWorld& input, PixelFormat format, const Rect* extent = nullptr,
                        const std::function<void(int32_t width, int32_t height)>& beforeOutput = {});

} // namespace lw::mh
