#include "minihost/Sampling.h"

#include "minihost/Worlds.h"

#include <algorithm>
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
// One pixel's four channels as 32-bit lanes.
inline __m128i widen(const Pixel8& p)
{
    uint32_t bits;
    std::memcpy(&bits, &p, sizeof bits);
    const __m128i zero = _mm_setzero_si128();
    return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(bits)), zero), zero);
}
inline __m128i widen(const Pixel16& p)
{
    return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&p)), _mm_setzero_si128());
}
// Lanes 0 and 2 (channels alpha and green) and lanes 1 and 3 (red and blue), each as a 64-bit lane.
inline __m128i evenLanes(__m128i v) { return _mm_and_si128(v, _mm_set_epi32(0, -1, 0, -1)); }
inline __m128i oddLanes(__m128i v) { return _mm_srli_epi64(v, 32); }
// Channels in 64-bit lanes (below 2^32) times a weight below 2^32: exact 64-bit products.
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
inline PixelF32 narrow(__m128d ar, __m128d gb)
{
    PixelF32 p;
    _mm_storeu_ps(&p.alpha, _mm_movelh_ps(_mm_cvtpd_ps(ar), _mm_cvtpd_ps(gb)));
    return p;
}
#endif

// Bilinear with all four taps inside the world. Integer depths: the weighted sum is an exact
// integer however it is grouped, so it is formed row by row (in 64-bit lanes, two channels at a
// time). Float: the taps are summed in the order and from the zero the general loop below uses,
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
        const auto tap = [&](const Pixel& p, double w) {
            __m128d pa, pg;
            widen(p, pa, pg);
            const __m128d wv = _mm_set1_pd(w);
            ar = _mm_add_pd(ar, _mm_mul_pd(wv, pa));
            gb = _mm_add_pd(gb, _mm_mul_pd(wv, pg));
        };
        tap(r0[0], w00);
        tap(r0[1], w10);
        tap(r1[0], w01);
        tap(r1[1], w11);
        return narrow(ar, gb);
#else
        const auto mix = [&](float Pixel::*c) {
            double v = 0;
            v += w00 * (r0[0].*c);
            v += w10 * (r0[1].*c);
            v += w01 * (r1[0].*c);
            v += w11 * (r1[1].*c);
            return float(v);
        };
        return Pixel{mix(&Pixel::alpha), mix(&Pixel::red), mix(&Pixel::green), mix(&Pixel::blue)};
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
        return Pixel{mix(&Pixel::alpha), mix(&Pixel::red), mix(&Pixel::green), mix(&Pixel::blue)};
#endif
    }
}

// Bilinear between the four pixels around (x0 + fx / 65536, y0 + fy / 65536); taps with no weight
// or outside the world are skipped, so a whole-number position reads exactly one pixel.
template <class Pixel> Pixel bilinear(const PixelWorld& src, int32_t x0, int32_t y0, uint32_t fx, uint32_t fy)
{
    // A float tap of no weight must stay skipped: 0 times an infinite channel is NaN.
    const bool allWeighted = !kIsFloat<Pixel> || (fx != 0 && fy != 0);
    if (allWeighted && x0 >= 0 && y0 >= 0 && x0 < src.width - 1 && y0 < src.height - 1)
        return bilinearInside<Pixel>(src, x0, y0, fx, fy);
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
                a += w * p.alpha;
                r += w * p.red;
                g += w * p.green;
                b += w * p.blue;
            }
        }
        return Pixel{float(a), float(r), float(g), float(b)};
    } else {
        // Weights sum to 2^32; a channel below 2^16 keeps the sum below 2^48, exact in 64 bits.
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
                const auto w = uint64_t(wx[di] * wy[dj]);
                const Pixel& p = row[xx];
                a += p.alpha * w;
                r += p.red * w;
                g += p.green * w;
                b += p.blue * w;
            }
        }
        using Channel = decltype(Pixel{}.alpha);
        constexpr uint64_t kRound = uint64_t(1) << 31;
        return Pixel{Channel((a + kRound) >> 32), Channel((r + kRound) >> 32), Channel((g + kRound) >> 32),
                     Channel((b + kRound) >> 32)};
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
    if (fx == 0 && fy == 0) {
        if (x0 < 0 || y0 < 0 || x0 >= src.width || y0 >= src.height)
            return Pixel{};
        return pixelRow<const Pixel>(src, y0)[x0];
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

struct Sums {
    double a, r, g, b;
};

// Each pixel weighted by its overlap with the box, in double, row by row, each row's columns from
// left to right and from zero: the order whose rounding the float depth (and any sum too large to be
// exact) has always had.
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
            for (int64_t i = box.i0; i <= box.i1; ++i) {
                const __m128d wx =
                    _mm_set1_pd(few ? columnWeights[i - box.i0] : double(overlap(box.left, box.right, i)));
                __m128d pa, pg;
                widen(row[i], pa, pg);
                rowAr = _mm_add_pd(rowAr, _mm_mul_pd(wx, pa));
                rowGb = _mm_add_pd(rowGb, _mm_mul_pd(wx, pg));
            }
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
            ra += wx * p.alpha;
            rr += wx * p.red;
            rg += wx * p.green;
            rb += wx * p.blue;
        }
        const auto w = double(overlap(box.top, box.bottom, j));
        a += w * ra;
        r += w * rr;
        g += w * rg;
        b += w * rb;
    }
    return Sums{a, r, g, b};
}

