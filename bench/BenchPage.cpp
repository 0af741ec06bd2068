/*
 * Draws the page at 8 bits from integer arithmetic on the coordinates alone, so equal sizes give
 * equal pictures. The figure covers the text, and the text covers the paper. Other depths are
 * converted from that drawing instead of being drawn again.
 */
#include "bench/BenchPage.h"

#include "minihost/Blit.h"

#include <stdexcept>

namespace lw::bench {
namespace {

constexpr Pixel8 kPaper{255, 246, 242, 232};
constexpr Pixel8 kInk{255, 32, 30, 36};
constexpr Pixel8 kFigure{255, 70, 120, 180};

// Ink where a line of "words" runs: rows of glyph-high bands broken into words of varying length.
bool inkAt(int32_t x, int32_t y, int32_t width, int32_t height)
{
    const int32_t margin = width / 12;
    if (x < margin || x >= width - margin || y < height / 10 || y >= height - height / 10)
        return false;
    const int32_t line = height / 40 + 2;
    // At a height of 1080 a line is 29 rows: the first 19 may carry ink, the other 10 stay blank.
    if (y % line >= line * 2 / 3)
        return false;
    const int32_t word = (x / 7 + y / line * 3) % 11;
    // Cells are 7 pixels wide and 8 of 11 carry ink, so words span 56 pixels with gaps of 21; the
    // second test leaves out one pixel in five along a row.
    return word < 8 && (x * 31 + y * 17) % 5 != 0;
}

Pixel8 pageAt(int32_t x, int32_t y, int32_t width, int32_t height)
{
    const int32_t fx0 = width / 2, fx1 = width - width / 8, fy0 = height / 3, fy1 = height * 2 / 3;
    if (x >= fx0 && x < fx1 && y >= fy0 && y < fy1) {
        const bool grid = (x - fx0) % 24 == 0 || (y - fy0) % 24 == 0;
        // Red runs from 70 to 133, within a byte.
        return grid ? kInk : Pixel8{255, uint8_t(kFigure.red + (x - fx0) % 64), kFigure.green, kFigure.blue};
    }
    return inkAt(x, y, width, height) ? kInk : kPaper;
}

} // namespace

mh::OwnedWorld benchPage(int32_t width, int32_t height, PixelFormat format)
{
    mh::OwnedWorld page(width, height, kFormat8);
    for (int32_t y = 0; y < height; ++y) {
        Pixel8* row = page.row<Pixel8>(y);
        for (int32_t x = 0; x < width; ++x)
            row[x] = pageAt(x, y, width, height);
    }
    if (format == kFormat8)
        return page;
    mh::OwnedWorld converted(width, height, format);
    if (mh::copyWorld(nullptr, page.get(), converted.get(), nullptr, nullptr) != ErrNone)
        throw std::runtime_error("cannot convert the benchmark page");
    return converted;
}

} // namespace lw::bench
