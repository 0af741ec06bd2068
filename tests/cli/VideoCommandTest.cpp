// The built command on movies, run as a user runs it, with ffmpeg and ffprobe themselves making
// the clips and checking what comes out. Lossless FFV1 keeps every frame comparable byte for byte.
#include "RunCommand.h"
#include "cli/input/ImageFile.h"
#include "compose/Composite.h"
#include "compose/Image.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lw::cli {

using compose::Depth;
using compose::Image;

namespace {

namespace fs = std::filesystem;

using test::Outcome;
using test::shellQuoted;
using test::slurp;

class VideoCommandTest : public test::CommandFixture {
protected:
    VideoCommandTest() : CommandFixture("lw-video-command-") {}

    /// The command, with PATH replaced when `pathVariable` is given.
    [[nodiscard]] Outcome run(const std::vector<std::string>& args, const std::string& pathVariable = {}) const
    {
        test::RunLimits limits;
        if (!pathVariable.empty())
            limits.environment = {"PATH=" + pathVariable};
        return test::runCommand(args, dir, limits);
    }

    /// A test clip from one of ffmpeg's pattern sources, with a tone when `tone` is above 0.
    void makeClip(const std::string& name, const std::string& pattern, int frames, int rate, int tone,
                  const std::string& size = "64x48") const
    {
        std::string line = "ffmpeg -nostdin -v error -y -f lavfi -i " +
                           shellQuoted(pattern + "=size=" + size + ":rate=" + std::to_string(rate));
        if (tone > 0)
            line += " -f lavfi -i " + shellQuoted("sine=frequency=" + std::to_string(tone) + ":sample_rate=48000");
        line += " -frames:v " + std::to_string(frames) + " -c:v ffv1 -pix_fmt bgr0";
        if (tone > 0)
            line += " -c:a flac -t " + std::to_string(double(frames) / rate);
        ASSERT_TRUE(shell(line + " " + shellQuoted(path(name)))) << slurp(dir / "shell.out");
    }

    /// Every frame of a movie as RGBA bytes, decoded by ffmpeg itself.
    [[nodiscard]] std::vector<std::string> frames(const std::string& name, int width = 64, int height = 48) const
    {
        const std::string raw = (dir / "frames.rgba").string();
        EXPECT_TRUE(shell("ffmpeg -nostdin -v error -y -i " + shellQuoted(path(name)) +
                          " -map 0:v:0 -fps_mode passthrough -f rawvideo -pix_fmt rgba " + shellQuoted(raw)))
            << slurp(dir / "shell.out");
        const std::string all = slurp(raw);
        const std::size_t size = std::size_t(width) * std::size_t(height) * 4;
        std::vector<std::string> out;
        for (std::size_t at = 0; at + size <= all.size(); at += size)
            out.push_back(all.substr(at, size));
        EXPECT_EQ(all.size() % size, 0u);
        return out;
    }

    /// ffprobe's count of video frames (packets) and the video's rate; whether there is sound.
    struct Streams {
        int frames = 0;
        std::string rate;
        bool audio = false;
    };
    [[nodiscard]] Streams probe(const std::string& name) const
    {
        const std::string json = (dir / "probe.json").string();
        EXPECT_TRUE(
            shell("ffprobe -v error -count_packets -show_entries stream=codec_type,nb_read_packets,r_frame_rate "
                  "-of json -o " +
                  shellQuoted(json) + " " + shellQuoted(path(name))))
            << slurp(dir / "shell.out");
        Streams out;
        const nlohmann::json answer = nlohmann::json::parse(slurp(json));
        for (const auto& s : answer["streams"]) {
            const std::string type = s["codec_type"].get<std::string>();
            if (type == "audio")
                out.audio = true;
            if (type == "video") {
                out.frames = std::stoi(s["nb_read_packets"].get<std::string>());
                out.rate = s["r_frame_rate"].get<std::string>();
            }
        }
        return out;
    }

    /// The length of a movie's sound in seconds, from its decoded samples.
    [[nodiscard]] double soundSeconds(const std::string& name) const
    {
        const std::string raw = (dir / "sound.raw").string();
        EXPECT_TRUE(shell("ffmpeg -nostdin -v error -y -i " + shellQuoted(path(name)) +
                          " -map 0:a:0 -ac 1 -ar 48000 -f s16le " + shellQuoted(raw)))
            << slurp(dir / "shell.out");
        return double(fs::file_size(raw)) / 2.0 / 48000.0;
    }

