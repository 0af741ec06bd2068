// The command on clips as people bring them: turned by a display matrix, anamorphic, at a variable
// rate, cut by stream copy, transparent, deeper than 8 bits. ffmpeg makes each clip and is the
// judge of what the command wrote; FFV1 output keeps every frame comparable byte for byte.
#include "RunCommand.h"
#include "tests/cli/RecordedContext.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace lw::cli {
namespace {

namespace fs = std::filesystem;

using test::Outcome;
using test::shellQuoted;
using test::slurp;

class ClipsTest : public test::CommandFixture {
protected:
    ClipsTest() : CommandFixture("lw-clips-") {}

    /// What ffprobe says, as JSON.
    [[nodiscard]] nlohmann::json probe(const std::string& name, const std::string& entries) const
    {
        const std::string out = (dir / "probe.json").string();
        const std::string line = "ffprobe -v error -count_packets -show_entries " + shellQuoted(entries) +
                                 " -of json -o " + shellQuoted(out) + " " + shellQuoted(path(name)) + " </dev/null";
        EXPECT_EQ(std::system(line.c_str()), 0) << line;
        return nlohmann::json::parse(slurp(out));
    }

    [[nodiscard]] nlohmann::json videoStream(const std::string& name) const
    {
        const nlohmann::json answer = probe(name, "stream=codec_type,width,height,sample_aspect_ratio,r_frame_rate,"
                                                  "nb_read_packets:stream_side_data=rotation");
        for (const auto& s : answer["streams"])
            if (s.value("codec_type", "") == "video")
                return s;
        ADD_FAILURE() << name << " has no video";
        return {};
    }

    /// The frames ffmpeg itself decodes from a movie, as RGBA, each width × height; `before` goes
    /// before the input (a decoder), `filter` after it.
    [[nodiscard]] std::vector<std::string> frames(const std::string& name, int width, int height,
                                                  const std::string& filter = "", const std::string& before = "") const
    {
        const std::string raw = (dir / "frames.rgba").string();
        std::string args = before + " -i " + shellQuoted(path(name)) + " -map 0:v:0 ";
        args += filter.empty() ? "-fps_mode passthrough" : "-vf " + shellQuoted(filter);
        ffmpeg(args + " -f rawvideo -pix_fmt rgba " + shellQuoted(raw));
        const std::string all = slurp(raw);
        const std::size_t size = std::size_t(width) * std::size_t(height) * 4;
        EXPECT_EQ(all.size() % size, 0u) << name << " is not " << width << "x" << height;
        std::vector<std::string> out;
        for (std::size_t at = 0; at + size <= all.size(); at += size)
            out.push_back(all.substr(at, size));
        return out;
    }

