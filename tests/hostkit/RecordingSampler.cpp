/*
 * Plain C callbacks for all three depths recover their sampler by casting the effect reference,
 * build a call record and pass it to answer(), which logs it and picks the reply whose pixel and
 * result go back to the caller. Copy and fill log into the same list but bypass the reply queue.
 * The arc sine finds its sampler through a per-thread pointer, which the constructor sets and the
 * destructor puts back.
 */
#include "tests/hostkit/RecordingSampler.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace lw::hk {
namespace {

// The sampler that records the arc sine, which gets no effect reference to find it by.
thread_local RecordingSampler* activeSampler = nullptr;

// The cast is unchecked, so the reference must be one that effectRef() gave; an mh::Host's would
// be misread.
RecordingSampler& samplerOf(void* effectRef) { return *static_cast<RecordingSampler*>(effectRef); }

SampleCall sampleCall(SampleKind kind, Fixed x, Fixed y, const SampleParams* params)
{
    SampleCall call{kind, x, y, 0, 0, 0, nullptr, 0.0};
    // Without params the position is still recorded, with zero radii and area and no source.
    if (params != nullptr) {
        call.xRadius = params->xRadius;
        call.yRadius = params->yRadius;
        call.area = params->area;
        call.source = params->source;
    }
    return call;
}

template <SampleKind kKind> ErrCode sample8(void* ref, Fixed x, Fixed y, const SampleParams* params, Pixel8* out)
{
    // r refers to the sampler's current_, which the next answer() overwrites. The pixel is written
    // even when the result is an error.
    const SampleReply& r = samplerOf(ref).answer(sampleCall(kKind, x, y, params));
    *out = r.pixel8;
    return r.result;
}

template <SampleKind kKind> ErrCode sample16(void* ref, Fixed x, Fixed y, const SampleParams* params, Pixel16* out)
{
    const SampleReply& r = samplerOf(ref).answer(sampleCall(kKind, x, y, params));
    *out = r.pixel16;
    return r.result;
}

template <SampleKind kKind> ErrCode sampleFloat(void* ref, Fixed x, Fixed y, const SampleParams* params, PixelF32* out)
{
    const SampleReply& r = samplerOf(ref).answer(sampleCall(kKind, x, y, params));
    *out = r.pixelF32;
    return r.result;
}

ErrCode recordCopy(void* ref, PixelWorld* source, PixelWorld*, const Rect*, const Rect*)
{
    auto& s = samplerOf(ref);
    s.calls.push_back({SampleKind::Copy, 0, 0, 0, 0, 0, source, 0.0});
    return s.copyFillResult;
}

ErrCode recordFill(void* ref, const Pixel8*, const Rect*, PixelWorld*)
{
    auto& s = samplerOf(ref);
    s.calls.push_back({SampleKind::Fill, 0, 0, 0, 0, 0, nullptr, 0.0});
    return s.copyFillResult;
}

double libCos(double v) { return std::cos(v); }
double libSin(double v) { return std::sin(v); }
double libSqrt(double v) { return std::sqrt(v); }
double recordAsin(double v)
{
    // With no sampler alive on this thread the value is computed but not recorded.
    if (activeSampler != nullptr)
        activeSampler->calls.push_back({SampleKind::Asin, 0, 0, 0, 0, 0, nullptr, v});
    return std::asin(v);
}

int boundedPrint(char* buffer, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // Writes at most kReturnMessageSize bytes, terminator included, so the buffer must hold that
    // many. The length returned is that of the uncut text.
    const int n = std::vsnprintf(buffer, kReturnMessageSize, format, args);
    va_end(args);
    return n;
}

// The entries are positional and must keep the field order of UtilCallbacks.
const UtilCallbacks kUtils = {
    &sample8<SampleKind::Subpixel8>,
    &sample8<SampleKind::Area8>,
    &recordCopy,
    &recordFill,
    &libCos,
    &libSin,
    &libSqrt,
    &boundedPrint,
    &recordAsin,
    &sample16<SampleKind::Subpixel16>,
    &sample16<SampleKind::Area16>,
};

const SamplingFloatSuite1 kFloatSuite = {
    &sampleFloat<SampleKind::SubpixelFloat>,
    &sampleFloat<SampleKind::AreaFloat>,
};

} // namespace

// Samplers on a thread form a stack, so they must be destroyed there in reverse order of creation.
RecordingSampler::RecordingSampler() : previous_(activeSampler) { activeSampler = this; }

RecordingSampler::~RecordingSampler() { activeSampler = previous_; }

const UtilCallbacks* RecordingSampler::utils() const { return &kUtils; }

const SamplingFloatSuite1* RecordingSampler::floatSuite() const { return &kFloatSuite; }

std::vector<SampleCall> RecordingSampler::callsOf(SampleKind kind) const
{
    std::vector<SampleCall> of;
    for (const SampleCall& call : calls)
        if (call.kind == kind)
            of.push_back(call);
    return of;
}

// The front reply is copied into current_ because popping destroys it. With one reply queued,
// three calls get that reply, then the fallback twice.
const SampleReply& RecordingSampler::answer(const SampleCall& call)
{
    calls.push_back(call);
    if (replies.empty()) {
        current_ = fallback;
    } else {
        current_ = replies.front();
        replies.pop_front();
    }
    return current_;
}

} // namespace lw::hk
