#include "minihost/Sampling.h"

#include "host/Units.h"
#include "minihost/Worlds.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

// Two lanes of double or four of 32-bit integers: baseline on every x86-64, Windows included.
// The plain loops below give the same bytes and serve other processors (and LEAFWRIGHT_NO_SIMD).
#if defined(__SSE2__) && !defined(LEAFWRIGHT_NO_SIMD)
#include <emmintrin.h>
#define LW_SAMPLING_SSE2 1
#endif

namespace lw::mh {
namespace {

constexpr int64_t kOne = kFixedOne;      // one pixel in Fixed
constexpr int64_t kHalf = kFixedOne / 2; // half a pixel in Fixed

template <class Pixel> constexpr bool kIsFloat = std::is_same_v<Pixel, PixelF32>;

// The largest value a channel can hold, so a rounded average never wraps.
template <class Pixel> constexpr uint64_t kChannelMax = 0;
template <> constexpr uint64_t kChannelMax<Pixel8> = 255;
template <> constexpr uint64_t kChannelMax<Pixel16> = 65535;

// Sums of weight times alpha times colour over a box of many pixels pass 64 bits.
using Wide = unsigned __int128;

// A colour channel from its sums at an integer depth: the sum of weight x alpha x colour over the
// sum of weight x alpha, both exact, rounded to nearest with halves up (adding the floor of half the
// divisor does that for odd divisors too); no alpha, no colour.
template <class Channel, class Sum> Channel weightedMean(Sum colour, Sum alpha)
{
    return alpha == 0 ? Channel(0) : Channel((colour + alpha / 2) / alpha);
}
// The float form, from double sums.
inline float weightedMean(double colour, double alpha) { return alpha != 0 ? float(colour / alpha) : 0.0f; }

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
    const PixelWorld* source = params->source;
    if (source && (source->width < 0 || source->height < 0)) {
        err = ErrBadCallbackParam;
        return false;
    }
    if (!hasPixels(source))
        return false;
    // The host's own worlds carry their code; only other records need the full look-up. Rows that
    // do not hold a row of pixels would be read past the record.
    const PixelWorld& src = *source;
    if ((src.hostFields[0] != intptr_t(kFormatOf<Pixel>) && formatOf(src) != kFormatOf<Pixel>) ||
        !rowsReadable(src, int32_t(sizeof(Pixel)))) {
        err = ErrBadCallbackParam;
        return false;
    }
    return true;
}

#if LW_SAMPLING_SSE2
// The four channels of two neighbouring pixels as 32-bit lanes [alpha, red, green, blue].
inline void widenPair(const Pixel8* p, __m128i& first, __m128i& second)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i words = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
    first = _mm_unpacklo_epi16(words, zero);
    second = _mm_unpackhi_epi16(words, zero);
}
inline void widenPair(const Pixel16* p, __m128i& first, __m128i& second)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    first = _mm_unpacklo_epi16(words, zero);
    second = _mm_unpackhi_epi16(words, zero);
}
// A pixel's alpha and its colour channels times its alpha, as 32-bit lanes [alpha, alpha x red,
// alpha x green, alpha x blue], from its channels as the low four 16-bit lanes: the product of two
// channels below 2^16 is exact in 32 bits.
inline __m128i premultiplied(__m128i words)
{
    const __m128i alpha = _mm_insert_epi16(_mm_shufflelo_epi16(words, 0), 1, 0);
    return _mm_unpacklo_epi16(_mm_mullo_epi16(words, alpha), _mm_mulhi_epu16(words, alpha));
}
inline __m128i premultiplied(const Pixel8& p)
{
    uint32_t bits;
    std::memcpy(&bits, &p, sizeof bits);
    return premultiplied(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(bits)), _mm_setzero_si128()));
}
inline __m128i premultiplied(const Pixel16& p)
{
    return premultiplied(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&p)));
}
// Lanes 0 and 2 (channels alpha and green) and lanes 1 and 3 (red and blue), each as a 64-bit lane.
inline __m128i evenLanes(__m128i v) { return _mm_and_si128(v, _mm_set_epi32(0, -1, 0, -1)); }
inline __m128i oddLanes(__m128i v) { return _mm_srli_epi64(v, 32); }
// The low 32 bits of each 64-bit lane times a weight below 2^32: exact 64-bit products.
inline __m128i times(__m128i lanes64, __m128i weight) { return _mm_mul_epu32(lanes64, weight); }
// Four 32-bit lanes [alpha, red, green, blue] into a pixel; each lane holds a value of the channel's range.
template <class Pixel> Pixel narrow(__m128i v)
{
    uint32_t lanes[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), v);
    using Channel = decltype(Pixel{}.alpha);
    return Pixel{Channel(lanes[0]), Channel(lanes[1]), Channel(lanes[2]), Channel(lanes[3])};
}
// The pixel's four float channels as doubles: [alpha, red] and [green, blue].
inline void widen(const PixelF32& p, __m128d& ar, __m128d& gb)
{
    const __m128 v = _mm_loadu_ps(&p.alpha);
    ar = _mm_cvtps_pd(v);
    gb = _mm_cvtps_pd(_mm_movehl_ps(v, v));
}
// One float tap into the sums [Σ w·alpha, Σ w·alpha·red] and [Σ w·alpha·green, Σ w·alpha·blue], in
// the scalar loops' order: wa = w × alpha once, then wa × each colour. A tap without weighted alpha
// adds nothing (+0 to the alpha sum, which starts at +0 and so never holds -0: the same sum).
inline void addTap(__m128d& ar, __m128d& gb, const PixelF32& p, double w)
{
    const double wa = w * double(p.alpha);
    __m128d pa, pg;
    widen(p, pa, pg);
    const __m128d waLanes = _mm_set1_pd(wa);
    const __m128d keep = _mm_cmpneq_pd(waLanes, _mm_setzero_pd());
    ar = _mm_add_pd(ar, _mm_and_pd(keep, _mm_mul_pd(_mm_set_pd(wa, w), pa)));
    gb = _mm_add_pd(gb, _mm_and_pd(keep, _mm_mul_pd(waLanes, pg)));
}
// The float pixel from those sums: alpha = Σ w·alpha ÷ alphaDivisor, colour = Σ w·alpha·colour ÷
// Σ w·alpha, or 0 without alpha.
inline PixelF32 weightedMeans(__m128d ar, __m128d gb, double alphaDivisor)
{
    const __m128d alpha = _mm_unpacklo_pd(ar, ar);
    const __m128d some = _mm_cmpneq_pd(alpha, _mm_setzero_pd());
    const __m128d every = _mm_castsi128_pd(_mm_set1_epi32(-1));
    const __m128d arOut =
        _mm_and_pd(_mm_unpacklo_pd(every, some), _mm_div_pd(ar, _mm_unpacklo_pd(_mm_set_sd(alphaDivisor), ar)));
    const __m128d gbOut = _mm_and_pd(some, _mm_div_pd(gb, alpha));
    PixelF32 p;
    _mm_storeu_ps(&p.alpha, _mm_movelh_ps(_mm_cvtpd_ps(arOut), _mm_cvtpd_ps(gbOut)));
    return p;
}
#endif

