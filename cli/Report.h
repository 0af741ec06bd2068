// The --report file: per frame, what frame setup answered and the values the render works with.
#pragma once

#include "cli/Image.h"
#include "minihost/Frame.h"
#include "minihost/Host.h"

#include <nlohmann/json.hpp>

#include <string>

namespace lw::cli {

/// Frame setup's answer: width, height, originX, originY, nothingToRender.
nlohmann::json frameSetupValues(const mh::FrameResult& frame);

/// The render context of the frame at the host's current settings, under the names the effect's
/// code uses (foldPoint, foldNormal, radius, lightTerm, edgeFactor, usePaperColor, backOpacity, …),
/// with the kernel that draws the frame, or null when the render settles it with a fill or a copy.
nlohmann::json renderContextValues(mh::Host& host, const PixelWorld& input, Depth depth, const mh::FrameResult& frame);

} // namespace lw::cli