    [[nodiscard]] std::set<std::string> files() const
    {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(dir / "work"))
            out.insert(e.path().filename().string());
        return out;
    }

    /// A picture of RGBA bytes, as a PNG for the command to read.
    void writeFrame(const std::string& name, const std::string& rgba, int width = 64, int height = 48) const
    {
        Image image(Depth::k8, width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const char* p = rgba.data() + (std::size_t(y) * width + x) * 4;
                image.row<Pixel8>(y)[x] = {uint8_t(p[3]), uint8_t(p[0]), uint8_t(p[1]), uint8_t(p[2])};
            }
        writeImage(path(name), image);
    }

    /// A PNG's pixels as RGBA bytes.
    [[nodiscard]] std::string rgbaOf(const std::string& name) const
    {
        const Image image = readImage(path(name), Depth::k8);
        std::string out;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                const Pixel8 p = image.row<Pixel8>(y)[x];
                out += {char(p.red), char(p.green), char(p.blue), char(p.alpha)};
            }
        return out;
    }
};

TEST_F(VideoCommandTest, ATurnBetweenClipsPlaysTheFirstTurnsItAwayAndPlaysTheSecond)
{
    makeClip("a.mkv", "testsrc2", 30, 30, 440);
    makeClip("b.mkv", "smptebars", 20, 30, 880);
    // The turn starts 0.4 s (12 frames) into a and lasts 10 frames; b plays on to its end.
    const Outcome o = run({"turn", path("a.mkv"), path("b.mkv"), "-o", path("t.mkv"), "--codec", "ffv1", "--duration",
                           "10f", "--offset", "0.4"});
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.err, "");

    const Streams streams = probe("t.mkv");
    EXPECT_EQ(streams.frames, 12 + 20);
    EXPECT_EQ(streams.rate, "30/1");
    ASSERT_TRUE(streams.audio) << "the clips' sound is kept";
    // As long as the video, to within one audio packet.
    EXPECT_NEAR(soundSeconds("t.mkv"), 32.0 / 30.0, 0.025);

    const auto a = frames("a.mkv"), b = frames("b.mkv"), t = frames("t.mkv");
    ASSERT_EQ(a.size(), 30u);
    ASSERT_EQ(b.size(), 20u);
    ASSERT_EQ(t.size(), 32u);
    // The turn's first frame is still a's, its last already b's, as with stills.
    for (int k = 0; k <= 12; ++k)
        EXPECT_TRUE(t[std::size_t(k)] == a[std::size_t(k)]) << "frame " << k + 1 << " is a's";
    for (int k = 21; k < 32; ++k)
        EXPECT_TRUE(t[std::size_t(k)] == b[std::size_t(k - 12)]) << "frame " << k + 1 << " is b's";
    for (int k = 13; k < 21; ++k)
        EXPECT_FALSE(t[std::size_t(k)] == a[std::size_t(k)] || t[std::size_t(k)] == b[std::size_t(k - 12)])
            << "frame " << k + 1 << " is inside the turn";

    // The fifth frame of the turn is the fifth frame of a 10-frame turn between the same stills.
    writeFrame("a17.png", a[16]);
    writeFrame("b5.png", b[4]);
    const Outcome still =
        run({"turn", path("a17.png"), path("b5.png"), "-o", path("still-##.png"), "--frames", "1-10"});
    ASSERT_EQ(still.code, 0) << still.err;
    EXPECT_TRUE(rgbaOf("still-05.png") == t[16]);
}

