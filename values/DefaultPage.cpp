/*
 * Draws the built-in page as float RGB and converts it to the pixel depth asked for. defaultPage
 * fills a Canvas with the paper colour and lays shapes on it in 640 × 480 design units, which
 * Canvas scales to pixels and blends over what is already there, so drawing order is stacking
 * order. One WordLengths feeds the left column, the caption and the right column in turn: an extra
 * or moved call to next changes the words drawn after it. Conversion comes last, when the page is
 * complete, and adds full opacity.
 */
#include "values/DefaultPage.h"

#include "compose/Image.h"
#include "compose/SampleMapping.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace lw::values {

using compose::Depth;
using compose::floatToScale;
using compose::Image;
using compose::kHostWhite16;

namespace {

// Channels run from 0 to 1, without alpha.
struct Rgb {
    float r, g, b;
};

Rgb rgb8(int r, int g, int b) { return {float(r) / 255.0f, float(g) / 255.0f, float(b) / 255.0f}; }

// A colour canvas in design units (640 × 480) mapped onto the pixel size, with area-exact
// anti-aliasing for rectangles and distance-based anti-aliasing for strokes.
class Canvas {
public:
    // Each axis has its own scale, so a size with other proportions than 4:3 stretches the page
    // instead of cropping it.
    Canvas(int width, int height, Rgb paper)
        : width_(width), height_(height), sx_(double(width) / kDefaultPageWidth),
          sy_(double(height) / kDefaultPageHeight), pixels_(std::size_t(width) * std::size_t(height), paper)
    {
    }

    // A pixel's coverage is its overlap in x times its overlap in y. At scale 1, x from 10.25 to
    // 12.5 covers columns 10, 11 and 12 by 0.75, 1 and 0.5.
    void rect(double x0, double y0, double x1, double y1, Rgb c, float opacity = 1.0f)
    {
        x0 *= sx_, x1 *= sx_, y0 *= sy_, y1 *= sy_;
        // Clamping to the canvas drops whatever lies outside and keeps blend's index, which is not
        // checked there, in range.
        const int px0 = std::max(0, int(std::floor(x0))), px1 = std::min(width_, int(std::ceil(x1)));
        const int py0 = std::max(0, int(std::floor(y0))), py1 = std::min(height_, int(std::ceil(y1)));
        for (int y = py0; y < py1; ++y) {
            const double cy = std::min(y1, y + 1.0) - std::max(y0, double(y));
            for (int x = px0; x < px1; ++x) {
                const double cx = std::min(x1, x + 1.0) - std::max(x0, double(x));
                blend(x, y, c, float(cx * cy) * opacity);
            }
        }
    }

    /// A frame of lines `w` wide along the inside of the rectangle.
    void frame(double x0, double y0, double x1, double y1, double w, Rgb c)
    {
        // Top and bottom take the full width and the sides fit between them, so the corners are
        // not laid down twice.
        rect(x0, y0, x1, y0 + w, c);
        rect(x0, y1 - w, x1, y1, c);
        rect(x0, y0 + w, x0 + w, y1 - w, c);
        rect(x1 - w, y0 + w, x1, y1 - w, c);
    }

