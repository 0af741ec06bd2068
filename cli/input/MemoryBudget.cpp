#include "cli/input/MemoryBudget.h"

#include "compose/Image.h"
#include "minihost/Worlds.h"
#include "values/CliError.h"
#include "values/ParseInteger.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string_view>

#include <sys/resource.h>
#include <unistd.h>

namespace lw::cli {

using compose::Depth;
using compose::pixelBytes;

namespace {

constexpr uint64_t kUnlimited = std::numeric_limits<uint64_t>::max();

// A control group's "memory.max" (version 2) or "memory.limit_in_bytes" (version 1): a number, or
// "max" for none.
uint64_t limitIn(const std::string& file)
{
    std::ifstream in(file);
    std::string text;
    if (!(in >> text) || text == "max")
        return kUnlimited;
    const auto v = values::parseInteger<uint64_t>(text);
    return v && *v > 0 ? *v : kUnlimited;
}

// The tightest limit on the way from this process's control group up to the root.
uint64_t cgroupLimit()
{
    uint64_t limit = limitIn("/sys/fs/cgroup/memory/memory.limit_in_bytes"); // version 1
    std::ifstream self("/proc/self/cgroup");
    std::string line;
    while (std::getline(self, line)) {
        if (line.rfind("0::", 0) != 0) // the version 2 hierarchy
            continue;
        std::string group = line.substr(3);
        for (;;) {
            limit = std::min(limit, limitIn("/sys/fs/cgroup" + group + "/memory.max"));
            if (group.empty() || group == "/")
                break;
            group = group.substr(0, group.find_last_of('/'));
        }
    }
    return limit;
}

uint64_t physicalMemory()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES), size = ::sysconf(_SC_PAGESIZE);
    return pages > 0 && size > 0 ? uint64_t(pages) * uint64_t(size) : kUnlimited;
}

uint64_t addressSpaceLimit()
{
    rlimit r{};
    if (::getrlimit(RLIMIT_AS, &r) != 0 || r.rlim_cur == RLIM_INFINITY)
        return kUnlimited;
    return uint64_t(r.rlim_cur);
}

} // namespace

uint64_t memoryAllowed() { return std::min({physicalMemory(), cgroupLimit(), addressSpaceLimit()}); }

uint64_t defaultMaxMemory()
{
    const uint64_t allowed = memoryAllowed();
    // Nothing known at all: a limit that still stops a file that asks for terabytes.
    return allowed == kUnlimited ? uint64_t(64) << 30 : allowed / 2;
}

std::optional<uint64_t> parseByteSize(const std::string& text)
{
    double v = 0;
    const char* end = text.data() + text.size();
    const auto [p, ec] = std::from_chars(text.data(), end, v);
    if (ec != std::errc() || p == text.data() || !std::isfinite(v) || !(v > 0))
        return std::nullopt;
    std::string unit(p, end);
    for (char& c : unit)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    struct Unit {
        std::string_view name;
        int shift;
    };
    static constexpr Unit units[] = {{"", 0},    {"B", 0},   {"K", 10},  {"KB", 10}, {"KIB", 10},
                                      {"M", 20},   {"MB", 20}, {"MIB", 20}, {"G", 30},  {"GB", 30},
                                      {"GIB", 30}, {"T", 40},  {"TB", 40},  {"TIB", 40}};
    int shift = -1;
    for (const Unit& u : units)
        if (u.name == unit)
            shift = u.shift;
    if (shift < 0)
        return std::nullopt;
    const double bytes = std::ldexp(v, shift);
    if (bytes < 1 || bytes > std::ldexp(1.0, 62))
        return std::nullopt;
    return uint64_t(bytes);
}

std::string byteText(uint64_t bytes)
{
    static const char* const units[] = {"KiB", "MiB", "GiB", "TiB", "PiB"};
    if (bytes < 1024)
        return std::to_string(bytes) + " bytes";
    double v = double(bytes) / 1024;
    int u = 0;
    while (v >= 1024 && u < 4)
        v /= 1024, ++u;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, v < 10 ? "%.1f %s" : "%.0f %s", v, units[u]);
    return buffer;
}

uint64_t worldBytes(int64_t width, int64_t height, Depth depth)
{
    const uint64_t row = mh::paddedRowBytes(uint64_t(std::max<int64_t>(0, width)), pixelBytes(depth));
    return row * uint64_t(std::max<int64_t>(0, height));
}

uint64_t imageBytes(int64_t width, int64_t height, Depth depth)
{
    return uint64_t(std::max<int64_t>(0, width)) * uint64_t(std::max<int64_t>(0, height)) * pixelBytes(depth);
}

void MemoryBudget::require(uint64_t bytes, const std::string& what) const
{
    if (bytes <= limit_ && held_ <= limit_ - bytes)
        return;
    std::string message = what + " needs about " + byteText(bytes);
    if (held_ > 0)
        message += " on top of the " + byteText(held_) + " the run holds";
    throw values::CliError(message + ", more than --max-memory " + byteText(limit_) +
                           " allows: give a larger --max-memory, or a smaller picture (e.g. with --downsample)");
}

} // namespace lw::cli
