// A stand-in for the host's sampling, for driving the page kernels in tests: every sampling call is
// recorded with its position, radii and source, and answered with a pixel and a result chosen beforehand.
//
// Not thread-safe: the kernels must be called from one thread while a sampler records.
#pragma once

#include "host/HostInterface.h"

#include <deque>
#include <vector>

namespace lw::hk {

/// Which host service a recorded call went to.
enum class SampleKind { Subpixel8, Area8, Subpixel16, Area16, SubpixelFloat, AreaFloat, Asin, Copy, Fill };

/// One call as the effect made it. Position, radii, area and source are those of sampling calls.
struct SampleCall {
    SampleKind kind;
    Fixed x;
    Fixed y;
    Fixed xRadius;
    Fixed yRadius;
    Fixed area;
    const PixelWorld* source;
    double argument; ///< asin only
};

/// The answer to one sampling call: the pixel of the call's depth, and its result.
struct SampleReply {
    Pixel8 pixel8{};
    Pixel16 pixel16{};
    PixelF32 pixelF32{};
    ErrCode result = ErrNone;
};

/// Serves a UtilCallbacks table and a "PF SamplingFloat Suite" table whose callbacks find this
/// object through the effect reference, so InData's effect reference must be effectRef(). The arc
/// sine (and cos, sin, sqrt) are the C library's; the arc sine is recorded by the sampler most
/// recently created on the calling thread.
class RecordingSampler {
public:
    RecordingSampler();
    ~RecordingSampler();
    RecordingSampler(const RecordingSampler&) = delete;
    RecordingSampler& operator=(const RecordingSampler&) = delete;

    /// The tables to put into InData and into a float RenderContext.
    [[nodiscard]] const UtilCallbacks* utils() const;
    [[nodiscard]] const SamplingFloatSuite1* floatSuite() const;
    [[nodiscard]] void* effectRef() { return this; }

    /// Queues the answer to the next sampling call not yet answered.
    template <class Pixel> void queue(const Pixel& pixel, ErrCode result = ErrNone)
    {
        SampleReply r;
        set(r, pixel);
        r.result = result;
        replies.push_back(r);
    }
    /// The answer once the queue is empty.
    template <class Pixel> void answerOtherwise(const Pixel& pixel, ErrCode result = ErrNone)
    {
        set(fallback, pixel);
        fallback.result = result;
    }

    /// The recorded calls of one kind, in call order.
    [[nodiscard]] std::vector<SampleCall> callsOf(SampleKind kind) const;

    std::vector<SampleCall> calls;
    std::deque<SampleReply> replies;
    SampleReply fallback;
    ErrCode copyFillResult = ErrNone; ///< what copy and fill return; they touch no pixels

    /// Records a sampling call and pops its answer; used by the callbacks.
    const SampleReply& answer(const SampleCall& call);

private:
    static void set(SampleReply& r, const Pixel8& p) { r.pixel8 = p; }
    static void set(SampleReply& r, const Pixel16& p) { r.pixel16 = p; }
    static void set(SampleReply& r, const PixelF32& p) { r.pixelF32 = p; }

    SampleReply current_;
    RecordingSampler* previous_;
};

} // namespace lw::hk
