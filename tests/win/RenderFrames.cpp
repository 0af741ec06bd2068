/*
 * Renders a fixed layer through the effect at three depths, stores the frames in a small binary
 * file, reads them back and measures how two sets differ. Rendering strips the row padding, so a
 * frame's pixel count follows from its size and format alone; the loader checks this and the
 * comparison relies on it. Writer and reader must keep the same field order, since the file has no
 * field names. Rendering, saving and loading throw on failure, while a mismatch between frames is
 * returned as data and turned into text by describe.
 */
#include "tests/win/RenderFrames.h"

#include "minihost/FrameStep.h"
#include "minihost/Host.h"
#include "minihost/Worlds.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace lw::test {
namespace {

constexpr int32_t kLayerWidth = 320;
constexpr int32_t kLayerHeight = 240;
constexpr char kMagic[4] = {'L', 'W', 'F', 'R'};

/// Colour that varies in every channel, a soft alpha edge on the left and a grid, so that the
/// sampling of both sides of the sheet shows in every channel.
mh::OwnedWorld testLayer()
{
    mh::OwnedWorld layer(kLayerWidth, kLayerHeight, kFormat8);
    for (int32_t y = 0; y < kLayerHeight; ++y)
        for (int32_t x = 0; x < kLayerWidth; ++x) {
            const bool grid = x % 20 == 0 || y % 20 == 0;
            // The first value climbs from 64 at x = 0 to 244 at x = 15 and is 255 from x = 16 on.
            // The next two run from 0 to 255 across the width and the height, and drop to 20 on
            // the grid lines.
            layer.at<Pixel8>(x, y) =
                Pixel8{uint8_t(x < 16 ? 64 + x * 12 : 255), uint8_t(grid ? 20 : x * 255 / (kLayerWidth - 1)),
                       uint8_t(grid ? 20 : y * 255 / (kLayerHeight - 1)), uint8_t((x * 7 + y * 13) % 256)};
        }
    return layer;
}

// Appends the low byte first whatever the machine's byte order: 0x01020304 becomes 04 03 02 01.
// Reader::u32 undoes exactly this.
void put32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(char(v >> 8 * i));
}

// A cursor over a whole file held in memory. Each read checks the remaining length before it
// touches the bytes, then advances; failures carry the path so that the message tells which of two
// compared files is bad.
class Reader {
public:
    Reader(std::string bytes, std::string path) : bytes_(std::move(bytes)), path_(std::move(path)) {}

    uint32_t u32()
    {
        need(4);
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= uint32_t(uint8_t(bytes_[at_ + i])) << 8 * i;
        at_ += 4;
        return v;
    }
    std::vector<uint8_t> bytes(std::size_t n)
    {
        need(n);
        std::vector<uint8_t> out(bytes_.begin() + std::ptrdiff_t(at_), bytes_.begin() + std::ptrdiff_t(at_ + n));
        at_ += n;
        return out;
    }
    [[nodiscard]] bool atEnd() const { return at_ == bytes_.size(); }
    [[noreturn]] void fail(const std::string& what) const { throw std::runtime_error(path_ + ": " + what); }

private:
    void need(std::size_t n) const
    {
        // at_ never passes the end, so the subtraction cannot wrap, whereas at_ + n could for a
        // huge n.
        if (n > bytes_.size() - at_)
            fail("ends early");
    }
    std::string bytes_;
    std::string path_;
    std::size_t at_ = 0;
};

std::string formatName(PixelFormat format)
{
    switch (format) {
    case kFormat8:
        return "8-bit";
    case kFormat16:
        return "16-bit";
    case kFormatFloat:
        return "float";
    }
    return "format " + std::to_string(format);
}

