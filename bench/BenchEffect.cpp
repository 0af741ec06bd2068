/*
 * Loads the effect once into a function-local static from which each host made here takes its
 * entry point, and works out the depth names and thread counts that label the runs.
 */
#include "bench/BenchEffect.h"

#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace lw::bench {

mh::EffectLibrary& effectLibrary()
{
    const char* env = std::getenv("LEAFWRIGHT_EFFECT");
    // The first call fixes the path for the whole process; an unset or empty variable falls back
    // to the built-in one.
    static mh::EffectLibrary library(env && *env ? env : LEAFWRIGHT_EFFECT_PATH);
    return library;
}

std::unique_ptr<mh::Host> setUpHost(int threads)
{
    auto host = std::make_unique<mh::Host>(effectLibrary().mainEntry());
    OutData out{};
    if (host->send(HostCommand::GlobalSetup, out) != ErrNone || host->send(HostCommand::ParamsSetup, out) != ErrNone)
        throw std::runtime_error("the effect refused its set-up");
    host->settings.threads = threads;
    return host;
}

std::string depthName(PixelFormat format)
{
    switch (format) {
    case kFormat8:
        return "uint8";
    case kFormat16:
        return "uint16";
    case kFormatFloat:
        return "float";
    default:
        throw std::invalid_argument("unknown pixel format");
    }
}

// hardware_concurrency() may return 0 when the count is unknown, which becomes 1 here.
int allThreads() { return int(std::max(1u, std::thread::hardware_concurrency())); }

std::vector<int> scalingThreads()
{
    std::vector<int> threads{1};
    // Eight cores give 1, 4, 8; four give 1, 4; two give 1, 2.
    for (int t : {4, allThreads()})
        if (t <= allThreads() && t != threads.back())
            threads.push_back(t);
    return threads;
}

} // namespace lw::bench
