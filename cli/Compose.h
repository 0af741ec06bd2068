// The shared layer under the names the command has always used for it: images and their depths,
// the host's worlds, compositing, the effect set up, the turn and the frames cut to the layer.
#pragma once

#include "compose/Composite.h"
#include "compose/Effect.h"
#include "compose/Frame.h"
#include "compose/HostImage.h"
#include "compose/Image.h"
#include "compose/SampleMapping.h"
#include "compose/Turn.h"

namespace lw::cli {

using compose::compositeUnder;
using compose::convertDepth;
using compose::crop;
using compose::Depth;
using compose::depthName;
using compose::downsample;
using compose::Effect;
using compose::eightToHost16;
using compose::file16ToHost;
using compose::floatToScale;
using compose::formatOf;
using compose::frameFailure;
using compose::fromWorld;
using compose::host16ToEight;
using compose::host16ToFile;
using compose::Image;
using compose::kHostWhite16;
using compose::pixelBytes;
using compose::PixelRows;
using compose::rowsOf;
using compose::scaleToFloat;
using compose::solidImage;
using compose::statusText;
using compose::toWorld;

} // namespace lw::cli