/// Distance between two floats in units in the last place, over the ordered bit patterns.
double floatDistance(float a, float b)
{
    // Maps floats to integers that rise with their value. Negative floats have bit patterns that
    // run the wrong way, so they are mirrored: -0.0 becomes 0, the same as +0.0, and the smallest
    // negative float becomes -1, one step below.
    auto ordered = [](float f) {
        int32_t bits;
        std::memcpy(&bits, &f, 4);
        return bits < 0 ? int64_t(INT32_MIN) - bits : int64_t(bits);
    };
    // Two NaNs count as equal whatever their payload; a NaN against a number is infinitely far,
    // which no finite limit accepts.
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b) ? 0 : INFINITY;
    return double(std::llabs(ordered(a) - ordered(b)));
}

/// The difference of channel i of two pixel rows of `format`, in units of its last place.
double channelDistance(PixelFormat format, const uint8_t* a, const uint8_t* b, std::size_t i)
{
    switch (format) {
    case kFormat8:
        return std::abs(int(a[i]) - int(b[i]));
    case kFormat16: {
        uint16_t x, y;
        // Copied out because a byte pointer need not be aligned for the wider type.
        std::memcpy(&x, a + 2 * i, 2);
        std::memcpy(&y, b + 2 * i, 2);
        return std::abs(int(x) - int(y));
    }
    default: {
        float x, y;
        std::memcpy(&x, a + 4 * i, 4);
        std::memcpy(&y, b + 4 * i, 4);
        return floatDistance(x, y);
    }
    }
}

} // namespace

std::vector<RenderedFrame> renderDefaultPageTurns(MainEntryFn mainEntry)
{
    // One host serves all three depths, so both setup commands are sent once, before the first
    // frame.
    mh::Host host(mainEntry);
    OutData out{};
    if (host.send(HostCommand::GlobalSetup, out) != ErrNone || host.send(HostCommand::ParamsSetup, out) != ErrNone)
        throw std::runtime_error("global or parameter setup failed");
    mh::OwnedWorld layer = testLayer();

    std::vector<RenderedFrame> frames;
    for (const PixelFormat format : {kFormat8, kFormat16, kFormatFloat}) {
        mh::FrameResult r = mh::renderFrame(host, layer.world(), format);
        RenderedFrame frame;
        frame.format = format;
        // A setup error takes precedence over the render's code. The frame is kept either way, so
        // the caller must look at result.
        frame.result = r.setup != ErrNone ? r.setup : r.render;
        frame.width = r.output.width();
        frame.height = r.output.height();
        frame.originX = r.originX;
        frame.originY = r.originY;
        const std::size_t rowBytes = std::size_t(frame.width) * std::size_t(pixelBytesOf(format));
        for (int32_t y = 0; y < frame.height; ++y) {
            const auto* row = mh::pixelRow<const uint8_t>(r.output.world(), y);
            frame.pixels.insert(frame.pixels.end(), row, row + rowBytes);
        }
        frames.push_back(std::move(frame));
    }
    return frames;
}

