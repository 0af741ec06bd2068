// OpenEXR stores colour multiplied by alpha (associated); PNG and TIFF store it straight. The
// command's pixels are straight, so EXR is premultiplied on writing and undone on reading, and the
// other formats are left as they are. ffmpeg's own decoders say what the files hold.
#include "RunCommand.h"
#include "cli/input/ImageFile.h"
#include "compose/Image.h"

#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace lw::cli {
namespace {

namespace fs = std::filesystem;

using compose::Depth;
using compose::Image;

class ExrAlphaTest : public ::testing::Test {
protected:
    ExrAlphaTest()
    {
        dir = test::scratchFolder("lw-exr-alpha-");
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~ExrAlphaTest() override { fs::remove_all(dir); }

    [[nodiscard]] std::string path(const std::string& name) const { return (dir / name).string(); }

    /// The first pixel of a file as ffmpeg decodes it: red, green, blue, alpha from 0 to 1.
    [[nodiscard]] std::vector<float> stored(const std::string& name) const
    {
        const std::string raw = path("pixel.raw");
        const std::string line = "ffmpeg -nostdin -v error -y -i " + test::shellQuoted(path(name)) +
                                 " -f rawvideo -pix_fmt gbrapf32le " + test::shellQuoted(raw) + " </dev/null";
        EXPECT_EQ(std::system(line.c_str()), 0) << line;
        // Planar: green, blue, red, alpha, each plane one float per pixel.
        const std::string all = test::slurp(raw);
        std::vector<float> planes(all.size() / sizeof(float));
        std::memcpy(planes.data(), all.data(), planes.size() * sizeof(float));
        const std::size_t n = planes.size() / 4;
        if (n == 0)
            return {};
        return {planes[2 * n], planes[0], planes[n], planes[3 * n]};
    }

    fs::path dir;
};

TEST_F(ExrAlphaTest, ExrHoldsColourTimesAlphaAndTheOtherFormatsHoldItStraight)
{
    Image im(Depth::k8, 2, 1);
    im.row<Pixel8>(0)[0] = {122, 255, 128, 0}; // alpha, red, green, blue
    im.row<Pixel8>(0)[1] = {255, 10, 20, 30};
    const float a = 122.0f / 255.0f;
    struct Case {
        const char* name;
        float weight; // of the colour in the file: alpha, or 1 for straight alpha
    } cases[] = {{"a.exr", a}, {"a.png", 1.0f}, {"a.tif", 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeImage(path(c.name), im);
        const std::vector<float> p = stored(c.name);
        ASSERT_EQ(p.size(), 4u);
        // ffmpeg's conversion of 8-bit samples to float is off by up to 0.004.
        EXPECT_NEAR(p[0], 1.0f * c.weight, 0.01f);
        EXPECT_NEAR(p[1], 128.0f / 255.0f * c.weight, 0.01f);
        EXPECT_NEAR(p[2], 0.0f, 0.01f);
        EXPECT_NEAR(p[3], a, 0.01f);
        // Read back as it was, at every depth.
        EXPECT_TRUE(readImage(path(c.name), Depth::k8) == im);
        EXPECT_TRUE(readImage(path(c.name), Depth::k16) == compose::convertDepth(im, Depth::k16));
    }
}

TEST_F(ExrAlphaTest, ASemiTransparentExrFromElsewhereIsReadStraight)
{
    // Written as renderers write EXR: white at 40% coverage stored as 0.4.
    {
        auto out = OIIO::ImageOutput::create(path("render.exr"));
        ASSERT_TRUE(out);
        OIIO::ImageSpec spec(1, 1, 4, OIIO::TypeDesc::HALF);
        spec.alpha_channel = 3;
        const float pixel[4] = {0.4f, 0.2f, 0.0f, 0.4f};
        ASSERT_TRUE(out->open(path("render.exr"), spec));
        ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, pixel));
        ASSERT_TRUE(out->close());
    }
    const Pixel8 p = readImage(path("render.exr"), Depth::k8).row<Pixel8>(0)[0];
    EXPECT_EQ(p.alpha, 102);
    EXPECT_EQ(p.red, 255) << "not 102, as read straight";
    EXPECT_EQ(p.green, 128);
    EXPECT_EQ(p.blue, 0);
    const PixelF32 f = readImage(path("render.exr"), Depth::kFloat).row<PixelF32>(0)[0];
    EXPECT_NEAR(f.red, 1.0f, 1e-3f);
    EXPECT_NEAR(f.green, 0.5f, 1e-3f);
}

} // namespace
} // namespace lw::cli