    /// The length of a movie's sound in seconds, from its decoded samples.
    [[nodiscard]] double soundSeconds(const std::string& name) const
    {
        const std::string raw = (dir / "sound.raw").string();
        ffmpeg("-i " + shellQuoted(path(name)) + " -map 0:a:0 -ac 1 -ar 48000 -f s16le " + shellQuoted(raw));
        return double(fs::file_size(raw)) / 2.0 / 48000.0;
    }
};

// A lavfi pattern as ffmpeg's input.
std::string source(const std::string& pattern, const std::string& size, int rate)
{
    return "-f lavfi -i " + shellQuoted(pattern + "=size=" + size + ":rate=" + std::to_string(rate));
}

// The fold point just past the turning corner of a w × h layer folds nothing: the clip comes out as
// it went in.
std::vector<std::string> unfolded(int w, int h)
{
    return {"--fold-position", std::to_string(w + 1) + "," + std::to_string(h + 1), "--codec", "ffv1"};
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(ClipsTest, AClipTurnedByItsDisplayMatrixIsReadUprightAtItsTurnedSize)
{
    // Stored 64x48; a phone's matrix asks players to show it a quarter turned, 48x64.
    ffmpeg(source("testsrc2", "64x48", 25) + " -frames:v 6 -c:v libx264rgb -qp 0 " + shellQuoted(path("flat.mp4")));
    for (const char* degrees : {"90", "270"}) {
        SCOPED_TRACE(degrees);
        ffmpeg("-i " + shellQuoted(path("flat.mp4")) + " -c copy -metadata:s:v:0 rotate=" + degrees + " " +
               shellQuoted(path("phone.mp4")));
        ASSERT_TRUE(videoStream("phone.mp4").contains("side_data_list")) << "the clip carries its turn";
        const Outcome o =
            run(std::vector<std::string>{"render", path("phone.mp4"), "-o", path("out.mkv"), "--under", "#000000"} +
                unfolded(48, 64));
        ASSERT_EQ(o.code, 0) << o.err;
        const nlohmann::json out = videoStream("out.mkv");
        EXPECT_EQ(out.value("width", 0), 48);
        EXPECT_EQ(out.value("height", 0), 64);
        // Frame for frame what ffmpeg shows of the clip, turned upright.
        const auto shown = frames("phone.mp4", 48, 64), written = frames("out.mkv", 48, 64);
        ASSERT_EQ(written.size(), 6u);
        ASSERT_EQ(shown.size(), 6u);
        for (std::size_t k = 0; k < shown.size(); ++k)
            EXPECT_TRUE(written[k] == shown[k]) << "frame " << k + 1;
    }
}

TEST_F(ClipsTest, AnAnamorphicClipGivesTheLayerItsPixelAspectAndTheMovieKeepsIt)
{
    ffmpeg(source("testsrc2", "72x48", 25) + " -frames:v 3 -vf setsar=64/45 -c:v libx264rgb -qp 0 " +
           shellQuoted(path("dv.mp4")));
    ffmpeg("-i " + shellQuoted(path("dv.mp4")) + " -c copy -metadata:s:v:0 rotate=90 " + shellQuoted(path("dv.mov")));
    // The effect sees the pixel aspect in how many units a pixel spans across and down.
    const auto pixelShape = [&](const std::vector<std::string>& args) {
        const Outcome o = run(args + std::vector<std::string>{"--report", path("report.json")});
        EXPECT_EQ(o.code, 0) << o.err;
        const RenderContext<Pixel8> context = test::recordedContext<Pixel8>(
            nlohmann::json::parse(slurp(path("report.json")))["frames"][0]["renderContext"]);
        return context.unitsPerPixelX / context.unitsPerPixelY;
    };
    struct Case {
        const char* clip;
        std::vector<std::string> flags;
        const char* sar; // of the movie written
        double shape;    // as the effect sees it, against square pixels
    } cases[] = {
        {"dv.mp4", {}, "64:45", 64.0 / 45.0},
        {"dv.mp4", {"--pixel-aspect", "1/1"}, "1:1", 1.0},
        {"dv.mp4", {"--pixel-aspect", "40/33"}, "40:33", 40.0 / 33.0},
        // Stood upright, each pixel stands on its side too.
        {"dv.mov", {}, "45:64", 45.0 / 64.0},
    };
    const double square = pixelShape({"render", path("dv.mp4"), "-o", path("square.mkv"), "--pixel-aspect", "1/1"});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.clip) + (c.flags.empty() ? "" : " " + c.flags[1]));
        const double shape = pixelShape(
            std::vector<std::string>{"render", path(c.clip), "-o", path("out.mkv"), "--codec", "ffv1"} + c.flags);
        EXPECT_NEAR(shape / square, c.shape, 1e-6);
        EXPECT_EQ(videoStream("out.mkv").value("sample_aspect_ratio", ""), c.sar);
    }
}

