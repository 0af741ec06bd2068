#include "compose/FramePass.h"

#include "compose/Composite.h"
#include "compose/HostImage.h"
#include "minihost/Iteration.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <type_traits>

namespace lw::compose {
namespace {

// Fewer pixels than this are not worth waking a helper for.
constexpr int64_t kMinPixelsPerRange = 16384;

constexpr Pixel8 kOpaqueBlack{255, 0, 0, 0};

struct Rgba8 {
    uint8_t red, green, blue, alpha;
};

// The frame's pixel in each byte order, and the host's pixel it holds. The host's alpha, red,
// green, blue and frei0r's red, green, blue, alpha are the same bytes turned by one, whichever end
// the machine puts first: a pixel is turned as one word.
static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big);
constexpr bool kLittle = std::endian::native == std::endian::little;

// The alpha byte of a pixel word whose alpha comes first or last.
constexpr uint32_t kAlphaFirst = kLittle ? 0x000000ffu : 0xff000000u;
constexpr uint32_t kAlphaLast = kLittle ? 0xff000000u : 0x000000ffu;

template <ByteOrder> struct Order;
template <> struct Order<ByteOrder::argb> {
    using Pixel = Pixel8;
    static constexpr uint32_t kAlpha = kAlphaFirst;
    static uint32_t ordered(uint32_t host) { return host; }
    static uint32_t host(uint32_t ordered) { return ordered; }
};
template <> struct Order<ByteOrder::rgba> {
    using Pixel = Rgba8;
    static constexpr uint32_t kAlpha = kAlphaLast;
    static uint32_t ordered(uint32_t host) { return kLittle ? std::rotr(host, 8) : std::rotl(host, 8); }
    static uint32_t host(uint32_t ordered) { return kLittle ? std::rotl(ordered, 8) : std::rotr(ordered, 8); }
};

// Pixels read and written as whole words: the compiler then moves each in one instruction. memcpy
// rather than std::bit_cast, which the WebAssembly build's standard library lacks.
template <class Pixel> uint32_t wordOf(const Pixel& p)
{
    static_assert(sizeof(Pixel) == sizeof(uint32_t));
    uint32_t w;
    std::memcpy(&w, &p, sizeof w);
    return w;
}
template <class Pixel> Pixel pixelOf(uint32_t w)
{
    Pixel p;
    std::memcpy(&p, &w, sizeof p);
    return p;
}

// The pass at one depth P, into one byte order, with or without black beneath and clearing.
template <class P, ByteOrder O, bool kBlack, bool kClear> struct Pass {
    using Out = typename Order<O>::Pixel;
    // An 8-bit under comes in the frame's byte order; a deeper one only in the host's.
    using Under = std::conditional_t<std::is_same_v<P, Pixel8>, Out, P>;

    static P hostUnder(const Under& u)
    {
        if constexpr (std::is_same_v<P, Pixel8>)
            return pixelOf<Pixel8>(Order<O>::host(wordOf(u)));
        else
            return u;
    }

    // At 8 bits over8, which gives compositeUnder's bytes with less arithmetic. Opaque and clear
    // tops, most of a frame, are decided here, as both decide them, without a call.
    static P over(const P& top, const P& under)
    {
        constexpr double white = detail::White<P>::value;
        if (double(top.alpha) >= white)
            return top;
        if (double(top.alpha) <= 0.0)
            return under;
        if constexpr (std::is_same_v<P, Pixel8>)
            return over8(top, under);
        else
            return detail::over(top, under);
    }

    static Out finish(const P& p)
    {
        Pixel8 e = eightBitOf(p);
        if constexpr (kBlack)
            if (e.alpha != 255)
                e = e.alpha == 0 ? kOpaqueBlack : over8(e, kOpaqueBlack);
        if constexpr (kClear)
            if (e.alpha == 0)
                e = Pixel8{};
        return pixelOf<Out>(Order<O>::ordered(wordOf(e)));
    }

    // What lies beneath a clear pixel, brought to the frame. An 8-bit one is in the frame's order
    // already, and goes as it is when nothing would change it.
    static Out beneath(const Under& u)
    {
        if constexpr (std::is_same_v<P, Pixel8>) {
            const uint32_t w = wordOf(u), alpha = w & Order<O>::kAlpha;
            if (alpha == Order<O>::kAlpha)
                return pixelOf<Out>(w);
            if constexpr (!kBlack)
                return pixelOf<Out>(kClear && alpha == 0 ? 0u : w);
        }
        return finish(hostUnder(u));
    }

    // Columns [x0, x1), all inside the picture (kTop) or all outside it, all over `under` or none.
    // Opaque 8-bit pixels, most of a frame, go as they are; a clear one over something is what
    // lies beneath, as over() gives it.
    template <bool kTop, bool kUnder>
    static void span(const P* top, int first, const Under* under, int underStep, int x0, int x1, Out* out)
    {
        const Out nothing = finish(P{});
        for (int x = x0; x < x1; ++x) {
            if constexpr (kTop) {
                if constexpr (std::is_same_v<P, Pixel8>) {
                    uint32_t w;
                    std::memcpy(&w, top + (x - first), sizeof w);
                    if ((w & kAlphaFirst) == kAlphaFirst) {
                        w = Order<O>::ordered(w);
                        std::memcpy(out + x, &w, sizeof w);
                        continue;
                    }
                }
                const P t = top[x - first];
                if (!kUnder || !(double(t.alpha) <= 0.0)) {
                    if constexpr (kUnder)
                        out[x] = finish(over(t, hostUnder(under[x * underStep])));
                    else
                        out[x] = finish(t);
                    continue;
                }
            }
            if constexpr (kUnder)
                out[x] = beneath(under[x * underStep]);
            else
                out[x] = nothing;
        }
    }

    static void row(const LayeredFrame& f, int y, Out* out)
    {
        int first = 0, last = 0;
        const P* top = nullptr;
        const int sy = f.originY + y;
        if (f.picture.data && sy >= 0 && sy < f.picture.height) {
            first = std::clamp(-f.originX, 0, f.width);
            last = std::clamp(f.picture.width - f.originX, first, f.width);
            if (last > first)
                top = f.picture.row<P>(sy) + (f.originX + first);
        }
        const Under* under = nullptr;
        int underEnd = 0, underStep = 1;
        if (f.under.data && f.underFills) {
            under = f.under.row<Under>(0);
            underEnd = f.width;
            underStep = 0;
        } else if (f.under.data && y < f.under.height) {
            under = f.under.row<Under>(y);
            underEnd = std::clamp(f.under.width, 0, f.width);
        }
        // The row in spans that each lie wholly in or out of the picture and of what lies beneath.
        std::array<int, 5> cuts{0, first, last, underEnd, f.width};
        std::sort(cuts.begin(), cuts.end());
        for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
            const int x0 = cuts[i], x1 = cuts[i + 1];
            if (x0 >= x1)
                continue;
            const bool inTop = top && x0 >= first && x0 < last, inUnder = x0 < underEnd;
            if (inTop && inUnder)
                span<true, true>(top, first, under, underStep, x0, x1, out);
            else if (inTop)
                span<true, false>(top, first, under, underStep, x0, x1, out);
            else if (inUnder)
                span<false, true>(top, first, under, underStep, x0, x1, out);
            else
                span<false, false>(top, first, under, underStep, x0, x1, out);
        }
    }

