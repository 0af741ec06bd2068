// Bad files for the command: damaged, empty, zero-sized and oversized images, files that are no
// images, and outputs that cannot be written. Each must end in one clear line on standard error, a
// non-zero exit and no file left behind.
#include "RunCommand.h"
#include "cli/DefaultPage.h"
#include "cli/ImageFile.h"
#include "compose/Image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace lw::cli {

using compose::convertDepth;
using compose::Depth;
using compose::Image;

namespace {

namespace fs = std::filesystem;
using test::Outcome;

// Far below what the oversized headers claim (40000 × 40000 pixels are 6 GiB at 8 bits), far above
// what the command needs for the files here: a run that allocates what a header claims fails.
constexpr rlim_t kAddressSpace = rlim_t(4) << 30;

void put(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }
using test::slurp;

// CRC-32 as PNG checks it on every chunk, so that a crafted header gets past the checksum.
uint32_t crc32(const std::string& bytes)
{
    uint32_t c = 0xffffffffu;
    for (unsigned char b : bytes) {
        c ^= b;
        for (int k = 0; k < 8; ++k)
            c = (c & 1u) ? 0xedb88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xffffffffu;
}

std::string bigEndian(uint32_t v) { return {char(v >> 24), char(v >> 16 & 0xff), char(v >> 8 & 0xff), char(v & 0xff)}; }

std::string pngChunk(const std::string& type, const std::string& data)
{
    return bigEndian(uint32_t(data.size())) + type + data + bigEndian(crc32(type + data));
}

// A well-formed PNG header (8-bit RGBA) that claims `width` × `height`, and an empty data chunk:
// the header reads, the pixels do not.
std::string pngHeaderOnly(uint32_t width, uint32_t height)
{
    const std::string ihdr = bigEndian(width) + bigEndian(height) + std::string{8, 6, 0, 0, 0};
    return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) + pngChunk("IDAT", "") + pngChunk("IEND", "");
}

// Every byte of the middle third flipped: past the header, in the compressed pixels.
std::string damaged(std::string bytes, std::size_t from, std::size_t to)
{
    for (std::size_t i = from; i < to && i < bytes.size(); ++i)
        bytes[i] = char(bytes[i] ^ 0x5a);
    return bytes;
}

class BadFilesTest : public ::testing::Test {
protected:
    BadFilesTest()
    {
        dir = fs::temp_directory_path() /
              ("lw-badfiles-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
               std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "work");
    }
    ~BadFilesTest() override
    {
        std::error_code ignored;
        fs::permissions(dir / "work" / "locked", fs::perms::owner_all, ignored);
        fs::remove_all(dir, ignored);
    }

    /// Runs the command in a child with an address-space limit and, when given, a file-size limit.
    Outcome run(const std::vector<std::string>& args, rlim_t fileSizeLimit = RLIM_INFINITY) const
    {
        return test::runCommand(args, dir, {kAddressSpace, fileSizeLimit});
    }

    std::string path(const std::string& name) const { return (dir / "work" / name).string(); }

    /// Everything under the work folder, hidden files included.
    std::vector<std::string> files() const
    {
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(dir / "work"))
            out.push_back(e.path().lexically_relative(dir / "work").string());
        std::sort(out.begin(), out.end());
        return out;
    }

    fs::path dir;
};

