// Which world records the effect takes as coherent, at the edges of the rule: rows running
// backwards, worlds without pixels or data, rows and data against a channel's size.
#include "host/HostChecks.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace lw {
namespace {

TEST(CoherentWorldTest, EdgesOfTheRule)
{
    // Sixteen-byte alignment leaves offset alone to decide how data is aligned: offset 1 is off
    // two bytes, offset 4 is on four bytes but not on sixteen.
    alignas(16) static std::byte buffer[4096];
    const struct {
        const char* name;
        // A row needs width times pixelBytes bytes in either direction: 8 pixels of 16 bytes need
        // 128, so 127 fails, and -28 fails where 8 pixels of 4 bytes need 32. INT32_MIN has no
        // positive counterpart in int32_t, so its magnitude does not fit the field's own type.
        int32_t width, height, rowBytes;
        // With bottom-up rows data points at the first row, which lies last in memory: 3 * 32 = 96
        // leaves room below it for the other three.
        std::size_t offset; ///< of data into the buffer; SIZE_MAX for no data
        int32_t pixelBytes;
        WorldData data;
        bool coherent;
    } cases[] = {
        {"rows exactly a row", 8, 4, 8 * 16, 0, 16, WorldData::required, true},
        {"rows a byte short", 8, 4, 8 * 16 - 1, 0, 16, WorldData::required, false},
        {"bottom-up rows", 8, 4, -8 * 4, 3 * 32, 4, WorldData::required, true},
        {"bottom-up rows a pixel short", 8, 4, -7 * 4, 3 * 28, 4, WorldData::required, false},
        {"the most negative row bytes", 8, 4, INT32_MIN, 0, 4, WorldData::required, true},
        {"no pixels, any rows", 0, 4, -3, 0, 16, WorldData::required, true},
        {"no rows, any width", 9, 0, 0, 0, 8, WorldData::required, true},
        {"negative width", -1, 4, 64, 0, 4, WorldData::required, false},
        {"negative height, no data", 4, -1, 64, SIZE_MAX, 4, WorldData::mayBeAbsent, false},
        {"no data where it may be absent", 8, 4, 0, SIZE_MAX, 16, WorldData::mayBeAbsent, true},
        {"no data where it is written", 8, 4, 128, SIZE_MAX, 16, WorldData::required, false},
        {"8-bit rows and data on any byte", 3, 2, 13, 1, 4, WorldData::required, true},
        {"16-bit rows off two bytes", 3, 2, 25, 0, 8, WorldData::required, false},
        {"16-bit data off two bytes", 3, 2, 24, 1, 8, WorldData::required, false},
        {"float rows on two bytes only", 3, 2, 50, 0, 16, WorldData::required, false},
        {"float data on four bytes", 3, 2, 52, 4, 16, WorldData::required, true},
        {"no known pixel size", 3, 2, 64, 0, 0, WorldData::mayBeAbsent, false},
    };
    for (const auto& c : cases) {
        PixelWorld w{};
        w.width = c.width;
        w.height = c.height;
        w.rowBytes = c.rowBytes;
        // SIZE_MAX marks the null pointer because 0 is a real offset, used by the first case.
        w.data = c.offset == SIZE_MAX ? nullptr : buffer + c.offset;
        EXPECT_EQ(coherentWorld(w, c.pixelBytes, c.data), c.coherent) << c.name;
    }
}

TEST(CoherentWorldTest, PixelSizesOfTheThreeFormats)
{
    EXPECT_EQ(pixelBytesOf(kFormat8), 4);
    EXPECT_EQ(pixelBytesOf(kFormat16), 8);
    EXPECT_EQ(pixelBytesOf(kFormatFloat), 16);
    EXPECT_EQ(pixelBytesOf(kFormatBad), 0);
    // An unknown code gives size 0, which coherentWorld refuses in the last case above even where
    // data may be absent.
    EXPECT_EQ(pixelBytesOf(fourCcLowFirst("ARGB")), 0);
}

} // namespace
} // namespace lw