// Bilinear with all four taps inside the world, at integer depths with one alpha in all four (and
// not 0): the weights sum to 2^32, so the sample's alpha is that alpha and, the alpha cancelling,
// its colour is the plain weighted average. The weighted sum is an exact integer however it is
// grouped, so it is formed row by row (in 64-bit lanes, two channels at a time). Float: with every
// weight nonzero; the taps are summed in the order and from the zero the general loop below uses,
// so the rounding is the same; each double lane holds one channel, so no addition is regrouped.
template <class Pixel> Pixel bilinearInside(const PixelWorld& src, int32_t x0, int32_t y0, uint32_t fx, uint32_t fy)
{
    const Pixel* r0 = pixelRow<const Pixel>(src, y0) + x0;
    const Pixel* r1 = pixelRow<const Pixel>(src, y0 + 1) + x0;
    const uint64_t gx = uint64_t(kOne) - fx;
    const uint64_t gy = uint64_t(kOne) - fy;
    if constexpr (kIsFloat<Pixel>) {
        constexpr double kScale = 1.0 / 4294967296.0;
        const double w00 = double(gx * gy) * kScale, w10 = double(fx * gy) * kScale;
        const double w01 = double(gx * fy) * kScale, w11 = double(uint64_t(fx) * fy) * kScale;
#if LW_SAMPLING_SSE2
        __m128d ar = _mm_setzero_pd(), gb = _mm_setzero_pd();
        addTap(ar, gb, r0[0], w00);
        addTap(ar, gb, r0[1], w10);
        addTap(ar, gb, r1[0], w01);
        addTap(ar, gb, r1[1], w11);
        return weightedMeans(ar, gb, 1.0);
#else
        const double wa[4] = {w00 * double(r0[0].alpha), w10 * double(r0[1].alpha), w01 * double(r1[0].alpha),
                              w11 * double(r1[1].alpha)};
        const Pixel* taps[4] = {&r0[0], &r0[1], &r1[0], &r1[1]};
        double a = 0;
        for (const double w : wa)
            a += w;
        const auto mix = [&](float Pixel::*c) {
            double v = 0;
            for (int k = 0; k < 4; ++k)
                if (wa[k] != 0)
                    v += wa[k] * (taps[k]->*c);
            return weightedMean(v, a);
        };
        return Pixel{float(a), mix(&Pixel::red), mix(&Pixel::green), mix(&Pixel::blue)};
#endif
    } else {
#if LW_SAMPLING_SSE2
        // A channel below 2^16 times weights that sum to 2^16 stays below 2^32 for a row, and the
        // rows times their weights below 2^48: every product fits its lane exactly.
        const __m128i wgx = _mm_set1_epi32(int(gx)), wfx = _mm_set1_epi32(int(fx));
        const __m128i wgy = _mm_set1_epi32(int(gy)), wfy = _mm_set1_epi32(int(fy));
        __m128i p00, p01, p10, p11;
        widenPair(r0, p00, p01);
        widenPair(r1, p10, p11);
        const auto mix = [&](__m128i (*lanes)(__m128i)) {
            const __m128i top = _mm_add_epi64(times(lanes(p00), wgx), times(lanes(p01), wfx));
            const __m128i bottom = _mm_add_epi64(times(lanes(p10), wgx), times(lanes(p11), wfx));
            const __m128i sum = _mm_add_epi64(_mm_add_epi64(times(top, wgy), times(bottom, wfy)),
                                              _mm_set1_epi64x(int64_t(1) << 31));
            return _mm_srli_epi64(sum, 32);
        };
        const __m128i even = mix(&evenLanes), odd = mix(&oddLanes);
        return narrow<Pixel>(_mm_or_si128(even, _mm_slli_epi64(odd, 32)));
#else
        using Channel = decltype(Pixel{}.alpha);
        constexpr uint64_t kRound = uint64_t(1) << 31;
        const auto mix = [&](Channel Pixel::*c) {
            const uint64_t top = (r0[0].*c) * gx + (r0[1].*c) * uint64_t(fx);
            const uint64_t bottom = (r1[0].*c) * gx + (r1[1].*c) * uint64_t(fx);
            return Channel((top * gy + bottom * fy + kRound) >> 32);
        };
        return Pixel{r0[0].alpha, mix(&Pixel::red), mix(&Pixel::green), mix(&Pixel::blue)};
#endif
    }
}