// Each movie frame is made on its way to ffmpeg in one pass; it is the same run's image file cut
// to the layer, and laid over black when the encoding keeps no alpha (once NEXT or --under lies
// beneath a turn or a render; a book keeps it).
TEST_F(VideoCommandTest, AMoviesFramesAreTheRunsImageFilesCutToTheLayerOverBlackWithoutAlpha)
{
    std::string page, beneath;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            page += {char(x * 4), char(y * 5), char(x ^ y), char(x < 20 ? 255 : (x * y * 7) % 256)};
            beneath += {char(255 - y * 3), char(x * 3), char(x + y), char((x * 11 + y * 13) % 256)};
        }
    writeFrame("page.png", page);
    writeFrame("beneath.png", beneath);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool overBlack;
    };
    const Case cases[] = {
        {"a turn over an image", {"turn", path("page.png"), path("beneath.png"), "--frames", "1-3"}, true},
        {"a turn over a colour", {"turn", path("page.png"), "#4080c080", "--frames", "1-3"}, true},
        // The effect's output reaches past the layer, and the movie cuts it there.
        {"a render over an image",
         {"render", path("page.png"), "--under", path("beneath.png"), "--frames", "1-2"},
         true},
        {"a render over a colour", {"render", path("page.png"), "--under", "#c0402080", "--frames", "1-2"}, true},
        {"a book on a colour",
         {"turn", path("page.png"), path("beneath.png"), path("page.png"), "--hold", "2f", "--duration", "3f",
          "--under", "#20ff4080"},
         false},
    };
    const Image black = compose::solidImage(Depth::k8, 64, 48, Pixel8{255, 0, 0, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> movie = c.args, files = c.args;
        movie.insert(movie.end(), {"-o", path("m.mkv"), "--codec", "ffv1"});
        files.insert(files.end(), {"-o", path("f-##.png")});
        const Outcome m = run(movie), f = run(files);
        ASSERT_EQ(m.code, 0) << m.err;
        ASSERT_EQ(f.code, 0) << f.err;
        const auto written = frames("m.mkv");
        ASSERT_FALSE(written.empty());
        for (std::size_t k = 0; k < written.size(); ++k) {
            const std::string name = "f-" + std::string(k < 9 ? "0" : "") + std::to_string(k + 1) + ".png";
            Image frame = compose::crop(readImage(path(name), Depth::k8), 0, 0, 64, 48);
            if (c.overBlack)
                compose::compositeUnder(frame, black, 0, 0);
            writeImage(path("over-black.png"), frame);
            EXPECT_TRUE(rgbaOf("over-black.png") == written[k]) << name;
        }
        EXPECT_FALSE(fs::exists(
            path("f-" + std::string(written.size() < 9 ? "0" : "") + std::to_string(written.size() + 1) + ".png")));
        for (const auto& e : fs::directory_iterator(dir / "work"))
            if (e.path().filename().string().rfind("f-", 0) == 0)
                fs::remove(e.path());
    }
}

