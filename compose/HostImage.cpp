/*
 * Copies pixels between packed images and host worlds, and lends a world's rows as a view.
 * formatOf and depthOf translate between depth and host format. toWorld and fromWorld create the
 * destination at the source's size, then switch on depth to pick the pixel type for the copy
 * templates, so format and pixel type must agree.
 */
#include "compose/HostImage.h"

#include <algorithm>
#include <stdexcept>

namespace lw::compose {
namespace {

template <class Pixel> void copyIn(const Image& image, mh::OwnedWorld& world)
{
    // Each side finds its own row start, since a world's rows may be padded while the image's are
    // packed.
    for (int y = 0; y < image.height; ++y)
        std::copy_n(image.row<Pixel>(y), image.width, world.row<Pixel>(y));
}

template <class Pixel> void copyOut(const mh::OwnedWorld& world, Image& image)
{
    for (int y = 0; y < image.height; ++y)
        std::copy_n(world.row<Pixel>(y), image.width, image.row<Pixel>(y));
}

} // namespace

PixelFormat formatOf(Depth depth)
{
    switch (depth) {
    case Depth::k8:
        return kFormat8;
    case Depth::k16:
        return kFormat16;
    case Depth::kFloat:
        return kFormatFloat;
    }
    return kFormatBad;
}

Depth depthOf(PixelFormat format)
{
    if (format == kFormat8)
        return Depth::k8;
    if (format == kFormat16)
        return Depth::k16;
    if (format == kFormatFloat)
        return Depth::kFloat;
    throw std::runtime_error("the host made an output world of an unknown format");
}

mh::OwnedWorld toWorld(const Image& image)
{
    mh::OwnedWorld world(image.width, image.height, formatOf(image.depth));
    switch (image.depth) {
    case Depth::k8:
        copyIn<Pixel8>(image, world);
        break;
    case Depth::k16:
        copyIn<Pixel16>(image, world);
        break;
    case Depth::kFloat:
        copyIn<PixelF32>(image, world);
        break;
    }
    return world;
}

PixelRows rowsOf(const mh::OwnedWorld& world)
{
    const PixelWorld& w = world.world();
    // The view points into the world's own memory, so it must not outlive the world.
    return {depthOf(world.format()), w.width, w.height, static_cast<const std::byte*>(w.data), std::size_t(w.rowBytes)};
}

Image fromWorld(const mh::OwnedWorld& world)
{
    // An unknown format throws here, before any image is allocated.
    const Depth depth = depthOf(world.format());
    Image image(depth, world.width(), world.height());
    switch (depth) {
    case Depth::k8:
        copyOut<Pixel8>(world, image);
        break;
    case Depth::k16:
        copyOut<Pixel16>(world, image);
        break;
    case Depth::kFloat:
        copyOut<PixelF32>(world, image);
        break;
    }
    return image;
}

} // namespace lw::compose
