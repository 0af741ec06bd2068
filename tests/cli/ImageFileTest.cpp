// Image files: every depth through every format that holds it, straight alpha, grey and RGB
// inputs, and writes that leave no partial file.
#include "cli/input/ImageFile.h"
#include "cli/system/TempFile.h"
#include "compose/Image.h"
#include "compose/SampleMapping.h"
#include "tests/support/Shell.h"
#include "values/CliError.h"

#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iterator>
#include <set>
#include <utility>

#include <fstream>
#include <unistd.h>

namespace lw::cli {

using compose::Depth;
using compose::depthName;
using compose::host16ToFile;
using compose::Image;
using compose::kHostWhite16;

namespace {

namespace fs = std::filesystem;

// Each test works in a folder of its own, removed by the destructor when the test ends, whether
// its checks passed or not. Tests can therefore compare the whole content of the folder through
// files() and catch a stray file.
class ImageFileTest : public ::testing::Test {
protected:
    ImageFileTest()
    {
        dir = lw::test::scratchFolder("lw-imagefile-");
        // Whatever an earlier run left at this place goes first: the tests that compare files()
        // with an exact list would fail over a leftover.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~ImageFileTest() override { fs::remove_all(dir); }

    std::string path(const std::string& name) const { return (dir / name).string(); }
    // Names of everything directly in the folder: hidden files, links and subfolders count too, so
    // a temporary file left behind shows up here. They are sorted because a directory iterator
    // promises no order.
    std::vector<std::string> files() const
    {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    fs::path dir;
};

// Every 16-bit host value in some channel, alpha from transparent to opaque with colour kept
// under zero alpha, so that a premultiplying reader or writer shows.
Image testImage(Depth depth)
{
    // A width of 257, one more than 256, shifts the 8-bit pattern by one pixel from row to row, so
    // rows swapped or read at a wrong stride do not compare equal.
    const int w = 257, h = 130; // 33410 pixels: more than the 32769 host 16-bit values
    Image im(depth, w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t i = uint32_t(y * w + x);
            switch (depth) {
            case Depth::k8:
                // The values stand in the order alpha, red, green, blue. As 7 is odd, alpha runs
                // through all 256 values. Pixel 256 has alpha 0 with green 1 and blue 255, which
                // is colour that multiplying by alpha would wipe out.
                im.row<Pixel8>(y)[x] = {uint8_t(i * 7 % 256), uint8_t(i % 256), uint8_t(i / 256 % 256),
                                        uint8_t(255 - i % 256)};
                break;
            case Depth::k16:
                // 13 and 7 share no factor with 32769, so alpha and green step through the full
                // range 0 to 32768 in scattered order while red counts up and blue counts down.
                // Pixel 0 already has alpha 0 under blue 32768.
                im.row<Pixel16>(y)[x] = {uint16_t(i * 13 % 32769), uint16_t(i % 32769), uint16_t(i * 7 % 32769),
                                         uint16_t(32768 - i % 32769)};
                break;
            case Depth::kFloat:
                // Beyond 0..1 on purpose: float goes through unchanged.
                im.row<PixelF32>(y)[x] = {float(i % 97) / 96.0f, float(i) * 1e-4f - 1.0f, 1.0f / float(i + 1),
                                          float(i % 5) * 0.75f};
                break;
            }
        }
    return im;
}

// What an image keeps through a format that stores colour multiplied by alpha (OpenEXR): nothing
// under zero alpha.
Image associated(Image im)
{
    // The image comes in by value, so the caller's picture stays as it was and can still be
    // compared. Pixels with any alpha above zero are left alone, since dividing by alpha after
    // reading brings their colour back.
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x) {
            const auto clear = [](auto& p) {
                if (p.alpha == 0)
                    p.red = p.green = p.blue = 0;
            };
            switch (im.depth) {
            case Depth::k8:
                clear(im.row<Pixel8>(y)[x]);
                break;
            case Depth::k16:
                clear(im.row<Pixel16>(y)[x]);
                break;
            case Depth::kFloat:
                clear(im.row<PixelF32>(y)[x]);
                break;
            }
        }
    return im;
}

// Float pixels alike to within a few units in the last place, as multiplying by alpha and dividing
// again leaves them.
bool nearlyEqual(const Image& a, const Image& b)
{
    // Images of other depths or of unequal sizes count as different. This also keeps the loops
    // below from reading b outside its rows.
    if (a.depth != Depth::kFloat || b.depth != Depth::kFloat || a.width != b.width || a.height != b.height)
        return false;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const PixelF32 p = a.row<PixelF32>(y)[x], q = b.row<PixelF32>(y)[x];
            // The tolerance is 1e-6 up to magnitude 1 and grows with the value above it: at 3.0 it
            // is 3e-6. A purely relative limit would be too strict for values near zero.
            for (auto [u, v] : {std::pair{p.alpha, q.alpha}, {p.red, q.red}, {p.green, q.green}, {p.blue, q.blue}})
                if (std::abs(u - v) > 1e-6f * std::max(1.0f, std::abs(u)))
                    return false;
        }
    return true;
}

// Asks the library directly for the sample type in the file's header, without going through the
// reader under test. A file that cannot be opened gives UNKNOWN, so the comparison at the caller
// fails instead of a null pointer being used.
OIIO::TypeDesc fileFormat(const std::string& file)
{
    auto in = OIIO::ImageInput::open(file);
    return in ? in->spec().format : OIIO::TypeDesc::UNKNOWN;
}

TEST_F(ImageFileTest, EveryDepthRoundTripsThroughEveryFormatThatHoldsIt)
{
    struct Case {
        Depth depth;
        const char* ext;
        OIIO::TypeDesc stored;
    };
    // The third column is the type expected in the file, not the depth of the image: 8-bit and
    // 16-bit images go into OpenEXR as float, which is why those rows get looser checks below.
    const Case cases[] = {
        {Depth::k8, ".png", OIIO::TypeDesc::UINT8},
        {Depth::k8, ".tif", OIIO::TypeDesc::UINT8},
        {Depth::k8, ".exr", OIIO::TypeDesc::FLOAT},
        {Depth::k16, ".png", OIIO::TypeDesc::UINT16},
        {Depth::k16, ".tif", OIIO::TypeDesc::UINT16},
        {Depth::k16, ".exr", OIIO::TypeDesc::FLOAT},
        {Depth::kFloat, ".tif", OIIO::TypeDesc::FLOAT},
        {Depth::kFloat, ".exr", OIIO::TypeDesc::FLOAT},
        // Writers that open the file by name themselves, not through the command's checked writes.
        {Depth::k8, ".sgi", OIIO::TypeDesc::UINT8},
        {Depth::k16, ".sgi", OIIO::TypeDesc::UINT16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(depthName(c.depth) + c.ext);
        const Image im = testImage(c.depth);
        const std::string file = path("image-" + depthName(c.depth) + c.ext);
        writeImage(file, im);
        EXPECT_EQ(fileFormat(file), c.stored);
        const Image back = readImage(file, c.depth);
        // Three strengths of check. Formats with straight alpha must give back every pixel.
        // OpenEXR at 8 or 16 bits must do so except for colour under zero alpha, as rounding to
        // whole values absorbs the float error. Float through OpenEXR may also differ in the last
        // places.
        if (std::string(c.ext) != ".exr")
            EXPECT_TRUE(back == im);
        else if (c.depth != Depth::kFloat)
            EXPECT_TRUE(back == associated(im));
        else
            EXPECT_TRUE(nearlyEqual(back, associated(im)));
        // An integer image stored as float leaves no trace of its first depth in the sample type,
        // so naturalDepth is compared only where the stored type matches the image's depth.
        if (c.stored != OIIO::TypeDesc::FLOAT || c.depth == Depth::kFloat) {
            EXPECT_EQ(naturalDepth(file), c.depth);
        }
    }
}

TEST_F(ImageFileTest, SixteenBitFilesHoldTheMappedValues)
{
    // Host values run from 0 to 32768 and file values from 0 to 65535, so writing has to scale and
    // round. The file is read back with the library itself, because equal and opposite mistakes in
    // writeImage and readImage would cancel out in a round trip.
    Image im(Depth::k16, 3, 1);
    im.row<Pixel16>(0)[0] = {32768, 0, 16384, 32768};
    im.row<Pixel16>(0)[1] = {1, 2, 3, 4};
    im.row<Pixel16>(0)[2] = {32767, 100, 200, 300};
    writeImage(path("m.png"), im);
    auto in = OIIO::ImageInput::open(path("m.png"));
    ASSERT_TRUE(in);
    std::vector<uint16_t> s(12);
    // The arguments pick subimage 0, mip level 0 and channels 0 up to but not including 4. Three
    // pixels of four channels fill the 12 samples.
    ASSERT_TRUE(in->read_image(0, 0, 0, 4, OIIO::TypeDesc::UINT16, s.data()));
    // Red, green, blue, alpha in the file.
    EXPECT_EQ(s[0], 0);
    // Green 16384 is exactly half of the host range: 16384 * 65535 / 32768 = 32767.5, which rounds
    // up to 32768.
    EXPECT_EQ(s[1], 32768);
    EXPECT_EQ(s[2], 65535);
    EXPECT_EQ(s[3], 65535);
    EXPECT_EQ(s[7], host16ToFile(1));
    // Alpha of the third pixel: 32767 * 65535 / 32768 is just above 65533. One host step is nearly
    // two file steps, so the value below full white is 65533 and not 65534.
    EXPECT_EQ(s[11], 65533);
}

TEST_F(ImageFileTest, AlphaStaysStraight)
{
    Image im(Depth::k8, 2, 1);
    // Red 200 is larger than alpha 128, which colour multiplied by alpha could not be; a writer
    // that multiplied would store about 100. The second pixel has colour under zero alpha, which
    // only the .exr file is allowed to lose.
    im.row<Pixel8>(0)[0] = {128, 200, 100, 50};
    im.row<Pixel8>(0)[1] = {0, 90, 80, 70};
    for (const char* ext : {".png", ".tif", ".exr"}) {
        writeImage(path(std::string("a") + ext), im);
        EXPECT_TRUE(readImage(path(std::string("a") + ext), Depth::k8) ==
                    (std::string(ext) == ".exr" ? associated(im) : im))
            << ext;
    }
}

// Writes a one-row, 8-bit file straight through the library, to get channel counts that an Image
// with its four channels does not have. A failed ASSERT leaves only this helper, not the calling
// test, and needs the function to return void.
void writeRaw(const std::string& file, int channels, const std::vector<uint8_t>& samples, int width)
{
    auto out = OIIO::ImageOutput::create(file);
    ASSERT_TRUE(out);
    OIIO::ImageSpec spec(width, 1, channels, OIIO::TypeDesc::UINT8);
    if (channels == 2)
        spec.alpha_channel = 1;
    // Tells the library that the samples are straight already, so that it does not treat them as
    // multiplied by alpha: the grey 77 under alpha 128 has to arrive as 77.
    spec.attribute("oiio:UnassociatedAlpha", 1);
    ASSERT_TRUE(out->open(file, spec));
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::UINT8, samples.data()));
    ASSERT_TRUE(out->close());
}

TEST_F(ImageFileTest, GreyAndRgbInputsAreExpanded)
{
    writeRaw(path("grey.png"), 1, {0, 77, 255}, 3);
    writeRaw(path("greyalpha.png"), 2, {77, 128}, 1);
    writeRaw(path("rgb.png"), 3, {10, 20, 30}, 1);
    // Without a depth argument readImage takes the file's own, here 8 bits. One grey value is
    // spread over red, green and blue, and a file without alpha reads as fully opaque.
    const Image grey = readImage(path("grey.png"));
    ASSERT_EQ(grey.depth, Depth::k8);
    const Pixel8 g = grey.row<Pixel8>(0)[1];
    EXPECT_EQ(g.alpha, 255);
    EXPECT_EQ(g.red, 77);
    EXPECT_EQ(g.green, 77);
    EXPECT_EQ(g.blue, 77);
    const Pixel8 ga = readImage(path("greyalpha.png")).row<Pixel8>(0)[0];
    EXPECT_EQ(ga.alpha, 128);
    EXPECT_EQ(ga.blue, 77);
    const Pixel8 rgb = readImage(path("rgb.png")).row<Pixel8>(0)[0];
    EXPECT_EQ(rgb.alpha, 255);
    EXPECT_EQ(rgb.red, 10);
    EXPECT_EQ(rgb.blue, 30);
    // Full alpha at the other depths too.
    EXPECT_EQ(readImage(path("rgb.png"), Depth::k16).row<Pixel16>(0)[0].alpha, kHostWhite16);
    EXPECT_EQ(readImage(path("rgb.png"), Depth::kFloat).row<PixelF32>(0)[0].alpha, 1.0f);
}

// A stored picture of distinct pixels (x, y), written with an orientation tag.
void writeOriented(const std::string& file, int width, int height, int orientation)
{
    // The colour of a pixel tells where it was stored: red is 10 + 40x and green 10 + 80y. In the
    // 5x3 picture of the test both end at 170; a picture wider than 7 or higher than 4 would
    // overflow the 8 bits.
    std::vector<uint8_t> samples;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            samples.insert(samples.end(), {uint8_t(10 + 40 * x), uint8_t(10 + 80 * y), 50});
    auto out = OIIO::ImageOutput::create(file);
    ASSERT_TRUE(out);
    OIIO::ImageSpec spec(width, height, 3, OIIO::TypeDesc::UINT8);
    spec.attribute("Orientation", orientation);
    ASSERT_TRUE(out->open(file, spec));
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::UINT8, samples.data()));
    ASSERT_TRUE(out->close());
}

