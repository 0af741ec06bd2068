// The default page turn at each depth, rendered through the minimal host: the frames that the
// Windows and the Linux builds of the effect must agree on.
#pragma once

#include "host/HostInterface.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lw::test {

/// One rendered frame: what frame setup and render answered, and the pixels row by row, unpadded.
struct RenderedFrame {
    PixelFormat format = 0;
    ErrCode result = ErrNone;
    int32_t width = 0;
    int32_t height = 0;
    int32_t originX = 0;
    int32_t originY = 0;
    std::vector<uint8_t> pixels;
};

/// Every control at its default, over a fixed test layer, at 8 bits, 16 bits and float.
std::vector<RenderedFrame> renderDefaultPageTurns(MainEntryFn mainEntry);

/// Writes frames to a file of our own little format; throws std::runtime_error when it cannot.
void saveFrames(const std::string& path, const std::vector<RenderedFrame>& frames);
/// Reads frames written by saveFrames; throws std::runtime_error on a missing or malformed file.
std::vector<RenderedFrame> loadFrames(const std::string& path);

/// How one depth's frames differ between two builds.
struct FrameDifference {
    PixelFormat format = 0;
    std::string problem;    ///< set when the frames cannot be compared pixel by pixel
    std::size_t pixels = 0; ///< pixels in the frame
    std::size_t pixelsDiffering = 0;
    double largest = 0; ///< largest channel difference, in units of the depth's last place
    bool blank = false; ///< every channel of the first frame is zero
};

/// Compares frames depth by depth. Integer channels differ in steps of one; float channels in
/// units in the last place (the distance between the two floats' bit patterns).
std::vector<FrameDifference> compareFrames(const std::vector<RenderedFrame>& a, const std::vector<RenderedFrame>& b);

/// A one-line description of a difference.
std::string describe(const FrameDifference& difference);

} // namespace lw::test
