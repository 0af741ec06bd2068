#include "cli/ImageFile.h"

#include "cli/CliError.h"
#include "cli/SampleMapping.h"
#include "cli/TempFile.h"
#include "minihost/Worlds.h"

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace lw::cli {
namespace {

namespace fs = std::filesystem;
namespace oiio = OIIO;

// Some image libraries (libpng among them) print a complaint straight to standard error and then
// hand the same complaint back to the reader; the command reports it once, on its own one line.
class QuietStderr {
public:
    QuietStderr()
    {
        std::fflush(stderr);
        saved_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0)
            ::dup2(null, STDERR_FILENO);
        if (null >= 0)
            ::close(null);
    }
    ~QuietStderr()
    {
        std::fflush(stderr);
        if (saved_ >= 0) {
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
        }
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_ = -1;
};

// The first line of a library's message: later lines repeat it in other words.
std::string firstLine(const std::string& s)
{
    std::size_t begin = 0;
    while (begin < s.size()) {
        const std::size_t end = std::min(s.find('\n', begin), s.size());
        std::string line = s.substr(begin, end - begin);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r'))
            line.pop_back();
        if (!line.empty())
            return line;
        begin = end + 1;
    }
    return {};
}

std::string readFailure(const std::string& path, const std::string& why)
{
    std::string line = firstLine(why);
    if (line.empty() || line.find("could not find a format reader") != std::string::npos)
        line = "not an image file of any format the command reads";
    return "cannot read '" + path + "': " + line;
}

std::string sizeText(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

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
    switch (fs::status(path, ec).type()) {
    case fs::file_type::regular:
        break;
    case fs::file_type::not_found:
        throw CliError("cannot read '" + path + "': no such file");
    case fs::file_type::directory:
        throw CliError("cannot read '" + path + "': is a folder");
    case fs::file_type::none:
        throw CliError("cannot read '" + path + "': " + ec.message());
    default:
        // A device or a pipe: readers seek, and /dev/zero would never end.
        throw CliError("cannot read '" + path + "': not a regular file");
    }
    const oiio::ImageSpec config = readConfig();
    auto in = oiio::ImageInput::open(path, &config);
    if (!in)
        throw CliError(readFailure(path, oiio::geterror()));
    return in;
}

// Refuses, from the header alone, an image that has no pixels or more than a layer may have, so
// that a file claiming 40000 pixels a side costs nothing before it is turned down.
void checkSize(const std::string& path, const oiio::ImageSpec& spec, Depth depth)
{
    if (spec.width <= 0 || spec.height <= 0 || spec.nchannels <= 0)
        throw CliError(readFailure(path, "the image has no pixels (" + sizeText(spec.width, spec.height) + ", " +
                                             std::to_string(spec.nchannels) + " channels)"));
    if (spec.depth > 1)
        throw CliError(readFailure(path, "volume images are not supported"));
    if (spec.deep)
        throw CliError(readFailure(path, "deep images are not supported"));
    const std::string size = sizeText(spec.width, spec.height);
    if (spec.width > kMaxLayerSide || spec.height > kMaxLayerSide)
        throw CliError(readFailure(path, size + " pixels is too large: a layer is at most " +
                                             std::to_string(kMaxLayerSide) +
                                             " pixels a side, the effect's largest output"));
    // The layer counted as the host counts a world, rows padded to its alignment; and the file's
    // own samples, which some readers decode whole before handing over a row.
    const uint64_t rowBytes =
        (uint64_t(spec.width) * pixelBytes(depth) + (mh::kRowAlignment - 1)) / mh::kRowAlignment * mh::kRowAlignment;
    const uint64_t layerBytes = rowBytes * uint64_t(spec.height);
    const uint64_t fileBytes = uint64_t(spec.width) * uint64_t(spec.height) * uint64_t(spec.nchannels) *
                               uint64_t(std::max<std::size_t>(1, spec.format.size()));
    if (layerBytes > kMaxLayerBytes || fileBytes > kMaxLayerBytes) {
        const bool layer = layerBytes >= fileBytes;
        char gib[32];
        std::snprintf(gib, sizeof gib, "%.1f", double(layer ? layerBytes : fileBytes) / double(uint64_t(1) << 30));
        throw CliError(readFailure(path, size + " pixels take " + gib + " GiB " +
                                             (layer ? "at depth " + depthName(depth) : std::string("as stored")) +
                                             ": a layer is at most " + std::to_string(kMaxLayerBytes >> 30) +
                                             " GiB, the host's largest world"));
    }
}

std::string noFormat(const std::string& path)
{
    (void)oiio::geterror(); // taken, so that the library has no pending message to print at exit
    const std::string ext = fs::path(path).extension().string();
    return writeFailure(path, ext.empty() ? std::string("no extension to choose an image format by")
                                          : "no image format for the extension '" + ext + "'");
}

// Writers that can encode into memory do, and the command writes the bytes itself, checking every
// write: some writers (PNG among them) do not notice a write that fails on a full disk.
bool encodesInMemory(const oiio::ImageOutput& out) { return out.supports("ioproxy"); }

std::unique_ptr<oiio::ImageOutput> createOutput(const std::string& path, const TempFile& file)
{
    auto out = oiio::ImageOutput::create(path);
    if (!out)
        throw CliError(noFormat(path));
    if (file.inPlace() && !encodesInMemory(*out))
        throw CliError(writeFailure(path, std::string(out->format_name()) + " files cannot go to a device or pipe"));
    return out;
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

// One row of file samples → host channels. `white` is full alpha in the host's scale.
template <class Pixel, class Sample, class Map>
void scatterRow(Pixel* row, const Sample* s, int width, int channels, int alphaChannel, Map map,
                decltype(Pixel{}.alpha) white)
{
    const bool colour = channels >= 3;
    for (int x = 0; x < width; ++x, s += channels) {
        Pixel& p = row[x];
        p.red = map(s[0]);
        p.green = map(s[colour ? 1 : 0]);
        p.blue = map(s[colour ? 2 : 0]);
        p.alpha = alphaChannel >= 0 ? map(s[alphaChannel]) : white;
    }
}

// Reads the pixels into `image` in blocks: bands of rows, or of tiles, across the width. The TIFF
// reader lets a damaged strip or tile through as black when it is asked for several at once, and
// reports it when asked for one: TIFF files go one row, or one tile, at a time.
template <class Pixel, class Sample, class Map>
Image readPixels(oiio::ImageInput& in, const std::string& path, Depth depth, int channels, int alphaChannel,
                 oiio::TypeDesc type, Map map, decltype(Pixel{}.alpha) white)
{
    constexpr int kBandRows = 256; // whole compressed blocks of every format, and little memory
    const oiio::ImageSpec& spec = in.spec();
    const int width = spec.width, height = spec.height;
    const bool tiled = spec.tile_width > 0;
    const bool oneAtATime = std::strcmp(in.format_name(), "tiff") == 0;
    const int blockWidth = tiled && oneAtATime ? std::min(width, spec.tile_width) : width;
    const int blockHeight = std::min(height, tiled ? std::max(1, spec.tile_height) : oneAtATime ? 1 : kBandRows);
    std::vector<Sample> samples(std::size_t(blockWidth) * std::size_t(blockHeight) * std::size_t(channels));
    // Made once the first block has been read: a header with no pixel data behind it takes no
    // memory for the pixels it claims.
    Image image;
    for (int y = 0; y < height; y += blockHeight) {
        const int rows = std::min(blockHeight, height - y);
        for (int x = 0; x < width; x += blockWidth) {
            const int columns = std::min(blockWidth, width - x);
            const int left = spec.x + x, top = spec.y + y;
            const bool ok = tiled ? in.read_tiles(0, 0, left, left + columns, top, top + rows, spec.z, spec.z + 1, 0,
                                                  channels, type, samples.data())
                                  : in.read_scanlines(0, 0, top, top + rows, spec.z, 0, channels, type, samples.data());
            if (!ok)
                throw CliError(readFailure(path, in.geterror()));
            if (image.bytes.empty())
                image = Image(depth, width, height);
            for (int r = 0; r < rows; ++r)
                scatterRow(image.row<Pixel>(y + r) + x, samples.data() + std::size_t(r) * columns * channels, columns,
                           channels, alphaChannel, map, white);
        }
    }
    // A reader may complain and still hand the pixels over: a JPEG cut short comes back with its
    // missing part grey. The complaint stands.
    const std::string late = in.geterror();
    if (!late.empty())
        throw CliError(readFailure(path, late));
    return image;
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

// Encodes the pixels through an opened writer, converting to the sample type it settled on.
bool encode(oiio::ImageOutput& out, const Image& image, int channels)
{
    // The writer may have settled on another sample type than the one asked for; convert to it
    // here, by the rules of SampleMapping.h, rather than leave it to the writer.
    const oiio::TypeDesc actual = out.spec().format;
    const Image* src = &image;
    Image converted;
    if (actual == oiio::TypeDesc::UINT8) {
        if (image.depth != Depth::k8)
            src = &(converted = convertDepth(image, Depth::k8));
        auto s = gather<Pixel8, uint8_t>(*src, channels, [](uint8_t v) { return v; });
        return out.write_image(oiio::TypeDesc::UINT8, s.data());
    }
    if (actual == oiio::TypeDesc::UINT16 && image.depth != Depth::kFloat) {
        if (image.depth != Depth::k16)
            src = &(converted = convertDepth(image, Depth::k16));
        auto s = gather<Pixel16, uint16_t>(*src, channels, host16ToFile);
        return out.write_image(oiio::TypeDesc::UINT16, s.data());
    }
    if (actual == oiio::TypeDesc::UINT16) {
        auto s = gather<PixelF32, uint16_t>(image, channels, [](float f) { return uint16_t(floatToScale(f, 65535)); });
        return out.write_image(oiio::TypeDesc::UINT16, s.data());
    }
    if (image.depth != Depth::kFloat)
        src = &(converted = convertDepth(image, Depth::kFloat));
    auto s = gather<PixelF32, float>(*src, channels, [](float f) { return f; });
    return out.write_image(oiio::TypeDesc::FLOAT, s.data());
}

// A writer's message names the file it wrote, the temporary one; the user knows only the target.
std::string writerMessage(std::string why, const TempFile& file)
{
    why = firstLine(why);
    for (const std::string& temp : {file.openName(), file.path()})
        if (!temp.empty())
            for (std::size_t at = why.find(temp); at != std::string::npos;
                 at = why.find(temp, at + file.target().size()))
                why.replace(at, temp.size(), file.target());
    return why;
}

// For a writer that goes to the file itself: the file must read back whole, since a failed write
// may have gone unnoticed.
bool readsBack(const std::string& file)
{
    const oiio::ImageSpec config = readConfig();
    auto in = oiio::ImageInput::open(file, &config);
    if (!in) {
        (void)oiio::geterror();
        return false;
    }
    const oiio::ImageSpec& spec = in->spec();
    std::vector<float> pixels(std::size_t(spec.width) * std::size_t(spec.height) * std::size_t(spec.nchannels));
    const bool ok = in->read_image(0, 0, 0, spec.nchannels, oiio::TypeDesc::FLOAT, pixels.data());
    return in->geterror().empty() && ok;
}

} // namespace

Depth naturalDepth(const std::string& path)
{
    QuietStderr quiet;
    auto in = openInput(path);
    return depthOf(in->spec().format);
}

Image readImage(const std::string& path, std::optional<Depth> depth)
{
    QuietStderr quiet;
    auto in = openInput(path);
    const oiio::ImageSpec& spec = in->spec();
    const Depth d = depth.value_or(depthOf(spec.format));
    checkSize(path, spec, d);
    int alpha = spec.alpha_channel;
    if (alpha < 0 && spec.nchannels == 2)
        alpha = 1; // grey and alpha
    if (alpha >= spec.nchannels || (spec.nchannels >= 3 && alpha >= 0 && alpha < 3))
        alpha = -1;
    // Grey, or red, green and blue, and the alpha channel wherever it is.
    const int channels = std::max(spec.nchannels >= 3 ? 3 : 1, alpha + 1);

    Image image;
    switch (d) {
    case Depth::k8:
        image = readPixels<Pixel8, uint8_t>(
            *in, path, d, channels, alpha, oiio::TypeDesc::UINT8, [](uint8_t v) { return v; }, uint8_t(255));
        break;
    case Depth::k16:
        image = readPixels<Pixel16, uint16_t>(*in, path, d, channels, alpha, oiio::TypeDesc::UINT16, file16ToHost,
                                              kHostWhite16);
        break;
    case Depth::kFloat:
        image = readPixels<PixelF32, float>(
            *in, path, d, channels, alpha, oiio::TypeDesc::FLOAT, [](float v) { return v; }, 1.0f);
        break;
    }
    in->close();
    return image;
}

void checkImageFormat(const std::string& path)
{
    QuietStderr quiet;
    // Made beside the target, the temporary file shows that the folder takes files.
    const TempFile file(path);
    (void)createOutput(path, file);
    if (file.inPlace())
        checkWritable(path);
}

void writeImage(const std::string& path, const Image& image)
{
    QuietStderr quiet;
    TempFile file(path);
    auto out = createOutput(path, file);
    const bool openexr = std::strcmp(out->format_name(), "openexr") == 0;
    // Float samples hold every 8-bit (v / 255) and 16-bit (v / 32768) host value exactly.
    const oiio::TypeDesc wanted = openexr ? oiio::TypeDesc::FLOAT : fileTypeOf(image.depth);
    const int channels = out->supports("alpha") ? 4 : 3;
    oiio::ImageSpec spec(image.width, image.height, channels, wanted);
    spec.alpha_channel = channels == 4 ? 3 : -1;
    spec.attribute("oiio:UnassociatedAlpha", 1);
    spec.attribute("Software", "leafwright");

    const bool inMemory = encodesInMemory(*out);
    oiio::Filesystem::IOVecOutput memory;
    if (inMemory && !out->set_ioproxy(&memory))
        throw CliError(writeFailure(path, writerMessage(out->geterror(), file)));
    if (!out->open(inMemory ? path : file.openName(), spec)) {
        const std::string why = writerMessage(out->geterror(), file);
        throw CliError(writeFailure(path, why.empty() ? std::string("cannot create the file") : why));
    }
    bool ok = encode(*out, image, channels);
    if (!out->close())
        ok = false;
    if (!ok) {
        const std::string why = writerMessage(out->geterror(), file);
        throw CliError(writeFailure(path, why.empty() ? std::string("write failed") : why));
    }
    if (inMemory) {
        writeBytes(file, memory.buffer().data(), memory.buffer().size());
        return;
    }
    if (!readsBack(file.openName()))
        throw CliError(writeFailure(path, "the written file does not read back whole (is the disk full?)"));
    file.commit();
}

} // namespace lw::cli
