// The samplers of the minimal host written plainly, tap after tap, with no fast paths: the measure the
// optimised ones are held to, byte for byte.
#include "tests/bench-equivalence/ReferenceSampling.h"

#include "minihost/Host.h"
#include "minihost/Worlds.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>

namespace lw::test::ref {

namespace {

constexpr int64_t kOne = 65536;  // one pixel in Fixed
constexpr int64_t kHalf = 32768; // half a pixel in Fixed

template <class Pixel> constexpr bool kIsFloat = std::is_same_v<Pixel, PixelF32>;

// The largest value a channel can hold, so a rounded average never wraps.
template <class Pixel> constexpr uint64_t kChannelMax = 0;
template <> constexpr uint64_t kChannelMax<Pixel8> = 255;
template <> constexpr uint64_t kChannelMax<Pixel16> = 65535;

// What every sampler checks first. Returns false when the sample is settled: `err` holds the
// result and `out` the zero pixel (when there is one).
template <class Pixel> bool usableSource(const SampleParams* params, Pixel* out, ErrCode& err)
{
    err = ErrNone;
    if (!out) {
        err = ErrBadCallbackParam;
        return false;
    }
    *out = Pixel{};
    if (!params) {
        err = ErrBadCallbackParam;
        return false;
    }
    if (!mh::hasPixels(params->source))
        return false;
    if (mh::formatOf(*params->source) != mh::kFormatOf<Pixel>) {
        err = ErrBadCallbackParam;
        return false;
    }
    return true;
}

// The straight-alpha rule, said once: alpha is the weighted sum of the taps' alpha (over the box's
// area, for an area sample); colour is the sum of weight x alpha x colour over the sum of weight x
// alpha, with no colour where that is 0. Integers: exact sums in 128 bits, every term the product of
// the tap's integer weight, its alpha and its colour, then rounded to nearest with halves up. Float:
// in double, and a tap whose weight x alpha is 0 adds no colour.
using Wide = unsigned __int128;

template <class Channel> Channel meanColour(Wide colour, Wide alpha)
{
    if (alpha == 0)
        return Channel(0);
    const Wide quotient = colour / alpha;
    const Wide remainder = colour % alpha;
    return Channel(2 * remainder >= alpha ? quotient + 1 : quotient);
}
float meanColour(double colour, double alpha) { return alpha == 0 ? 0.0f : float(colour / alpha); }

// Bilinear between the four pixels around (x0 + fx / 65536, y0 + fy / 65536); taps with no weight
// or outside the world are skipped, so a whole-number position reads exactly one pixel.
template <class Pixel> Pixel bilinear(const PixelWorld& src, int32_t x0, int32_t y0, uint32_t fx, uint32_t fy)
{
    const int64_t wx[2] = {kOne - fx, fx};
    const int64_t wy[2] = {kOne - fy, fy};
    if constexpr (kIsFloat<Pixel>) {
        double a = 0, r = 0, g = 0, b = 0;
        for (int dj = 0; dj < 2; ++dj) {
            const int64_t yy = int64_t(y0) + dj;
            if (wy[dj] == 0 || yy < 0 || yy >= src.height)
                continue;
            const Pixel* row = mh::pixelRow<const Pixel>(src, int32_t(yy));
            for (int di = 0; di < 2; ++di) {
                const int64_t xx = int64_t(x0) + di;
                if (wx[di] == 0 || xx < 0 || xx >= src.width)
                    continue;
                const double w = double(wx[di] * wy[dj]) / 4294967296.0;
                const Pixel& p = row[xx];
                const double wa = w * p.alpha;
                a += wa;
                if (wa == 0)
                    continue;
                r += wa * p.red;
                g += wa * p.green;
                b += wa * p.blue;
            }
        }
        return Pixel{float(a), meanColour(r, a), meanColour(g, a), meanColour(b, a)};
    } else {
        Wide a = 0, r = 0, g = 0, b = 0;
        for (int dj = 0; dj < 2; ++dj) {
            const int64_t yy = int64_t(y0) + dj;
            if (yy < 0 || yy >= src.height)
                continue;
            const Pixel* row = mh::pixelRow<const Pixel>(src, int32_t(yy));
            for (int di = 0; di < 2; ++di) {
                const int64_t xx = int64_t(x0) + di;
                if (xx < 0 || xx >= src.width)
                    continue;
                const Wide w = Wide(wx[di] * wy[dj]);
                const Pixel& p = row[xx];
                a += w * p.alpha;
                r += w * p.alpha * p.red;
                g += w * p.alpha * p.green;
                b += w * p.alpha * p.blue;
            }
        }
        // The weights sum to 2^32.
        using Channel = decltype(Pixel{}.alpha);
        const Wide half = Wide(1) << 31;
        return Pixel{Channel((a + half) >> 32), meanColour<Channel>(r, a), meanColour<Channel>(g, a),
                     meanColour<Channel>(b, a)};
    }
}

template <class Pixel> Pixel bilinearAt(const PixelWorld& src, Fixed x, Fixed y)
{
    // Arithmetic shift: the floor, also for negative positions.
    const int32_t x0 = x >> 16;
    const int32_t y0 = y >> 16;
    const uint32_t fx = uint32_t(x) & 0xFFFFu;
    const uint32_t fy = uint32_t(y) & 0xFFFFu;
    return bilinear<Pixel>(src, x0, y0, fx, fy);
}

template <class Pixel> ErrCode subpixelSample(Fixed x, Fixed y, const SampleParams* params, Pixel* out)
{
    ErrCode err;
    if (!usableSource(params, out, err))
        return err;
    *out = bilinearAt<Pixel>(*params->source, x, y);
    return ErrNone;
}

int64_t boxRadius(Fixed r)
{
    const int64_t magnitude = r < 0 ? -int64_t(r) : int64_t(r);
    return std::max(magnitude, kHalf);
}

template <class Channel> Channel roundChannel(double v, uint64_t max)
{
    return Channel(std::min(max, uint64_t(v + 0.5)));
}

template <class Pixel> ErrCode areaSample(Fixed x, Fixed y, const SampleParams* params, Pixel* out)
{
    ErrCode err;
    if (!usableSource(params, out, err))
        return err;
    const PixelWorld& src = *params->source;
    const int64_t rx = boxRadius(params->xRadius);
    const int64_t ry = boxRadius(params->yRadius);
    // A box one pixel wide is the tent of the bilinear filter: same weights, cheaper loop.
    if (rx == kHalf && ry == kHalf) {
        *out = bilinearAt<Pixel>(src, x, y);
        return ErrNone;
    }

    const int64_t left = int64_t(x) - rx;
    const int64_t right = int64_t(x) + rx;
    const int64_t top = int64_t(y) - ry;
    const int64_t bottom = int64_t(y) + ry;
    // Pixel i covers [i - 1/2, i + 1/2]: the first and last whose square overlaps the box.
    const int64_t i0 = std::max<int64_t>((left + kHalf) >> 16, 0);
    const int64_t i1 = std::min<int64_t>((right + kHalf - 1) >> 16, src.width - 1);
    const int64_t j0 = std::max<int64_t>((top + kHalf) >> 16, 0);
    const int64_t j1 = std::min<int64_t>((bottom + kHalf - 1) >> 16, src.height - 1);

    // Alpha: weights are Fixed lengths; their products stay exact in double for any box of a few
    // pixels. Colour, in double for float, exact in 128 bits for integers.
    double a = 0, r = 0, g = 0, b = 0;
    Wide wa = 0, wr = 0, wg = 0, wb = 0;
    for (int64_t j = j0; j <= j1; ++j) {
        const int64_t centreY = j * kOne;
        const int64_t wy = std::min(bottom, centreY + kHalf) - std::max(top, centreY - kHalf);
        const Pixel* row = mh::pixelRow<const Pixel>(src, int32_t(j));
        double ra = 0, rr = 0, rg = 0, rb = 0;
        for (int64_t i = i0; i <= i1; ++i) {
            const int64_t centreX = i * kOne;
            const int64_t wxFixed = std::min(right, centreX + kHalf) - std::max(left, centreX - kHalf);
            const auto wx = double(wxFixed);
            const Pixel& p = row[i];
            const double t = wx * p.alpha;
            ra += t;
            if constexpr (kIsFloat<Pixel>) {
                if (t != 0) {
                    rr += t * p.red;
                    rg += t * p.green;
                    rb += t * p.blue;
                }
            } else {
                const Wide w = Wide(wxFixed) * Wide(wy) * p.alpha;
                wa += w;
                wr += w * p.red;
                wg += w * p.green;
                wb += w * p.blue;
            }
        }
        const auto w = double(wy);
        a += w * ra;
        r += w * rr;
        g += w * rg;
        b += w * rb;
    }
    const double boxArea = double(2 * rx) * double(2 * ry);
    if constexpr (kIsFloat<Pixel>) {
        *out = Pixel{float(a / boxArea), meanColour(r, a), meanColour(g, a), meanColour(b, a)};
    } else {
        using Channel = decltype(Pixel{}.alpha);
        *out = Pixel{roundChannel<Channel>(a / boxArea, kChannelMax<Pixel>), meanColour<Channel>(wr, wa),
                     meanColour<Channel>(wg, wa), meanColour<Channel>(wb, wa)};
    }
    return ErrNone;
}

} // namespace

ErrCode subpixelSample8(void*, Fixed x, Fixed y, const SampleParams* params, Pixel8* out)
{
    return subpixelSample(x, y, params, out);
}
ErrCode areaSample8(void*, Fixed x, Fixed y, const SampleParams* params, Pixel8* out)
{
    return areaSample(x, y, params, out);
}
ErrCode subpixelSample16(void*, Fixed x, Fixed y, const SampleParams* params, Pixel16* out)
{
    return subpixelSample(x, y, params, out);
}
ErrCode areaSample16(void*, Fixed x, Fixed y, const SampleParams* params, Pixel16* out)
{
    return areaSample(x, y, params, out);
}
ErrCode subpixelSampleFloat(void*, Fixed x, Fixed y, const SampleParams* params, PixelF32* out)
{
    return subpixelSample(x, y, params, out);
}
ErrCode areaSampleFloat(void*, Fixed x, Fixed y, const SampleParams* params, PixelF32* out)
{
    return areaSample(x, y, params, out);
}

namespace {

UtilCallbacks makeUtils()
{
    UtilCallbacks u = mh::utilCallbacks();
    u.subpixelSample8 = &subpixelSample8;
    u.areaSample8 = &areaSample8;
    u.subpixelSample16 = &subpixelSample16;
    u.areaSample16 = &areaSample16;
    return u;
}

const UtilCallbacks kUtils = makeUtils();
const SamplingFloatSuite1 kSamplingFloat{&subpixelSampleFloat, &areaSampleFloat};

} // namespace

const UtilCallbacks& referenceUtils() { return kUtils; }
const SamplingFloatSuite1& referenceSamplingFloat() { return kSamplingFloat; }

} // namespace lw::test::ref
