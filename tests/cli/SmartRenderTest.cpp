// A turn between H.264 clips joined from copies of the clips and the turn rendered between them,
// checked with ffmpeg and ffprobe themselves: the movie decodes cleanly, has the full render's
// frames and length, its copied frames are the clips' own bit for bit, its turn is the full
// render's within x264's loss; and a turn that cannot be joined renders every frame.
#include "RunCommand.h"
#include "cli/input/MemoryBudget.h"
#include "cli/video/FrameRate.h"
#include "cli/video/StreamCopy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace lw::cli {
namespace {

namespace fs = std::filesystem;

using test::Outcome;
using test::shellQuoted;
using test::slurp;

constexpr int kRate = 10; // frames a second: keyframes 2 s apart are 20 frames

class SmartRenderTest : public test::CommandFixture {
protected:
    SmartRenderTest() : CommandFixture("lw-smart-render-") {}

    /// An x264 clip of `seconds` at `rate` frames a second with a keyframe every `keyEvery` frames
    /// and AAC sound; `extra` goes before the output (colour tags, B-frames).
    void makeClip(const std::string& name, const std::string& pattern, int seconds, int keyEvery, int tone,
                  const std::string& size = "64x48", const std::string& extra = "",
                  const std::string& rate = std::to_string(kRate)) const
    {
        const std::string g = std::to_string(keyEvery);
        const std::string line = "ffmpeg -nostdin -v error -y -f lavfi -i " +
                                 shellQuoted(pattern + "=size=" + size + ":rate=" + rate) + " -f lavfi -i " +
                                 shellQuoted("sine=frequency=" + std::to_string(tone) + ":sample_rate=48000") + " -t " +
                                 std::to_string(seconds) + " -c:v libx264 -g " + g + " -keyint_min " + g +
                                 " -sc_threshold 0 -pix_fmt yuv420p -c:a aac " + extra + " " + shellQuoted(path(name));
        std::string said;
        ASSERT_TRUE(shell(line, &said)) << said;
    }

    /// Every frame of a movie as RGBA bytes, decoded by ffmpeg, none made up or dropped.
    [[nodiscard]] std::vector<std::string> frames(const std::string& name, int width = 64, int height = 48) const
    {
        const std::string raw = (dir / "frames.rgba").string();
        std::string said;
        EXPECT_TRUE(shell("ffmpeg -nostdin -v error -y -i " + shellQuoted(path(name)) +
                              " -map 0:v:0 -fps_mode passthrough -f rawvideo -pix_fmt rgba " + shellQuoted(raw),
                          &said))
            << said;
        const std::string all = slurp(raw);
        const std::size_t size = std::size_t(width) * std::size_t(height) * 4;
        std::vector<std::string> out;
        for (std::size_t at = 0; at + size <= all.size(); at += size)
            out.push_back(all.substr(at, size));
        return out;
    }

    /// What ffmpeg says decoding the whole movie (nothing, for a movie that plays).
    [[nodiscard]] std::string decodeComplaints(const std::string& name) const
    {
        std::string said;
        EXPECT_TRUE(shell("ffmpeg -nostdin -v error -i " + shellQuoted(path(name)) + " -f null -", &said));
        return said;
    }

    /// The video's packets in decode order: presentation and decode timestamps (none in Matroska,
    /// which stores no decode times: LLONG_MIN).
    [[nodiscard]] std::vector<std::pair<long long, long long>> packets(const std::string& name) const
    {
        std::string said;
        EXPECT_TRUE(shell("ffprobe -v error -select_streams v:0 -show_entries packet=pts,dts -of csv=p=0 " +
                              shellQuoted(path(name)),
                          &said));
        std::vector<std::pair<long long, long long>> out;
        std::istringstream lines(said);
        for (std::string line; std::getline(lines, line);) {
            const auto comma = line.find(',');
            if (comma == std::string::npos)
                continue;
            const std::string dts = line.substr(comma + 1);
            out.emplace_back(std::stoll(line.substr(0, comma)),
                             dts.rfind("N/A", 0) == 0 ? std::numeric_limits<long long>::min() : std::stoll(dts));
        }
        return out;
    }

    /// Each frame shown exactly one frame at `rate` (a ratio, "30000/1001") after the one before,
    /// to within a tick of the movie's time base (a millisecond holds no 30000/1001 frame), and
    /// decode times strictly rising where the container keeps them.
    void expectFramesOnTime(const std::string& name, double rate) const
    {
        std::string said;
        ASSERT_TRUE(shell("ffprobe -v error -select_streams v:0 -show_entries stream=time_base -of csv=p=0 " +
                              shellQuoted(path(name)),
                          &said))
            << said;
        const auto slash = said.find('/');
        ASSERT_NE(slash, std::string::npos) << said;
        const double ticks = std::stod(said.substr(slash + 1)) / std::stod(said.substr(0, slash));
        const auto timed = packets(name);
        std::vector<long long> shown;
        long long decoded = std::numeric_limits<long long>::min();
        for (std::size_t i = 0; i < timed.size(); ++i) {
            if (timed[i].second != std::numeric_limits<long long>::min()) {
                EXPECT_GT(timed[i].second, decoded) << "decode time of packet " << i + 1;
                decoded = timed[i].second;
            }
            shown.push_back(timed[i].first);
        }
        std::sort(shown.begin(), shown.end());
        for (std::size_t i = 1; i < shown.size(); ++i)
            ASSERT_NEAR(double(shown[i] - shown[0]), double(i) * ticks / rate, 1.0) << "frame " << i + 1;
    }

    /// The length of a movie's sound in seconds, from its decoded samples.
    [[nodiscard]] double soundSeconds(const std::string& name) const
    {
        const std::string raw = (dir / "sound.raw").string();
        EXPECT_TRUE(shell("ffmpeg -nostdin -v error -y -i " + shellQuoted(path(name)) +
                          " -map 0:a:0 -ac 1 -ar 48000 -f s16le " + shellQuoted(raw)));
        return double(fs::file_size(raw)) / 2.0 / 48000.0;
    }