TEST_F(VideoCommandTest, VersionAndExitCodesFollowTheConventions)
{
    const Outcome version = run({"--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out.rfind("leafwright ", 0), 0u) << version.out;
    EXPECT_NE(version.out.find('.'), std::string::npos) << version.out;
    struct Case {
        std::vector<std::string> args;
        int code;
    } cases[] = {
        {{"render", "-o", path("x.png"), "--no-such-flag"}, 2},
        {{"spin", "-o", path("x.png")}, 2},
        {{"render", "-o", path("x.png"), "--fold-radius", "2"}, 2},
        {{"render", "-o", path("x.png"), "--compression", "10"}, 2},
        {{"render", "-o", path("x.png"), "--frames", "1-3"}, 2}, // no frame pattern
        {{"render", path("missing.png"), "-o", path("x.png")}, 1},
    };
    for (const Case& c : cases) {
        const Outcome o = run(c.args);
        EXPECT_EQ(o.code, c.code) << c.args.back() << ": " << o.err;
        EXPECT_EQ(o.err.rfind("leafwright: error: ", 0), 0u) << o.err;
    }
    EXPECT_TRUE(files().empty());
}

// OpenImageIO, and the hundreds of libraries it pulls in, come with the image module, which only a
// run that reads or writes an image file loads: the dynamic loader's own account says what it opened.
TEST_F(VideoCommandTest, OnlyARunWithAnImageFileLoadsTheImageModule)
{
    makeClip("a.mkv", "testsrc2", 15, 30, 440);
    makeClip("b.mkv", "smptebars", 15, 30, 880);
    writeFrame("in.png", std::string(64 * 48 * 4, '\x7f'));
    const std::string module =
        "file=" + (fs::path(LEAFWRIGHT_COMMAND).parent_path() / "libLeafwrightImages.so").string() + " ";
    struct Case {
        std::vector<std::string> args;
        bool loads;
    } cases[] = {
        {{"--version"}, false},
        {{"turn", path("a.mkv"), path("b.mkv"), "-o", path("t.mkv"), "--codec", "ffv1", "--duration", "5f"}, false},
        {{"turn", "page:64x48", "#204060", "-o", path("p.mp4"), "--frames", "1-3"}, false},
        {{"turn", path("in.png"), "#204060", "-o", path("i.mkv"), "--codec", "ffv1", "--frames", "1-3"}, true},
        {{"render", "-o", path("r.png"), "--downsample", "8"}, true},
    };
    const fs::path logs = dir / "loader";
    for (const Case& c : cases) {
        // A log of each process's own (ffprobe and ffmpeg would read the command's stderr as theirs).
        fs::remove_all(logs);
        fs::create_directories(logs);
        test::RunLimits limits;
        limits.environment = {"LD_DEBUG=files", "LD_DEBUG_OUTPUT=" + (logs / "ld").string()};
        const Outcome o = test::runCommand(c.args, dir, limits);
        ASSERT_EQ(o.code, 0) << test::argsLine(c.args) << ": " << o.err;
        std::string command;
        for (const auto& log : fs::directory_iterator(logs))
            if (const std::string text = slurp(log.path());
                text.find("initialize program: " LEAFWRIGHT_COMMAND) != std::string::npos)
                command = text;
        ASSERT_FALSE(command.empty()) << test::argsLine(c.args) << ": no loader log of the command";
        EXPECT_EQ(command.find(module) != std::string::npos, c.loads) << test::argsLine(c.args);
        EXPECT_EQ(command.find("file=libOpenImageIO") != std::string::npos, c.loads) << test::argsLine(c.args);
    }
}

TEST_F(VideoCommandTest, AMovieShowsItsProgressOnATerminal)
{
    // script(1) gives the command a terminal for its standard error.
    std::string line = shellQuoted(LEAFWRIGHT_COMMAND);
    for (const std::string& a :
         std::vector<std::string>{"turn", "page:64x48", "#204060", "-o", path("t.mp4"), "--frames", "1-12"})
        line += " " + shellQuoted(a);
    ASSERT_TRUE(shell("script -qec " + shellQuoted(line) + " /dev/null")) << slurp(dir / "shell.out");
    const std::string shown = slurp(dir / "shell.out");
    for (const char* part : {"/12 frames", " fps ", " left"})
        EXPECT_NE(shown.find(part), std::string::npos) << part << " in " << shown;
    EXPECT_EQ(probe("t.mp4").frames, 12);
}

TEST_F(VideoCommandTest, AClipWithNothingFoldedComesBackFrameForFrame)
{
    makeClip("in.mkv", "testsrc2", 15, 24, 0, "80x60");
    // The fold point just past the turning corner folds nothing.
    const Outcome o = run({"render", path("in.mkv"), "-o", path("out.mkv"), "--codec", "ffv1", "--fold-position",
                           "81,61", "--under", "#000000"});
    ASSERT_EQ(o.code, 0) << o.err;
    const Streams streams = probe("out.mkv");
    EXPECT_EQ(streams.frames, 15);
    EXPECT_EQ(streams.rate, "24/1");
    EXPECT_FALSE(streams.audio);
    const auto in = frames("in.mkv", 80, 60), out = frames("out.mkv", 80, 60);
    ASSERT_EQ(out.size(), in.size());
    for (std::size_t k = 0; k < in.size(); ++k)
        EXPECT_TRUE(out[k] == in[k]) << "frame " << k + 1;
}

TEST_F(VideoCommandTest, AnImageSequenceIsReadFrameByFrame)
{
    makeClip("in.mkv", "testsrc2", 6, 25, 0);
    const auto in = frames("in.mkv");
    for (int k = 0; k < 6; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "in-%04d.png", k + 3);
        writeFrame(name, in[std::size_t(k)]);
    }
    const Outcome o =
        run({"render", path("in-####.png"), "-o", path("out-%02d.png"), "--frames", "3-8", "--fold-position", "65,49"});
    ASSERT_EQ(o.code, 0) << o.err;
    for (int k = 0; k < 6; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "out-%02d.png", k + 3);
        EXPECT_TRUE(rgbaOf(name) == in[std::size_t(k)]) << name;
    }
}

using test::writeScript;

// The ffmpeg a bad run finds: the one installed, none, or one that takes a little of its input and then
// fails, as one does on a full disk.
enum class FfmpegOnPath { found, none, failing };

// A movie run that fails, how it ends and parts of what it says.
struct BadMovie {
    std::vector<std::string> args; // files in test::kWork
    FfmpegOnPath ffmpeg;
    int code;
    std::vector<std::string> says;
};

