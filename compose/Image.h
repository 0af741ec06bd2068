// An image in the host's pixel layout (alpha, red, green, blue), owned by whoever drives the host.
#pragma once

#include "compose/SampleMapping.h"
#include "host/HostInterface.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lw::compose {

/// Channel depth of an image and of the worlds the host renders into.
enum class Depth { k8, k16, kFloat };

/// "8", "16" or "float".
std::string depthName(Depth depth);
/// Bytes of one pixel of the depth.
std::size_t pixelBytes(Depth depth);

/// A whole image, rows packed without padding, pixels as the host's Pixel8, Pixel16 or PixelF32.
struct Image {
    Depth depth = Depth::k8;
    int width = 0;
    int height = 0;
    std::vector<std::byte> bytes;

    Image() = default;
    /// A zero-filled (transparent black) image.
    Image(Depth depth, int width, int height);

    [[nodiscard]] std::size_t rowBytes() const { return std::size_t(width) * pixelBytes(depth); }
    template <class Pixel> [[nodiscard]] Pixel* row(int y)
    {
        return reinterpret_cast<Pixel*>(bytes.data() + std::size_t(y) * rowBytes());
    }
    template <class Pixel> [[nodiscard]] const Pixel* row(int y) const
    {
        return reinterpret_cast<const Pixel*>(bytes.data() + std::size_t(y) * rowBytes());
    }
    bool operator==(const Image&) const = default;
};

/// Rows of pixels in the host's layout that someone else owns (an Image, or a host world with
/// padded rows), for reading without a copy.
struct PixelRows {
    Depth depth = Depth::k8;
    int width = 0;
    int height = 0;
    const std::byte* data = nullptr;
    std::size_t rowBytes = 0;

    template <class Pixel> [[nodiscard]] const Pixel* row(int y) const
    {
        return reinterpret_cast<const Pixel*>(data + std::size_t(y) * rowBytes);
    }
};

/// The image's rows.
inline PixelRows rowsOf(const Image& image)
{
    return {image.depth, image.width, image.height, image.bytes.data(), image.rowBytes()};
}

/// A pixel at 8 bits, as convertDepth brings every one: 16-bit host values rounded to 255 over
/// 32768, float straight to 8 bits so that v / 255 comes back as v.
inline Pixel8 eightBitOf(const Pixel8& p) { return p; }
inline Pixel8 eightBitOf(const Pixel16& p)
{
    return {host16ToEight(p.alpha), host16ToEight(p.red), host16ToEight(p.green), host16ToEight(p.blue)};
}
inline Pixel8 eightBitOf(const PixelF32& p)
{
    auto c = [](float f) { return uint8_t(floatToScale(f, 255)); };
    return {c(p.alpha), c(p.red), c(p.green), c(p.blue)};
}

/// The same picture at another depth (exact where the target holds every source value).
Image convertDepth(const Image& image, Depth depth);

/// Box-filters by whole factors, as a host hands an effect a layer at a reduced resolution; the
/// last column or row averages the pixels that remain.
Image downsample(const Image& image, int factorX, int factorY);

/// The rectangle [left, left + width) × [top, top + height); parts outside the image are transparent.
Image crop(const Image& image, int left, int top, int width, int height);

} // namespace lw::compose