    /// A polyline `w` wide (design units), blended once per pixel.
    void stroke(const std::vector<std::pair<double, double>>& points, double w, Rgb c)
    {
        if (points.empty())
            return;
        // The smaller scale sets the width, so a stroke stays equally thick in both directions on
        // a stretched page: at 1280 × 480, a width of 2 gives a half width of 1 pixel.
        const double half = 0.5 * w * std::min(sx_, sy_);
        // Coverage is kept for the stroke's bounding box only.
        double minX = points[0].first, maxX = minX, minY = points[0].second, maxY = minY;
        for (const auto& [x, y] : points) {
            minX = std::min(minX, x), maxX = std::max(maxX, x);
            minY = std::min(minY, y), maxY = std::max(maxY, y);
        }
        // Coverage ends half a pixel beyond the half width, so a margin of one pixel holds the
        // whole soft edge.
        const int bx0 = std::max(0, int(std::floor(minX * sx_ - half - 1)));
        const int bx1 = std::min(width_, int(std::ceil(maxX * sx_ + half + 1)));
        const int by0 = std::max(0, int(std::floor(minY * sy_ - half - 1)));
        const int by1 = std::min(height_, int(std::ceil(maxY * sy_ + half + 1)));
        if (bx1 <= bx0 || by1 <= by0)
            return;
        const std::size_t bw = std::size_t(bx1 - bx0);
        std::vector<float> cover(bw * std::size_t(by1 - by0), 0.0f);
        // Segments join neighbouring points, so a single point draws nothing.
        for (std::size_t i = 1; i < points.size(); ++i) {
            const double ax = points[i - 1].first * sx_, ay = points[i - 1].second * sy_;
            const double bx = points[i].first * sx_, by = points[i].second * sy_;
            const int px0 = std::max(bx0, int(std::floor(std::min(ax, bx) - half - 1)));
            const int px1 = std::min(bx1, int(std::ceil(std::max(ax, bx) + half + 1)));
            const int py0 = std::max(by0, int(std::floor(std::min(ay, by) - half - 1)));
            const int py1 = std::min(by1, int(std::ceil(std::max(ay, by) + half + 1)));
            const double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
            for (int y = py0; y < py1; ++y) {
                for (int x = px0; x < px1; ++x) {
                    const double qx = x + 0.5 - ax, qy = y + 0.5 - ay;
                    // The nearest place on the segment, as a fraction of its length. The clamp
                    // rounds the ends, and two equal points count as a dot instead of dividing by
                    // zero.
                    const double t = len2 > 0 ? std::clamp((qx * dx + qy * dy) / len2, 0.0, 1.0) : 0.0;
                    const double d = std::hypot(qx - t * dx, qy - t * dy);
                    // Full coverage up to half a pixel inside the edge, then a linear fall to zero
                    // half a pixel outside. With a half width of 1.25, a pixel centre 1.5 away
                    // gets 0.25.
                    const float k = float(std::clamp(half + 0.5 - d, 0.0, 1.0));
                    float& slot = cover[std::size_t(y - by0) * bw + std::size_t(x - bx0)];
                    // The maximum, not the sum: where segments meet, both cover the same pixels,
                    // and adding them would make the joints darker.
                    slot = std::max(slot, k);
                }
            }
        }
        for (int y = by0; y < by1; ++y)
            for (int x = bx0; x < bx1; ++x)
                if (const float k = cover[std::size_t(y - by0) * bw + std::size_t(x - bx0)]; k > 0)
                    blend(x, y, c, k);
    }

    [[nodiscard]] Rgb at(int x, int y) const { return pixels_[std::size_t(y) * std::size_t(width_) + std::size_t(x)]; }

private:
    void blend(int x, int y, Rgb c, float k)
    {
        if (k <= 0)
            return;
        // Coverage above 1 would carry the colour past its target.
        k = std::min(k, 1.0f);
        Rgb& p = pixels_[std::size_t(y) * std::size_t(width_) + std::size_t(x)];
        p.r += (c.r - p.r) * k;
        p.g += (c.g - p.g) * k;
        p.b += (c.b - p.b) * k;
    }

    int width_, height_;
    double sx_, sy_;
    std::vector<Rgb> pixels_;
};

// A fixed sequence of word lengths, so that the page is the same on every run.
class WordLengths {
public:
    double next(double lo, double hi)
    {
        // Unsigned arithmetic wraps by definition, so the sequence is the same on every platform.
        // The lowest 8 bits are skipped because they repeat soonest in this kind of generator;
        // both lo and hi can be returned.
        state_ = state_ * 1103515245u + 12345u;
        return lo + (hi - lo) * double((state_ >> 8) & 0xFFFF) / 65535.0;
    }

private:
    uint32_t state_ = 20240611u;
};

const Rgb kPaper = rgb8(250, 247, 238);
const Rgb kInk = rgb8(62, 62, 72);
const Rgb kInkLight = rgb8(128, 128, 138);
const Rgb kRule = rgb8(40, 44, 60);
const Rgb kAccent = rgb8(176, 44, 40);
const Rgb kBlue = rgb8(40, 88, 168);
const Rgb kGrid = rgb8(196, 206, 222);

// Lines of "words" from y0 down to y1 between x0 and x1; paragraphs end on a short line and the
// next one starts indented. `firstIndent` leaves room for a drop cap on the first lines.
void textBlock(Canvas& c, WordLengths& words, double x0, double x1, double y0, double y1, int paragraphLines,
               double firstIndent = 0, int indentedLines = 0)
{
    const double lineStep = 13.0, xHeight = 5.0, gap = 5.0;
    int lineInParagraph = 0, lineIndex = 0;
    // A line is drawn only if its whole height fits above y1.
    for (double y = y0; y + xHeight <= y1; y += lineStep, ++lineIndex) {
        const bool last = lineInParagraph == paragraphLines - 1;
        // The block's own first line is not indented, only those of later paragraphs. Beside a
        // drop cap, firstIndent replaces this indent.
        double x = x0 + (lineInParagraph == 0 && lineIndex > 0 ? 14.0 : 0.0);
        if (lineIndex < indentedLines)
            x = x0 + firstIndent;
        const double end = last ? x0 + (x1 - x0) * words.next(0.35, 0.7) : x1;
        while (x < end) {
            double w = words.next(8.0, 40.0);
            if (x + w > end) {
                // Less than 8 units, the shortest word, stays blank; otherwise the word is cut to
                // end at the margin. With the end at 304, a word from 300 is dropped and a 30-unit
                // word from 290 becomes 14.
                if (end - x < 8.0)
                    break;
                w = end - x;
            }
            c.rect(x, y, x + w, y + xHeight, kInk);
            x += w + gap;
        }
        if (last) {
            // Added to the loop's own step, this puts 19.5 units between paragraphs instead of 13.
            y += lineStep * 0.5; // paragraph spacing
            lineInParagraph = 0;
        } else {
            ++lineInParagraph;
        }
    }
}

void figure(Canvas& c, double x0, double y0, double x1, double y1)
{
    c.rect(x0, y0, x1, y1, rgb8(255, 255, 255));
    for (double x = x0 + 16; x < x1 - 1; x += 16)
        c.rect(x - 0.5, y0, x + 0.5, y1, kGrid);
    for (double y = y0 + 16; y < y1 - 1; y += 16)
        c.rect(x0, y - 0.5, x1, y + 0.5, kGrid);
    // Drawn after the grid to cover the ends of its lines.
    c.frame(x0, y0, x1, y1, 1.5, kRule);
    std::vector<std::pair<double, double>> wave, rise;
    // The canvas's y grows downwards, so subtracting raises a curve. Between y 88 and 246, the
    // rise runs from 234 on the left to 106 on the right.
    for (int i = 0; i <= 96; ++i) {
        const double t = i / 96.0, x = x0 + 8 + t * (x1 - x0 - 16);
        wave.emplace_back(x, (y0 + y1) * 0.5 - 0.32 * (y1 - y0) * std::sin(t * 2 * std::numbers::pi * 1.5));
        rise.emplace_back(x, y1 - 12 - (y1 - y0 - 30) * t * t);
    }
    c.stroke(rise, 2.0, kBlue);
    c.stroke(wave, 2.5, kAccent);
}

} // namespace