TEST_F(ImageFileTest, PicturesAreReadUprightAsTheirOrientationSays)
{
    // Each orientation as the steps that stand the stored picture up: mirrored along the diagonal,
    // then mirrored left to right, then top to bottom; and where the stored picture's top-left pixel
    // and its right-hand neighbour then show in a 5x3 picture, as the tag's text says.
    struct Case {
        int orientation;
        bool transpose, mirrorX, mirrorY;
        int cornerX, cornerY, nextX, nextY;
    };
    const Case cases[] = {
        {1, false, false, false, 0, 0, 1, 0}, {2, false, true, false, 4, 0, 3, 0}, {3, false, true, true, 4, 2, 3, 2},
        {4, false, false, true, 0, 2, 1, 2},  {5, true, false, false, 0, 0, 0, 1}, {6, true, true, false, 2, 0, 2, 1},
        {7, true, true, true, 2, 4, 2, 3},    {8, true, false, true, 0, 4, 0, 3},  {0, false, false, false, 0, 0, 1, 0},
        {9, false, false, false, 0, 0, 1, 0}, // out of range: as stored
    };
    const int storedWidth = 5, storedHeight = 3;
    for (const char* ext : {".tif", ".exr"})
        for (const Case& c : cases) {
            const std::string file = path("o" + std::to_string(c.orientation) + ext);
            SCOPED_TRACE(file);
            writeOriented(file, storedWidth, storedHeight, c.orientation);
            // Orientations 5 to 8 swap the axes, so the stored 5x3 picture has to be reported as
            // 3x5, by the header alone as well as by the full read.
            const int width = c.transpose ? storedHeight : storedWidth;
            const int height = c.transpose ? storedWidth : storedHeight;
            const ImageHeader header = readHeader(file);
            EXPECT_EQ(header.width, width);
            EXPECT_EQ(header.height, height);
            const Image im = readImage(file, Depth::k8);
            ASSERT_EQ(im.width, width);
            ASSERT_EQ(im.height, height);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    // Goes from the shown pixel back to the stored one, so the steps are undone in
                    // reverse: the mirrors first, measured in the upright size, and the swap last.
                    // For orientation 6, shown pixel (2,1) becomes (0,1) by the mirror and (1,0)
                    // by the swap, which is the stored neighbour of the corner with red 50 and
                    // green 10.
                    int sx = c.mirrorX ? width - 1 - x : x, sy = c.mirrorY ? height - 1 - y : y;
                    if (c.transpose)
                        std::swap(sx, sy);
                    const Pixel8 p = im.row<Pixel8>(y)[x];
                    EXPECT_TRUE(p.red == 10 + 40 * sx && p.green == 10 + 80 * sy && p.blue == 50 && p.alpha == 255)
                        << "at " << x << "," << y << ": " << int(p.red) << "," << int(p.green);
                }
            // A second check that does not use the transpose and mirror flags: the two pixels are
            // looked up at places written out in the table, so a wrong flag there cannot confirm
            // itself.
            const Pixel8 corner = im.row<Pixel8>(c.cornerY)[c.cornerX], next = im.row<Pixel8>(c.nextY)[c.nextX];
            EXPECT_EQ(std::pair(corner.red, corner.green), std::pair(uint8_t(10), uint8_t(10)));
            EXPECT_EQ(std::pair(next.red, next.green), std::pair(uint8_t(50), uint8_t(10)));
        }
}