#if LW_SAMPLING_SSE2
// The same sums in 64-bit integer lanes, for integer channels while the whole sum stays below
// 2^53: then every term and partial sum of the double loop was an exact integer, and these are
// the same. Only the first and last column and row can be partly inside; the columns between
// weigh a whole pixel, so a row is its first and last pixel weighted plus 65536 times the plain
// sum of the rest. Lanes: alpha and green in one register, red and blue in the other.
template <class Pixel> Sums exactSums(const PixelWorld& src, const Box& box)
{
    const __m128i wFirst = _mm_set1_epi32(int(overlap(box.left, box.right, box.i0)));
    const __m128i wLast = _mm_set1_epi32(int(overlap(box.left, box.right, box.i1)));
    __m128i even = _mm_setzero_si128(), odd = _mm_setzero_si128();
    for (int64_t j = box.j0; j <= box.j1; ++j) {
        const Pixel* row = pixelRow<const Pixel>(src, int32_t(j));
        const __m128i first = widen(row[box.i0]);
        __m128i rowEven = times(evenLanes(first), wFirst), rowOdd = times(oddLanes(first), wFirst);
        if (box.i1 > box.i0) {
            // At most 34 columns of channels below 2^16: the plain sum stays within 32 bits.
            __m128i middle = _mm_setzero_si128();
            for (int64_t i = box.i0 + 1; i < box.i1; ++i)
                middle = _mm_add_epi32(middle, widen(row[i]));
            const __m128i last = widen(row[box.i1]);
            rowEven = _mm_add_epi64(rowEven, _mm_add_epi64(_mm_slli_epi64(evenLanes(middle), 16),
                                                           times(evenLanes(last), wLast)));
            rowOdd = _mm_add_epi64(rowOdd, _mm_add_epi64(_mm_slli_epi64(oddLanes(middle), 16),
                                                         times(oddLanes(last), wLast)));
        }
        const __m128i wy = _mm_set1_epi32(int(overlap(box.top, box.bottom, j)));
        // A row of 8-bit channels stays below 2^32; one of 16-bit channels may not, and is
        // multiplied in its two 32-bit halves.
        const auto weighRow = [&](__m128i r) {
            __m128i product = times(r, wy);
            if constexpr (!std::is_same_v<Pixel, Pixel8>)
                product = _mm_add_epi64(product, _mm_slli_epi64(times(_mm_srli_epi64(r, 32), wy), 32));
            return product;
        };
        even = _mm_add_epi64(even, weighRow(rowEven));
        odd = _mm_add_epi64(odd, weighRow(rowOdd));
    }
    uint64_t ag[2], rb[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(ag), even);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rb), odd);
    return Sums{double(ag[0]), double(rb[0]), double(ag[1]), double(rb[1])};
}
#else
// The same sums in 64-bit integers, for integer channels while the whole sum stays below 2^53:
// then every term and partial sum of the double loop was an exact integer, and these are the same.
// Only the first and last column and row can be partly inside; the ones between weigh a whole pixel.
template <class Pixel> Sums exactSumsWide(const PixelWorld& src, const Box& box)
{
    const uint64_t wFirst = uint64_t(overlap(box.left, box.right, box.i0));
    const uint64_t wLast = uint64_t(overlap(box.left, box.right, box.i1));
    uint64_t a = 0, r = 0, g = 0, b = 0;
    for (int64_t j = box.j0; j <= box.j1; ++j) {
        const Pixel* row = pixelRow<const Pixel>(src, int32_t(j));
        const Pixel& first = row[box.i0];
        uint64_t ra = wFirst * first.alpha, rr = wFirst * first.red, rg = wFirst * first.green,
                 rb = wFirst * first.blue;
        if (box.i1 > box.i0) {
            uint64_t ma = 0, mr = 0, mg = 0, mb = 0;
            for (int64_t i = box.i0 + 1; i < box.i1; ++i) {
                const Pixel& p = row[i];
                ma += p.alpha;
                mr += p.red;
                mg += p.green;
                mb += p.blue;
            }
            const Pixel& last = row[box.i1];
            ra += uint64_t(kOne) * ma + wLast * last.alpha;
            rr += uint64_t(kOne) * mr + wLast * last.red;
            rg += uint64_t(kOne) * mg + wLast * last.green;
            rb += uint64_t(kOne) * mb + wLast * last.blue;
        }
        const auto wy = uint64_t(overlap(box.top, box.bottom, j));
        a += wy * ra;
        r += wy * rr;
        g += wy * rg;
        b += wy * rb;
    }
    return Sums{double(a), double(r), double(g), double(b)};
}