    /// The turn that `args` (a run's command line, its output at 4) makes, rendered whole to PNG
    /// files: every frame through the effect and without loss, the reference for the movies.
    [[nodiscard]] std::vector<std::string> rendered(std::vector<std::string> args) const
    {
        args[4] = path("lossless-####.png");
        args.erase(std::remove(args.begin(), args.end(), "--no-copy"), args.end());
        const Outcome o = run(args);
        EXPECT_EQ(o.code, 0) << o.err;
        EXPECT_NE(o.err.find("every frame is rendered: the output is image files"), std::string::npos) << o.err;
        return frames("lossless-%04d.png");
    }

    /// Timestamps rise steadily across the joins: decode times strictly, frames one frame apart.
    void expectSteadyTimes(const std::string& name, int frames) const
    {
        const auto timed = packets(name);
        ASSERT_EQ(timed.size(), std::size_t(frames));
        std::vector<long long> shown;
        for (std::size_t i = 0; i < timed.size(); ++i) {
            if (i > 0 && timed[i].second != std::numeric_limits<long long>::min()) {
                EXPECT_GT(timed[i].second, timed[i - 1].second) << "decode time of packet " << i;
            }
            shown.push_back(timed[i].first);
        }
        std::sort(shown.begin(), shown.end());
        const long long step = shown[1] - shown[0];
        for (std::size_t i = 1; i < shown.size(); ++i)
            EXPECT_NEAR(double(shown[i] - shown[i - 1]), double(step), 1.0) << "frame " << i + 1;
    }
};

// Peak signal to noise over the colour of two RGBA frames, in dB.
double psnr(const std::string& a, const std::string& b)
{
    double squares = 0;
    std::size_t n = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (i % 4 == 3)
            continue;
        const double d = double(uint8_t(a[i])) - double(uint8_t(b[i]));
        squares += d * d;
        ++n;
    }
    return squares == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * double(n) / squares);
}

struct JoinCase {
    const char* name;
    const char* clipExtension;
    const char* movieExtension;
    int inputSeconds, inputKeyEvery; // NEXT: 6 s (4 s in .mov), a keyframe every 2 s
    std::vector<std::string> turn;   // --duration, --offset
    int copiedFromInput;             // INPUT's frames up to its keyframe at or before the turn
    int turnFirst, turnLast;
    int encodedLast; // the frame before NEXT's first keyframe after the turn
    int frames;
    std::string colour; // tags and matrix of both clips
};

void PrintTo(const JoinCase& c, std::ostream* os) { *os << c.name; }

class JoinTest : public SmartRenderTest, public ::testing::WithParamInterface<JoinCase> {};

TEST_P(JoinTest, CopiesTheClipsAwayFromTheTurnAndRendersOnlyTheTurn)
{
    const JoinCase& c = GetParam();
    const std::string a = std::string("a.") + c.clipExtension, b = std::string("b.") + c.clipExtension;
    const int nextSeconds = std::string(c.clipExtension) == "mov" ? 4 : 6;
    makeClip(a, "testsrc2", c.inputSeconds, c.inputKeyEvery, 440, "64x48", c.colour);
    makeClip(b, "testsrc", nextSeconds, 2 * kRate, 880, "64x48", c.colour);
    const std::string joined = std::string("joined.") + c.movieExtension;
    const std::string full = std::string("full.") + c.movieExtension;

    std::vector<std::string> args{"turn", path(a), path(b), "-o", path(joined), "-v"};
    args.insert(args.end(), c.turn.begin(), c.turn.end());
    const Outcome o = run(args);
    ASSERT_EQ(o.code, 0) << o.err;
    // Copied up to INPUT's keyframe, encoded again from it up to the turn, the turn rendered, NEXT
    // encoded again up to its keyframe and copied from there.
    std::string plan;
    const auto part = [&](int first, int last, const std::string& what) {
        if (first <= last)
            plan += (plan.empty() ? "" : ", ") + ("frames " + std::to_string(first) + "-" + std::to_string(last)) +
                    " " + what;
    };
    part(1, c.copiedFromInput, "copied from '" + path(a) + "'");
    part(c.copiedFromInput + 1, c.turnFirst - 1, "encoded again from '" + path(a) + "'");
    part(c.turnFirst, c.turnLast, "rendered");
    part(c.turnLast + 1, c.encodedLast, "encoded again from '" + path(b) + "'");
    part(c.encodedLast + 1, c.frames, "copied from '" + path(b) + "'");
    EXPECT_NE(o.err.find("leafwright: " + plan + "\n"), std::string::npos) << o.err;

    // The same turn with every frame encoded again through x264, and rendered whole to image files
    // as the reference for both.
    args[4] = path(full);
    args.push_back("--no-copy");
    const Outcome f = run(args);
    ASSERT_EQ(f.code, 0) << f.err;
    EXPECT_NE(f.err.find("the clips' packets are not copied: --no-copy"), std::string::npos) << f.err;
    const auto out = frames(joined), whole = frames(full), lossless = rendered(args);
    EXPECT_EQ(decodeComplaints(joined), "");
    const auto inputFrames = frames(a), nextFrames = frames(b);
    ASSERT_EQ(out.size(), std::size_t(c.frames));
    ASSERT_EQ(whole.size(), out.size());
    ASSERT_EQ(lossless.size(), out.size());
    const int nextStart = c.frames - nextSeconds * kRate; // output frames before NEXT's first
    for (int k = 0; k < c.frames; ++k) {
        const auto at = std::size_t(k);
        if (k < c.copiedFromInput) {
            EXPECT_TRUE(out[at] == inputFrames[at]) << "frame " << k + 1 << " is INPUT's own";
        } else if (k >= c.encodedLast) {
            EXPECT_TRUE(out[at] == nextFrames[std::size_t(k - nextStart)]) << "frame " << k + 1 << " is NEXT's own";
        } else if (k >= c.turnFirst - 1 && k < c.turnLast) {
            // As close to the turn as every frame encoded again comes.
            EXPECT_GE(psnr(out[at], lossless[at]), psnr(whole[at], lossless[at]) - 2.0) << "frame " << k + 1;
        } else {
            // The clip's own frame, through x264 held to the clip's level.
            const std::string& own = k < nextStart ? inputFrames[at] : nextFrames[std::size_t(k - nextStart)];
            EXPECT_GE(psnr(out[at], own), 35.0) << "frame " << k + 1;
        }
    }

    expectSteadyTimes(joined, c.frames);

    // The sound is as long as the picture (to within AAC's priming and last packet, which Matroska
    // keeps), and as long as the full render's to within a packet.
    EXPECT_NEAR(soundSeconds(joined), double(c.frames) / kRate, 0.05);
    EXPECT_NEAR(soundSeconds(joined), soundSeconds(full), 0.025);
}

