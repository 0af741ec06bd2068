#include "cli/output/Report.h"

#include "compose/HostImage.h"
#include "compose/Image.h"

#include <array>
#include <cstdio>

namespace lw::cli {

using compose::Depth;
using compose::formatOf;

namespace {

// Written out once this much has gathered: few writes, little memory.
constexpr std::size_t kReportChunk = std::size_t(1) << 20;

// The user data an effect's iteration is handed is the effect's own; the host knows only how much of
// it there is, as the effect's version fixes it (at 8-bit, 16-bit and float).
struct ContextSize {
    uint32_t version; // as global setup packs it
    std::array<std::size_t, 3> bytes;
};
constexpr ContextSize kContextSizes[] = {
    {0x120600, {288, 296, 304}}, // Leafwright 2.4.0
};

std::size_t depthSlot(Depth depth)
{
    switch (depth) {
    case Depth::k8:
        return 0;
    case Depth::k16:
        return 1;
    case Depth::kFloat:
        return 2;
    }
    return 0;
}

std::string hexVersion(uint32_t v)
{
    char b[16];
    std::snprintf(b, sizeof b, "0x%X", v);
    return b;
}

std::string hexBytes(const std::vector<std::byte>& bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::byte b : bytes) {
        text += kDigits[std::to_integer<unsigned>(b) >> 4];
        text += kDigits[std::to_integer<unsigned>(b) & 15];
    }
    return text;
}

} // namespace

nlohmann::json frameSetupValues(const mh::FrameResult& frame)
{
    return {{"width", frame.width},
            {"height", frame.height},
            {"originX", frame.originX},
            {"originY", frame.originY},
            {"nothingToRender", frame.nothingToRender}};
}

std::size_t renderContextBytes(uint32_t effectVersion, Depth depth)
{
    for (const ContextSize& known : kContextSizes)
        if (known.version == effectVersion)
            return known.bytes[depthSlot(depth)];
    return 0;
}

nlohmann::json renderContextValues(const mh::Host& host, uint32_t effectVersion, Depth depth)
{
    const mh::IterationRecord& record = host.iterationRecord;
    if (record.calls == 0 || record.userData.empty() || record.format != formatOf(depth))
        return nullptr;
    // A pixel of the two-sided kernel's curl samples the front and the back; the one-sided kernel
    // samples one side of the sheet at most.
    return {{"effectVersion", hexVersion(effectVersion)},
            {"bytes", record.userData.size()},
            {"userData", hexBytes(record.userData)},
            {"mostSamplesPerPixel", record.mostSamples},
            {"kernel", record.mostSamples >= 2 ? "TwoSidedKernel" : "OneSidedKernel"}};
}

ReportWriter::ReportWriter(const std::string& path) : file_(path) { pending_ = "{\n  \"frames\": ["; }

void ReportWriter::add(const nlohmann::json& record)
{
    // Laid out as the whole file's dump(2) would lay it out: each record indented by two levels.
    // A file name need not be UTF-8, and JSON text must be: each byte that is not UTF-8 is
    // written as U+FFFD, the replacement character, and the report is written all the same.
    std::string text = record.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    pending_ += empty_ ? "\n    " : ",\n    ";
    for (const char c : text) {
        pending_ += c;
        if (c == '\n')
            pending_ += "    ";
    }
    empty_ = false;
    if (pending_.size() >= kReportChunk)
        flush();
}

void ReportWriter::finish()
{
    pending_ += empty_ ? "]\n}\n" : "\n  ]\n}\n";
    flush();
    file_.commit();
}

void ReportWriter::flush()
{
    writeAll(file_, pending_.data(), pending_.size());
    pending_.clear();
}

} // namespace lw::cli