TEST_F(ClipsTest, AVariableRateClipIsConformedAtItsTimestampsAndKeepsItsSound)
{
    // Two seconds at 30 fps, then two at 10: 80 frames over 4 s with a 4 s tone. The container
    // calls it 30 fps.
    ffmpeg(
        source("testsrc2", "64x48", 30) + " " + source("smptebars", "64x48", 10) +
        " -f lavfi -i sine=frequency=440:sample_rate=48000 -filter_complex " +
        shellQuoted("[0:v]trim=duration=2[a];[1:v]trim=duration=2,setpts=PTS-STARTPTS[b];[a][b]concat=n=2:v=1:a=0[v]") +
        " -map '[v]' -map 2:a -t 4 -fps_mode vfr -c:v ffv1 -pix_fmt bgr0 -c:a flac " + shellQuoted(path("screen.mkv")));
    const auto clip = frames("screen.mkv", 64, 48);
    ASSERT_EQ(clip.size(), 80u);

    const Outcome o = run(std::vector<std::string>{"render", path("screen.mkv"), "-o", path("out.mkv"), "--fps", "30",
                                                   "--under", "#000000"} +
                          unfolded(64, 48));
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_NE(o.err.find("variable frame rate"), std::string::npos) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << "said once: " << o.err;
    const auto out = frames("out.mkv", 64, 48);
    // The last frame at 3.9 s lasts a usual gap, to 3.933 s: 118 frames at 30 fps.
    ASSERT_EQ(out.size(), 118u);
    EXPECT_NEAR(soundSeconds("out.mkv"), 118.0 / 30.0, 0.05) << "the sound runs as long as the picture";
    // The first two seconds frame for frame; then each 10 fps frame three times.
    struct Shown {
        std::size_t out, clip;
    } shown[] = {{0, 0}, {31, 31}, {59, 59}, {60, 60}, {61, 60}, {62, 60}, {63, 61}, {90, 70}, {117, 79}};
    for (const Shown& s : shown)
        EXPECT_TRUE(out[s.out] == clip[s.clip]) << "output frame " << s.out + 1 << " shows the clip's " << s.clip + 1;

    // Without --fps, at the clip's average rate: still 3.93 s long, not 80 frames at 30 fps.
    const Outcome average = run({"render", path("screen.mkv"), "-o", path("avg.mkv"), "--codec", "ffv1"});
    ASSERT_EQ(average.code, 0) << average.err;
    const nlohmann::json stream = videoStream("avg.mkv");
    const std::string rate = stream.value("r_frame_rate", "0/1");
    const double fps = std::stod(rate.substr(0, rate.find('/'))) / std::stod(rate.substr(rate.find('/') + 1));
    EXPECT_NEAR(double(frames("avg.mkv", 64, 48).size()) / fps, 118.0 / 30.0, 1.0 / fps) << rate;
}

TEST_F(ClipsTest, AClipCutByStreamCopyIsAsLongAsTheFramesFfmpegHandsOver)
{
    // B-frames, and a cut between key frames: the edit list hides the packets before the cut, which
    // are decoded but never shown.
    ffmpeg(source("testsrc2", "64x48", 25) + " -frames:v 100 -c:v libx264 -g 25 -bf 3 -pix_fmt yuv444p -qp 0 " +
           shellQuoted(path("take.mp4")));
    ffmpeg("-ss 1.3 -i " + shellQuoted(path("take.mp4")) + " -t 2 -c copy " + shellQuoted(path("cut.mp4")));
    const auto shown = frames("cut.mp4", 64, 48);
    ASSERT_GT(shown.size(), 40u);
    ASSERT_GT(std::stoul(videoStream("cut.mp4").value("nb_read_packets", "0")), shown.size())
        << "the cut has packets that are not shown";

    const Outcome o =
        run(std::vector<std::string>{"render", path("cut.mp4"), "-o", path("out.mkv"), "--under", "#000000"} +
            unfolded(64, 48));
    ASSERT_EQ(o.code, 0) << o.err;
    const auto written = frames("out.mkv", 64, 48);
    ASSERT_EQ(written.size(), shown.size());
    for (std::size_t k = 0; k < shown.size(); ++k)
        EXPECT_TRUE(written[k] == shown[k]) << "frame " << k + 1;
}