// Bilinear between the four pixels around (x0 + fx / 65536, y0 + fy / 65536); taps with no weight
// or outside the world are skipped, so a whole-number position reads exactly one pixel.
template <class Pixel> Pixel bilinear(const PixelWorld& src, int32_t x0, int32_t y0, uint32_t fx, uint32_t fy)
{
    const bool inside = x0 >= 0 && y0 >= 0 && x0 < src.width - 1 && y0 < src.height - 1;
    if constexpr (kIsFloat<Pixel>) {
        // A float tap of no weight must stay skipped: 0 times an infinite channel is NaN.
        if (inside && fx != 0 && fy != 0)
            return bilinearInside<Pixel>(src, x0, y0, fx, fy);
    } else if (inside) {
        // The inside of a page: one alpha under all four taps, mostly opaque.
        const Pixel* r0 = pixelRow<const Pixel>(src, y0) + x0;
        const Pixel* r1 = pixelRow<const Pixel>(src, y0 + 1) + x0;
        const auto a = r0[0].alpha;
        if (r0[1].alpha == a && r1[0].alpha == a && r1[1].alpha == a)
            return a == 0 ? Pixel{} : bilinearInside<Pixel>(src, x0, y0, fx, fy);
    }
    const int64_t wx[2] = {kOne - fx, fx};
    const int64_t wy[2] = {kOne - fy, fy};
    if constexpr (kIsFloat<Pixel>) {
        double a = 0, r = 0, g = 0, b = 0;
        for (int dj = 0; dj < 2; ++dj) {
            const int64_t yy = int64_t(y0) + dj;
            if (wy[dj] == 0 || yy < 0 || yy >= src.height)
                continue;
            const Pixel* row = pixelRow<const Pixel>(src, int32_t(yy));
            for (int di = 0; di < 2; ++di) {
                const int64_t xx = int64_t(x0) + di;
                if (wx[di] == 0 || xx < 0 || xx >= src.width)
                    continue;
                // The product of two weights below 2^17 is exact in double, and so is its scaling.
                const double w = double(wx[di] * wy[dj]) * (1.0 / 4294967296.0);
                const Pixel& p = row[xx];
                const double wa = w * p.alpha;
                a += wa;
                // A transparent tap lends no colour (and no NaN from an infinite one).
                if (wa != 0) {
                    r += wa * p.red;
                    g += wa * p.green;
                    b += wa * p.blue;
                }
            }
        }
        return Pixel{float(a), weightedMean(r, a), weightedMean(g, a), weightedMean(b, a)};
    } else {
        // Weights sum to 2^32: weighted alpha stays below 2^48, weighted colour below 2^64, exact.
        uint64_t a = 0, r = 0, g = 0, b = 0;
        for (int dj = 0; dj < 2; ++dj) {
            const int64_t yy = int64_t(y0) + dj;
            if (wy[dj] == 0 || yy < 0 || yy >= src.height)
                continue;
            const Pixel* row = pixelRow<const Pixel>(src, int32_t(yy));
            for (int di = 0; di < 2; ++di) {
                const int64_t xx = int64_t(x0) + di;
                if (wx[di] == 0 || xx < 0 || xx >= src.width)
                    continue;
                const Pixel& p = row[xx];
                const uint64_t wa = uint64_t(wx[di] * wy[dj]) * p.alpha;
                a += wa;
                r += wa * p.red;
                g += wa * p.green;
                b += wa * p.blue;
            }
        }
        using Channel = decltype(Pixel{}.alpha);
        constexpr uint64_t kRound = uint64_t(1) << 31;
        return Pixel{Channel((a + kRound) >> 32), weightedMean<Channel>(r, a), weightedMean<Channel>(g, a),
                     weightedMean<Channel>(b, a)};
    }
}