TEST_F(ImageFileTest, OpaqueImagesAreTold)
{
    // Alpha full everywhere but, where asked, at the last pixel read (past the first band of rows, in
    // the last tile); samples given as float and stored at the file's own type.
    struct Case {
        const char* name;
        OIIO::TypeDesc type;
        int channels;
        int tile; // 0: scanlines
        float last;
        bool opaque;
    };
    // The largest values below full that 8 and 16 bits can hold. Alpha one step short of full must
    // already make the image not opaque.
    const float eight = 254.0f / 255.0f, sixteen = 65534.0f / 65535.0f;
    const Case cases[] = {
        {"rgb.png", OIIO::TypeDesc::UINT8, 3, 0, 1.0f, true},
        {"full.png", OIIO::TypeDesc::UINT8, 4, 0, 1.0f, true},
        {"last.png", OIIO::TypeDesc::UINT8, 4, 0, eight, false},
        {"greyalpha.png", OIIO::TypeDesc::UINT8, 2, 0, eight, false},
        {"full16.tif", OIIO::TypeDesc::UINT16, 4, 0, 1.0f, true},
        {"last16.tif", OIIO::TypeDesc::UINT16, 4, 0, sixteen, false},
        {"tiled.tif", OIIO::TypeDesc::UINT8, 4, 64, eight, false},
        {"tiled.exr", OIIO::TypeDesc::FLOAT, 4, 64, 1.0f, true},
        {"lasttiled.exr", OIIO::TypeDesc::FLOAT, 4, 64, 0.9999f, false},
        {"over.exr", OIIO::TypeDesc::FLOAT, 4, 0, 2.0f, true},
    };
    const int w = 100, h = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int alpha = c.channels - 1;
        std::vector<float> samples(std::size_t(w) * h * std::size_t(c.channels), 0.5f);
        // Alpha is the last channel, so it sits at indexes 3, 7, 11 and so on for four channels,
        // and at 1, 3, 5 for two. Colour stays at 0.5, so a check that looked at the wrong channel
        // would call a full image transparent.
        for (std::size_t i = std::size_t(alpha); c.channels != 3 && i < samples.size(); i += std::size_t(c.channels))
            samples[i] = 1.0f;
        // The very last sample is the alpha of the bottom right pixel. A three-channel image has
        // no alpha, so there its table entry for it goes unused.
        if (c.channels != 3)
            samples.back() = c.last;
        auto out = OIIO::ImageOutput::create(path(c.name));
        ASSERT_TRUE(out);
        OIIO::ImageSpec spec(w, h, c.channels, c.type);
        spec.alpha_channel = c.channels == 3 ? -1 : alpha;
        // With tiles of 64 the 100x300 picture takes 2 by 5 tiles, and the last one is covered
        // only 36 wide and 44 high. The pixel that decides lies in that partly filled tile.
        spec.tile_width = spec.tile_height = c.tile;
        ASSERT_TRUE(out->open(path(c.name), spec));
        ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, samples.data()));
        ASSERT_TRUE(out->close());
        EXPECT_EQ(opaqueImage(path(c.name)), c.opaque);
    }
}