const std::string kBt709 = "-vf scale=out_color_matrix=bt709 -colorspace bt709 -color_primaries bt709 "
                           "-color_trc bt709 -color_range tv";

INSTANTIATE_TEST_SUITE_P(Clips, JoinTest,
                         ::testing::Values(
                             // The turn over the last second (frames 51-60): INPUT's keyframe at 4 s, NEXT's at 2 s.
                             JoinCase{
                                 "KeyframesEvery2s", "mp4", "mp4", 6, 20, {"--duration", "1"}, 40, 51, 60, 70, 110, ""},
                             // A keyframe every 10 s: the turn at 11.5 s copies 10 s and renders from there.
                             JoinCase{"InputKeyframesEvery10s",
                                      "mp4",
                                      "mp4",
                                      14,
                                      100,
                                      {"--duration", "1", "--offset", "11.5"},
                                      100,
                                      116,
                                      125,
                                      135,
                                      175,
                                      ""},
                             // The turn starting on INPUT's keyframe; BT.709 clips in QuickTime, the movie in Matroska.
                             JoinCase{"TurnOnAKeyframeBt709IntoMatroska",
                                      "mov",
                                      "mkv",
                                      4,
                                      20,
                                      {"--duration", "5f", "--offset", "2"},
                                      20,
                                      21,
                                      25,
                                      40,
                                      60,
                                      kBt709}),
                         [](const ::testing::TestParamInfo<JoinCase>& info) { return std::string(info.param.name); });

// The frames a run's -v summary says were made one way ("copied from 'a.mkv'", "rendered"): the
// first and last, or none.
std::optional<std::pair<int, int>> framesSaid(const std::string& said, const std::string& how)
{
    const auto end = said.find(" " + how);
    const auto start = end == std::string::npos ? end : said.rfind("frames ", end);
    if (start == std::string::npos)
        return std::nullopt;
    const std::string range = said.substr(start + 7, end - start - 7);
    const auto dash = range.find('-');
    if (dash == std::string::npos)
        return std::nullopt;
    return std::pair{std::stoi(range.substr(0, dash)), std::stoi(range.substr(dash + 1))};
}

struct TimingCase {
    const char* name;
    const char* rate;  // as ffmpeg takes it
    double fps;        // the same as a number
    const char* clip;  // the clips' extension
    const char* remux; // ffmpeg's options that copy x264's MP4 into the clips; empty: used as made
    const char* movie; // the output's extension
    const char* x264;  // B-frames, GOP
    int seconds;       // each clip's; the turn is INPUT's last second
    bool copies;       // the join copies packets rather than encoding every frame again
};

void PrintTo(const TimingCase& c, std::ostream* os) { *os << c.name; }

class TimingTest : public SmartRenderTest, public ::testing::WithParamInterface<TimingCase> {};

// However the clips are stored and timed, the joined movie shows every frame one frame after the
// last, decodes cleanly, and is the clips' own away from the turn.
TEST_P(TimingTest, JoinedFramesAreEachOneFrameAfterTheLast)
{
    const TimingCase& c = GetParam();
    const std::string a = std::string("a.") + c.clip, b = std::string("b.") + c.clip;
    const int keyEvery = int(std::lround(2 * c.fps));
    for (const auto& [name, pattern, tone] : {std::tuple{a, "testsrc2", 440}, std::tuple{b, "testsrc", 880}}) {
        const std::string made = *c.remux ? "x264-" + name + ".mp4" : name;
        makeClip(made, pattern, c.seconds, keyEvery, tone, "64x48", c.x264, c.rate);
        std::string said;
        if (*c.remux) {
            ASSERT_TRUE(shell("ffmpeg -nostdin -v error -y -i " + shellQuoted(path(made)) + " -c copy " + c.remux +
                                  " " + shellQuoted(path(name)),
                              &said))
                << said;
        }
    }
    const std::string joined = std::string("joined.") + c.movie;
    const Outcome o = run({"turn", path(a), path(b), "-o", path(joined), "-v"});
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.err.find("every frame is rendered"), std::string::npos) << o.err;
    EXPECT_EQ(decodeComplaints(joined), "");
    expectFramesOnTime(joined, c.fps);

    const auto turn = framesSaid(o.err, "rendered");
    ASSERT_TRUE(turn) << o.err;
    const auto head = framesSaid(o.err, "copied from '" + path(a) + "'");
    const auto tail = framesSaid(o.err, "copied from '" + path(b) + "'");
    if (c.copies) {
        EXPECT_TRUE(head && tail && o.err.find("not copied") == std::string::npos) << o.err;
    }
    const auto out = frames(joined), inputFrames = frames(a), nextFrames = frames(b);
    const int nextStart = turn->first - 1; // output frames before NEXT's first
    ASSERT_EQ(out.size(), std::size_t(nextStart) + nextFrames.size());
    for (int k = 0; k < int(out.size()); ++k) {
        if (k >= nextStart && k < turn->second)
            continue;
        const std::string& own = k < nextStart ? inputFrames[std::size_t(k)] : nextFrames[std::size_t(k - nextStart)];
        if ((head && k < head->second) || (tail && k >= tail->first - 1))
            EXPECT_TRUE(out[std::size_t(k)] == own) << "frame " << k + 1 << " is the clip's own";
        else
            EXPECT_GE(psnr(out[std::size_t(k)], own), 35.0) << "frame " << k + 1;
    }
}