TEST_F(ClipsTest, EveryMovieWrittenWithAlphaReadsBackWithIt)
{
    struct Case {
        const char* name;
        const char* decoder; // how ffmpeg, as the judge, reads the alpha back
    } cases[] = {{"t.mov", ""}, {"t.mkv", ""}, {"t.webm", "-c:v libvpx-vp9"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A page turning over nothing: transparent where it has turned away.
        Outcome o = run({"turn", "page:64x48", "-o", path(c.name), "--frames", "1-3"});
        ASSERT_EQ(o.code, 0) << o.err;
        o = run({"render", path(c.name), "-o", path("back-#.png"), "--fold-position", "65,49"});
        ASSERT_EQ(o.code, 0) << o.err;
        ffmpeg("-i " + shellQuoted(path("back-2.png")) + " -f rawvideo -pix_fmt rgba " +
               shellQuoted(path("back.rgba")));
        const std::string back = slurp(path("back.rgba"));
        const std::string written = frames(c.name, 64, 48, "", c.decoder).at(1);
        ASSERT_EQ(back.size(), written.size());
        int clear = 0, differing = 0;
        for (std::size_t i = 3; i < back.size(); i += 4) {
            clear += written[i] == 0;
            differing += back[i] != written[i];
        }
        EXPECT_GT(clear, 100) << "the movie has transparent pixels";
        EXPECT_EQ(differing, 0) << "alpha read back as ffmpeg decodes it";
    }
}

TEST_F(ClipsTest, ADeeperClipSaysItIsReadAt8BitsOrIsReadAt16)
{
    // A smooth 16-bit ramp: its 8-bit reading has a quarter of the levels.
    ffmpeg("-f lavfi -i " + shellQuoted("nullsrc=size=256x4:rate=25,format=gray16le,geq=lum='X*256+Y*64'") +
           " -frames:v 2 -c:v ffv1 -pix_fmt gray16le " + shellQuoted(path("deep.mkv")));
    Outcome o = run({"render", path("deep.mkv"), "-o", path("eight-#.png"), "--fold-position", "257,5"});
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_NE(o.err.find("16-bit samples: read at 8 bits"), std::string::npos) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << "said once: " << o.err;

    o = run({"render", path("deep.mkv"), "-o", path("deep-#.png"), "--fold-position", "257,5", "--depth", "16"});
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.err, "");
    // The 16-bit PNG holds what ffmpeg decodes from the clip, to within the host's 15-bit scale.
    ffmpeg("-i " + shellQuoted(path("deep-1.png")) + " -f rawvideo -pix_fmt gray16le " + shellQuoted(path("png.raw")));
    ffmpeg("-i " + shellQuoted(path("deep.mkv")) + " -frames:v 1 -f rawvideo -pix_fmt gray16le " +
           shellQuoted(path("clip.raw")));
    const std::string png = slurp(path("png.raw")), clip = slurp(path("clip.raw"));
    ASSERT_EQ(png.size(), clip.size());
    int worst = 0;
    for (std::size_t i = 0; i + 1 < png.size(); i += 2) {
        const int a = uint8_t(png[i]) | uint8_t(png[i + 1]) << 8, b = uint8_t(clip[i]) | uint8_t(clip[i + 1]) << 8;
        worst = std::max(worst, std::abs(a - b));
    }
    EXPECT_LE(worst, 16) << "8 bits would be 256 apart";
}