// Returns the message of the CliError that f throws, or an empty string when it throws nothing, so
// a search for expected words then fails. Any other kind of exception passes through and fails the
// test.
std::string errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const values::CliError& e) {
        return e.what();
    }
    return "";
}

// A one-pixel EXR whose channels carry the given names and values.
void writeNamedExr(const std::string& file, const std::vector<std::string>& names, const std::vector<float>& values)
{
    auto out = OIIO::ImageOutput::create(file);
    ASSERT_TRUE(out);
    OIIO::ImageSpec spec(1, 1, int(names.size()), OIIO::TypeDesc::FLOAT);
    spec.channelnames = names;
    // The library's constructor takes the fourth of four channels for alpha, which would be wrong
    // for R, G, B, Z. The index is therefore cleared and set only where a channel is called A,
    // wherever it stands in the list.
    spec.alpha_channel = -1;
    for (std::size_t c = 0; c < names.size(); ++c)
        if (names[c] == "A")
            spec.alpha_channel = int(c);
    ASSERT_TRUE(out->open(file, spec));
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, values.data()));
    ASSERT_TRUE(out->close());
}

TEST_F(ImageFileTest, ChannelsThatCarryNamesAreReadByName)
{
    struct Case {
        std::vector<std::string> names;
        std::vector<float> values;
        PixelF32 expected; // alpha, red, green, blue
    };
    const Case taken[] = {
        // Colour stored multiplied by alpha comes back straight.
        {{"R", "G", "B", "A"}, {0.1f, 0.2f, 0.3f, 0.5f}, {0.5f, 0.2f, 0.4f, 0.6f}},
        {{"R", "G", "B"}, {0.1f, 0.2f, 0.3f}, {1.0f, 0.1f, 0.2f, 0.3f}},
        {{"A", "B", "G", "R"}, {0.5f, 0.3f, 0.2f, 0.1f}, {0.5f, 0.2f, 0.4f, 0.6f}},
        {{"Y", "A"}, {0.25f, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f}},
        {{"Y"}, {0.75f}, {1.0f, 0.75f, 0.75f, 0.75f}},
        {{"R", "G", "B", "Z"}, {0.1f, 0.2f, 0.3f, 9.0f}, {1.0f, 0.1f, 0.2f, 0.3f}}, // depth is no alpha
    };
    for (const Case& c : taken) {
        SCOPED_TRACE(c.names.size());
        writeNamedExr(path("in.exr"), c.names, c.values);
        const PixelF32 p = readImage(path("in.exr")).row<PixelF32>(0)[0];
        // Exact comparison of floats works here because the alpha below 1 is 0.5: dividing by it
        // merely doubles the colour, 0.1 to 0.2 for example, without rounding. Another alpha in
        // the table could need a tolerance.
        EXPECT_EQ(p.alpha, c.expected.alpha);
        EXPECT_EQ(p.red, c.expected.red);
        EXPECT_EQ(p.green, c.expected.green);
        EXPECT_EQ(p.blue, c.expected.blue);
    }
    struct Refused {
        std::vector<std::string> names;
        const char* says;
    };
    const Refused refused[] = {
        {{"R", "Y"}, "channels R, Y cannot be mapped: colour takes R, G and B, grey takes Y, alpha A"},
        {{"R", "G"}, "channels R, G cannot be mapped"},
        {{"Z"}, "channels Z cannot be mapped"},
        {{"A"}, "the image has only an alpha channel (A): no colour or grey to turn"},
        {{"left.R", "left.G", "left.B"}, "channels left.R, left.G, left.B cannot be mapped"},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.says);
        writeNamedExr(path("bad.exr"), r.names, std::vector<float>(r.names.size(), 0.5f));
        const std::string message = errorOf([&] { readImage(path("bad.exr")); });
        // rfind with position 0 can match only at the start, so this tests that the message begins
        // with the file's name and the reason; more text may follow.
        EXPECT_EQ(message.rfind("cannot read '" + path("bad.exr") + "': " + r.says, 0), 0u) << message;
        EXPECT_EQ(errorOf([&] { readHeader(path("bad.exr")); }), message) << "refused from the header alone";
    }
}

