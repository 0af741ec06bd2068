// Bad files for the command: damaged, empty, zero-sized and oversized images, files that are no
// images, and outputs that cannot be written. Each must end in one clear line on standard error, a
// non-zero exit and no file left behind.
#include "RunCommand.h"
#include "cli/input/ImageFile.h"
#include "compose/Image.h"
#include "values/DefaultPage.h"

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
        dir = test::scratchFolder("lw-badfiles-");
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

// A location no one may write: sysfs lets no one create a file (EACCES, or EROFS where it is mounted
// read-only), root included, so the name needs nothing to keep it apart from another run's.
constexpr const char* kSysOutput = "/sys/leafwright-bad-files.png";

// A bad file or output, a part of what the command says of it, and what the run may leave.
struct BadFile {
    std::string what;
    std::vector<std::string> args;        // files in test::kWork
    std::string says;                     // a part of the message
    rlim_t fileSize = RLIM_INFINITY;      // a file-size limit, in bytes
    std::vector<std::string> leaves = {}; // whole files a failure late in the run may keep
    bool rootWritesAnyway = false;        // a refusal that root is not given
};

// Shown in the test's name.
void PrintTo(const BadFile& b, std::ostream* os) { *os << b.what; }

class BadFileTest : public BadFilesTest, public ::testing::WithParamInterface<BadFile> {
protected:
    void SetUp() override
    {
        // Valid files of each format, written by the command's own writer, to cut and damage.
        const Image page = values::defaultPage(Depth::k8, 320, 240);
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
        // A folder that refuses files, to all but root: as root only kSysOutput shows a location that refuses.
        fs::create_directories(path("locked"));
        fs::permissions(path("locked"), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                            fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
        before = files();
    }

    std::vector<std::string> before;
};

TEST_P(BadFileTest, GivesOneLineANonZeroExitAndNoFile)
{
    const BadFile& c = GetParam();
    if (c.rootWritesAnyway && ::geteuid() == 0)
        GTEST_SKIP() << "root writes where this refuses others";
    const Outcome o = run(test::inWork(c.args, dir / "work"), c.fileSize);
    EXPECT_TRUE(o.exited) << "ended by a signal";
    EXPECT_NE(o.code, 0);
    EXPECT_EQ(o.err.rfind("leafwright: error: ", 0), 0u) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_NE(o.err.find(test::inWork(c.says, dir / "work")), std::string::npos) << o.err;
    EXPECT_EQ(o.out, "");
    std::vector<std::string> expected = before;
    expected.insert(expected.end(), c.leaves.begin(), c.leaves.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files(), expected) << "no partial file is left";
    EXPECT_FALSE(fs::exists(kSysOutput));
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
    EXPECT_TRUE(fs::is_symlink(path("full.png")));
}

std::string reading(const std::string& name) { return "cannot read '{work}/" + name + "': "; }

std::vector<BadFile> badFiles()
{
    std::vector<BadFile> cases = {
        {"PNG cut in half", {"render", "{work}/half.png", "-o", "{work}/out.png"}, reading("half.png")},
        {"TIFF cut in half", {"render", "{work}/half.tif", "-o", "{work}/out.png"}, reading("half.tif")},
        {"EXR cut in half", {"render", "{work}/half.exr", "-o", "{work}/out.png"}, reading("half.exr")},
        {"JPEG cut in half (its reader fills the rest with grey)",
         {"render", "{work}/half.jpg", "-o", "{work}/out.png"},
         reading("half.jpg")},
        {"PNG header with no pixel data",
         {"render", "{work}/header-only.png", "-o", "{work}/out.png"},
         reading("header-only.png")},
        {"damaged PNG", {"render", "{work}/damaged.png", "-o", "{work}/out.png"}, reading("damaged.png")},
        {"damaged TIFF (its reader lets damaged strips read in bulk through as black)",
         {"render", "{work}/damaged.tif", "-o", "{work}/out.png"},
         reading("damaged.tif")},
        {"damaged EXR", {"render", "{work}/damaged.exr", "-o", "{work}/out.png"}, reading("damaged.exr")},
        {"damaged JPEG header", {"render", "{work}/damaged.jpg", "-o", "{work}/out.png"}, reading("damaged.jpg")},
        {"empty PNG", {"render", "{work}/empty.png", "-o", "{work}/out.png"}, reading("empty.png")},
        {"empty TIFF", {"render", "{work}/empty.tif", "-o", "{work}/out.png"}, reading("empty.tif")},
        {"empty EXR", {"render", "{work}/empty.exr", "-o", "{work}/out.png"}, reading("empty.exr")},
        {"empty JPEG", {"render", "{work}/empty.jpg", "-o", "{work}/out.png"}, reading("empty.jpg")},
        {"zero width", {"render", "{work}/zero-width.png", "-o", "{work}/out.png"}, reading("zero-width.png")},
        {"zero height", {"render", "{work}/zero-height.png", "-o", "{work}/out.png"}, reading("zero-height.png")},
        {"40000 pixels wide",
         {"render", "{work}/wide.png", "-o", "{work}/out.png"},
         "40000x240 pixels is too large: a layer is at most 30000 pixels a side"},
        {"40000 pixels a side, claimed in a few bytes",
         {"render", "{work}/huge.png", "-o", "{work}/out.png"},
         "40000x40000 pixels is too large"},
        {"one pixel wider than the effect's largest output",
         {"render", "{work}/just-too-wide.png", "-o", "{work}/out.png"},
         "30001x2 pixels is too large"},
        {"over 4 GiB at float depth",
         {"render", "{work}/square.png", "-o", "{work}/out.png", "--depth", "float"},
         "20000x20000 pixels take 6.0 GiB at depth float: a layer is at most 4 GiB"},
        {"too large as a back page",
         {"render", "-o", "{work}/out.png", "--back-page", "{work}/wide.png"},
         "--back-page: cannot read '{work}/wide.png': 40000x240 pixels is too large"},
        {"too large under the result",
         {"render", "-o", "{work}/out.png", "--under", "{work}/wide.png"},
         "--under: cannot read '{work}/wide.png': 40000x240 pixels is too large"},
        {"text named as a PNG", {"render", "{work}/notes.png", "-o", "{work}/out.png"}, reading("notes.png")},
        {"text", {"render", "{work}/notes.txt", "-o", "{work}/out.png"}, reading("notes.txt") + "not an image file"},
        {"noise named as an EXR", {"render", "{work}/noise.exr", "-o", "{work}/out.png"}, reading("noise.exr")},
        // NEXT is decoded beside INPUT; what fails is still told as it was, INPUT's failure first.
        {"damaged PNG as a turn's NEXT",
         {"turn", "{work}/good.png", "{work}/damaged.png", "--frames", "1-2", "-o", "{work}/t-#.png"},
         "error: NEXT: " + reading("damaged.png")},
        {"a movie's NEXT cut in half",
         {"turn", "{work}/good.png", "{work}/half.png", "--frames", "1-2", "-o", "{work}/t.mp4"},
         "error: NEXT: " + reading("half.png")},
        {"a damaged INPUT beside a NEXT that fails too",
         {"turn", "{work}/damaged.png", "{work}/header-only.png", "--frames", "1-2", "-o", "{work}/t.mp4"},
         "error: " + reading("damaged.png")},
        {"a folder as input",
         {"render", "{work}/pictures", "-o", "{work}/out.png"},
         reading("pictures") + "is a folder"},
        {"a device as input",
         {"render", "/dev/zero", "-o", "{work}/out.png"},
         "cannot read '/dev/zero': not a regular file"},
        {"a folder as output", {"render", "-o", "{work}/folder.png"}, "'{work}/folder.png': is a folder"},
        {"a folder without extension as output", {"render", "-o", "{work}/folder"}, "is a folder"},
        {"a folder as the second frame of a sequence",
         {"render", "-o", "{work}/seq.#.png", "--frames", "1-2", "--downsample", "8"},
         "cannot write '{work}/seq.2.png': is a folder"},
        {"a folder as the report", {"render", "-o", "{work}/out.png", "--report", "{work}/folder"}, "is a folder"},
        {"a location no one may write",
         {"render", "-o", kSysOutput},
         std::string("cannot write '") + kSysOutput + "': "},
        {"the full device through a link", {"render", "-o", "{work}/full.png"}, "No space left on device"},
        {"the full device itself (no format to write)", {"render", "-o", "/dev/full"}, "no extension"},
        {"a report to the full device",
         {"render", "-o", "{work}/out.png", "--downsample", "8", "--report", "{work}/full.json"},
         "cannot write '{work}/full.json': No space left on device",
         RLIM_INFINITY,
         {"out.png"}},
    };
    // Past a file-size limit, as on a disk that fills up: every write fails part way.
    for (const std::string ext : {".png", ".tif", ".exr", ".jpg", ".sgi"})
        cases.push_back({"a file-size limit while writing " + ext,
                         {"render", "-o", "{work}/big" + ext},
                         "cannot write '{work}/big" + ext + "': ",
                         16 * 1024});
    cases.push_back({"a folder without write permission",
                     {"render", "-o", "{work}/locked/out.png"},
                     "cannot write '{work}/locked/out.png': Permission denied",
                     RLIM_INFINITY,
                     {},
                     true});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, BadFileTest, ::testing::ValuesIn(badFiles()));

TEST_F(BadFilesTest, TheLargestLayerReadsAndDevicesAndLinksAreWrittenThrough)
{
    // 30000 pixels wide is the most the effect outputs: such a layer is taken.
    // Nothing folded on the front page, so the output is the layer.
    const Image widest = values::defaultPage(Depth::k8, kMaxLayerSide, 2);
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