TEST_F(ClipsTest, EveryClipIsCheckedBeforeTheFirstFrame)
{
    const auto clip = [&](const std::string& name, int frames, int rate, const std::string& size) {
        ffmpeg(source("testsrc2", size, rate) + " -frames:v " + std::to_string(frames) + " -c:v ffv1 " +
               shellQuoted(path(name)));
    };
    clip("a.mkv", 30, 30, "64x48");
    clip("short.mkv", 10, 30, "64x48");
    clip("fast.mkv", 40, 25, "64x48");
    clip("big.mkv", 2, 30, "1920x1080");
    struct Case {
        std::string input;
        std::vector<std::string> args;
        std::vector<std::string> says;
    } cases[] = {
        {"a.mkv", {"--back-page", path("short.mkv")}, {"'" + path("short.mkv") + "' has 10 frames", "its frame 30"}},
        {"a.mkv", {"--key", "back-page@20=" + path("short.mkv")}, {"'" + path("short.mkv") + "' has 10 frames"}},
        {"a.mkv", {"--key", "back-page@5=" + path("fast.mkv")}, {"'" + path("fast.mkv") + "' runs at 25 fps"}},
        // Two 8 MB frames of a clip under 16 MiB: refused before either is read.
        {"big.mkv", {"--max-memory", "16M"}, {"reading '" + path("big.mkv") + "'", "--max-memory"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const Outcome o = run(std::vector<std::string>{"render", path(c.input), "-o", path("out.mkv"), "-v"} + c.args);
        EXPECT_EQ(o.code, 1) << o.err;
        for (const std::string& s : c.says)
            EXPECT_NE(o.err.find(s), std::string::npos) << o.err;
        EXPECT_EQ(o.err.find("leafwright: frame "), std::string::npos) << "no frame made: " << o.err;
        EXPECT_FALSE(fs::exists(path("out.mkv")));
    }
}

// The codecs --help says take --crf, from its text.
std::vector<std::string> crfCodecs(const std::string& help)
{
    const auto from = help.find("quality for ");
    const auto to = help.find(" (lower", from);
    std::string list = help.substr(from + 12, to - from - 12);
    for (auto at = list.find(" and "); at != std::string::npos; at = list.find(" and "))
        list.replace(at, 5, ", ");
    std::vector<std::string> names;
    for (std::size_t at = 0; at <= list.size();) {
        const auto comma = std::min(list.find(", ", at), list.size());
        names.push_back(list.substr(at, comma - at));
        at = comma + 2;
    }
    return names;
}

TEST_F(ClipsTest, EncodersRulesAreCheckedBeforeTheFirstFrameFromOneTable)
{
    const Outcome help = run({"render", "--help"});
    const std::vector<std::string> crf = crfCodecs(help.out);
    ASSERT_GE(crf.size(), 7u) << help.out;
    // Every codec --help names for --crf takes it, in a container that holds it.
    for (const std::string& codec : crf) {
        SCOPED_TRACE(codec);
        const std::string out = codec.find("vpx") != std::string::npos ? "c.webm" : "c.mkv";
        const Outcome o = run({"render", "page:64x64", "-o", path(out), "--frames", "1-2", "--codec", codec, "--crf",
                               "20", "--under", "#000000"});
        EXPECT_EQ(o.code, 0) << o.err;
        EXPECT_EQ(videoStream(out).value("width", 0), 64);
        fs::remove(path(out));
    }
    struct Case {
        std::vector<std::string> args;
        int code;
        std::vector<std::string> says;
    } cases[] = {
        // 4:2:0 H.264 and an odd size: refused with what to do, not by ffmpeg mid-run.
        {{"render", "page:65x49", "-o", path("t.mp4"), "--frames", "1-3"},
         1,
         {"libx264 (yuv420p) takes only an even width and height", "65x49", "--codec libx264rgb"}},
        {{"render", "page:64x48", "-o", path("t.mkv"), "--codec", "libsvtav1"}, 1, {"at least 64x64"}},
        {{"render", "page:64x48", "-o", path("t.webm"), "--codec", "libx264"},
         2,
         {"--codec libx264: .webm does not hold it", "libvpx-vp9"}},
        // --crf's error names the codecs --help names.
        {{"render", "page:64x48", "-o", path("t.mov"), "--codec", "prores_ks", "--crf", "20"},
         2,
         {"--crf: the codec 'prores_ks' takes no --crf", "libsvtav1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says.front());
        const Outcome o = run(c.args + std::vector<std::string>{"-v"});
        EXPECT_EQ(o.code, c.code) << o.err;
        for (const std::string& s : c.says)
            EXPECT_NE(o.err.find(s), std::string::npos) << o.err;
        EXPECT_EQ(o.err.find("leafwright: frame "), std::string::npos) << "no frame made: " << o.err;
        // After -v's line of threads, one line.
        EXPECT_EQ(o.err.find('\n', o.err.find("leafwright: error: ")), o.err.size() - 1) << o.err;
    }
    // Encoders that take any size write an odd one.
    for (const char* codec : {"libx264rgb", "ffv1"}) {
        SCOPED_TRACE(codec);
        const Outcome o = run({"render", "page:65x49", "-o", path("odd.mkv"), "--frames", "1-2", "--codec", codec});
        EXPECT_EQ(o.code, 0) << o.err;
        EXPECT_EQ(videoStream("odd.mkv").value("width", 0), 65);
    }
}

} // namespace
} // namespace lw::cli