TEST_F(BadFilesTest, EachBadFileGivesOneLineANonZeroExitAndNoFile)
{
    // Valid files of each format, written by the command's own writer, to cut and damage.
    const Image page = defaultPage(Depth::k8, 320, 240);
    writeImage(path("good.png"), page);
    writeImage(path("good.tif"), convertDepth(page, Depth::k16));
    writeImage(path("good.exr"), convertDepth(page, Depth::kFloat));
    writeImage(path("good.jpg"), page);
    for (const std::string ext : {".png", ".tif", ".exr", ".jpg"}) {
        const std::string bytes = slurp(path("good" + ext));
        put(path("half" + ext), bytes.substr(0, bytes.size() / 2));
        put(path("empty" + ext), "");
        // JPEG data carries no checksum and damaged pixels decode as other pixels; its header is
        // damaged instead.
        put(path("damaged" + ext),
            ext == ".jpg" ? damaged(bytes, 2, 200) : damaged(bytes, bytes.size() / 3, bytes.size() * 2 / 3));
    }
    put(path("header-only.png"), pngHeaderOnly(320, 240));
    put(path("zero-width.png"), pngHeaderOnly(0, 240));
    put(path("zero-height.png"), pngHeaderOnly(320, 0));
    put(path("wide.png"), pngHeaderOnly(40000, 240));
    put(path("huge.png"), pngHeaderOnly(40000, 40000));
    put(path("square.png"), pngHeaderOnly(20000, 20000));
    writeImage(path("just-too-wide.png"), Image(Depth::k8, 30001, 2));
    put(path("notes.png"), "These are notes about a page turn, not a picture.\n");
    put(path("notes.txt"), "These are notes about a page turn, not a picture.\n");
    {
        std::string noise(6000, '\0');
        uint32_t x = 12345;
        for (char& c : noise)
            c = char((x = x * 1103515245u + 12345u) >> 24);
        put(path("noise.exr"), noise);
    }
    fs::create_directories(path("pictures"));
    fs::create_directories(path("folder.png"));
    fs::create_directories(path("folder"));
    fs::create_directories(path("seq.2.png"));
    fs::create_symlink("/dev/full", path("full.png"));
    fs::create_symlink("/dev/full", path("full.json"));
    // A folder that refuses files. Root writes into it regardless, so as root only the /sys row
    // shows a location that refuses: sysfs lets no one create a file (EACCES, or EROFS where it is
    // mounted read-only), root included.
    const bool root = ::geteuid() == 0;
    fs::create_directories(path("locked"));
    fs::permissions(path("locked"), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const std::string sysOutput = "/sys/leafwright-bad-files-" + std::to_string(::getpid()) + ".png";
    const std::vector<std::string> before = files();

    struct Case {
        std::string what;
        std::vector<std::string> args;
        std::string says;                     // a part of the message
        rlim_t fileSize = RLIM_INFINITY;      // a file-size limit, in bytes
        std::vector<std::string> leaves = {}; // whole files a failure late in the run may keep
    };
    const std::string out = path("out.png");
    auto reading = [&](const std::string& name) { return "cannot read '" + path(name) + "': "; };
    std::vector<Case> cases = {
        {"PNG cut in half", {"render", path("half.png"), "-o", out}, reading("half.png")},
        {"TIFF cut in half", {"render", path("half.tif"), "-o", out}, reading("half.tif")},
        {"EXR cut in half", {"render", path("half.exr"), "-o", out}, reading("half.exr")},
        {"JPEG cut in half (its reader fills the rest with grey)",
         {"render", path("half.jpg"), "-o", out},
         reading("half.jpg")},
        {"PNG header with no pixel data", {"render", path("header-only.png"), "-o", out}, reading("header-only.png")},
        {"damaged PNG", {"render", path("damaged.png"), "-o", out}, reading("damaged.png")},
        {"damaged TIFF (its reader lets damaged strips read in bulk through as black)",
         {"render", path("damaged.tif"), "-o", out},
         reading("damaged.tif")},
        {"damaged EXR", {"render", path("damaged.exr"), "-o", out}, reading("damaged.exr")},
        {"damaged JPEG header", {"render", path("damaged.jpg"), "-o", out}, reading("damaged.jpg")},
        {"empty PNG", {"render", path("empty.png"), "-o", out}, reading("empty.png")},
        {"empty TIFF", {"render", path("empty.tif"), "-o", out}, reading("empty.tif")},
        {"empty EXR", {"render", path("empty.exr"), "-o", out}, reading("empty.exr")},
        {"empty JPEG", {"render", path("empty.jpg"), "-o", out}, reading("empty.jpg")},
        {"zero width", {"render", path("zero-width.png"), "-o", out}, reading("zero-width.png")},
        {"zero height", {"render", path("zero-height.png"), "-o", out}, reading("zero-height.png")},
        {"40000 pixels wide",
         {"render", path("wide.png"), "-o", out},
         "40000x240 pixels is too large: a layer is at most 30000 pixels a side"},
        {"40000 pixels a side, claimed in a few bytes",
         {"render", path("huge.png"), "-o", out},
         "40000x40000 pixels is too large"},
        {"one pixel wider than the effect's largest output",
         {"render", path("just-too-wide.png"), "-o", out},
         "30001x2 pixels is too large"},
        {"over 4 GiB at float depth",
         {"render", path("square.png"), "-o", out, "--depth", "float"},
         "20000x20000 pixels take 6.0 GiB at depth float: a layer is at most 4 GiB"},
        {"too large as a back page",
         {"render", "-o", out, "--back-page", path("wide.png")},
         "--back-page: cannot read '" + path("wide.png") + "': 40000x240 pixels is too large"},
        {"too large under the result",
         {"render", "-o", out, "--under", path("wide.png")},
         "--under: cannot read '" + path("wide.png") + "': 40000x240 pixels is too large"},
        {"text named as a PNG", {"render", path("notes.png"), "-o", out}, reading("notes.png")},
        {"text", {"render", path("notes.txt"), "-o", out}, reading("notes.txt") + "not an image file"},
        {"noise named as an EXR", {"render", path("noise.exr"), "-o", out}, reading("noise.exr")},
        {"a folder as input", {"render", path("pictures"), "-o", out}, reading("pictures") + "is a folder"},
        {"a device as input", {"render", "/dev/zero", "-o", out}, "cannot read '/dev/zero': not a regular file"},
        {"a folder as output", {"render", "-o", path("folder.png")}, "'" + path("folder.png") + "': is a folder"},
        {"a folder without extension as output", {"render", "-o", path("folder")}, "is a folder"},
        {"a folder as the second frame of a sequence",
         {"render", "-o", path("seq.#.png"), "--frames", "1-2", "--downsample", "8"},
         "cannot write '" + path("seq.2.png") + "': is a folder"},
        {"a folder as the report", {"render", "-o", out, "--report", path("folder")}, "is a folder"},
        {"a location no one may write", {"render", "-o", sysOutput}, "cannot write '" + sysOutput + "': "},
        {"the full device through a link", {"render", "-o", path("full.png")}, "No space left on device"},
        {"the full device itself (no format to write)", {"render", "-o", "/dev/full"}, "no extension"},
        {"a report to the full device",
         {"render", "-o", out, "--downsample", "8", "--report", path("full.json")},
         "cannot write '" + path("full.json") + "': No space left on device",
         RLIM_INFINITY,
         {"out.png"}},
    };
    // Past a file-size limit, as on a disk that fills up: every write fails part way.
    for (const std::string ext : {".png", ".tif", ".exr", ".jpg", ".sgi"})
        cases.push_back({"a file-size limit while writing " + ext,
                         {"render", "-o", path("big" + ext)},
                         "cannot write '" + path("big" + ext) + "': ",
                         16 * 1024});
    if (!root)
        cases.push_back({"a folder without write permission",
                         {"render", "-o", path("locked/out.png")},
                         "cannot write '" + path("locked/out.png") + "': Permission denied"});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = run(c.args, c.fileSize);
        EXPECT_TRUE(o.exited) << "ended by a signal";
        EXPECT_NE(o.code, 0);
        EXPECT_EQ(o.err.rfind("leafwright: error: ", 0), 0u) << o.err;
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
        EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
        EXPECT_EQ(o.out, "");
        std::vector<std::string> expected = before;
        expected.insert(expected.end(), c.leaves.begin(), c.leaves.end());
        std::sort(expected.begin(), expected.end());
        const std::vector<std::string> after = files();
        EXPECT_EQ(after, expected) << "no partial file is left";
        // Whatever a row left, the next row starts from the same files.
        for (const std::string& name : after)
            if (!std::binary_search(before.begin(), before.end(), name))
                fs::remove_all(path(name));
    }
    EXPECT_FALSE(fs::exists(sysOutput));
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
    EXPECT_TRUE(fs::is_symlink(path("full.png")));
}