TEST_F(ImageFileTest, ReadFailuresNameTheFile)
{
    EXPECT_NE(errorOf([&] { readImage(path("missing.png")); }).find("no such file"), std::string::npos);
    std::ofstream(path("junk.png")) << "not a picture at all";
    const std::string junk = errorOf([&] { readImage(path("junk.png")); });
    EXPECT_NE(junk.find("cannot read '" + path("junk.png") + "'"), std::string::npos) << junk;
    // The message has to stay on one line, even when the reason comes from a picture library.
    EXPECT_EQ(junk.find('\n'), std::string::npos);
    EXPECT_NE(errorOf([&] { readImage(dir.string()); }).find("is a folder"), std::string::npos);
}

TEST_F(ImageFileTest, AFailedWriteLeavesNoFile)
{
    const Image im = testImage(Depth::k8);
    // The rename fails onto a folder that holds a file.
    fs::create_directories(dir / "taken.png");
    std::ofstream(dir / "taken.png" / "keep") << "x";
    EXPECT_NE(errorOf([&] { writeImage(path("taken.png"), im); }).find("cannot write"), std::string::npos);
    // The listing includes hidden names, so it shows that the temporary file was removed after the
    // rename failed and that the folder in the way is still there.
    EXPECT_EQ(files(), std::vector<std::string>{"taken.png"});

    EXPECT_NE(errorOf([&] { writeImage(path("picture.nosuchformat"), im); }).find("'.nosuchformat'"),
              std::string::npos);
    EXPECT_NE(errorOf([&] { writeImage(path("no/such/folder/p.png"), im); }).find("cannot write"), std::string::npos);
    EXPECT_EQ(files(), std::vector<std::string>{"taken.png"});
}