template <class Pixel> Pixel bilinearAt(const PixelWorld& src, Fixed x, Fixed y)
{
    // Arithmetic shift: the floor, also for negative positions.
    const int32_t x0 = x >> 16;
    const int32_t y0 = y >> 16;
    const uint32_t fx = uint32_t(x) & 0xFFFFu;
    const uint32_t fy = uint32_t(y) & 0xFFFFu;
    // Every tap off the world: most back samples of a page turn fall beyond the page.
    if (x0 < -1 || y0 < -1 || x0 >= src.width || y0 >= src.height)
        return Pixel{};
    // One pixel under a whole-number position: itself, or nothing if it is transparent. Float goes
    // through the loop, whose sums from +0 set the signs of zeros.
    if (!kIsFloat<Pixel> && fx == 0 && fy == 0) {
        if (x0 < 0 || y0 < 0 || x0 >= src.width || y0 >= src.height)
            return Pixel{};
        const Pixel& p = pixelRow<const Pixel>(src, y0)[x0];
        return p.alpha != 0 ? p : Pixel{};
    }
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

// An average of channel values is never negative nor above their largest, so the signed
// conversion gives what the unsigned one did, without its range branches.
template <class Channel> Channel roundChannel(double v, uint64_t max)
{
    return Channel(std::min(int64_t(max), int64_t(v + 0.5)));
}

// A box in Fixed, and the pixels it overlaps, clipped to the world (it overlaps at least one).
struct Box {
    int64_t left, right, top, bottom;
    int64_t i0, i1, j0, j1;
};

// The part of pixel i's square [i - 1/2, i + 1/2] that lies in [lo, hi], in Fixed.
int64_t overlap(int64_t lo, int64_t hi, int64_t i)
{
    return std::min(hi, i * kOne + kHalf) - std::max(lo, i * kOne - kHalf);
}

// Σ w·alpha and Σ w·alpha·colour in double; w is the overlap of pixel and box.
struct Sums {
    double a, r, g, b;
};

// Each pixel weighted by its overlap with the box, in double, row by row, each row's columns from
// left to right and from zero: the order whose rounding the float depth (and an integer alpha sum
// too large to be exact) has always had. Colour terms are wa × colour with wa = wx × alpha, and a
// pixel whose wa is 0 adds none.
template <class Pixel> Sums orderedSums(const PixelWorld& src, const Box& box)
{
#if LW_SAMPLING_SSE2
    if constexpr (kIsFloat<Pixel>) {
        // One channel per double lane: each channel's additions in the very order of the loop below.
        // The column weights of a box of a few columns, the usual curl sample, are taken once.
        constexpr int64_t kFewColumns = 16;
        double columnWeights[kFewColumns];
        const bool few = box.i1 - box.i0 < kFewColumns;
        if (few)
            for (int64_t i = box.i0; i <= box.i1; ++i)
                columnWeights[i - box.i0] = double(overlap(box.left, box.right, i));
        __m128d ar = _mm_setzero_pd(), gb = _mm_setzero_pd();
        for (int64_t j = box.j0; j <= box.j1; ++j) {
            const Pixel* row = pixelRow<const Pixel>(src, int32_t(j));
            __m128d rowAr = _mm_setzero_pd(), rowGb = _mm_setzero_pd();
            for (int64_t i = box.i0; i <= box.i1; ++i)
                addTap(rowAr, rowGb, row[i],
                       few ? columnWeights[i - box.i0] : double(overlap(box.left, box.right, i)));
            const __m128d wy = _mm_set1_pd(double(overlap(box.top, box.bottom, j)));
            ar = _mm_add_pd(ar, _mm_mul_pd(wy, rowAr));
            gb = _mm_add_pd(gb, _mm_mul_pd(wy, rowGb));
        }
        double lanes[4];
        _mm_storeu_pd(lanes, ar);
        _mm_storeu_pd(lanes + 2, gb);
        return Sums{lanes[0], lanes[1], lanes[2], lanes[3]};
    }
#endif
    double a = 0, r = 0, g = 0, b = 0;
    for (int64_t j = box.j0; j <= box.j1; ++j) {
        const Pixel* row = pixelRow<const Pixel>(src, int32_t(j));
        double ra = 0, rr = 0, rg = 0, rb = 0;
        for (int64_t i = box.i0; i <= box.i1; ++i) {
            const auto wx = double(overlap(box.left, box.right, i));
            const Pixel& p = row[i];
            const double wa = wx * p.alpha;
            ra += wa;
            if (wa != 0) {
                rr += wa * p.red;
                rg += wa * p.green;
                rb += wa * p.blue;
            }
        }
        const auto w = double(overlap(box.top, box.bottom, j));
        a += w * ra;
        r += w * rr;
        g += w * rg;
        b += w * rb;
    }
    return Sums{a, r, g, b};
}

// Σ w·alpha and Σ w·alpha·colour at an integer depth, exact; w is the overlap of pixel and box
// (a product of two lengths up to 65536), so a pixel adds below 2^32 to alpha and 2^64 to colour.
struct WeightedSums {
    Wide alpha, red, green, blue;
};

// The sums in plain integers, a row at a time in Row: 64 bits hold a row of fewer than 2^16 columns.
template <class Pixel, class Row> WeightedSums wideSums(const PixelWorld& src, const Box& box)
{
    WeightedSums s{};
    for (int64_t j = box.j0; j <= box.j1; ++j) {
        const Pixel* row = pixelRow<const Pixel>(src, int32_t(j));
        Row ra = 0, rr = 0, rg = 0, rb = 0;
        for (int64_t i = box.i0; i <= box.i1; ++i) {
            const Pixel& p = row[i];
            const uint64_t wa = uint64_t(overlap(box.left, box.right, i)) * p.alpha;
            ra += wa;
            rr += wa * p.red;
            rg += wa * p.green;
            rb += wa * p.blue;
        }
        const Wide wy = uint64_t(overlap(box.top, box.bottom, j));
        s.alpha += wy * ra;
        s.red += wy * rr;
        s.green += wy * rg;
        s.blue += wy * rb;
    }
    return s;
}

template <class Pixel> WeightedSums wideSums(const PixelWorld& src, const Box& box)
{
    return box.i1 - box.i0 < 65535 ? wideSums<Pixel, uint64_t>(src, box) : wideSums<Pixel, Wide>(src, box);
}

// Whether a box of these radii is at most 32 pixels either way and its alpha sum stays below 2^53:
// the weights of its pixels add up to at most 2 rx by 2 ry, each alpha at most the channel's largest.
template <class Pixel> bool sumsStayExact(int64_t rx, int64_t ry)
{
    constexpr int64_t kLimit = int64_t(1) << 20;
    return rx <= kLimit && ry <= kLimit && uint64_t(4 * rx * ry) * kChannelMax<Pixel> < (uint64_t(1) << 53);
}

#if LW_SAMPLING_SSE2
// The same sums in 64-bit lanes, for a box of at most 34 columns and rows (sumsStayExact). Only the
// first and last column and row can be partly inside; the columns between weigh a whole pixel, so a
// row is its first and last pixel weighted plus 65536 times the plain sum of the rest. A row's lane
// stays below 2^54; it is multiplied by its row weight in its two 32-bit halves, each summed on its
// own, so that no product or total passes 64 bits. Lanes: alpha and green in one register, red and
// blue in the other.
template <class Pixel> WeightedSums exactSums(const PixelWorld& src, const Box& box)
{
    const __m128i wFirst = _mm_set1_epi32(int(overlap(box.left, box.right, box.i0)));
    const __m128i wLast = _mm_set1_epi32(int(overlap(box.left, box.right, box.i1)));
    __m128i evenLow = _mm_setzero_si128(), evenHigh = _mm_setzero_si128();
    __m128i oddLow = _mm_setzero_si128(), oddHigh = _mm_setzero_si128();
    for (int64_t j = box.j0; j <= box.j1; ++j) {
        const Pixel* row = pixelRow<const Pixel>(src, int32_t(j));
        const __m128i first = premultiplied(row[box.i0]);
        __m128i rowEven = times(evenLanes(first), wFirst), rowOdd = times(oddLanes(first), wFirst);
        if (box.i1 > box.i0) {
            __m128i middleEven = _mm_setzero_si128(), middleOdd = _mm_setzero_si128();
            for (int64_t i = box.i0 + 1; i < box.i1; ++i) {
                const __m128i v = premultiplied(row[i]);
                middleEven = _mm_add_epi64(middleEven, evenLanes(v));
                middleOdd = _mm_add_epi64(middleOdd, oddLanes(v));
            }
            const __m128i last = premultiplied(row[box.i1]);
            rowEven = _mm_add_epi64(rowEven, _mm_add_epi64(_mm_slli_epi64(middleEven, 16), times(evenLanes(last), wLast)));
            rowOdd = _mm_add_epi64(rowOdd, _mm_add_epi64(_mm_slli_epi64(middleOdd, 16), times(oddLanes(last), wLast)));
        }
        const __m128i wy = _mm_set1_epi32(int(overlap(box.top, box.bottom, j)));
        evenLow = _mm_add_epi64(evenLow, times(rowEven, wy));
        evenHigh = _mm_add_epi64(evenHigh, times(_mm_srli_epi64(rowEven, 32), wy));
        oddLow = _mm_add_epi64(oddLow, times(rowOdd, wy));
        oddHigh = _mm_add_epi64(oddHigh, times(_mm_srli_epi64(rowOdd, 32), wy));
    }
    uint64_t agLow[2], agHigh[2], rbLow[2], rbHigh[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(agLow), evenLow);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(agHigh), evenHigh);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rbLow), oddLow);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rbHigh), oddHigh);
    const auto join = [](uint64_t low, uint64_t high) { return (Wide(high) << 32) + low; };
    return WeightedSums{join(agLow[0], agHigh[0]), join(rbLow[0], rbHigh[0]), join(agLow[1], agHigh[1]),
                        join(rbLow[1], rbHigh[1])};
}
#else
template <class Pixel> WeightedSums exactSums(const PixelWorld& src, const Box& box)
{
    return wideSums<Pixel, uint64_t>(src, box);
}
#endif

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
    if (i0 > i1 || j0 > j1)
        return ErrNone; // wholly outside: the zero pixel, as the sums of no pixel give

    const Box box{left, right, top, bottom, i0, i1, j0, j1};
    // Alpha is the box's average over its full area, off-world parts counting as transparent.
    const double boxArea = double(2 * rx) * double(2 * ry);
    if constexpr (kIsFloat<Pixel>) {
#if LW_SAMPLING_SSE2
        const Sums s = orderedSums<Pixel>(src, box);
        *out = weightedMeans(_mm_set_pd(s.r, s.a), _mm_set_pd(s.b, s.g), boxArea);
#else
        const Sums s = orderedSums<Pixel>(src, box);
        *out = Pixel{float(s.a / boxArea), weightedMean(s.r, s.a), weightedMean(s.g, s.a), weightedMean(s.b, s.a)};
#endif
    } else {
        using Channel = decltype(Pixel{}.alpha);
        const bool exact = sumsStayExact<Pixel>(rx, ry);
        const WeightedSums s = exact ? exactSums<Pixel>(src, box) : wideSums<Pixel>(src, box);
        // The alpha sum in double: exact while it stays below 2^53, else in the fixed order of the
        // double loop, as it has always been.
        const double alphaSum = exact ? double(uint64_t(s.alpha)) : orderedSums<Pixel>(src, box).a;
        const Channel alpha = roundChannel<Channel>(alphaSum / boxArea, kChannelMax<Pixel>);
        // The same quotients in 64 bits when the sums stay below 2^63 (so that adding half the
        // divisor cannot wrap), as those of most boxes do: a division of 128 bits is a library call.
        if (((s.alpha | s.red | s.green | s.blue) >> 63) == 0)
            *out = Pixel{alpha, weightedMean<Channel>(uint64_t(s.red), uint64_t(s.alpha)),
                         weightedMean<Channel>(uint64_t(s.green), uint64_t(s.alpha)),
                         weightedMean<Channel>(uint64_t(s.blue), uint64_t(s.alpha))};
        else
            *out = Pixel{alpha, weightedMean<Channel>(s.red, s.alpha), weightedMean<Channel>(s.green, s.alpha),
                         weightedMean<Channel>(s.blue, s.alpha)};
    }
    return ErrNone;
}