void saveFrames(const std::string& path, const std::vector<RenderedFrame>& frames)
{
    std::string bytes(kMagic, sizeof kMagic);
    put32(bytes, uint32_t(frames.size()));
    for (const RenderedFrame& f : frames) {
        // Seven 32-bit words precede each frame's pixels. Negative origins survive the casts: -5
        // is written as 0xFFFFFFFB and loadFrames turns it back into -5.
        for (uint32_t v : {uint32_t(f.format), uint32_t(f.result), uint32_t(f.width), uint32_t(f.height),
                           uint32_t(f.originX), uint32_t(f.originY), uint32_t(f.pixels.size())})
            put32(bytes, v);
        bytes.append(f.pixels.begin(), f.pixels.end());
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    // Closing flushes the buffer, so the stream is tested only afterwards; a full disk may not
    // show before that.
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::vector<RenderedFrame> loadFrames(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    Reader reader(std::string(std::istreambuf_iterator<char>(in), {}), path);
    // A file shorter than four bytes fails inside the read with "ends early" instead.
    if (reader.bytes(4) != std::vector<uint8_t>(kMagic, kMagic + 4))
        reader.fail("is not a frames file");
    const uint32_t count = reader.u32();
    // Checked before the vector is sized, so a damaged count cannot ask for a huge allocation.
    if (count > 16)
        reader.fail("counts " + std::to_string(count) + " frames");
    std::vector<RenderedFrame> frames(count);
    for (RenderedFrame& f : frames) {
        f.format = reader.u32();
        f.result = ErrCode(reader.u32());
        f.width = int32_t(reader.u32());
        f.height = int32_t(reader.u32());
        f.originX = int32_t(reader.u32());
        f.originY = int32_t(reader.u32());
        const uint32_t size = reader.u32();
        const int32_t pixelBytes = pixelBytesOf(f.format);
        // A format without a pixel size is refused here, which also keeps compareFrames from
        // dividing by zero on a loaded frame.
        if (pixelBytes == 0 || f.width < 0 || f.height < 0 ||
            uint64_t(size) != uint64_t(f.width) * uint64_t(f.height) * uint64_t(pixelBytes))
            reader.fail("holds a frame whose size does not match its pixels");
        f.pixels = reader.bytes(size);
    }
    if (!reader.atEnd())
        reader.fail("has bytes after its last frame");
    return frames;
}

std::vector<FrameDifference> compareFrames(const std::vector<RenderedFrame>& a, const std::vector<RenderedFrame>& b)
{
    std::vector<FrameDifference> differences;
    for (std::size_t k = 0; k < std::max(a.size(), b.size()); ++k) {
        FrameDifference d;
        // The longer list decides the number of results, so a frame present on one side only is
        // still reported. Its difference keeps format 0.
        if (k >= a.size() || k >= b.size()) {
            d.problem = "one side has no frame " + std::to_string(k + 1);
            differences.push_back(d);
            continue;
        }
        const RenderedFrame& x = a[k];
        const RenderedFrame& y = b[k];
        d.format = x.format;
        // After this test both pixel buffers have the same length and layout, so one offset serves
        // both in the loop below.
        if (x.format != y.format || x.result != y.result || x.width != y.width || x.height != y.height ||
            x.originX != y.originX || x.originY != y.originY || x.pixels.size() != y.pixels.size()) {
            d.problem = "the frames differ in format, result, size or origin";
            differences.push_back(d);
            continue;
        }
        const int32_t pixelBytes = pixelBytesOf(x.format);
        const std::size_t channelBytes = x.format == kFormat8 ? 1 : x.format == kFormat16 ? 2 : 4;
        d.pixels = x.pixels.size() / std::size_t(pixelBytes);
        // Two builds that both draw nothing would be identical; this flag lets a caller reject
        // that. A frame without pixels counts as blank too.
        d.blank = std::all_of(x.pixels.begin(), x.pixels.end(), [](uint8_t v) { return v == 0; });
        for (std::size_t p = 0; p < d.pixels; ++p) {
            const uint8_t* px = x.pixels.data() + p * std::size_t(pixelBytes);
            const uint8_t* py = y.pixels.data() + p * std::size_t(pixelBytes);
            double worst = 0;
            for (std::size_t c = 0; c < std::size_t(pixelBytes) / channelBytes; ++c)
                worst = std::max(worst, channelDistance(x.format, px, py, c));
            // A pixel counts once however many of its channels differ, while largest keeps the
            // worst channel of the whole frame.
            if (worst > 0)
                ++d.pixelsDiffering;
            d.largest = std::max(d.largest, worst);
        }
        differences.push_back(d);
    }
    return differences;
}

std::string describe(const FrameDifference& d)
{
    const std::string name = formatName(d.format);
    if (!d.problem.empty())
        return name + ": " + d.problem;
    if (d.pixelsDiffering == 0)
        return name + ": identical, " + std::to_string(d.pixels) + " pixels" + (d.blank ? " (all zero)" : "");
    const char* unit = d.format == kFormatFloat ? " units in the last place" : "";
    char largest[32];
    std::snprintf(largest, sizeof largest, "%g", d.largest);
    return name + ": " + std::to_string(d.pixelsDiffering) + " of " + std::to_string(d.pixels) +
           " pixels differ, by at most " + largest + unit;
}

} // namespace lw::test