TEST_F(BadFilesTest, TheLargestLayerReadsAndDevicesAndLinksAreWrittenThrough)
{
    // 30000 pixels wide is the most the effect outputs: such a layer is taken.
    // Nothing folded on the front page, so the output is the layer.
    const Image widest = defaultPage(Depth::k8, kMaxLayerSide, 2);
    writeImage(path("widest.png"), widest);
    Outcome o = run({"render", path("widest.png"), "-o", path("widest-out.png"), "--render", "front", "--controls",
                     "bottom-right", "--fold-position", "100%,100%"});
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_TRUE(readImage(path("widest-out.png")) == widest);

    // A device takes the image in place; the link to it and the device stay as they were.
    fs::create_symlink("/dev/null", path("null.exr"));
    o = run({"render", "-o", path("null.exr"), "--downsample", "8", "--report", path("null.exr")});
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_TRUE(fs::is_symlink(path("null.exr")));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));

    // A link to a file: the file is replaced whole, and the link stays.
    put(path("real.png"), "old contents");
    fs::create_symlink("real.png", path("link.png"));
    o = run({"render", "-o", path("link.png"), "--downsample", "8"});
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_TRUE(fs::is_symlink(path("link.png")));
    EXPECT_EQ(readImage(path("real.png")).width, 82);
    EXPECT_EQ(files(), (std::vector<std::string>{"link.png", "null.exr", "real.png", "widest-out.png", "widest.png"}));
}

} // namespace
} // namespace lw::cli