// Shown in the test's name.
void PrintTo(const BadMovie& m, std::ostream* os)
{
    *os << test::argsLine(m.args);
    if (m.ffmpeg == FfmpegOnPath::none)
        *os << " (without ffmpeg)";
    if (m.ffmpeg == FfmpegOnPath::failing)
        *os << " (a failing ffmpeg)";
}

class BadMovieTest : public VideoCommandTest, public ::testing::WithParamInterface<BadMovie> {
protected:
    void SetUp() override
    {
        makeClip("a.mkv", "testsrc2", 30, 30, 440);
        makeClip("b.mkv", "smptebars", 20, 30, 0);
        makeClip("fast.mkv", "smptebars", 20, 25, 0);
        const std::string whole = slurp(path("a.mkv"));
        std::ofstream(path("cut.mkv"), std::ios::binary) << whole.substr(0, whole.size() / 2);
        fs::create_directories(dir / "empty");
        fs::create_directories(dir / "failing");
        writeScript(dir / "failing" / "ffmpeg",
                    "head -c 20000 >/dev/null; echo 'simulated encoder failure' >&2; exit 1");
        fs::create_symlink(fs::path(LEAFWRIGHT_FFPROBE), dir / "failing" / "ffprobe");
        std::ofstream(path("kept.mp4")) << "kept";
        std::ofstream(path("kept-3.png")) << "kept";
        inputs = files();
    }

    [[nodiscard]] std::string pathVariable(FfmpegOnPath ffmpeg) const
    {
        switch (ffmpeg) {
        case FfmpegOnPath::found:
            break;
        case FfmpegOnPath::none:
            return (dir / "empty").string();
        case FfmpegOnPath::failing:
            return (dir / "failing").string() + ":/usr/bin:/bin";
        }
        return {};
    }

    std::set<std::string> inputs;
};

TEST_P(BadMovieTest, FailsOnOneLineAndLeavesNothingBehind)
{
    const BadMovie& c = GetParam();
    const Outcome o = run(test::inWork(c.args, dir / "work"), pathVariable(c.ffmpeg));
    EXPECT_EQ(o.code, c.code) << o.err;
    EXPECT_EQ(o.err.rfind("leafwright: error: ", 0), 0u) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    for (const std::string& s : test::inWork(c.says, dir / "work"))
        EXPECT_NE(o.err.find(s), std::string::npos) << o.err;
    EXPECT_EQ(files(), inputs) << "no output and no temporary file";
    EXPECT_EQ(slurp(path("kept.mp4")), "kept");
    EXPECT_EQ(slurp(path("kept-3.png")), "kept");
}

const BadMovie kBadMovies[] = {
    {{"turn", "{work}/a.mkv", "{work}/b.mkv", "-o", "{work}/t.mp4"},
     FfmpegOnPath::none,
     1,
     {"ffmpeg", "install the package ffmpeg"}},
    {{"turn", "{work}/a.mkv", "{work}/b.mkv", "-o", "{work}/t.mkv", "--duration", "10f", "--codec", "nosuch"},
     FfmpegOnPath::found,
     1,
     {"cannot write '{work}/t.mkv'", "Unknown encoder 'nosuch'"}},
    {{"render", "{work}/cut.mkv", "-o", "{work}/t.mkv"}, FfmpegOnPath::found, 1, {"cannot read '{work}/cut.mkv'"}},
    {{"turn", "{work}/a.mkv", "{work}/b.mkv", "-o", "{work}/t.mkv", "--duration", "10f", "--offset", "25f"},
     FfmpegOnPath::found,
     1,
     {"'{work}/a.mkv' has 30 frames", "shorter than the turn"}},
    {{"turn", "{work}/a.mkv", "{work}/b.mkv", "-o", "{work}/t.mkv", "--duration", "25f"},
     FfmpegOnPath::found,
     1,
     {"'{work}/b.mkv' has 20 frames", "fewer than the turn's 25"}},
    {{"turn", "{work}/a.mkv", "{work}/fast.mkv", "-o", "{work}/t.mkv"},
     FfmpegOnPath::found,
     1,
     {"'{work}/fast.mkv' runs at 25 fps", "'{work}/a.mkv' at 30 fps"}},
    // 14 MB of frames: far more than the pipe holds, so the writes meet the ffmpeg that stopped.
    {{"turn", "page:320x240", "#204060", "-o", "{work}/t.mkv"},
     FfmpegOnPath::failing,
     1,
     {"cannot write '{work}/t.mkv'", "ffmpeg stopped at frame", "simulated encoder failure"}},
    {{"render", "{work}/a.mkv", "-o", "{work}/t.mkv", "--frames", "1-40"},
     FfmpegOnPath::found,
     1,
     {"'{work}/a.mkv' has 30 frames"}},
    {{"turn", "{work}/a.mkv", "{work}/b.mkv", "-o", "{work}/kept.mp4", "--duration", "10f", "--no-clobber"},
     FfmpegOnPath::found,
     1,
     {"cannot write '{work}/kept.mp4'", "--no-clobber"}},
    {{"render", "{work}/b.mkv", "-o", "{work}/kept-#.png", "--frames", "2-3", "--no-clobber"},
     FfmpegOnPath::found,
     1,
     {"cannot write '{work}/kept-3.png'", "--no-clobber"}},
    {{"turn", "{work}/a.mkv", "{work}/b.mkv", "-o", "{work}/t.mkv", "--crf", "99"}, FfmpegOnPath::found, 2, {"--crf"}},
    {{"turn", "{work}/a.mkv", "{work}/b.mkv", "-o", "{work}/t.mkv", "--fps", "0"}, FfmpegOnPath::found, 2, {"--fps"}},
    {{"turn", "{work}/a.mkv", "{work}/b.mkv", "-o", "{work}/t.mkv", "--frames", "1-9"},
     FfmpegOnPath::found,
     2,
     {"--frames"}},
    {{"turn", "{work}/a.mkv", "{work}/b.mkv", "-o", "{work}/t.mkv", "--duration", "1.5x"},
     FfmpegOnPath::found,
     2,
     {"--duration"}},
};
INSTANTIATE_TEST_SUITE_P(Cases, BadMovieTest, ::testing::ValuesIn(kBadMovies));

