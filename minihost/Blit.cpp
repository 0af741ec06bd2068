#include "minihost/Blit.h"

#include "minihost/Guarded.h"
#include "minihost/Iteration.h"
#include "minihost/Worlds.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

namespace lw::mh {
namespace {

// Rectangle coordinates beyond this are refused: it keeps the scaling products inside 64 bits.
constexpr int64_t kMaxCoordinate = int64_t(1) << 30;

// Channel conversions between depths, one per pair.
uint16_t to16(uint8_t c) { return uint16_t((uint32_t(c) * 32768u + 128u) / 255u); }
float toFloat(uint8_t c) { return float(c) / 255.0f; }
uint8_t to8(uint16_t c) { return uint8_t(std::min<uint32_t>(255u, (uint32_t(c) * 255u + 16384u) / 32768u)); }
float toFloat(uint16_t c) { return float(c) / 32768.0f; }
uint32_t fromUnit(float v, uint32_t white)
{
    if (!(v > 0.0f)) // also NaN
        return 0;
    if (v >= 1.0f)
        return white;
    return uint32_t(double(v) * white + 0.5);
}
uint8_t to8(float v) { return uint8_t(fromUnit(v, 255)); }
uint16_t to16(float v) { return uint16_t(fromUnit(v, 32768)); }

template <class To> To convertChannel(uint8_t c)
{
    if constexpr (std::is_same_v<To, uint8_t>)
        return c;
    else if constexpr (std::is_same_v<To, uint16_t>)
        return to16(c);
    else
        return toFloat(c);
}
template <class To> To convertChannel(uint16_t c)
{
    if constexpr (std::is_same_v<To, uint8_t>)
        return to8(c);
    else if constexpr (std::is_same_v<To, uint16_t>)
        return c;
    else
        return toFloat(c);
}
template <class To> To convertChannel(float c)
{
    if constexpr (std::is_same_v<To, uint8_t>)
        return to8(c);
    else if constexpr (std::is_same_v<To, uint16_t>)
        return to16(c);
    else
        return c;
}

template <class To, class From> To convertPixel(const From& p)
{
    using Channel = decltype(To{}.alpha);
    return To{convertChannel<Channel>(p.alpha), convertChannel<Channel>(p.red), convertChannel<Channel>(p.green),
              convertChannel<Channel>(p.blue)};
}

Rect wholeWorld(const PixelWorld& w) { return Rect{0, 0, w.width, w.height}; }

bool validRect(const Rect& r)
{
    const auto inRange = [](int32_t v) { return v >= -kMaxCoordinate && v <= kMaxCoordinate; };
    return r.right >= r.left && r.bottom >= r.top && inRange(r.left) && inRange(r.top) && inRange(r.right) &&
           inRange(r.bottom);
}

// A world whose record can be trusted: a known format, no negative size, and rows that hold its
// width (see rowsReadable). Without data it is a world without pixels.
bool soundRecord(const PixelWorld* w)
{
    if (!w || w->width < 0 || w->height < 0)
        return false;
    const int32_t pixelBytes = pixelBytesOf(formatOf(*w));
    return pixelBytes != 0 && (!w->data || rowsReadable(*w, pixelBytes));
}

// A world we can write: sound, with data whenever it has pixels.
bool writable(const PixelWorld* w) { return soundRecord(w) && (w->data || w->width == 0 || w->height == 0); }

// Source index of destination offset v when `size` source pixels map onto `span` destination ones:
// the destination pixel's centre, scaled, floored.
int64_t nearest(int64_t v, int64_t size, int64_t span) { return size == span ? v : (2 * v + 1) * size / (2 * span); }

// Rows of a copy or fill below this many bytes go to one thread: waking a helper costs more.
constexpr int64_t kBytesPerHelper = int64_t(1) << 18;

// Runs rows(first, last) over [y0, y1) on the threads of the host behind the effect reference.
template <class F> void forRows(void* effectRef, int32_t y0, int32_t y1, int64_t rowBytes, F&& rows)
{
    auto band = [&](int64_t first, int64_t last) { rows(int32_t(y0 + first), int32_t(y0 + last)); };
    const int64_t rowCount = int64_t(y1) - y0;
    parallelRanges(memoryPassThreads(iterationThreads(effectRef), rowCount * rowBytes), rowCount,
                   kBytesPerHelper / std::max<int64_t>(1, rowBytes), band);
}

template <class From, class To>
void copyPixels(void* effectRef, const PixelWorld& src, PixelWorld& dst, const Rect& s, const Rect& d)
{
    const int64_t sw = int64_t(s.right) - s.left, sh = int64_t(s.bottom) - s.top;
    const int64_t dw = int64_t(d.right) - d.left, dh = int64_t(d.bottom) - d.top;
    const int32_t x0 = std::max(d.left, 0), x1 = std::min(d.right, dst.width);
    const int32_t y0 = std::max(d.top, 0), y1 = std::min(d.bottom, dst.height);
    if (x0 >= x1 || y0 >= y1)
        return;
    const bool sourcePixels = hasPixels(&src);
    forRows(effectRef, y0, y1, int64_t(x1 - x0) * int64_t(sizeof(To)), [&](int32_t first, int32_t last) {
        for (int32_t y = first; y < last; ++y) {
            To* out = pixelRow<To>(dst, y);
            const int64_t sy = s.top + nearest(int64_t(y) - d.top, sh, dh);
            const From* in =
                sourcePixels && sy >= 0 && sy < src.height ? pixelRow<const From>(src, int32_t(sy)) : nullptr;
            if (sw == dw) {
                // Same width: the source columns sx = x + shift that exist, the rest transparent.
                const int64_t shift = int64_t(s.left) - d.left;
                int64_t a = x0, b = x0;
                if (in) {
                    a = std::clamp<int64_t>(-shift, x0, x1);
                    b = std::clamp<int64_t>(src.width - shift, a, x1);
                }
                std::fill(out + x0, out + a, To{});
                if constexpr (std::is_same_v<From, To>) {
                    if (b > a)
                        std::memcpy(out + a, in + (a + shift), std::size_t(b - a) * sizeof(To));
                } else {
                    for (int64_t x = a; x < b; ++x)
                        out[x] = convertPixel<To>(in[x + shift]);
                }
                std::fill(out + b, out + x1, To{});
                continue;
            }
            for (int32_t x = x0; x < x1; ++x) {
                const int64_t sx = s.left + nearest(int64_t(x) - d.left, sw, dw);
                out[x] = in && sx >= 0 && sx < src.width ? convertPixel<To>(in[sx]) : To{};
            }
        }
    });
}

template <class From>
ErrCode copyFrom(void* effectRef, const PixelWorld& src, PixelWorld& dst, const Rect& s, const Rect& d)
{
    switch (formatOf(dst)) {
    case kFormat8:
        copyPixels<From, Pixel8>(effectRef, src, dst, s, d);
        return ErrNone;
    case kFormat16:
        copyPixels<From, Pixel16>(effectRef, src, dst, s, d);
        return ErrNone;
    case kFormatFloat:
        copyPixels<From, PixelF32>(effectRef, src, dst, s, d);
        return ErrNone;
    default:
        return ErrBadCallbackParam;
    }
}

ErrCode copyBetween(void* effectRef, const PixelWorld& src, PixelWorld& dst, const Rect& s, const Rect& d)
{
    switch (formatOf(src)) {
    case kFormat8:
        return copyFrom<Pixel8>(effectRef, src, dst, s, d);
    case kFormat16:
        return copyFrom<Pixel16>(effectRef, src, dst, s, d);
    case kFormatFloat:
        return copyFrom<PixelF32>(effectRef, src, dst, s, d);
    default:
        return ErrBadCallbackParam;
    }
}

template <class Pixel> void fillPixels(void* effectRef, PixelWorld& world, const Rect& r, const Pixel& value)
{
    const int32_t x0 = std::max(r.left, 0), x1 = std::min(r.right, world.width);
    const int32_t y0 = std::max(r.top, 0), y1 = std::min(r.bottom, world.height);
    if (x0 >= x1 || y0 >= y1)
        return;
    // Clearing, the usual fill, is a plain memset.
    const Pixel zero{};
    const bool clear = std::memcmp(&value, &zero, sizeof value) == 0;
    forRows(effectRef, y0, y1, int64_t(x1 - x0) * int64_t(sizeof(Pixel)), [&](int32_t first, int32_t last) {
        for (int32_t y = first; y < last; ++y) {
            Pixel* row = pixelRow<Pixel>(world, y);
            if (clear)
                std::memset(static_cast<void*>(row + x0), 0, std::size_t(x1 - x0) * sizeof(Pixel));
            else
                std::fill(row + x0, row + x1, value);
        }
    });
}

} // namespace

ErrCode copyWorld(void* effectRef, PixelWorld* source, PixelWorld* destination, const Rect* sourceRect,
                  const Rect* destinationRect)
{
    // First, before any pixel: a record that does not hold together is refused.
    if (!soundRecord(source) || !writable(destination))
        return ErrBadCallbackParam;
    const Rect s = sourceRect ? *sourceRect : wholeWorld(*source);
    const Rect d = destinationRect ? *destinationRect : wholeWorld(*destination);
    if (!validRect(s) || !validRect(d))
        return ErrBadCallbackParam;
    if (s.right == s.left || s.bottom == s.top || d.right == d.left || d.bottom == d.top)
        return ErrNone;
    return guarded([&] {
        if (source->data && source->data == destination->data) {
            // Copying a world onto itself: read from a snapshot so no pixel is read after it was written.
            OwnedWorld snapshot(source->width, source->height, formatOf(*source), WorldFill::unset,
                                iterationThreads(effectRef)); // written whole just below
            const Rect whole = wholeWorld(*source);
            copyBetween(effectRef, *source, snapshot.world(), whole, whole);
            return copyBetween(effectRef, snapshot.world(), *destination, s, d);
        }
        return copyBetween(effectRef, *source, *destination, s, d);
    });
}

ErrCode fillWorld(void* effectRef, const Pixel8* color, const Rect* rect, PixelWorld* world)
{
    // First, before any pixel: a record that does not hold together is refused.
    if (!writable(world))
        return ErrBadCallbackParam;
    const Rect r = rect ? *rect : wholeWorld(*world);
    if (!validRect(r))
        return ErrBadCallbackParam;
    const Pixel8 c = color ? *color : Pixel8{};
    return guarded([&] {
        switch (formatOf(*world)) {
        case kFormat8:
            fillPixels(effectRef, *world, r, c);
            return ErrNone;
        case kFormat16:
            fillPixels(effectRef, *world, r, convertPixel<Pixel16>(c));
            return ErrNone;
        case kFormatFloat:
            fillPixels(effectRef, *world, r, convertPixel<PixelF32>(c));
            return ErrNone;
        default:
            return ErrBadCallbackParam;
        }
    });
}

} // namespace lw::mh