Image defaultPage(Depth depth, int width, int height)
{
    // Checked before the canvas exists, since a negative side would turn into a huge pixel count.
    if (width < 1 || height < 1)
        throw std::invalid_argument("the default page needs a positive size");
    Canvas c(width, height, kPaper);
    WordLengths words;

    c.frame(18, 18, 622, 462, 1.5, kRule);
    c.frame(22, 22, 618, 458, 0.6, kRule);

    // Running head, title and rule.
    c.rect(44, 34, 130, 38, kInkLight);
    c.rect(520, 34, 596, 38, kInkLight);
    double x = 44;
    for (double w : {96.0, 58.0, 120.0, 74.0}) {
        c.rect(x, 50, x + w, 64, kRule);
        x += w + 9;
    }
    c.rect(44, 74, 596, 75.5, kRule);

    // Left column with a drop cap, right column with a figure and its caption.
    c.rect(44, 88, 66, 111, kAccent);
    // The first two lines start at 72, clear of the drop cap that ends at 66. The third starts at
    // y 114, below the cap's end at 111, and can use the full width.
    textBlock(c, words, 44, 304, 88, 436, 7, 28, 2);
    figure(c, 336, 88, 596, 246);
    c.rect(336, 254, 372, 258, kInk);
    for (double cx = 378; cx < 560;) {
        const double w = words.next(10, 34);
        c.rect(cx, 254, std::min(cx + w, 590.0), 258, kInkLight);
        cx += w + 5;
    }
    textBlock(c, words, 336, 596, 274, 436, 6);

    // Folio.
    c.rect(304, 446, 312, 451, kInk);
    c.rect(316, 446, 336, 451, kInk);

    Image page(depth, width, height);
    for (int y = 0; y < height; ++y) {
        for (int xx = 0; xx < width; ++xx) {
            const Rgb p = c.at(xx, y);
            // Pixels are written alpha first, with alpha at the depth's white; float channels go
            // in without scaling.
            switch (depth) {
            case Depth::k8:
                page.row<Pixel8>(y)[xx] = {255, uint8_t(floatToScale(p.r, 255)), uint8_t(floatToScale(p.g, 255)),
                                           uint8_t(floatToScale(p.b, 255))};
                break;
            case Depth::k16:
                page.row<Pixel16>(y)[xx] = {kHostWhite16, uint16_t(floatToScale(p.r, kHostWhite16)),
                                            uint16_t(floatToScale(p.g, kHostWhite16)),
                                            uint16_t(floatToScale(p.b, kHostWhite16))};
                break;
            case Depth::kFloat:
                page.row<PixelF32>(y)[xx] = {1.0f, p.r, p.g, p.b};
                break;
            }
        }
    }
    return page;
}

} // namespace lw::values