TEST_F(VideoCommandTest, ClipsOfAnotherSizeAreLaidUnderTheTurnAsStillsAre)
{
    makeClip("a.mkv", "testsrc2", 30, 30, 440);
    makeClip("small.mkv", "smptebars", 30, 30, 0, "32x24");
    const Outcome small = run({"turn", path("a.mkv"), path("small.mkv"), "-o", path("s.mkv"), "--codec", "ffv1"});
    EXPECT_EQ(small.code, 0) << small.err;
    const Outcome help = run({"turn", "--help"});
    EXPECT_NE(help.out.find("another size"), std::string::npos) << help.out;
}

TEST_F(VideoCommandTest, AFailureOfTheCommandEndsItsFfmpeg)
{
    // A sequence whose 16th file is missing fails the run while ffmpeg is encoding: by then the
    // pipe (1 MiB at most, three of these frames) and the few frames waiting for it have filled,
    // so ffmpeg must have started reading.
    makeClip("in.mkv", "testsrc2", 1, 25, 0, "320x240");
    writeFrame("in-1.png", frames("in.mkv", 320, 240)[0], 320, 240);
    std::set<std::string> inputs{"in.mkv", "in-1.png"};
    for (int k = 2; k <= 15; ++k) {
        fs::copy_file(path("in-1.png"), path("in-" + std::to_string(k) + ".png"));
        inputs.insert("in-" + std::to_string(k) + ".png");
    }
    fs::create_directories(dir / "logging");
    const std::string pids = (dir / "pids").string();
    writeScript(dir / "logging" / "ffmpeg",
                "echo $$ >>" + shellQuoted(pids) + "; exec " + LEAFWRIGHT_FFMPEG + " \"$@\"");
    fs::create_symlink(fs::path(LEAFWRIGHT_FFPROBE), dir / "logging" / "ffprobe");

    const Outcome o = run({"render", path("in-#.png"), "-o", path("out.mp4"), "--frames", "1-20"},
                          (dir / "logging").string() + ":/usr/bin:/bin");
    EXPECT_EQ(o.code, 1);
    EXPECT_NE(o.err.find("in-16.png"), std::string::npos) << o.err;
    EXPECT_EQ(files(), inputs);
    std::istringstream started(slurp(pids));
    int count = 0;
    for (pid_t pid; started >> pid; ++count) {
        errno = 0;
        EXPECT_EQ(::kill(pid, 0), -1) << "ffmpeg " << pid << " outlived the command";
        EXPECT_EQ(errno, ESRCH);
    }
    EXPECT_EQ(count, 1);
}

} // namespace
} // namespace lw::cli
