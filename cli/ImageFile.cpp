#include "cli/ImageFile.h"

#include "cli/CliError.h"
#include "cli/SampleMapping.h"
#include "cli/TempFile.h"

#include <OpenImageIO/imageio.h>

#include <cstring>
#include <filesystem>
#include <vector>

namespace lw::cli {
namespace {

namespace oiio = OIIO;

std::string oneLine(std::string s)
{
    for (char& c : s)
        if (c == '\n' || c == '\r')
            c = ' ';
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

std::string readFailure(const std::string& path, const std::string& why)
{
    return "cannot read '" + path + "': " + (why.empty() ? std::string("not an image file") : oneLine(why));
}

// The effect works on straight alpha: readers must not premultiply.
oiio::ImageSpec readConfig()
{
    oiio::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    return config;
}

std::unique_ptr<oiio::ImageInput> openInput(const std::string& path)
{
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        throw CliError("cannot read '" + path + "': no such file");
    if (std::filesystem::is_directory(path, ec))
        throw CliError("cannot read '" + path + "': is a folder");
    const oiio::ImageSpec config = readConfig();
    auto in = oiio::ImageInput::open(path, &config);
    if (!in)
        throw CliError(readFailure(path, oiio::geterror()));
    return in;
}

std::string noFormat(const std::string& path)
{
    (void)oiio::geterror(); // taken, so that the library has no pending message to print at exit
    const std::string ext = std::filesystem::path(path).extension().string();
    return "cannot write '" + path + "': " +
           (ext.empty() ? std::string("no extension to choose an image format by")
                        : "no image format for the extension '" + ext + "'");
}

Depth depthOf(oiio::TypeDesc t)
{
    if (t == oiio::TypeDesc::UINT8 || t == oiio::TypeDesc::INT8)
        return Depth::k8;
    if (t == oiio::TypeDesc::UINT16 || t == oiio::TypeDesc::INT16)
        return Depth::k16;
    return Depth::kFloat;
}

oiio::TypeDesc fileTypeOf(Depth d)
{
    switch (d) {
    case Depth::k8:
        return oiio::TypeDesc::UINT8;
    case Depth::k16:
        return oiio::TypeDesc::UINT16;
    case Depth::kFloat:
        return oiio::TypeDesc::FLOAT;
    }
    return oiio::TypeDesc::FLOAT;
}

// File samples of one type → host channels. `white` is full alpha in the host's scale.
template <class Pixel, class Sample, class Map>
void scatter(Image& image, const std::vector<Sample>& samples, int channels, int alphaChannel, Map map,
             decltype(Pixel{}.alpha) white)
{
    const int colour = channels >= 3 ? 3 : 1;
    for (int y = 0; y < image.height; ++y) {
        Pixel* row = image.row<Pixel>(y);
        const Sample* s = samples.data() + std::size_t(y) * std::size_t(image.width) * std::size_t(channels);
        for (int x = 0; x < image.width; ++x, s += channels) {
            Pixel& p = row[x];
            p.red = map(s[0]);
            p.green = map(s[colour == 3 ? 1 : 0]);
            p.blue = map(s[colour == 3 ? 2 : 0]);
            p.alpha = alphaChannel >= 0 ? map(s[alphaChannel]) : white;
        }
    }
}

// Host channels → file samples (red, green, blue, then alpha when `channels` is 4).
template <class Pixel, class Sample, class Map> std::vector<Sample> gather(const Image& image, int channels, Map map)
{
    std::vector<Sample> out(std::size_t(image.width) * std::size_t(image.height) * std::size_t(channels));
    Sample* s = out.data();
    for (int y = 0; y < image.height; ++y) {
        const Pixel* row = image.row<Pixel>(y);
        for (int x = 0; x < image.width; ++x, s += channels) {
            s[0] = map(row[x].red);
            s[1] = map(row[x].green);
            s[2] = map(row[x].blue);
            if (channels == 4)
                s[3] = map(row[x].alpha);
        }
    }
    return out;
}

} // namespace

Depth naturalDepth(const std::string& path)
{
    auto in = openInput(path);
    return depthOf(in->spec().format);
}

Image readImage(const std::string& path, std::optional<Depth> depth)
{
    auto in = openInput(path);
    const oiio::ImageSpec& spec = in->spec();
    const Depth d = depth.value_or(depthOf(spec.format));
    if (spec.width <= 0 || spec.height <= 0 || spec.nchannels <= 0)
        throw CliError(readFailure(path, "the image is empty"));
    if (spec.depth > 1)
        throw CliError(readFailure(path, "volume images are not supported"));
    const int channels = spec.nchannels;
    int alpha = spec.alpha_channel;
    if (alpha < 0 && channels == 2)
        alpha = 1; // grey and alpha
    if (alpha >= channels || (channels >= 3 && alpha >= 0 && alpha < 3))
        alpha = -1;

    Image image(d, spec.width, spec.height);
    const std::size_t count = std::size_t(spec.width) * std::size_t(spec.height) * std::size_t(channels);
    auto readAs = [&](oiio::TypeDesc type, void* data) {
        if (!in->read_image(0, 0, 0, channels, type, data))
            throw CliError(readFailure(path, in->geterror()));
    };
    switch (d) {
    case Depth::k8: {
        std::vector<uint8_t> s(count);
        readAs(oiio::TypeDesc::UINT8, s.data());
        scatter<Pixel8>(
            image, s, channels, alpha, [](uint8_t v) { return v; }, uint8_t(255));
        break;
    }
    case Depth::k16: {
        std::vector<uint16_t> s(count);
        readAs(oiio::TypeDesc::UINT16, s.data());
        scatter<Pixel16>(image, s, channels, alpha, file16ToHost, kHostWhite16);
        break;
    }
    case Depth::kFloat: {
        std::vector<float> s(count);
        readAs(oiio::TypeDesc::FLOAT, s.data());
        scatter<PixelF32>(
            image, s, channels, alpha, [](float v) { return v; }, 1.0f);
        break;
    }
    }
    in->close();
    return image;
}

void checkImageFormat(const std::string& path)
{
    if (!oiio::ImageOutput::create(path))
        throw CliError(noFormat(path));
    checkWritable(path);
}

void writeImage(const std::string& path, const Image& image)
{
    auto out = oiio::ImageOutput::create(path);
    if (!out)
        throw CliError(noFormat(path));
    const bool openexr = std::strcmp(out->format_name(), "openexr") == 0;
    // Float samples hold every 8-bit (v / 255) and 16-bit (v / 32768) host value exactly.
    const oiio::TypeDesc wanted = openexr ? oiio::TypeDesc::FLOAT : fileTypeOf(image.depth);
    const int channels = out->supports("alpha") ? 4 : 3;
    oiio::ImageSpec spec(image.width, image.height, channels, wanted);
    spec.alpha_channel = channels == 4 ? 3 : -1;
    spec.attribute("oiio:UnassociatedAlpha", 1);
    spec.attribute("Software", "leafwright");

    TempFile temp(path);
    if (!out->open(temp.path(), spec)) {
        std::string why = oneLine(out->geterror());
        if (why.empty())
            why = "cannot create the file";
        throw CliError("cannot write '" + path + "': " + why);
    }
    // The writer may have settled on another sample type than the one asked for; convert to it here,
    // by the rules of SampleMapping.h, rather than leave it to the writer.
    const oiio::TypeDesc actual = out->spec().format;
    bool ok = false;
    const Image* src = &image;
    Image converted;
    if (actual == oiio::TypeDesc::UINT8) {
        if (image.depth != Depth::k8)
            src = &(converted = convertDepth(image, Depth::k8));
        auto s = gather<Pixel8, uint8_t>(*src, channels, [](uint8_t v) { return v; });
        ok = out->write_image(oiio::TypeDesc::UINT8, s.data());
    } else if (actual == oiio::TypeDesc::UINT16 && image.depth != Depth::kFloat) {
        if (image.depth != Depth::k16)
            src = &(converted = convertDepth(image, Depth::k16));
        auto s = gather<Pixel16, uint16_t>(*src, channels, host16ToFile);
        ok = out->write_image(oiio::TypeDesc::UINT16, s.data());
    } else if (actual == oiio::TypeDesc::UINT16) {
        auto s = gather<PixelF32, uint16_t>(image, channels, [](float f) { return uint16_t(floatToScale(f, 65535)); });
        ok = out->write_image(oiio::TypeDesc::UINT16, s.data());
    } else {
        if (image.depth != Depth::kFloat)
            src = &(converted = convertDepth(image, Depth::kFloat));
        auto s = gather<PixelF32, float>(*src, channels, [](float f) { return f; });
        ok = out->write_image(oiio::TypeDesc::FLOAT, s.data());
    }
    if (!out->close())
        ok = false;
    if (!ok) {
        std::string why = oneLine(out->geterror());
        throw CliError("cannot write '" + path + "': " + (why.empty() ? std::string("write failed") : why));
    }
    temp.commit();
}

} // namespace lw::cli
