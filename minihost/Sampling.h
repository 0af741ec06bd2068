// Subpixel and area sampling of a source world at Fixed positions, at the three depths.
//
// Positions are Fixed pixel coordinates of params->source; pixel (i, j) has its centre at (i, j) and
// covers the square of side 1 around it. Whatever lies outside the source counts as transparent zero.
// The pixels hold straight alpha, and are filtered as a compositor filters such pixels: alpha by the
// filter's weights, colour by each tap's weight times its alpha, divided by the summed weighted alpha.
// So a tap off the source or transparent lends no colour, a half-covered edge keeps the colour of
// what covers it, and a sample of zero alpha has colour zero. Where every tap has the same alpha,
// colour is the plain weighted average.
//
// Subpixel: bilinear between the four pixels around the position, so a whole-number position
// returns that pixel exactly.
// Area: a box filter. The box reaches xRadius and yRadius (Fixed, in pixels) either side of the
// position; each radius counts as at least half a pixel, so the box is never smaller than one pixel
// and at half-pixel radii (or 0) the area sample equals the subpixel sample. Every pixel weighs by
// the part of its square inside the box, edge pixels fractionally, and the sum is divided by the
// box's full area. The `area` field is not used: the box follows from the radii.
//
// Integer depths round to nearest, halves up, colour from exact integer sums; float works in double
// and rounds once to float.
// A missing params record or output pixel, or a source of another depth, gives 516 (with a zero
// pixel where there is one to write). A missing source or one without pixels gives the zero pixel
// and success. The samplers allocate nothing, lock nothing, and may run on any thread.
#pragma once

#include "host/HostInterface.h"

namespace lw::mh {

ErrCode subpixelSample8(void* effectRef, Fixed x, Fixed y, const SampleParams* params, Pixel8* out);
ErrCode areaSample8(void* effectRef, Fixed x, Fixed y, const SampleParams* params, Pixel8* out);
ErrCode subpixelSample16(void* effectRef, Fixed x, Fixed y, const SampleParams* params, Pixel16* out);
ErrCode areaSample16(void* effectRef, Fixed x, Fixed y, const SampleParams* params, Pixel16* out);
ErrCode subpixelSampleFloat(void* effectRef, Fixed x, Fixed y, const SampleParams* params, PixelF32* out);
ErrCode areaSampleFloat(void* effectRef, Fixed x, Fixed y, const SampleParams* params, PixelF32* out);

/// "PF SamplingFloat Suite" version 1: the float samplers above.
const SamplingFloatSuite1& samplingFloatSuite();

/// While it lives, every sample taken on this thread through the samplers above adds one to
/// `count`: how an iteration sees what a kernel call asked of the host. Scopes do not nest.
class SampleCount {
public:
    explicit SampleCount(int& count);
    ~SampleCount();
    SampleCount(const SampleCount&) = delete;
    SampleCount& operator=(const SampleCount&) = delete;
};

} // namespace lw::mh