    static void rows(const LayeredFrame& f, std::byte* pixels, int64_t first, int64_t last)
    {
        for (auto y = int(first); y < int(last); ++y)
            row(f, y, reinterpret_cast<Out*>(pixels + std::size_t(y) * std::size_t(f.width) * sizeof(Out)));
    }
};

using RowsFn = void (*)(const LayeredFrame&, std::byte*, int64_t, int64_t);

template <class P, ByteOrder O> RowsFn rowsFor(const EightBitForm& form)
{
    if (form.overBlack)
        return form.clearTransparent ? &Pass<P, O, true, true>::rows : &Pass<P, O, true, false>::rows;
    return form.clearTransparent ? &Pass<P, O, false, true>::rows : &Pass<P, O, false, false>::rows;
}

RowsFn rowsFor(Depth depth, const EightBitForm& form)
{
    if (form.order == ByteOrder::rgba) {
        if (depth != Depth::k8)
            throw std::invalid_argument("an RGBA8888 frame is made from an 8-bit picture only");
        return rowsFor<Pixel8, ByteOrder::rgba>(form);
    }
    switch (depth) {
    case Depth::k8:
        return rowsFor<Pixel8, ByteOrder::argb>(form);
    case Depth::k16:
        return rowsFor<Pixel16, ByteOrder::argb>(form);
    case Depth::kFloat:
        return rowsFor<PixelF32, ByteOrder::argb>(form);
    }
    throw std::invalid_argument("unknown depth");
}

} // namespace

LayeredFrame layeredFrame(const mh::FrameResult& frame, int width, int height)
{
    LayeredFrame layered;
    layered.width = width;
    layered.height = height;
    layered.picture.depth = depthOf(frame.output.format());
    if (frame.rendered && frame.output.width() > 0 && frame.output.height() > 0) {
        layered.picture = rowsOf(frame.output);
        layered.originX = frame.originX;
        layered.originY = frame.originY;
    }
    return layered;
}

void eightBitFrame(const LayeredFrame& frame, const EightBitForm& form, std::byte* pixels, int threads)
{
    if (frame.under.data && frame.under.depth != frame.picture.depth)
        throw std::invalid_argument("what lies beneath a frame must be at the frame's depth");
    if (frame.under.data && frame.underFills && (frame.under.width < 1 || frame.under.height < 1))
        throw std::invalid_argument("a colour beneath a frame needs its pixel");
    const RowsFn rows = rowsFor(frame.picture.depth, form);
    auto body = [&](int64_t first, int64_t last) { rows(frame, pixels, first, last); };
    // Bound by memory at 8 bits, where a pixel is a few operations; deeper pictures are arithmetic.
    const int64_t written = int64_t(frame.height) * frame.width * int64_t(sizeof(uint32_t));
    const int used = frame.picture.depth == Depth::k8 ? mh::memoryPassThreads(threads, written) : threads;
    mh::parallelRanges(used, frame.height, std::max<int64_t>(1, kMinPixelsPerRange / std::max(frame.width, 1)), body);
}

} // namespace lw::compose