TEST_F(ImageFileTest, AWriteReplacesAnOldFileWhole)
{
    std::ofstream(path("old.png")) << "old contents";
    writeImage(path("old.png"), testImage(Depth::k16));
    EXPECT_TRUE(readImage(path("old.png")) == testImage(Depth::k16));
    EXPECT_EQ(files(), std::vector<std::string>{"old.png"});
}

TEST_F(ImageFileTest, WritabilityIsCheckedBeforehand)
{
    EXPECT_NO_THROW(checkImageFormat(path("fine.exr")));
    EXPECT_NE(errorOf([&] { checkImageFormat(path("x.unknownext")); }).find("no image format"), std::string::npos);
    EXPECT_NE(errorOf([&] { checkImageFormat(path("none/x.png")); }).find("cannot write"), std::string::npos);
    EXPECT_NE(errorOf([&] { checkWritable(dir.string()); }).find("is a folder"), std::string::npos);
    EXPECT_TRUE(files().empty()) << "checking leaves nothing behind";
}

// Names drawn from a fixed list, so that the test can plant files where they point.
uint64_t gNames[3];
int gNext = 0;
// Hands out the planned names in order and then repeats the last one, so asking too often does not
// read past the array. The position is shared by the whole program: gNext has to go back to 0
// before each TempFile that should start with the first name.
uint64_t listedName() { return gNames[std::min(gNext++, 2)]; }