// Few columns, the usual box of a curl sample: their weights once, and each row summed in the
// narrowest integer that holds it (8 bits: 8 columns of at most 65536 x 255 stay below 2^32).
constexpr int64_t kFewColumns = 8;
template <class Pixel> Sums exactSums(const PixelWorld& src, const Box& box)
{
    const int64_t n = box.i1 - box.i0 + 1;
    if (n > kFewColumns)
        return exactSumsWide<Pixel>(src, box);
    using Row = std::conditional_t<std::is_same_v<Pixel, Pixel8>, uint32_t, uint64_t>;
    Row wx[kFewColumns];
    for (int64_t k = 0; k < n; ++k)
        wx[k] = Row(overlap(box.left, box.right, box.i0 + k));
    uint64_t a = 0, r = 0, g = 0, b = 0;
    for (int64_t j = box.j0; j <= box.j1; ++j) {
        const Pixel* row = pixelRow<const Pixel>(src, int32_t(j)) + box.i0;
        Row ra = 0, rr = 0, rg = 0, rb = 0;
        for (int64_t k = 0; k < n; ++k) {
            const Pixel& p = row[k];
            ra += wx[k] * Row(p.alpha);
            rr += wx[k] * Row(p.red);
            rg += wx[k] * Row(p.green);
            rb += wx[k] * Row(p.blue);
        }
        const auto wy = uint64_t(overlap(box.top, box.bottom, j));
        a += wy * ra;
        r += wy * rr;
        g += wy * rg;
        b += wy * rb;
    }
    return Sums{double(a), double(r), double(g), double(b)};
}

#endif

// Whether every sum over a box of these radii stays below 2^53: the weights of its pixels add up to
// at most 2 rx by 2 ry, each channel at most the channel's largest value.
template <class Pixel> bool sumsStayExact(int64_t rx, int64_t ry)
{
    constexpr int64_t kLimit = int64_t(1) << 20;
    return rx <= kLimit && ry <= kLimit && uint64_t(4 * rx * ry) * kChannelMax<Pixel> < (uint64_t(1) << 53);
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
    if (i0 > i1 || j0 > j1)
        return ErrNone; // wholly outside: the zero pixel, as the sums of no pixel give

    const Box box{left, right, top, bottom, i0, i1, j0, j1};
    Sums s;
    if constexpr (kIsFloat<Pixel>)
        s = orderedSums<Pixel>(src, box);
    else
        s = sumsStayExact<Pixel>(rx, ry) ? exactSums<Pixel>(src, box) : orderedSums<Pixel>(src, box);
    const double boxArea = double(2 * rx) * double(2 * ry);
#if LW_SAMPLING_SSE2
    // The same four divisions, two to an instruction, and the same rounding: an average of channel
    // values plus a half lies well within 32 bits, where truncation gives what the 64-bit one did.
    const __m128d area = _mm_set1_pd(boxArea);
    const __m128d ar = _mm_div_pd(_mm_set_pd(s.r, s.a), area);
    const __m128d gb = _mm_div_pd(_mm_set_pd(s.b, s.g), area);
    if constexpr (kIsFloat<Pixel>) {
        *out = narrow(ar, gb);
    } else {
        const __m128d half = _mm_set1_pd(0.5);
        const __m128i rounded = _mm_unpacklo_epi64(_mm_cvttpd_epi32(_mm_add_pd(ar, half)),
                                                   _mm_cvttpd_epi32(_mm_add_pd(gb, half)));
        const __m128i most = _mm_set1_epi32(int(kChannelMax<Pixel>));
        const __m128i over = _mm_cmpgt_epi32(rounded, most);
        *out = narrow<Pixel>(_mm_or_si128(_mm_andnot_si128(over, rounded), _mm_and_si128(over, most)));
    }
#else
    if constexpr (kIsFloat<Pixel>) {
        *out = Pixel{float(s.a / boxArea), float(s.r / boxArea), float(s.g / boxArea), float(s.b / boxArea)};
    } else {
        using Channel = decltype(Pixel{}.alpha);
        constexpr uint64_t kMax = kChannelMax<Pixel>;
        *out = Pixel{roundChannel<Channel>(s.a / boxArea, kMax), roundChannel<Channel>(s.r / boxArea, kMax),
                     roundChannel<Channel>(s.g / boxArea, kMax), roundChannel<Channel>(s.b / boxArea, kMax)};
    }
#endif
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
const SamplingFloatSuite1 kSamplingFloat{&subpixelSampleFloat, &areaSampleFloat};
} // namespace

const SamplingFloatSuite1& samplingFloatSuite() { return kSamplingFloat; }

} // namespace lw::mh