constexpr const char* kMatroska = "-f matroska";
constexpr const char* kQuickTime = "-f mov";
constexpr const char* kMilliseconds = "-video_track_timescale 1000";

INSTANTIATE_TEST_SUITE_P(
    Clips, TimingTest,
    ::testing::Values(
        // Matroska keeps times in milliseconds; ffmpeg's MP4 can be told to.
        TimingCase{"Matroska25IntoMatroska", "25", 25, "mkv", kMatroska, "mkv", "-bf 3", 3, true},
        TimingCase{"Matroska25IntoMp4NoBFrames", "25", 25, "mkv", kMatroska, "mp4", "-bf 0", 3, true},
        TimingCase{"Milliseconds25IntoQuickTime", "25", 25, "mp4", kMilliseconds, "mov", "-bf 3", 3, true},
        TimingCase{"Matroska2997IntoMp4", "30000/1001", 30000.0 / 1001.0, "mkv", kMatroska, "mp4", "-bf 3", 3, true},
        TimingCase{"Milliseconds2997IntoMatroskaNoBFrames", "30000/1001", 30000.0 / 1001.0, "mp4", kMilliseconds, "mkv",
                   "-bf 0", 3, true},
        TimingCase{"QuickTime2997IntoQuickTime", "30000/1001", 30000.0 / 1001.0, "mov", kQuickTime, "mov", "-bf 3", 3,
                   true},
        TimingCase{"Matroska30IntoQuickTimeNoBFrames", "30", 30, "mkv", kMatroska, "mov", "-bf 0", 3, true},
        TimingCase{"Milliseconds30IntoMp4", "30", 30, "mp4", kMilliseconds, "mp4", "-bf 3", 3, true},
        TimingCase{"Mp430IntoMatroska", "30", 30, "mp4", "", "mkv", "-bf 3", 3, true},
        TimingCase{"Matroska60IntoMatroskaNoBFrames", "60", 60, "mkv", kMatroska, "mkv", "-bf 0", 3, true},
        TimingCase{"Milliseconds60IntoMp4", "60", 60, "mp4", kMilliseconds, "mp4", "-bf 3", 3, true},
        TimingCase{"QuickTime60IntoMatroska", "60", 60, "mov", kQuickTime, "mkv", "-bf 0", 3, true},
        // Keyframes that do not reset the decoder (open GOP): a piece decoded from one draws the
        // decoder's complaints of frames it never shows. Whether x264 closes a group of pictures
        // before a keyframe is its own choice, so whether packets are copied is not asked.
        TimingCase{"OpenGop", "25", 25, "mp4", "", "mp4", "-bf 3 -x264-params open-gop=1", 6, false},
        // Without B-frames every keyframe closes its group, but none resets the decoder: the copies
        // start and end at such keyframes.
        TimingCase{"OpenGopNoBFrames", "25", 25, "mp4", "", "mov", "-bf 0 -x264-params open-gop=1", 6, true},
        TimingCase{"OpenGopDefaultBFrames", "25", 25, "mp4", "", "mkv", "-x264-params open-gop=1", 6, false}),
    [](const ::testing::TestParamInfo<TimingCase>& info) { return std::string(info.param.name); });

// The check a joined movie passes before it is put in place: frames one frame apart to within a
// tick of the time base, decode times rising.
TEST(UnsteadyTimesTest, FindsFramesOffTheirTimeAndDecodeTimesThatDoNotRise)
{
    const FrameRate ntsc{30000, 1001};
    const auto stream = [](int64_t tbDen, std::vector<int64_t> pts, int decodeFault = -1) {
        CopyStream c;
        c.tbDen = tbDen;
        c.pts = std::move(pts);
        c.decodeTimeFault = decodeFault;
        return c;
    };
    const struct {
        const char* name;
        CopyStream movie;
        FrameRate rate;
        std::string why; // empty: steady
    } cases[] = {
        {"whole ticks", stream(12800, {0, 512, 1024, 1536}), {25, 1}, ""},
        {"a millisecond time base holding no frame exactly", stream(1000, {0, 33, 67, 100, 133}), ntsc, ""},
        {"not from 0", stream(1000, {80, 120, 160}), {25, 1}, ""},
        {"two frames stamped 3 ms apart",
         stream(1000, {0, 40, 80, 83, 123}),
         {25, 1},
         "frame 4 is shown at 0.083 s, not 0.120 s"},
        {"a frame's time twice", stream(15360, {0, 256, 256, 512}), {60, 1}, "frame 3 is shown at 0.017 s"},
        {"a gap", stream(12800, {0, 512, 1024, 29184}), {25, 1}, "frame 4 is shown at 2.280 s, not 0.120 s"},
        {"two ticks off", stream(1000, {0, 33, 69}), ntsc, "frame 3 is shown at 0.069 s"},
        {"decode times falling",
         stream(12800, {0, 512, 1024}, 2),
         {25, 1},
         "packet 3's decode time is not after the one before's"},
    };
    for (const auto& c : cases) {
        const std::string why = unsteadyTimes(c.movie, c.rate);
        if (c.why.empty())
            EXPECT_EQ(why, "") << c.name;
        else
            EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;
    }
}