// Spells out the name expected for a temporary file whose target is out.png: a dot, the stem, a
// marker, the suffix as 16 hex digits and the extension. The suffix 0x3333 gives
// .out.leafwright-0000000000003333.png. It has to change together with the naming in TempFile.
std::string temporaryNameFor(const fs::path& dir, uint64_t suffix)
{
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(suffix));
    return (dir / (std::string(".out.leafwright-") + hex + ".png")).string();
}

TEST_F(ImageFileTest, TemporaryFilesAreCreatedAfreshAndNeverThroughWhatIsPlantedAtTheirName)
{
    std::ofstream(path("victim.txt")) << "precious";
    // The first two names are occupied below, one by a link and one by a file, and the third is
    // free. Opening the first without insisting on a new file would follow the link and overwrite
    // victim.txt.
    gNames[0] = 0x1111, gNames[1] = 0x2222, gNames[2] = 0x3333;
    fs::create_symlink("victim.txt", temporaryNameFor(dir, 0x1111)); // a link to another file
    std::ofstream(temporaryNameFor(dir, 0x2222)) << "planted";       // a file of someone else's
    gNext = 0;
    {
        TempFile file(path("out.png"), listedName);
        EXPECT_EQ(file.path(), temporaryNameFor(dir, 0x3333)) << "the first free name";
        writeBytes(file, "new", 3);
    }
    // The files are read after the block has closed, when the TempFile is gone. out.png must be in
    // place by then although the test itself calls no commit().
    std::ifstream victim(path("victim.txt")), planted(temporaryNameFor(dir, 0x2222)), out(path("out.png"));
    std::string v, p, o;
    victim >> v, planted >> p, out >> o;
    EXPECT_EQ(v, "precious");
    EXPECT_EQ(p, "planted");
    EXPECT_EQ(o, "new");
    EXPECT_TRUE(fs::is_symlink(temporaryNameFor(dir, 0x1111)));

    // Every name taken: refused, and nothing is touched.
    gNames[0] = gNames[1] = gNames[2] = 0x1111;
    gNext = 0;
    EXPECT_NE(errorOf([&] { TempFile file(path("out.png"), listedName); }).find("every temporary name"),
              std::string::npos);
    // Dots sort before letters, so the hidden names come first. The name ending in 3333 must be
    // missing, as that file became out.png. The extra parentheses keep the commas in the braces
    // from splitting the macro's arguments.
    EXPECT_EQ(files(), (std::vector<std::string>{fs::path(temporaryNameFor(dir, 0x1111)).filename().string(),
                                                 fs::path(temporaryNameFor(dir, 0x2222)).filename().string(), "out.png",
                                                 "victim.txt"}));
}