// Null but while a SampleCount lives on the thread.
constinit thread_local int* tSampleCount = nullptr;
// How many SampleCounts live on any thread. Read first: in a plug-in a thread_local is reached
// through a call into the loader, which most samples need not pay.
constinit std::atomic<int> gSampleCounts{0};

inline void counted()
{
    if (gSampleCounts.load(std::memory_order_relaxed) == 0)
        return;
    if (int* const count = tSampleCount)
        ++*count;
}

} // namespace

SampleCount::SampleCount(int& count)
{
    tSampleCount = &count;
    gSampleCounts.fetch_add(1, std::memory_order_relaxed);
}
SampleCount::~SampleCount()
{
    gSampleCounts.fetch_sub(1, std::memory_order_relaxed);
    tSampleCount = nullptr;
}

ErrCode subpixelSample8(void*, Fixed x, Fixed y, const SampleParams* params, Pixel8* out)
{
    counted();
    return subpixelSample(x, y, params, out);
}
ErrCode areaSample8(void*, Fixed x, Fixed y, const SampleParams* params, Pixel8* out)
{
    counted();
    return areaSample(x, y, params, out);
}
ErrCode subpixelSample16(void*, Fixed x, Fixed y, const SampleParams* params, Pixel16* out)
{
    counted();
    return subpixelSample(x, y, params, out);
}
ErrCode areaSample16(void*, Fixed x, Fixed y, const SampleParams* params, Pixel16* out)
{
    counted();
    return areaSample(x, y, params, out);
}
ErrCode subpixelSampleFloat(void*, Fixed x, Fixed y, const SampleParams* params, PixelF32* out)
{
    counted();
    return subpixelSample(x, y, params, out);
}
ErrCode areaSampleFloat(void*, Fixed x, Fixed y, const SampleParams* params, PixelF32* out)
{
    counted();
    return areaSample(x, y, params, out);
}

namespace {
const SamplingFloatSuite1 kSamplingFloat{&subpixelSampleFloat, &areaSampleFloat};
} // namespace

const SamplingFloatSuite1& samplingFloatSuite() { return kSamplingFloat; }

} // namespace lw::mh