// A join holds its pieces and the movie they make at once: on a filesystem without room for both
// it is refused before it starts, with the figures; with room it is made. The small filesystem is
// a tmpfs in a mount namespace of the command's own.
TEST_F(SmartRenderTest, AJoinWithoutRoomForItsPiecesIsRefusedFirst)
{
    makeClip("a.mp4", "testsrc2", 3, 2 * kRate, 440);
    makeClip("b.mp4", "testsrc", 3, 2 * kRate, 880);
    const fs::path small = dir / "small";
    fs::create_directory(small);
    const struct {
        const char* size; // the filesystem's, as tmpfs takes it
        bool room;
    } cases[] = {{"size=96k", false}, {"size=1m", true}};
    for (const auto& c : cases) {
        // Unprivileged, a user namespace maps the user to root in it, which may then mount.
        test::RunLimits limits{
            .inChild = [at = small.string(), options = std::string(c.size), uid = ::getuid(), gid = ::getgid()] {
                if (::unshare(CLONE_NEWNS) != 0) {
                    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
                        ::_exit(77);
                    const auto put = [](const char* file, const std::string& text) {
                        const int fd = ::open(file, O_WRONLY);
                        const bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == ssize_t(text.size());
                        if (fd >= 0)
                            ::close(fd);
                        return ok;
                    };
                    if (!put("/proc/self/setgroups", "deny") ||
                        !put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
                        !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
                        ::_exit(77);
                }
                // Private first, so that the mount is not seen outside the command.
                if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                    ::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) != 0)
                    ::_exit(77);
            }};
        const Outcome o = test::runCommand(
            {"turn", path("a.mp4"), path("b.mp4"), "-o", (small / "t.mp4").string(), "-v"}, dir, limits);
        if (o.code == 77)
            GTEST_SKIP() << "no mount namespace for a small filesystem";
        if (c.room) {
            EXPECT_EQ(o.code, 0) << o.err;
            EXPECT_NE(o.err.find("copied from"), std::string::npos) << o.err;
        } else {
            EXPECT_EQ(o.code, 1) << o.err;
            // INPUT's frames all shown, then NEXT's: the movie is about both clips' bytes, twice over.
            const uintmax_t clips = fs::file_size(path("a.mp4")) + fs::file_size(path("b.mp4"));
            EXPECT_NE(o.err.find("leafwright: error: not enough free space for the join in '" + small.string() +
                                 "': its pieces and the movie they make take about " + byteText(2 * clips) +
                                 ", and 96 KiB are free\n"),
                      std::string::npos)
                << o.err;
            EXPECT_EQ(o.err.find("frame 1:"), std::string::npos) << "refused before any frame is drawn: " << o.err;
        }
    }
}

struct ReencodeCase {
    const char* name;
    const char* movie; // the output's name
    std::string x264;  // x264's settings and colour tags for both clips
    std::vector<std::string> flags;
    const char* why;     // why no packet is copied; a %s stands for the movie's path
    std::string encoder; // ffmpeg's options that encode a frame as the movie's are
    bool lossless;       // the encoder keeps the clips' frames exactly
};

void PrintTo(const ReencodeCase& c, std::ostream* os) { *os << c.name; }

class ReencodeTest : public SmartRenderTest, public ::testing::WithParamInterface<ReencodeCase> {};