using lw::test::slurp;

TEST_F(ImageFileTest, KeepingAnExistingFileRefusesOneThatCameAfterTheTemporaryFileWasMade)
{
    const std::string target = path("out.png");
    // What appears at the target between the temporary file's making and its putting in place.
    struct Case {
        const char* what;
        std::function<void()> appear;
        std::function<bool()> stillThere;
    };
    // The dangling link matters because a test for existence that follows links would report
    // nothing there. Each case brings its own check that the newcomer was left as it was.
    const Case cases[] = {
        {"a file", [&] { std::ofstream(target) << "theirs"; }, [&] { return slurp(target) == "theirs"; }},
        {"a link to nowhere", [&] { fs::create_symlink("missing.png", target); },
         [&] { return fs::is_symlink(target) && fs::read_symlink(target) == "missing.png"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            TempFile kept(target, Existing::keep);
            writeAll(kept, "ours", 4);
            // The newcomer appears after the temporary file was made and written but before
            // commit(), so a check made only at construction would miss it; the refusal has to
            // come from commit() itself.
            c.appear();
            EXPECT_NE(errorOf([&] { kept.commit(); }).find("cannot write '" + target + "': " + kKeptByNoClobber),
                      std::string::npos);
            EXPECT_TRUE(c.stillThere());
        }
        EXPECT_EQ(files(), std::vector<std::string>{"out.png"}) << "the temporary file is gone";
        // Removes a link itself and not what it points to, so the next case starts with nothing at
        // the target.
        fs::remove(target);
    }
    // Nothing there, it is put in place as ever; replacing, a file that came meanwhile is replaced.
    for (const Existing existing : {Existing::keep, Existing::replace}) {
        TempFile file(target, existing);
        writeAll(file, "ours", 4);
        if (existing == Existing::replace)
            std::ofstream(target) << "theirs";
        file.commit();
        // Read while the TempFile still exists: commit() alone must have put the content in place,
        // without help from the destructor.
        EXPECT_EQ(slurp(target), "ours");
        fs::remove(target);
    }
}

TEST_F(ImageFileTest, TemporaryNamesAreHiddenRandomAndKeepTheExtension)
{
    std::set<std::string> seen;
    for (int i = 0; i < 8; ++i) {
        // Each file is gone before the next is made, so the names differ by their suffix and not
        // because an earlier one was still taken.
        TempFile file(path("picture.exr"));
        const std::string name = fs::path(file.path()).filename().string();
        EXPECT_EQ(name.rfind(".picture.leafwright-", 0), 0u) << name;
        EXPECT_EQ(fs::path(name).extension(), ".exr");
        EXPECT_EQ(name.size(), std::string(".picture.leafwright-0123456789abcdef.exr").size()) << name;
        seen.insert(name);
    }
    EXPECT_EQ(seen.size(), 8u);
    // A stem too long for a folder entry with the temporary part added is shortened.
    const std::string longStem(250, 's');
    // The target's own name has 254 characters and fits the usual limit of 255. The two dots, the
    // marker and 16 digits add 29, which would make 283, so the stem has to be cut for the file to
    // be created at all.
    TempFile file(path(longStem + ".png"));
    EXPECT_LE(fs::path(file.path()).filename().string().size(), 255u);
}

} // namespace
} // namespace lw::cli
