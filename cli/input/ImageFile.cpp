// The image module: every OpenImageIO call the command makes, reached through the table that
// leafwright_image_functions hands out (ImageModule.h).
#include "cli/input/ImageModule.h"

#include "cli/system/TempFile.h"
#include "compose/Image.h"
#include "compose/SampleMapping.h"
#include "minihost/Worlds.h"
#include "values/CliError.h"
#include "values/Words.h"

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>
#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace lw::cli::image_module {

using compose::Depth;
using compose::depthName;
using compose::eightToHost16;
using compose::file16ToHost;
using compose::floatToScale;
using compose::host16ToEight;
using compose::host16ToFile;
using compose::Image;
using compose::kHostWhite16;
using compose::pixelBytes;
using compose::PixelRows;
using compose::rowsOf;
using compose::scaleToFloat;
using values::CliError;
using values::lower;

namespace {

namespace fs = std::filesystem;
namespace oiio = OIIO;

// Some image libraries (libpng among them) print a complaint straight to standard error and then
// hand the same complaint back to the reader; the command reports it once, on its own one line.
// Files are read and written on several threads at once: standard error goes quiet with the first
// of them and comes back with the last, never restored while another is still reading.
class QuietStderr {
public:
    QuietStderr()
    {
        const std::lock_guard lock(mutex_);
        if (holders_++ > 0)
            return;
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
        const std::lock_guard lock(mutex_);
        if (--holders_ > 0)
            return;
        std::fflush(stderr);
        if (saved_ >= 0) {
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
            saved_ = -1;
        }
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    static inline std::mutex mutex_;
    static inline int holders_ = 0;
    static inline int saved_ = -1; // standard error as it was before the first holder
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
    const uint64_t rowBytes = mh::paddedRowBytes(uint64_t(spec.width), pixelBytes(depth));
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

// Writers that take an I/O proxy write through the command's own checked writes, or into memory
// for a device or pipe.
bool takesProxy(const oiio::ImageOutput& out) { return out.supports("ioproxy"); }

std::unique_ptr<oiio::ImageOutput> createOutput(const std::string& path, bool inPlace)
{
    auto out = oiio::ImageOutput::create(path);
    if (!out)
        throw CliError(noFormat(path));
    if (inPlace && !takesProxy(*out))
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

// Where the host's channels come from in a file's channels: grey is one channel taken three
// times; no alpha channel (-1) gives full alpha. `count` channels, from the first, are read.
struct ChannelMap {
    int red = 0, green = 0, blue = 0, alpha = -1;
    int count = 1;
};

std::string upper(std::string s)
{
    for (char& c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// By position, for formats that do not store channel names (OpenImageIO then makes names up):
// one channel is grey, two are grey and alpha, three or more are red, green, blue and alpha
// wherever the reader says alpha is.
ChannelMap byPosition(const oiio::ImageSpec& spec)
{
    int alpha = spec.alpha_channel;
    if (alpha < 0 && spec.nchannels == 2)
        alpha = 1;
    if (alpha >= spec.nchannels || (spec.nchannels >= 3 && alpha >= 0 && alpha < 3))
        alpha = -1;
    ChannelMap map;
    if (spec.nchannels >= 3)
        map.green = 1, map.blue = 2;
    map.alpha = alpha;
    map.count = std::max(spec.nchannels >= 3 ? 3 : 1, alpha + 1);
    return map;
}

// By name, for formats whose channel names are the file's own (OpenEXR): R, G and B make colour,
// Y grey, A (or the reader's alpha channel) alpha. Anything else is refused rather than guessed.
ChannelMap byName(const std::string& path, const oiio::ImageSpec& spec)
{
    int red = -1, green = -1, blue = -1, grey = -1, alpha = -1;
    std::string names;
    for (int c = 0; c < spec.nchannels; ++c) {
        const std::string original(spec.channel_name(c));
        const std::string name = upper(original);
        names += (c ? ", " : "") + original;
        int* slot = name == "R" || name == "RED"                        ? &red
                    : name == "G" || name == "GREEN"                    ? &green
                    : name == "B" || name == "BLUE"                     ? &blue
                    : name == "Y" || name == "L" || name == "LUMINANCE" ? &grey
                    : name == "A" || name == "ALPHA"                    ? &alpha
                                                                        : nullptr;
        if (slot && *slot < 0)
            *slot = c;
    }
    if (spec.alpha_channel >= 0 && spec.alpha_channel < spec.nchannels)
        alpha = spec.alpha_channel;
    ChannelMap map;
    map.alpha = alpha;
    if (red >= 0 && green >= 0 && blue >= 0) {
        map.red = red, map.green = green, map.blue = blue;
    } else if (red < 0 && green < 0 && blue < 0 && grey >= 0 && grey != alpha) {
        map.red = map.green = map.blue = grey;
    } else if (red < 0 && green < 0 && blue < 0 && grey < 0 && alpha >= 0) {
        throw CliError(
            readFailure(path, "the image has only an alpha channel (" + names + "): no colour or grey to turn"));
    } else {
        throw CliError(readFailure(path, "channels " + names +
                                             " cannot be mapped: colour takes R, G and B, grey takes Y, alpha A"));
    }
    map.count = std::max({map.red, map.green, map.blue, map.alpha}) + 1;
    return map;
}

ChannelMap mapChannels(const std::string& path, const oiio::ImageInput& in)
{
    return std::strcmp(in.format_name(), "openexr") == 0 ? byName(path, in.spec()) : byPosition(in.spec());
}

// How a file's pixels stand when shown, as EXIF numbers it (OpenImageIO's "Orientation", which
// JPEG and TIFF files among others carry): 1 as stored, 2 mirrored, 3 half a turn, 4 flipped, 5
// mirrored along the diagonal, 6 a quarter turn clockwise, 7 mirrored along the other diagonal, 8 a
// quarter turn back. Cameras store the sensor's rows and say which way up they go; the picture is
// read upright, as a clip's display matrix is applied. Each pixel goes straight to its place as it
// is read, with no second copy of the picture (and OpenImageIO 2.4's reorient swaps 5 and 7).
class Orientation {
public:
    explicit Orientation(const oiio::ImageSpec& spec) : width_(spec.width), height_(spec.height)
    {
        const int o = spec.get_int_attribute("Orientation", 1);
        orientation_ = o >= 1 && o <= 8 ? o : 1; // anything else is taken as stored
    }
    [[nodiscard]] bool swapsSides() const { return orientation_ >= 5; }
    [[nodiscard]] int shownWidth() const { return swapsSides() ? height_ : width_; }
    [[nodiscard]] int shownHeight() const { return swapsSides() ? width_ : height_; }
    /// The index, in the picture as shown (rows packed), of the stored pixel (x, y).
    [[nodiscard]] std::ptrdiff_t shownIndex(int x, int y) const
    {
        const int right = width_ - 1 - x, bottom = height_ - 1 - y;
        int sx = x, sy = y;
        switch (orientation_) {
        case 2:
            sx = right;
            break;
        case 3:
            sx = right, sy = bottom;
            break;
        case 4:
            sy = bottom;
            break;
        case 5:
            sx = y, sy = x;
            break;
        case 6:
            sx = bottom, sy = x;
            break;
        case 7:
            sx = bottom, sy = right;
            break;
        case 8:
            sx = y, sy = right;
            break;
        default:
            break;
        }
        return std::ptrdiff_t(sy) * shownWidth() + sx;
    }

private:
    int width_, height_;
    int orientation_ = 1;
};

// One row of file samples → host channels, the row's pixels `step` apart in the picture as shown.
// `white` is full alpha in the host's scale.
template <class Pixel, class Sample, class Map>
void scatterRow(Pixel* first, std::ptrdiff_t step, const Sample* s, int width, const ChannelMap& c, Map map,
                decltype(Pixel{}.alpha) white)
{
    for (int x = 0; x < width; ++x, s += c.count) {
        Pixel& p = first[std::ptrdiff_t(x) * step];
        p.red = map(s[c.red]);
        p.green = map(s[c.green]);
        p.blue = map(s[c.blue]);
        p.alpha = c.alpha >= 0 ? map(s[c.alpha]) : white;
    }
}

// Reads the pixels into `image` in blocks: bands of rows, or of tiles, across the width. The TIFF
// reader lets a damaged strip or tile through as black when it is asked for several at once, and
// reports it when asked for one: TIFF files go one row, or one tile, at a time.
// OpenEXR keeps colour multiplied by alpha (associated), and OpenImageIO hands it over so, whatever
// oiio:UnassociatedAlpha asks; the host's pixels are straight.
bool storesPremultiplied(const oiio::ImageInput& in, const ChannelMap& channels)
{
    return channels.alpha >= 0 && std::strcmp(in.format_name(), "openexr") == 0;
}

// Float samples, colour divided by alpha where there is any; a clear pixel keeps what it has.
void unpremultiply(float* s, std::size_t pixels, const ChannelMap& c)
{
    for (std::size_t i = 0; i < pixels; ++i, s += c.count) {
        const float a = s[c.alpha];
        if (a > 0.0f && a != 1.0f) {
            s[c.red] /= a;
            if (c.green != c.red)
                s[c.green] /= a;
            if (c.blue != c.red && c.blue != c.green)
                s[c.blue] /= a;
        }
    }
}

template <class Pixel, class Sample, class Map>
Image readPixels(oiio::ImageInput& in, const std::string& path, Depth depth, const ChannelMap& channelMap,
                 oiio::TypeDesc type, Map map, decltype(Pixel{}.alpha) white)
{
    const bool premultiplied = storesPremultiplied(in, channelMap);
    if (premultiplied && !std::is_same_v<Sample, float>)
        throw std::logic_error("associated alpha is undone on float samples");
    const int channels = channelMap.count;
    constexpr int kBandRows = 256; // whole compressed blocks of every format, and little memory
    const oiio::ImageSpec& spec = in.spec();
    const int width = spec.width, height = spec.height;
    const Orientation orientation(spec);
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
                image = Image(depth, orientation.shownWidth(), orientation.shownHeight());
            if constexpr (std::is_same_v<Sample, float>)
                if (premultiplied)
                    unpremultiply(samples.data(), std::size_t(rows) * std::size_t(columns), channelMap);
            Pixel* const shown = image.row<Pixel>(0);
            for (int r = 0; r < rows; ++r) {
                const std::ptrdiff_t at = orientation.shownIndex(x, y + r);
                const std::ptrdiff_t step = columns > 1 ? orientation.shownIndex(x + 1, y + r) - at : 1;
                scatterRow(shown + at, step, samples.data() + std::size_t(r) * columns * channels, columns, channelMap,
                           map, white);
            }
        }
    }
    // A reader may complain and still hand the pixels over: a JPEG cut short comes back with its
    // missing part grey. The complaint stands.
    const std::string late = in.geterror();
    if (!late.empty())
        throw CliError(readFailure(path, late));
    return image;
}

// Host samples → file samples, by the rules of SampleMapping.h, for each sample type a writer may
// settle on.
uint8_t to8(uint8_t v) { return v; }
uint8_t to8(uint16_t v) { return host16ToEight(v); }
uint8_t to8(float f) { return uint8_t(floatToScale(f, 255)); }
uint16_t to16(uint8_t v) { return host16ToFile(eightToHost16(v)); }
uint16_t to16(uint16_t v) { return host16ToFile(v); }
uint16_t to16(float f) { return uint16_t(floatToScale(f, 65535)); }
float toFloat(uint8_t v) { return scaleToFloat(v, 255); }
float toFloat(uint16_t v) { return scaleToFloat(v, kHostWhite16); }
float toFloat(float f) { return f; }

bool opaque(uint8_t a) { return a == 255; }
bool opaque(uint16_t a) { return a >= kHostWhite16; }
bool opaque(float a) { return a >= 1.0f; }

// Rows converted a band at a time: the writer gets every row in order, and the command holds a
// band of file samples, never a whole copy of the picture.
constexpr std::size_t kBandBytes = std::size_t(4) << 20;

// Encodes the rows through an opened writer as `Sample`s (red, green, blue, then alpha when
// `channels` is 4); sets `translucent` when a pixel that is not opaque goes to a file without alpha.
template <class Pixel, class Sample, class Convert>
bool encodeRows(oiio::ImageOutput& out, const PixelRows& rows, int channels, oiio::TypeDesc type, Convert convert,
                bool& translucent)
{
    // OpenEXR stores colour multiplied by alpha; OpenImageIO writes the samples as given.
    const bool premultiply = channels == 4 && std::strcmp(out.format_name(), "openexr") == 0;
    if (premultiply && !std::is_same_v<Sample, float>)
        throw std::logic_error("associated alpha is made on float samples");
    const std::size_t rowSamples = std::size_t(rows.width) * std::size_t(channels);
    const int band = int(std::clamp<std::size_t>(kBandBytes / std::max<std::size_t>(1, rowSamples * sizeof(Sample)), 1,
                                                 std::size_t(std::max(1, rows.height))));
    std::vector<Sample> samples(rowSamples * std::size_t(band));
    for (int y0 = 0; y0 < rows.height; y0 += band) {
        const int y1 = std::min(rows.height, y0 + band);
        Sample* s = samples.data();
        for (int y = y0; y < y1; ++y) {
            const Pixel* row = rows.row<Pixel>(y);
            for (int x = 0; x < rows.width; ++x, s += channels) {
                s[0] = convert(row[x].red);
                s[1] = convert(row[x].green);
                s[2] = convert(row[x].blue);
                if (channels == 4)
                    s[3] = convert(row[x].alpha);
                else if (!translucent && !opaque(row[x].alpha))
                    translucent = true;
                if constexpr (std::is_same_v<Sample, float>) {
                    if (premultiply)
                        for (int c = 0; c < 3; ++c)
                            s[c] *= s[3];
                }
            }
        }
        if (!out.write_scanlines(y0, y1, 0, type, samples.data()))
            return false;
    }
    return true;
}

template <class Pixel> bool encodeDepth(oiio::ImageOutput& out, const PixelRows& rows, int channels, bool& translucent)
{
    // The writer may have settled on another sample type than the one asked for; convert to it
    // here rather than leave it to the writer.
    const oiio::TypeDesc actual = out.spec().format;
    using Channel = decltype(Pixel{}.red);
    if (actual == oiio::TypeDesc::UINT8)
        return encodeRows<Pixel, uint8_t>(
            out, rows, channels, actual, [](Channel v) { return to8(v); }, translucent);
    if (actual == oiio::TypeDesc::UINT16)
        return encodeRows<Pixel, uint16_t>(
            out, rows, channels, actual, [](Channel v) { return to16(v); }, translucent);
    return encodeRows<Pixel, float>(
        out, rows, channels, oiio::TypeDesc::FLOAT, [](Channel v) { return toFloat(v); }, translucent);
}

bool encode(oiio::ImageOutput& out, const PixelRows& rows, int channels, bool& translucent)
{
    switch (rows.depth) {
    case Depth::k8:
        return encodeDepth<Pixel8>(out, rows, channels, translucent);
    case Depth::k16:
        return encodeDepth<Pixel16>(out, rows, channels, translucent);
    case Depth::kFloat:
        return encodeDepth<PixelF32>(out, rows, channels, translucent);
    }
    return false;
}

// A writer's output straight into the temporary file, every write checked: some writers (PNG
// among them) do not notice a write that fails on a full disk, so the first failure is kept here
// and reported once the writer is done.
class FileProxy final : public oiio::Filesystem::IOProxy {
public:
    FileProxy(int fd, const std::string& name) : IOProxy(name, Write), fd_(fd) {}
    const char* proxytype() const override { return "leafwright-file"; }
    std::size_t write(const void* data, std::size_t size) override
    {
        const std::size_t n = pwrite(data, size, m_pos);
        m_pos += int64_t(n);
        return n;
    }
    std::size_t pwrite(const void* data, std::size_t size, int64_t offset) override
    {
        const char* p = static_cast<const char*>(data);
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::pwrite(fd_, p + done, size - done, off_t(offset) + off_t(done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                int expected = 0;
                error_.compare_exchange_strong(expected, n < 0 ? errno : EIO);
                break;
            }
            done += std::size_t(n);
        }
        for (uint64_t end = uint64_t(offset) + done, seen = size_.load(); end > seen;)
            if (size_.compare_exchange_weak(seen, end))
                break;
        return done;
    }
    std::size_t size() const override { return std::size_t(size_.load()); }
    /// The first write's errno that failed, or 0.
    [[nodiscard]] int failure() const { return error_.load(); }

private:
    int fd_;
    std::atomic<uint64_t> size_{0};
    std::atomic<int> error_{0};
};

// A writer's message names the file it wrote, the temporary one; the user knows only the target.
std::string writerMessage(std::string why, const ImageTarget& file)
{
    why = firstLine(why);
    for (const std::string& temp : {file.openName, file.temp})
        if (!temp.empty())
            for (std::size_t at = why.find(temp); at != std::string::npos; at = why.find(temp, at + file.target.size()))
                why.replace(at, temp.size(), file.target);
    return why;
}

// For a writer that goes to the file itself: the file must read back whole, since a failed write
// may have gone unnoticed. Read a band of rows at a time, as it was written, by the reader of the
// format written: the name in /proc has no extension to choose one by.
bool readsBack(const std::string& file, const char* format)
{
    const oiio::ImageSpec config = readConfig();
    auto in = oiio::ImageInput::create(format);
    oiio::ImageSpec opened;
    if (!in || !in->open(file, opened, config)) {
        (void)oiio::geterror();
        return false;
    }
    const oiio::ImageSpec& spec = in->spec();
    const std::size_t rowFloats = std::size_t(spec.width) * std::size_t(spec.nchannels);
    if (spec.tile_width > 0 || rowFloats == 0) {
        std::vector<float> pixels(rowFloats * std::size_t(spec.height));
        const bool ok = in->read_image(0, 0, 0, spec.nchannels, oiio::TypeDesc::FLOAT, pixels.data());
        return in->geterror().empty() && ok;
    }
    const int band = int(
        std::clamp<std::size_t>(kBandBytes / (rowFloats * sizeof(float)), 1, std::size_t(std::max(1, spec.height))));
    std::vector<float> pixels(rowFloats * std::size_t(band));
    for (int y = 0; y < spec.height; y += band)
        if (!in->read_scanlines(0, 0, spec.y + y, spec.y + std::min(spec.height, y + band), spec.z, 0, spec.nchannels,
                                oiio::TypeDesc::FLOAT, pixels.data()))
            return false;
    return in->geterror().empty();
}

// An opened file whose header passed every check, and how it is to be read.
struct CheckedInput {
    std::unique_ptr<oiio::ImageInput> in;
    Depth depth;
    ChannelMap channels;
};

CheckedInput openChecked(const std::string& path, std::optional<Depth> depth)
{
    auto in = openInput(path);
    const Depth d = depth.value_or(depthOf(in->spec().format));
    checkSize(path, in->spec(), d);
    const ChannelMap channels = mapChannels(path, *in);
    return {std::move(in), d, channels};
}

ImageHeader readHeader(const std::string& path, std::optional<Depth> depth)
{
    QuietStderr quiet;
    const CheckedInput checked = openChecked(path, depth);
    const oiio::ImageSpec& spec = checked.in->spec();
    const Orientation orientation(spec);
    return {orientation.shownWidth(), orientation.shownHeight(), checked.depth, uint64_t(spec.image_bytes())};
}

Depth naturalDepth(const std::string& path)
{
    QuietStderr quiet;
    auto in = openInput(path);
    return depthOf(in->spec().format);
}

Image readImage(const std::string& path, std::optional<Depth> depth)
{
    QuietStderr quiet;
    CheckedInput checked = openChecked(path, depth);
    oiio::ImageInput* in = checked.in.get();
    const Depth d = checked.depth;
    const ChannelMap& channels = checked.channels;

    Image image;
    // Associated alpha is undone on the file's own values, before they are rounded to the depth.
    if (storesPremultiplied(*in, channels)) {
        switch (d) {
        case Depth::k8:
            image = readPixels<Pixel8, float>(
                *in, path, d, channels, oiio::TypeDesc::FLOAT, [](float v) { return uint8_t(floatToScale(v, 255)); },
                uint8_t(255));
            break;
        case Depth::k16:
            image = readPixels<Pixel16, float>(
                *in, path, d, channels, oiio::TypeDesc::FLOAT,
                [](float v) { return uint16_t(floatToScale(v, kHostWhite16)); }, kHostWhite16);
            break;
        case Depth::kFloat:
            image = readPixels<PixelF32, float>(
                *in, path, d, channels, oiio::TypeDesc::FLOAT, [](float v) { return v; }, 1.0f);
            break;
        }
        in->close();
        return image;
    }
    switch (d) {
    case Depth::k8:
        image = readPixels<Pixel8, uint8_t>(
            *in, path, d, channels, oiio::TypeDesc::UINT8, [](uint8_t v) { return v; }, uint8_t(255));
        break;
    case Depth::k16:
        image =
            readPixels<Pixel16, uint16_t>(*in, path, d, channels, oiio::TypeDesc::UINT16, file16ToHost, kHostWhite16);
        break;
    case Depth::kFloat:
        image = readPixels<PixelF32, float>(
            *in, path, d, channels, oiio::TypeDesc::FLOAT, [](float v) { return v; }, 1.0f);
        break;
    }
    in->close();
    return image;
}

// The alpha channel alone, a band of rows (or of tiles) at a time, as float: full alpha in an 8- or
// 16-bit file is exactly 1 there.
bool opaqueFile(const std::string& path)
{
    QuietStderr quiet;
    CheckedInput checked = openChecked(path, std::nullopt);
    const int alpha = checked.channels.alpha;
    if (alpha < 0)
        return true;
    oiio::ImageInput& in = *checked.in;
    const oiio::ImageSpec& spec = in.spec();
    const bool tiled = spec.tile_width > 0;
    const int band = std::min(spec.height, tiled ? std::max(1, spec.tile_height) : 256);
    std::vector<float> samples(std::size_t(spec.width) * std::size_t(band));
    for (int y = 0; y < spec.height; y += band) {
        const int rows = std::min(band, spec.height - y), top = spec.y + y;
        const bool ok = tiled ? in.read_tiles(0, 0, spec.x, spec.x + spec.width, top, top + rows, spec.z, spec.z + 1,
                                              alpha, alpha + 1, oiio::TypeDesc::FLOAT, samples.data())
                              : in.read_scanlines(0, 0, top, top + rows, spec.z, alpha, alpha + 1,
                                                  oiio::TypeDesc::FLOAT, samples.data());
        // Unsure, then; reading the picture itself says what is wrong with it.
        if (!ok) {
            (void)in.geterror();
            return false;
        }
        const auto end = samples.begin() + std::ptrdiff_t(rows) * spec.width;
        if (std::any_of(samples.begin(), end, [](float a) { return !(a >= 1.0f); }))
            return false;
    }
    return in.geterror().empty();
}

void checkWriter(const std::string& path, bool inPlace)
{
    QuietStderr quiet;
    (void)createOutput(path, inPlace);
}

bool keepsTransparency(const std::string& path)
{
    QuietStderr quiet;
    auto out = oiio::ImageOutput::create(path);
    (void)oiio::geterror();
    return !out || out->supports("alpha");
}

// The file's spec for rows going to an opened writer.
oiio::ImageSpec outputSpec(const oiio::ImageOutput& out, const PixelRows& rows, const WriteSettings& settings)
{
    const bool openexr = std::strcmp(out.format_name(), "openexr") == 0;
    // Float samples hold every 8-bit (v / 255) and 16-bit (v / 32768) host value exactly.
    const oiio::TypeDesc wanted = openexr ? oiio::TypeDesc::FLOAT : fileTypeOf(rows.depth);
    const int channels = out.supports("alpha") ? 4 : 3;
    oiio::ImageSpec spec(rows.width, rows.height, channels, wanted);
    spec.alpha_channel = channels == 4 ? 3 : -1;
    spec.attribute("oiio:UnassociatedAlpha", 1);
    spec.attribute("Software", "leafwright");
    spec.attribute("png:compressionLevel", std::clamp(settings.pngCompression, 0, 9));
    return spec;
}

std::optional<EncodedImage> encodeImage(const std::string& path, const PixelRows& rows, const WriteSettings& settings)
{
    auto out = oiio::ImageOutput::create(path);
    if (!out)
        throw CliError(noFormat(path));
    if (!takesProxy(*out))
        return std::nullopt;
    const oiio::ImageSpec spec = outputSpec(*out, rows, settings);
    oiio::Filesystem::IOVecOutput memory;
    EncodedImage encoded{path, {}, false};
    bool ok = out->set_ioproxy(&memory) && out->open(path, spec) &&
              encode(*out, rows, spec.nchannels, encoded.transparencyDropped);
    if (!out->close())
        ok = false;
    if (!ok) {
        const std::string why = firstLine(out->geterror());
        throw CliError(writeFailure(path, why.empty() ? std::string("write failed") : why));
    }
    encoded.bytes = std::move(memory.buffer());
    return encoded;
}

WriteResult writeImage(const ImageTarget& file, const PixelRows& rows, const WriteSettings& settings)
{
    QuietStderr quiet;
    const std::string& path = file.target;
    auto out = createOutput(path, file.inPlace);
    const oiio::ImageSpec spec = outputSpec(*out, rows, settings);
    const int channels = spec.nchannels;

    // A file is written through the proxy; a device or pipe gets the whole encoding at the end,
    // since writers seek back. A writer without a proxy opens the temporary file by name.
    const bool proxied = takesProxy(*out);
    std::unique_ptr<oiio::Filesystem::IOProxy> proxy;
    if (proxied && file.inPlace)
        proxy = std::make_unique<oiio::Filesystem::IOVecOutput>();
    else if (proxied)
        proxy = std::make_unique<FileProxy>(file.fd, path);
    if (proxy && !out->set_ioproxy(proxy.get()))
        throw CliError(writeFailure(path, writerMessage(out->geterror(), file)));
    if (!out->open(proxied ? path : file.openName, spec)) {
        const std::string why = writerMessage(out->geterror(), file);
        throw CliError(writeFailure(path, why.empty() ? std::string("cannot create the file") : why));
    }
    WriteResult result;
    bool ok = encode(*out, rows, channels, result.written.transparencyDropped);
    if (!out->close())
        ok = false;
    if (const auto* f = dynamic_cast<const FileProxy*>(proxy.get()); f && f->failure() != 0)
        throw CliError(writeFailure(path, std::strerror(f->failure())));
    if (!ok) {
        const std::string why = writerMessage(out->geterror(), file);
        throw CliError(writeFailure(path, why.empty() ? std::string("write failed") : why));
    }
    if (auto* memory = dynamic_cast<oiio::Filesystem::IOVecOutput*>(proxy.get())) {
        result.toMemory = true;
        result.bytes = std::move(memory->buffer());
        return result;
    }
    if (!proxied && !readsBack(file.openName, out->format_name()))
        throw CliError(writeFailure(path, "the written file does not read back whole (is the disk full?)"));
    return result;
}

std::set<std::string> readableExtensions()
{
    std::set<std::string> out;
    // "tiff:tif,tiff;jpeg:jpg,jpeg;..."
    std::istringstream formats(oiio::get_string_attribute("extension_list"));
    for (std::string format; std::getline(formats, format, ';');) {
        const auto colon = format.find(':');
        std::istringstream list(colon == std::string::npos ? format : format.substr(colon + 1));
        for (std::string ext; std::getline(list, ext, ',');)
            out.insert("." + lower(ext));
    }
    return out;
}

Image resample(const Image& image, int width, int height)
{
    if (image.depth != Depth::kFloat)
        throw std::logic_error("images are resampled at float depth");
    // ImageBuf only reads through the pointer it is given here.
    const oiio::ImageBuf in(oiio::ImageSpec(image.width, image.height, 4, oiio::TypeDesc::FLOAT),
                            const_cast<std::byte*>(image.bytes.data()));
    oiio::ImageBuf out(oiio::ImageSpec(width, height, 4, oiio::TypeDesc::FLOAT));
    if (!oiio::ImageBufAlgo::resize(out, in))
        throw CliError(firstLine(out.geterror()));
    Image back(Depth::kFloat, width, height);
    if (!out.get_pixels(oiio::ROI(0, width, 0, height, 0, 1, 0, 4), oiio::TypeDesc::FLOAT, back.bytes.data()))
        throw CliError(firstLine(out.geterror()));
    return back;
}

constexpr ImageFunctions kFunctions{
    kImageModuleVersion, sizeof(ImageFunctions), readHeader,  naturalDepth, readImage,          opaqueFile,
    checkWriter,         keepsTransparency,      encodeImage, writeImage,   readableExtensions, resample,
};

} // namespace
} // namespace lw::cli::image_module

extern "C" __attribute__((visibility("default"))) const lw::cli::ImageFunctions* leafwright_image_functions() noexcept
{
    return &lw::cli::image_module::kFunctions;
}
