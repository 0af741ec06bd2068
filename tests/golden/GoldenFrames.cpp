/*
 * Renders a fixed list of scenes in three pixel formats and three page sizes, reduces each frame
 * to a 64-bit digest and holds it against the table from goldenDigests(). renderGoldenScenes draws
 * the test pages, sets up a new host for each scene, renders, and hashes the result codes, the
 * frame's geometry and its pixels. If it is given a failure folder, a frame that differs from the
 * table is also written there as a picture with a text description. digestMismatches then turns
 * the digests into readable lines. Both match scenes to the table by position as well as by name,
 * so the order in which scenes are produced is part of the table.
 */
#include "tests/golden/GoldenFrames.h"

#include "controls/Controls.h"
#include "minihost/Blit.h"
#include "minihost/FrameStep.h"
#include "minihost/Host.h"
#include "minihost/Worlds.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <type_traits>

namespace lw::test {
namespace {

struct Size {
    int32_t width;
    int32_t height;
};

// Odd and even, narrower than a slab, and big enough for many slabs on many threads.
constexpr Size kSizes[] = {{33, 21}, {320, 240}, {1280, 720}};
// The outermost loop of renderGoldenScenes; changing the order here moves scenes away from their
// places in the table.
constexpr PixelFormat kFormats[] = {kFormat8, kFormat16, kFormatFloat};

// Controls and host settings of one scene; positions are fractions of the layer.
struct Settings {
    const char* name;
    int32_t controlsMode = kBottomRightCorner;
    double foldX = 0.75, foldY = 0.5;
    double direction = -60, radius = 50, light = -60;
    int32_t renderMode = kFrontAndBackPage;
    int backPage = mh::kAppliedLayer; ///< kAppliedLayer, kNoLayer, or 0 for a layer of its own
    double opacity = 85;
    int32_t quality = 1;
    Ratio downsample{1, 1};
};

// Every scene starts again from the defaults, so a value set for one scene does not leak into the
// next.
Settings named(const char* name)
{
    Settings s;
    s.name = name;
    return s;
}

// Gives nine scenes for every size, which makes 9 x 3 sizes x 3 formats = 81 digests. A scene's
// name is part of its key in the table, and a scene added anywhere but at the very end of the
// whole run shifts all that follow it.
std::vector<Settings> allSettings(Size size)
{
    std::vector<Settings> all;
    all.push_back(named("defaults"));
    Settings s = named("back-page-none");
    s.backPage = mh::kNoLayer;
    // On the smallest page the defaults' curl leaves no back on the flat side, so the paper would
    // change no pixel; there a small fold at half resolution and high quality turns the paper over
    // the soft alpha edge, where the curl's boxes are scaled by the downsampling.
    if (size.width < 64) {
        // Takes the place of back-page-none instead of joining it, so the count stays at nine.
        // named() starts over from the defaults, which is why the back page has to be switched off
        // again.
        s = named("paper-edge-half");
        s.controlsMode = kBottomLeftCorner, s.foldX = 0.55, s.foldY = 0.4, s.radius = 4, s.backPage = mh::kNoLayer;
        s.downsample = Ratio{1, 2};
    }
    all.push_back(s);
    s = named("back-layer-deep");
    s.foldX = 0.35, s.foldY = 0.3, s.backPage = 0, s.opacity = 100;
    all.push_back(s);
    s = named("render-back");
    s.foldX = 0.35, s.foldY = 0.3, s.renderMode = kBackPageOnly, s.backPage = mh::kNoLayer;
    all.push_back(s);
    s = named("render-front");
    s.controlsMode = kTopLeftCorner, s.foldX = 0.4, s.foldY = 0.45, s.renderMode = kFrontPageOnly, s.light = 150;
    all.push_back(s);
    s = named("classic-highlight");
    s.controlsMode = kClassicUi, s.foldX = 0.55, s.foldY = 0.55, s.direction = -30, s.radius = 35, s.light = 120;
    all.push_back(s);
    s = named("top-right-draft-half");
    s.controlsMode = kTopRightCorner, s.foldX = 0.6, s.foldY = 0.2, s.radius = 12, s.light = 45, s.quality = 0;
    s.downsample = Ratio{1, 2}, s.backPage = 0;
    all.push_back(s);
    s = named("zero-opacity");
    s.controlsMode = kBottomLeftCorner, s.foldX = 0.2, s.foldY = 0.7, s.opacity = 0, s.radius = 8;
    all.push_back(s);
    s = named("nothing-folded");
    // The default mode turns the bottom right corner, and 100%, 100% is that corner's own place,
    // so the corner is moved by no distance.
    s.foldX = 1.0, s.foldY = 1.0;
    all.push_back(s);
    return all;
}

// A mixed test page: gradients in every channel, fine noise, a transparent band and a soft alpha
// edge, so that every sampler tap and compositing branch sees varied values. Float channels reach
// a little past 0 and 1, as float layers do.
uint32_t hashOf(int32_t x, int32_t y, uint32_t seed)
{
    // Unsigned arithmetic wraps, so the noise is the same on every run. The shifts bring high bits
    // down to the low ones, which pagePixel uses. The seed changes only this noise; the gradients
    // and alpha of two pages stay alike.
    uint32_t h = uint32_t(x) * 0x9E3779B1u ^ uint32_t(y) * 0x85EBCA77u ^ seed;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

template <class Pixel> Pixel pagePixel(int32_t x, int32_t y, Size size, uint32_t seed)
{
    const uint32_t h = hashOf(x, y, seed);
    const double u = double(x) / double(size.width), v = double(y) / double(size.height);
    // Opaque unless one of two regions applies, and the band is tested first, so it also cuts
    // through the left edge. The edge climbs from 0.25 at u = 0 to 0.25 + 7.5 x 0.1 = 1 at u =
    // 0.1, meeting the opaque part without a step. Colour is not multiplied by alpha, so
    // transparent pixels still carry colour.
    double a = 1.0;
    if (v > 0.8 && v < 0.85)
        a = 0.0;
    else if (u < 0.1)
        a = 0.25 + 7.5 * u;
    const double r = u, g = v, b = double(h & 0xFF) / 255.0;
    // About one pixel in seven loses its red. The choice uses the bits above the eight that make
    // blue, so it does not simply follow the blue value.
    const bool ink = (h >> 8) % 7 == 0;
    if constexpr (std::is_same_v<Pixel, PixelF32>) {
        // Maps 0 to -0.1 and 1 to 1.1. Alpha does not pass through here and stays within 0..1.
        const auto f = [](double c) { return float(c * 1.2 - 0.1); };
        return PixelF32{float(a), ink ? 0.0f : f(r), f(g), f(b)};
    } else {
        const double white = std::is_same_v<Pixel, Pixel8> ? 255.0 : 32768.0;
        using Channel = decltype(Pixel{}.alpha);
        // The conversion truncates, so adding 0.5 rounds to nearest: full alpha becomes 255.5 and
        // then 255, or 32768.5 and then 32768.
        const auto c = [&](double c) { return Channel(c * white + 0.5); };
        return Pixel{c(a), ink ? Channel(0) : c(r), c(g), c(b)};
    }
}

template <class Pixel> mh::OwnedWorld page(Size size, uint32_t seed)
{
    mh::OwnedWorld world(size.width, size.height, mh::kFormatOf<Pixel>);
    for (int32_t y = 0; y < size.height; ++y)
        for (int32_t x = 0; x < size.width; ++x)
            world.at<Pixel>(x, y) = pagePixel<Pixel>(x, y, size, seed);
    return world;
}

mh::OwnedWorld pageOf(PixelFormat format, Size size, uint32_t seed)
{
    switch (format) {
    case kFormat8:
        return page<Pixel8>(size, seed);
    case kFormat16:
        return page<Pixel16>(size, seed);
    default:
        return page<PixelF32>(size, seed);
    }
}

// FNV-1a over 64 bits.
struct Digest {
    uint64_t value = 14695981039346656037ull;
    void add(const void* data, std::size_t n)
    {
        // The xor comes before the multiplication, which is what makes it FNV-1a; swapping them
        // would change every digest. The product is meant to wrap at 64 bits.
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < n; ++i) {
            value ^= p[i];
            value *= 1099511628211ull;
        }
    }
    // Hashes the bytes as they lie in memory, so the digest depends on the machine's byte order,
    // as it does for 16-bit and float pixels.
    void add32(int32_t v) { add(&v, sizeof v); }
};

// These words begin every scene name and so are part of the table's keys.
std::string formatName(PixelFormat format)
{
    return format == kFormat8 ? "uint8" : format == kFormat16 ? "uint16" : "float";
}

std::string hex(uint64_t v)
{
    // Sixteen digits and the closing zero fit in 24. The cast is needed because uint64_t is not
    // unsigned long long on every platform, and the format expects that type.
    char text[24];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return std::string(text);
}

std::string describe(const Settings& s)
{
    // Indexed by the popup's value, so the order must follow the controls' constants. Inside this
    // function the name hides the parameter index kControls.
    static const char* const kControls[] = {"?",        "classic-ui",  "?",           "top-left",
                                            "top-right", "bottom-left", "bottom-right"};
    static const char* const kRender[] = {"?", "front-and-back", "back", "front"};
    // Values from 1 to count - 1 pick their own name; any other, such as -1 or 7 for the controls,
    // falls back to the question mark in slot 0 and does not read outside the array.
    const auto pick = [](const char* const* names, int count, int32_t v) { return names[v >= 1 && v < count ? v : 0]; };
    std::ostringstream text;
    text << "controls " << pick(kControls, 7, s.controlsMode) << ", fold position " << s.foldX * 100 << "%, "
         << s.foldY * 100 << "% of the layer, fold direction " << s.direction << ", fold radius " << s.radius
         << ", light direction " << s.light << ", render " << pick(kRender, 4, s.renderMode) << ", back page "
         << (s.backPage == mh::kAppliedLayer ? "the layer itself"
             : s.backPage == mh::kNoLayer   ? "none (paper colour 196, 180, 150)"
                                            : "a layer of its own (the test page, 3/4 as wide plus 1, 3 rows taller)")
         << ", back opacity " << s.opacity << "%, quality " << (s.quality == 1 ? "high" : "draft") << ", downsample "
         << s.downsample.num << "/" << s.downsample.den;
    return text.str();
}

// The frame as a PAM picture (RGB_ALPHA, straight alpha): 8 bits as they are, 16 bits with the
// host's white 32768 as its top, float clamped to 0..1 and scaled to 16 bits.
void writePam(const std::string& path, const mh::OwnedWorld& frame, PixelFormat format)
{
    std::ofstream out(path, std::ios::binary);
    const int maxval = format == kFormat8 ? 255 : format == kFormat16 ? 32768 : 65535;
    out << "P7\nWIDTH " << frame.width() << "\nHEIGHT " << frame.height() << "\nDEPTH 4\nMAXVAL " << maxval
        << "\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    // PAM stores samples above a maxval of 255 in two bytes, high byte first, so 32768 goes out as
    // 0x80 0x00. The clamp keeps a 16-bit channel above 32768 from exceeding the maxval in the
    // header.
    const auto put = [&](double v) {
        const auto u = unsigned(std::clamp(v, 0.0, double(maxval)));
        if (maxval > 255)
            out.put(char(u >> 8));
        out.put(char(u & 0xFF));
    };
    for (int32_t y = 0; y < frame.height(); ++y)
        for (int32_t x = 0; x < frame.width(); ++x) {
            double c[4]; // alpha, red, green, blue
            if (format == kFormat8) {
                const Pixel8& p = frame.at<Pixel8>(x, y);
                c[0] = p.alpha, c[1] = p.red, c[2] = p.green, c[3] = p.blue;
            } else if (format == kFormat16) {
                const Pixel16& p = frame.at<Pixel16>(x, y);
                c[0] = p.alpha, c[1] = p.red, c[2] = p.green, c[3] = p.blue;
            } else {
                const PixelF32& p = frame.at<PixelF32>(x, y);
                c[0] = p.alpha, c[1] = p.red, c[2] = p.green, c[3] = p.blue;
                // NaN passes through a clamp unchanged, and converting it to an integer is
                // undefined, so it is written as 0. A value of 0.5 becomes 32767.5 and rounds to
                // 32768.
                for (double& v : c)
                    v = std::isnan(v) ? 0.0 : std::round(std::clamp(v, 0.0, 1.0) * 65535.0);
            }
            // Pixels are read alpha first, but RGB_ALPHA wants alpha last.
            put(c[1]), put(c[2]), put(c[3]), put(c[0]);
        }
}

// The failed scene's frame and what it is, side by side in `folder`; returns where they went.
std::string writeFailure(const std::string& folder, const FrameDigest& d, bool known, uint64_t expected,
                         const Settings& s, const mh::FrameResult& r, PixelFormat format, int threads)
{
    std::filesystem::create_directories(folder);
    std::string stem = d.scene;
    // Slashes in the scene name would be taken for folders: uint8/33x21/defaults becomes
    // uint8-33x21-defaults.
    std::replace(stem.begin(), stem.end(), '/', '-');
    const std::string base = (std::filesystem::path(folder) / stem).string();
    writePam(base + ".pam", r.output, format);
    std::ofstream text(base + ".txt");
    text << d.scene << "\n"
         << "digest " << hex(d.digest) << ", table " << (known ? hex(expected) : "without this scene") << ", on "
         << threads << " threads (0: every core)\n"
         << "layer: the test page, " << formatName(format) << ", with a soft alpha edge on the left tenth and a "
         << "transparent band at 80-85% of its height\n"
         << describe(s) << "\n"
         << "frame setup " << int32_t(r.setup) << ", render " << int32_t(r.render) << (r.rendered ? "" : " (not sent)")
         << (r.nothingToRender ? ", nothing to render" : "") << "; output " << r.width << " x " << r.height
         << ", origin " << r.originX << ", " << r.originY << "\n"
         << "frame: " << base << ".pam (RGB_ALPHA, straight alpha"
         << (format == kFormatFloat ? "; float clamped to 0..1 as 16 bits" : "") << ")\n";
    return base + ".pam";
}

void configure(mh::Host& host, const Settings& s, Size size, int backLayer)
{
    host.settings.quality = s.quality;
    host.settings.downsampleX = host.settings.downsampleY = s.downsample;
    // Controls are in full-resolution layer pixels.
    const double fullWidth = double(size.width) * s.downsample.den / s.downsample.num;
    const double fullHeight = double(size.height) * s.downsample.den / s.downsample.num;
    host.controls.setLayerSize(fullWidth, fullHeight);
    host.controls.setPopup(kControls, s.controlsMode);
    host.controls.setPoint(kFoldPosition, s.foldX * fullWidth, s.foldY * fullHeight);
    host.controls.setAngle(kFoldDirection, s.direction);
    host.controls.setSlider(kFoldRadius, s.radius);
    host.controls.setAngle(kLightDirection, s.light);
    host.controls.setPopup(kRenderMode, s.renderMode);
    host.controls.setSlider(kBackOpacity, s.opacity);
    // describe() spells out the same three colour numbers as text, so the two must be changed
    // together.
    host.controls.setColor(kPaperColor, Pixel8{255, 196, 180, 150});
    // 0 is replaced by the index the host gave the added layer; the two constants go through as
    // they are.
    host.controls.setLayer(kBackPage, s.backPage == 0 ? backLayer : s.backPage);
}

} // namespace

std::vector<FrameDigest> renderGoldenScenes(MainEntryFn mainEntry, int threads, const std::string& failureFolder)
{
    const std::vector<FrameDigest>& golden = goldenDigests();
    std::vector<FrameDigest> digests;
    for (const PixelFormat format : kFormats)
        for (const Size size : kSizes) {
            // Both pages are made once and shared by all scenes of this format and size, so a
            // render that wrote into them would alter the scenes after it. The back of a 33 x 21
            // layer is 33 x 3 / 4 + 1 = 25 wide, by integer division, and 24 high.
            mh::OwnedWorld layer = pageOf(format, size, 1);
            // A back page of another size, so that the host's copy into the scratch world scales it.
            mh::OwnedWorld back = pageOf(format, Size{size.width * 3 / 4 + 1, size.height + 3}, 2);
            for (const Settings& s : allSettings(size)) {
                // A new host for each scene keeps controls and settings from carrying over. A
                // failed setup command throws, while an error from the frame itself is recorded in
                // the digest.
                mh::Host host(mainEntry);
                OutData out{};
                if (host.send(HostCommand::GlobalSetup, out) != ErrNone ||
                    host.send(HostCommand::ParamsSetup, out) != ErrNone)
                    throw std::runtime_error("global or parameter setup failed");
                // The thread count is in neither the scene name nor the digest, so a frame has to
                // come out identical, byte for byte, on any number of threads to match the table.
                host.settings.threads = threads;
                configure(host, s, size, host.controls.addLayer(back.get()));
                const mh::FrameResult r = mh::renderFrame(host, layer.world(), format);

                // Codes and sizes go in ahead of the pixels, so a frame without pixels still has a
                // telling digest, and equal bytes in another shape give a different one.
                Digest d;
                for (const int32_t v : {int32_t(r.setup), int32_t(r.render), int32_t(r.rendered),
                                        int32_t(r.nothingToRender), r.width, r.height, r.originX, r.originY,
                                        r.output.width(), r.output.height()})
                    d.add32(v);
                // Only the visible part of each row is hashed; padding after it is not part of the
                // picture.
                const std::size_t rowBytes = std::size_t(r.output.width()) * std::size_t(pixelBytesOf(format));
                for (int32_t y = 0; y < r.output.height(); ++y)
                    d.add(mh::pixelRow<const unsigned char>(r.output.world(), y), rowBytes);
                FrameDigest rendered{formatName(format) + "/" + std::to_string(size.width) + "x" +
                                         std::to_string(size.height) + "/" + s.name,
                                     d.value, {}};
                // The position this digest is about to take in the list, read before it is
                // appended.
                const std::size_t i = digests.size();
                // The bounds test must come first, since the table may be shorter than the render.
                // The later reads of golden[i] happen only when this is true.
                const bool known = i < golden.size() && golden[i].scene == rendered.scene;
                if (!failureFolder.empty() && (!known || golden[i].digest != rendered.digest))
                    rendered.written =
                        writeFailure(failureFolder, rendered, known, known ? golden[i].digest : 0, s, r, format, threads);
                digests.push_back(std::move(rendered));
            }
        }
    return digests;
}

std::vector<std::string> digestMismatches(const std::vector<FrameDigest>& rendered)
{
    const std::vector<FrameDigest>& golden = goldenDigests();
    std::vector<std::string> lines;
    // Runs to the longer of the two lists so that scenes missing at either end are reported. With
    // A, B, C in the table and A, X, B, C rendered, positions 1, 2 and 3 each give a line.
    for (std::size_t i = 0; i < std::max(rendered.size(), golden.size()); ++i) {
        const std::string written =
            i < rendered.size() && !rendered[i].written.empty()
                ? "; frame and scene: " + rendered[i].written + " and .txt beside it"
                : "";
        // Past this test both lists have an entry i with the same name, so the digests can be
        // compared directly.
        if (i >= rendered.size() || i >= golden.size() || rendered[i].scene != golden[i].scene) {
            lines.push_back("scene " + std::to_string(i) + " is " +
                            (i < rendered.size() ? rendered[i].scene : "missing") + " in the render and " +
                            (i < golden.size() ? golden[i].scene : "missing") + " in the table" + written);
            continue;
        }
        if (rendered[i].digest != golden[i].digest)
            lines.push_back(rendered[i].scene + ": digest " + hex(rendered[i].digest) + ", table " +
                            hex(golden[i].digest) + written);
    }
    // Empty when every scene and digest agrees with the table.
    return lines;
}

} // namespace lw::test