TEST_P(ReencodeTest, EncodesTheClipsAwayFromTheTurnStraightFromTheirFrames)
{
    const ReencodeCase& c = GetParam();
    makeClip("a.mp4", "testsrc2", 6, 2 * kRate, 440, "64x48", c.x264);
    makeClip("b.mp4", "testsrc", 4, 2 * kRate, 880, "64x48", c.x264);
    std::vector<std::string> args{"turn", path("a.mp4"), path("b.mp4"), "-o", path(c.movie), "-v", "--duration", "1"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    const Outcome o = run(args);
    ASSERT_EQ(o.code, 0) << o.err;
    // The turn over INPUT's last second (frames 51-60), NEXT from there; INPUT's 50 frames before it
    // are too few for more than one piece, whatever the machine (a join of pieces: JoinTest).
    std::string why = c.why;
    if (const auto at = why.find("%s"); at != std::string::npos)
        why.replace(at, 2, path(c.movie));
    EXPECT_NE(o.err.find("leafwright: the clips' packets are not copied: " + why +
                         "\nleafwright: frames 1-50 encoded again from '" + path("a.mp4") +
                         "', frames 51-60 rendered, frames 61-90 encoded again from '" + path("b.mp4") + "'\n"),
              std::string::npos)
        << o.err;

    EXPECT_EQ(decodeComplaints(c.movie), "");
    const auto out = frames(c.movie), lossless = rendered(args);
    // The turn as well as the encoder keeps it: the rendered frames through ffmpeg alone.
    const std::string encoded = std::string("encoded") + fs::path(c.movie).extension().string();
    std::string said;
    ASSERT_TRUE(shell("ffmpeg -nostdin -v error -y -i " + shellQuoted(path("lossless-%04d.png")) + " " + c.encoder +
                          " " + shellQuoted(path(encoded)),
                      &said))
        << said;
    const auto inputFrames = frames("a.mp4"), nextFrames = frames("b.mp4"), alone = frames(encoded);
    ASSERT_EQ(out.size(), std::size_t(90));
    ASSERT_EQ(lossless.size(), out.size());
    ASSERT_EQ(alone.size(), out.size());
    // Over the turn, as close as the encoder alone comes: a frame's own figure moves with its place
    // in the group of pictures.
    double ours = 0, theirs = 0;
    for (std::size_t k = 50; k < 60; ++k) {
        ours += psnr(out[k], lossless[k]) / 10.0;
        theirs += psnr(alone[k], lossless[k]) / 10.0;
    }
    EXPECT_GE(ours, theirs - 2.0);
    for (std::size_t k = 0; k < out.size(); ++k) {
        if (k >= 50 && k < 60)
            continue;
        // Away from the turn the clips' own frames, never through RGB: exactly so without loss.
        const std::string& own = k < 50 ? inputFrames[k] : nextFrames[k - 50];
        if (c.lossless)
            EXPECT_TRUE(out[k] == own) << "frame " << k + 1 << " is the clip's own";
        else
            EXPECT_GE(psnr(out[k], own), 35.0) << "frame " << k + 1;
    }
    expectSteadyTimes(c.movie, 90);
    EXPECT_NEAR(soundSeconds(c.movie), 9.0, 0.05);
}

INSTANTIATE_TEST_SUITE_P(
    Clips, ReencodeTest,
    ::testing::Values(
        ReencodeCase{"NoCopy", "t.mp4", "", {"--no-copy"}, "--no-copy", "-c:v libx264 -crf 18 -pix_fmt yuv420p", false},
        // Lossless and BT.709: the turn goes back into YUV through the clips' own matrix.
        ReencodeCase{"Ffv1Bt709",
                     "t.mkv",
                     kBt709,
                     {"--codec", "ffv1"},
                     "--codec asks for an encoding of its own",
                     "-vf scale=out_color_matrix=bt709 -c:v ffv1 -pix_fmt yuv420p -colorspace bt709 -color_primaries "
                     "bt709 -color_trc bt709 -color_range tv",
                     true},
        ReencodeCase{"Vp9IntoWebm",
                     "t.webm",
                     "",
                     {},
                     "'%s' is of a kind that does not carry the clips' H.264 as it is",
                     "-c:v libvpx-vp9 -crf 31 -b:v 0 -pix_fmt yuv420p",
                     false},
        // Keyframes whose group of pictures shows frames from the one before: none is a cut.
        ReencodeCase{"NoKeyframeToCutAt",
                     "t.mp4",
                     "-x264-params open-gop=1:b-adapt=0",
                     {"--crf", "23"},
                     "--crf asks for an encoding of its own",
                     "-c:v libx264 -crf 23 -pix_fmt yuv420p",
                     false}),
    [](const ::testing::TestParamInfo<ReencodeCase>& info) { return std::string(info.param.name); });

// A soundtrack replaces the clips' sound in a joined movie as in a full render: the movie's sound is
// the soundtrack's tone, not the clips', and as long as the picture.
TEST_F(SmartRenderTest, ASoundtrackGoesWithEitherJoin)
{
    makeClip("a.mp4", "testsrc2", 4, 2 * kRate, 440);
    makeClip("b.mp4", "testsrc", 4, 2 * kRate, 880);
    std::string said;
    ASSERT_TRUE(shell("ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=200:sample_rate=48000 -t 3 " +
                          shellQuoted(path("tone.wav")),
                      &said))
        << said;
    for (const std::vector<std::string>& flags : {std::vector<std::string>{}, std::vector<std::string>{"--no-copy"}}) {
        std::vector<std::string> args{"turn",        path("a.mp4"), path("b.mp4"), "-o",
                                      path("t.mp4"), "-v",          "--audio",     path("tone.wav")};
        args.insert(args.end(), flags.begin(), flags.end());
        const Outcome o = run(args);
        ASSERT_EQ(o.code, 0) << o.err;
        EXPECT_NE(o.err.find("encoded again from"), std::string::npos) << o.err;
        EXPECT_EQ(decodeComplaints("t.mp4"), "");
        EXPECT_NEAR(soundSeconds("t.mp4"), 7.0, 0.05);
        // Its first second crosses zero 400 times for the 200 Hz tone (880 for INPUT's 440 Hz).
        const std::string raw = slurp(dir / "sound.raw");
        int crossings = 0;
        for (std::size_t i = 2; i + 1 < raw.size() && i < 2 * 48000; i += 2) {
            const auto sample = [&](std::size_t at) {
                return int16_t(uint16_t(uint8_t(raw[at])) | uint16_t(uint8_t(raw[at + 1])) << 8);
            };
            crossings += (sample(i - 2) < 0) != (sample(i) < 0);
        }
        EXPECT_NEAR(crossings, 400, 20);
    }
}

struct SoundCase {
    const char* name;
    std::string inputSound;        // how INPUT's 48 kHz AAC is encoded (mono unless told)
    std::string nextSound;         // and NEXT's
    bool cutInput;                 // INPUT copied out of a clip from 2 s on, its AAC priming 9984 samples
    std::vector<std::string> turn; // --duration, --offset, --audio
    int fadeFrom;                  // the crossfade's first sample (48 kHz): the turn's start
    std::string said;              // how the command says it made the sound
    bool copied;                   // false: the whole track encoded again
};

void PrintTo(const SoundCase& c, std::ostream* os) { *os << c.name; }

class SoundTest : public SmartRenderTest, public ::testing::WithParamInterface<SoundCase> {
protected:
    /// A movie's sound decoded to 32-bit float samples, every channel.
    [[nodiscard]] std::vector<float> samples(const std::string& name) const
    {
        const std::string raw = (dir / "samples.f32").string();
        EXPECT_TRUE(shell("ffmpeg -nostdin -v error -y -i " + shellQuoted(path(name)) + " -map 0:a:0 -f f32le " +
                          shellQuoted(raw)));
        const std::string bytes = slurp(raw);
        std::vector<float> out(bytes.size() / sizeof(float));
        std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
        return out;
    }

    /// The clips' sound as a full render makes it, ffmpeg's crossfade encoded whole: INPUT cut at
    /// `inputEnd` seconds, NEXT (input 2) through `nextChain`, the movie `seconds` long.
    void encodeWhole(const std::string& a, const std::string& b, const std::string& inputEnd,
                     const std::string& nextChain, const std::string& seconds, const std::string& to) const
    {
        ffmpeg("-i " + shellQuoted(path(a)) + " -i " + shellQuoted(path(a)) + " -i " + shellQuoted(path(b)) +
               " -filter_complex " +
               shellQuoted("[1:a:0]atrim=0:" + inputEnd + ",asetpts=PTS-STARTPTS[a];" + nextChain +
                           "[b];[a][b]acrossfade=d=1.000000[audio]") +
               " -map [audio] -c:a aac -t " + seconds + " " + shellQuoted(path(to)));
    }
};

// A joined movie's sound: INPUT's and NEXT's own AAC packets either side of the crossfade, which
// alone is encoded: decoded, the copied stretches are the clips' own sound bit for bit (NEXT's at
// most half an AAC frame off its place, as its packets fall on the movie's frames), the crossfade
// is a full render's within AAC's loss with no jump at either seam, and the sound is as long as a
// full render's. Where the packets cannot be copied, the sound is the full render's bit for bit.
// The clips' AAC leaves out noise substitution, whose decoder draws random numbers: a stream decoded
// from its middle would not be its own decoded from the start.
TEST_P(SoundTest, CopiesTheClipsSoundAwayFromTheCrossfade)
{
    const SoundCase& c = GetParam();
    makeClip(c.cutInput ? "long.mp4" : "a.mp4", "testsrc2", c.cutInput ? 8 : 6, 2 * kRate, 440, "64x48", c.inputSound);
    if (c.cutInput)
        ffmpeg("-ss 2 -i " + shellQuoted(path("long.mp4")) + " -c copy " + shellQuoted(path("a.mp4")));
    makeClip("b.mp4", "testsrc", 6, 2 * kRate, 660, "64x48", c.nextSound);
    ffmpeg("-f lavfi -i sine=frequency=200:sample_rate=48000 -t 3 " + shellQuoted(path("tone.wav")));
    std::vector<std::string> args{"turn", path("a.mp4"), path("b.mp4"), "-o", path("j.mp4"), "-v"};
    for (const std::string& a : c.turn)
        args.push_back(test::inWork(a, fs::path(path("tone.wav")).parent_path()));
    const Outcome o = run(args);
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_NE(o.err.find("leafwright: the sound is " + c.said), std::string::npos) << o.err;
    EXPECT_EQ(decodeComplaints("j.mp4"), "");
    if (c.turn.size() > 4)
        return; // the soundtrack's own test holds what it sounds like
    const int fadeTo = c.fadeFrom + 48000, movieEnd = c.fadeFrom + 6 * 48000;
    const auto secondsText = [](int samples) {
        char text[64];
        std::snprintf(text, sizeof text, "%.6f", samples / 48000.0);
        return std::string(text);
    };
    const std::string inputEnd = secondsText(fadeTo), seconds = secondsText(movieEnd);
    const std::vector<float> joined = samples("j.mp4");
    if (!c.copied) {
        const std::string nextChain =
            c.nextSound == "-an" ? "anullsrc=r=48000:cl=stereo,atrim=0:6.000000" : "[2:a:0]anull";
        encodeWhole("a.mp4", "b.mp4", inputEnd, nextChain, seconds, "whole.mp4");
        EXPECT_TRUE(joined == samples("whole.mp4"));
        return;
    }
    const std::vector<float> input = samples("a.mp4"), next = samples("b.mp4");
    // Samples interleaved: the index of sample `n` of the first channel.
    const std::ptrdiff_t channels = c.inputSound.find("-ac 2") == std::string::npos ? 1 : 2;
    const auto at = [&](std::ptrdiff_t n) { return n * channels; };
    ASSERT_GT(joined.size(), std::size_t(at(movieEnd - 1024)));
    // INPUT's own up to three AAC frames before the crossfade.
    const auto inputOwn =
        std::mismatch(joined.begin(), joined.end(), input.begin(), input.end()).first - joined.begin();
    EXPECT_GE(inputOwn, at(c.fadeFrom - 3 * 1024));
    EXPECT_LE(inputOwn, at(c.fadeFrom));
    // NEXT's own from three AAC frames after the crossfade to the end, at most half a frame off.
    const std::ptrdiff_t nextOwnFrom = fadeTo + 3 * 1024;
    std::optional<int> shift;
    for (int d = -512; d <= 512 && !shift; ++d)
        if (std::equal(joined.begin() + at(nextOwnFrom), joined.end(), next.begin() + at(nextOwnFrom - c.fadeFrom - d)))
            shift = d;
    ASSERT_TRUE(shift) << "NEXT's sound is not its own after the crossfade";
    // The crossfade as a full render makes it, NEXT as far off as the copies.
    const std::string nextChain =
        "[2:a:0]" + (*shift > 0   ? "adelay=delays=" + std::to_string(*shift) + "S:all=1"
                     : *shift < 0 ? "atrim=start_sample=" + std::to_string(-*shift) + ",asetpts=PTS-STARTPTS"
                                  : std::string("anull"));
    encodeWhole("a.mp4", "b.mp4", inputEnd, nextChain, seconds, "whole.mp4");
    const std::vector<float> whole = samples("whole.mp4");
    ASSERT_LE(std::max(joined.size(), whole.size()) - std::min(joined.size(), whole.size()), std::size_t(at(1024)));
    // Against the full render's, moved by `d` samples: nearest where it is not moved at all.
    const auto error = [&](int d, double* worst) {
        double squares = 0, signal = 0;
        for (std::ptrdiff_t i = at(c.fadeFrom - 3 * 1024); i < at(fadeTo + 3 * 1024); ++i) {
            const double w = whole[std::size_t(i + at(d))], e = double(joined[std::size_t(i)]) - w;
            squares += e * e;
            signal += w * w;
            if (worst)
                *worst = std::max(*worst, std::abs(e));
        }
        return 10 * std::log10(squares / signal);
    };
    double worst = 0;
    const double db = error(0, &worst);
    for (const int d : {-2, -1, 1, 2})
        EXPECT_GT(error(d, nullptr), db) << "the crossfade lies " << d << " samples off the full render's";
    // AAC's own loss on a tone of amplitude 1/8: 27-30 dB below it (a sample off: 21 dB); a seam
    // out of step would jump.
    EXPECT_LT(db, -24.0);
    EXPECT_LT(worst, 0.025);
}

INSTANTIATE_TEST_SUITE_P(
    Clips, SoundTest,
    ::testing::Values(
        // The crossfade from 3.2 s: 153600 samples, 150 AAC frames, where NEXT's frames fall too.
        SoundCase{"OnTheMoviesFrames",
                  "-aac_pns 0",
                  "-aac_pns 0",
                  false,
                  {"--duration", "1", "--offset", "3.2"},
                  153600,
                  "copied from INPUT up to 3179 ms and from NEXT from 1024 ms of its own; 1024 ms about "
                  "the crossfade encoded\n",
                  true},
        // From 5 s, 384 samples past a frame: NEXT's sound goes that much earlier.
        SoundCase{"NextOffTheMoviesFrames",
                  "-aac_pns 0",
                  "-aac_pns 0",
                  false,
                  {"--duration", "1"},
                  240000,
                  "copied from INPUT up to 4971 ms and from NEXT from 1045 ms of its own; 1045 ms about the "
                  "crossfade encoded, NEXT's sound 8 ms (384 samples) earlier than its picture\n",
                  true},
        // Half a second in: INPUT's sound decoded from its start for the crossfade.
        SoundCase{"NearInputsStart",
                  "-aac_pns 0",
                  "-aac_pns 0",
                  false,
                  {"--duration", "1", "--offset", "0.5"},
                  24000,
                  "copied from INPUT up to 469 ms and from NEXT from 1045 ms of its own; 1045 ms about the "
                  "crossfade encoded, NEXT's sound 9 ms (448 samples) earlier than its picture\n",
                  true},
        // INPUT's packets from the middle of another clip's: the frames fall elsewhere.
        SoundCase{"InputCutOutOfAClip",
                  "-aac_pns 0",
                  "-aac_pns 0",
                  true,
                  {"--duration", "1"},
                  240000,
                  "copied from INPUT up to 4976 ms and from NEXT from 1024 ms of its own; 1024 ms about the "
                  "crossfade encoded, NEXT's sound 3 ms (128 samples) earlier than its picture\n",
                  true},
        // Both in stereo: each AAC frame a pair of channels.
        SoundCase{"BothStereo",
                  "-aac_pns 0 -ac 2",
                  "-aac_pns 0 -ac 2",
                  false,
                  {"--duration", "1"},
                  240000,
                  "copied from INPUT up to 4971 ms and from NEXT from 1045 ms of its own; 1045 ms about the "
                  "crossfade encoded, NEXT's sound 8 ms (384 samples) earlier than its picture\n",
                  true},
        SoundCase{"OtherRates",
                  "-aac_pns 0",
                  "-aac_pns 0 -ar 44100",
                  false,
                  {"--duration", "1"},
                  240000,
                  "encoded again over the whole movie: NEXT's sound is at 44100 Hz, INPUT's at 48000 Hz\n",
                  false},
        SoundCase{"StereoAfterMono",
                  "-aac_pns 0",
                  "-aac_pns 0 -ac 2",
                  false,
                  {"--duration", "1"},
                  240000,
                  "encoded again over the whole movie: NEXT's sound is stereo, INPUT's mono\n",
                  false},
        SoundCase{"NextWithoutSound",
                  "-aac_pns 0",
                  "-an",
                  false,
                  {"--duration", "1"},
                  240000,
                  "encoded again over the whole movie: NEXT has no sound\n",
                  false},
        SoundCase{"Soundtrack",
                  "-aac_pns 0",
                  "-aac_pns 0",
                  false,
                  {"--duration", "1", "--audio", "{work}/tone.wav", "--audio-mix"},
                  240000,
                  "encoded again over the whole movie: a soundtrack goes with it (--audio)\n",
                  false}),
    [](const ::testing::TestParamInfo<SoundCase>& info) { return std::string(info.param.name); });

TEST_F(SmartRenderTest, ClipsThatCannotBeJoinedAreRenderedWhole)
{
    struct Case {
        const char* next;         // made like INPUT but for its size and colour tags
        std::string size, colour; // NEXT's
        std::vector<std::string> flags;
        std::string why;
    } cases[] = {
        {"wide.mp4", "80x60", "", {}, "NEXT is 80x60, INPUT 64x48"},
        {"tagged.mp4",
         "64x48",
         kBt709,
         {},
         "INPUT and NEXT are tagged with different colours (colour range (none) against tv)"},
        {"same.mp4",
         "64x48",
         "",
         {"--codec", "libx264rgb"},
         "the frames of libx264rgb are not joined from pieces encoded apart"},
        {"same.mp4", "64x48", "", {"--key", "back-opacity@1=20"}, "--key may change the frames away from the turn"},
        // Found out only as the turn is drawn: the front page left out, NEXT shows before the turn.
        {"same.mp4",
         "64x48",
         "",
         {"--render", "back"},
         "the effect does not draw INPUT as it is where the turn starts"},
    };
    for (const Case& c : cases) {
        makeClip("a.mp4", "testsrc2", 4, 20, 440, "64x48");
        makeClip(c.next, "testsrc", 4, 20, 880, c.size, c.colour);
        std::vector<std::string> args{"turn", path("a.mp4"), path(c.next), "-o", path("t.mp4"), "-v"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        const Outcome o = run(args);
        ASSERT_EQ(o.code, 0) << o.err;
        const auto said = o.err.find("leafwright: every frame is rendered: " + c.why + "\n");
        EXPECT_NE(said, std::string::npos) << o.err;
        EXPECT_EQ(o.err.find("encoded again", said), std::string::npos) << o.err;
        EXPECT_EQ(decodeComplaints("t.mp4"), "");
        // Every frame as the effect draws it, within x264's loss.
        const auto t = frames("t.mp4"), whole = rendered(args);
        ASSERT_EQ(t.size(), std::size_t(4 * kRate + 4 * kRate - kRate)) << c.why;
        ASSERT_EQ(whole.size(), t.size());
        double mean = 0;
        for (std::size_t k = 0; k < t.size(); ++k)
            mean += psnr(t[k], whole[k]) / double(t.size());
        EXPECT_GE(mean, 30.0) << c.why;
    }
}

} // namespace
} // namespace lw::cli
