// The pieces the command's video path is built from: child processes, ffmpeg's readers and
// writers, the encoding chosen for a movie and the ordered frame writer.
#include "cli/output/FrameOutput.h"
#include "cli/output/OrderedWriter.h"
#include "cli/system/ChildProcess.h"
#include "cli/video/Codecs.h"
#include "cli/video/FrameRate.h"
#include "cli/video/Probe.h"
#include "cli/video/VideoReader.h"
#include "cli/video/VideoWriter.h"
#include "compose/Image.h"
#include "tests/support/Shell.h"
#include "values/CliError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>

namespace lw::cli {

using compose::Depth;
using compose::Image;
using values::CliError;
using values::UsageError;

namespace {

namespace fs = std::filesystem;

// A scratch directory that lives as long as the object: the destructor deletes it with everything
// in it. Declare it before the writers and readers that use files inside it, so that they are
// destroyed first.
class Folder {
public:
    Folder()
    {
        path_ = lw::test::scratchFolder("lw-video-");
        // Empties the path if it already exists, so that names() reports nothing but what the test
        // itself produced.
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~Folder() { fs::remove_all(path_); }
    [[nodiscard]] std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    // Lists the folder's direct entries, temporary files included, which is how the tests notice
    // leftovers. The order of directory_iterator is unspecified, so callers compare with an empty
    // list or a single name; sort the result before comparing several.
    [[nodiscard]] std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(path_))
            out.push_back(e.path().filename().string());
        return out;
    }

private:
    fs::path path_;
};

// Broken pipes must come back as errors, as they do in the command.
struct IgnoreSigpipe {
    IgnoreSigpipe() { std::signal(SIGPIPE, SIG_IGN); }
};
// Constructed during static initialisation, so the signal is ignored for the whole process before
// the tests here run. With the default action, a write to a child that has quit would kill the
// test program.
const IgnoreSigpipe ignoreSigpipe;

// Collects the child's output until read() returns 0. Call it before wait() when output is piped:
// a child whose pipe is full blocks until somebody reads, and so would not exit.
std::string readAll(ChildProcess& child)
{
    std::string text;
    char buffer[256];
    for (std::size_t n; (n = child.read(buffer, sizeof buffer)) > 0;)
        text.append(buffer, n);
    return text;
}

TEST(ChildProcess, PassesArgumentsAsTheyAreAndReadsTheOutputExactly)
{
    // Spaces, quotes and a semicolon reach the program untouched: there is no shell between.
    const std::string odd = "a b'c\";$(x)";
    // printf applies its format again while arguments remain, so "%s|" with two arguments prints
    // both, each followed by a bar. The bars show where each argument ended.
    ChildProcess child({"printf", "%s|", odd, "two"}, ChildProcess::Stream::none, ChildProcess::Stream::pipe);
    EXPECT_EQ(readAll(child), odd + "|two|");
    EXPECT_EQ(child.wait(), 0);
}

TEST(ChildProcess, KeepsTheLastErrorLineAndTheExitStatus)
{
    // Three lines reach standard error, and the expected answer is the middle one: the trailing
    // blanks of "the reason  " are trimmed, and ffmpeg's generic closing line "Conversion failed!"
    // is passed over because it gives no cause.
    ChildProcess child({"sh", "-c", "echo first >&2; echo 'the reason  ' >&2; echo 'Conversion failed!' >&2; exit 3"},
                       ChildProcess::Stream::none, ChildProcess::Stream::none);
    EXPECT_EQ(child.wait(), 3);
    EXPECT_EQ(child.lastErrorLine(), "the reason");
}

TEST(ChildProcess, AProgramThatIsNotThereIsAnError)
{
    // The constructor itself has to throw: a failed start is reported at once, not later as an
    // exit status from wait().
    EXPECT_THROW(ChildProcess({"leafwright-no-such-program"}, ChildProcess::Stream::pipe, ChildProcess::Stream::none),
                 CliError);
    EXPECT_TRUE(findOnPath("leafwright-no-such-program").empty());
    EXPECT_FALSE(findOnPath("sh").empty());
}

TEST(ChildProcess, WritingToAProgramThatStoppedReadingFailsInsteadOfHanging)
{
    ChildProcess child({"head", "-c", "10"}, ChildProcess::Stream::pipe, ChildProcess::Stream::none);
    // 16 MiB is far more than a pipe buffers, so the write cannot succeed merely by being
    // absorbed. Once head has taken its 10 bytes and exited, the rest meets a broken pipe.
    const std::vector<char> lots(std::size_t(16) << 20, 'x');
    EXPECT_FALSE(child.write(lots.data(), lots.size()));
    // The failed write belongs to the parent; head did all it was asked and still exits with 0.
    EXPECT_EQ(child.wait(), 0);
}

TEST(ChildProcess, IsKilledAndReapedWhenDropped)
{
    // Declared outside the block so that the id is still known after the child object has been
    // destroyed.
    pid_t pid = 0;
    {
        // exec replaces the shell but keeps its process id, so the number printed by echo $$ is
        // also that of the sleep. No second process is left for the destructor to miss.
        ChildProcess child({"sh", "-c", "echo $$; exec sleep 600"}, ChildProcess::Stream::pipe,
                           ChildProcess::Stream::pipe);
        char line[32] = {};
        // Reads one byte at a time and stops at the newline, since waiting for the end of output
        // would last as long as the sleep. The bound leaves the final byte of the zeroed array
        // untouched, so atoi gets a terminated string.
        for (std::size_t i = 0; i + 1 < sizeof line && child.read(line + i, 1) == 1 && line[i] != '\n'; ++i) {
        }
        pid = std::atoi(line);
        ASSERT_GT(pid, 0);
        // Signal 0 delivers nothing and only checks that the process exists. It succeeds for a
        // zombie too, which is why the same call after the block proves reaping and not just
        // killing.
        ASSERT_EQ(::kill(pid, 0), 0);
    }
    // Reaped, not a zombie: the process id is gone.
    errno = 0;
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

TEST(ChildProcess, StartedOnSeveralThreadsAtOnceEachHoldsOnlyItsOwnStreams)
{
    // Files opened as a library opens them, without close-on-exec, one a thread, while the others
    // start children: as a probe starts on its own thread while the main thread reads a picture.
    const Folder folder;
    constexpr int kThreads = 6;
    // Sized before the threads start: each writes only its own element, so no lock is needed, and
    // the vector must not grow while they run.
    std::vector<std::string> listings(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Opened before this thread's child starts and closed only when the lambda returns,
            // after wait(), so the descriptor is there to be inherited for the child's whole life.
            std::ofstream held(folder / ("held-" + std::to_string(t)));
            ChildProcess child({"sh", "-c", "ls -l /proc/$$/fd"}, ChildProcess::Stream::pipe,
                               ChildProcess::Stream::pipe);
            listings[std::size_t(t)] = readAll(child);
            EXPECT_EQ(child.wait(), 0);
        });
    for (std::thread& t : threads)
        t.join();
    for (const std::string& listing : listings) {
        // ls -l prints the target of each descriptor's link, so an inherited file would show up by
        // its "held-" name.
        EXPECT_EQ(listing.find("held-"), std::string::npos) << listing;
        // Its standard input and output are its own pipes, and no other pipe is open in it.
        std::size_t pipes = 0;
        for (auto at = listing.find("pipe:"); at != std::string::npos; at = listing.find("pipe:", at + 1))
            ++pipes;
        // Three, because standard error is a pipe as well, besides the two streams asked for. A
        // fourth would be an end of another thread's pipe, which could keep that pipe from
        // reaching its end.
        EXPECT_EQ(pipes, 3u) << listing;
    }
}

TEST(FrameRate, ParsesAsFfmpegSpellsIt)
{
    // Accepted rates come back in lowest terms: 23.976 is 23976/1000, and dividing both by 8 gives
    // 2997/125. Decimals are taken literally, so 29.97 is 2997/100 and not 30000/1001. The nullopt
    // rows cover bad spellings and also well-formed numbers out of range, such as 1001 and 0.0001.
    struct Case {
        const char* text;
        std::optional<FrameRate> rate;
    } cases[] = {
        {"25", FrameRate{25, 1}},
        {"29.97", FrameRate{2997, 100}},
        {"30000/1001", FrameRate{30000, 1001}},
        {"50/2", FrameRate{25, 1}},
        {"23.976", FrameRate{2997, 125}},
        {"0", std::nullopt},
        {"-25", std::nullopt},
        {"1001", std::nullopt},
        {"25.", std::nullopt},
        {"2.5.1", std::nullopt},
        {"1/0", std::nullopt},
        {"", std::nullopt},
        {"25fps", std::nullopt},
        {"0.0001", std::nullopt},
        {"+25", std::nullopt},
        {"25.+5", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseFrameRate(c.text), c.rate) << c.text;
    EXPECT_EQ((FrameRate{30000, 1001}).text(), "30000/1001");
    EXPECT_EQ((FrameRate{25, 1}).text(), "25");
}

TEST(Encoding, FollowsTheContainerTheCodecAndTheTransparency)
{
    // The first three fields are the request, the last three the expected answer. An empty codec
    // leaves the choice to the container, whose extension is matched without regard to case
    // (a.MOV). An empty pixelFormat means that none is imposed. Asking for alpha is only a wish:
    // MP4 and GIF answer false.
    struct Case {
        const char* path;
        const char* codec;
        bool keepAlpha;
        const char* chosen;
        const char* pixelFormat;
        bool alpha;
    } cases[] = {
        {"a.mp4", "", false, "libx264", "yuv420p", false},
        {"a.mp4", "", true, "libx264", "yuv420p", false}, // H.264 has no alpha: over black
        {"a.MOV", "", false, "libx264", "yuv420p", false},
        {"a.mov", "", true, "prores_ks", "yuva444p10le", true},
        {"a.mkv", "", true, "ffv1", "", true},
        {"a.mkv", "", false, "libx264", "yuv420p", false},
        {"a.webm", "", true, "libvpx-vp9", "yuva420p", true},
        {"a.webm", "", false, "libvpx-vp9", "yuv420p", false},
        {"a.gif", "", true, "gif", "", false},
        {"a.mkv", "ffv1", false, "ffv1", "", false},
        {"a.mp4", "libx264rgb", true, "libx264rgb", "", false},
        {"a.mov", "png", true, "png", "", true},
    };
    for (const Case& c : cases) {
        const Encoding e = chooseEncoding(c.path, c.codec, std::nullopt, c.keepAlpha);
        EXPECT_EQ(e.codec, c.chosen) << c.path << " " << c.codec;
        EXPECT_EQ(e.pixelFormat, c.pixelFormat) << c.path << " " << c.codec;
        EXPECT_EQ(e.alpha, c.alpha) << c.path << " " << c.codec;
    }
    EXPECT_THROW(chooseEncoding("a.png", "", std::nullopt, false), UsageError);
    // ffv1 is lossless and has no quality to set, so giving one is refused instead of being
    // ignored.
    EXPECT_THROW(chooseEncoding("a.mkv", "ffv1", 10, false), UsageError);
    // A quality of 0 is a value, distinct from nullopt, and must still produce the -crf option; a
    // test for truth in place of presence would lose it.
    const Encoding lossless = chooseEncoding("a.mp4", "libx264rgb", 0, false);
    EXPECT_NE(std::find(lossless.options.begin(), lossless.options.end(), "-crf"), lossless.options.end());
}

// Frames that differ in every channel and from frame to frame.
Image testFrame(int width, int height, int index)
{
    // The picture depends only on the arguments, so a test can rebuild the expected frame instead
    // of keeping it. The first channel, alpha, is 255 so that formats without transparency lose
    // nothing. The others wrap at 256: x = 40 in frame 1 gives 280 + 31 = 311, stored as 55.
    Image image(Depth::k8, width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.row<Pixel8>(y)[x] = {255, uint8_t(x * 7 + index * 31), uint8_t(y * 5 + index), uint8_t(x ^ y)};
    return image;
}

TEST(Video, FramesSurviveALosslessMovieAndComeBackInOrder)
{
    Folder dir;
    const std::string movie = dir / "clip.mkv";
    const int frames = 7;
    {
        VideoWriter writer(movie, chooseEncoding(movie, "ffv1", std::nullopt, false), 48, 32, FrameRate{30000, 1001},
                           frames, AudioPlan{});
        for (int i = 0; i < frames; ++i)
            writer.write(testFrame(48, 32, i).bytes);
        // The movie counts as written only after finish(); destroying the writer without it
        // discards the file, as AMovieLeftUnfinishedIsNotWritten checks.
        writer.finish();
    }
    EXPECT_EQ(dir.names(), std::vector<std::string>{"clip.mkv"});
    const ClipInfo clip = probeClip(movie);
    EXPECT_EQ(clip.width, 48);
    EXPECT_EQ(clip.height, 32);
    EXPECT_EQ(clip.frames, frames);
    EXPECT_EQ(clip.rate, (FrameRate{30000, 1001}));
    EXPECT_FALSE(clip.audio);

    VideoReader reader(clip, compose::Depth::k8);
    Image frame;
    for (int i = 0; i < frames; ++i) {
        ASSERT_TRUE(reader.next(frame)) << i;
        EXPECT_TRUE(frame == testFrame(48, 32, i)) << "frame " << i;
    }
    // The call that meets the end returns false and is not counted, so framesRead() stays at 7.
    EXPECT_FALSE(reader.next(frame));
    EXPECT_EQ(reader.framesRead(), frames);
}

// Each frame is made into a buffer of the movie's small pool as it is put, its picture gone at
// once, while earlier frames still wait for ffmpeg: three times as many frames as the pool holds
// come back in order, each its own.
TEST(Video, AMoviesFramesMadeInReusedBuffersComeBackEachItsOwn)
{
    Folder dir;
    const std::string movie = dir / "clip.mkv";
    const int frames = 3 * (kMoviePendingFrames + 1);
    {
        const MovieSpec spec{48, 32, FrameRate{25, 1}, frames, chooseEncoding(movie, "ffv1", std::nullopt, false), {}};
        FrameOutput output(movie, spec, false);
        for (int i = 0; i < frames; ++i) {
            // Destroyed at the end of each pass, so put() must have finished with the picture's
            // rows by the time it returns. Keeping only a reference to them would read freed
            // memory.
            const Image picture = testFrame(48, 32, i);
            output.put(movie, MovieFrame{{48, 32, compose::rowsOf(picture), 0, 0, {}, false}, 2});
        }
        output.finish();
    }
    VideoReader reader(probeClip(movie), compose::Depth::k8);
    Image frame;
    for (int i = 0; i < frames; ++i) {
        ASSERT_TRUE(reader.next(frame)) << i;
        EXPECT_TRUE(frame == testFrame(48, 32, i)) << "frame " << i;
    }
    EXPECT_FALSE(reader.next(frame));
}

// The writer's frames turned into the encoder's format on several of the scaler's threads decode
// exactly as those ffmpeg turns on one: each encoding's movie against ffmpeg's own from the same
// frames, over sizes whose rows do not split evenly among the threads, odd ones and fewer rows
// than threads among them, and a join's conversion through the clips' matrix.
TEST(Video, FramesTurnedOnTheScalersThreadsDecodeAsOneThreadsDo)
{
    struct Case {
        std::string movie, codec, filter;
        int width, height;
    };
    const std::vector<Case> cases = {
        {"a.mp4", "libx264", "", 1920, 1080},
        {"b.mp4", "libx264", "", 642, 362},
        {"c.mp4", "libx264", "scale=out_color_matrix=bt709:out_range=limited", 1280, 720},
        {"d.mkv", "ffv1", "", 333, 201},
        {"e.mkv", "ffv1", "", 7, 3},
        {"f.mov", "prores_ks", "", 98, 31},
        {"g.gif", "gif", "", 33, 17},
    };
    // Decodes a file with ffmpeg and returns a text with one checksum and timestamp line per
    // frame, so comparing two strings compares pictures, timing and frame count together.
    const auto decoded = [](const std::string& path) {
        ChildProcess child({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "framemd5", "-"},
                           ChildProcess::Stream::none, ChildProcess::Stream::pipe);
        std::string sums = readAll(child);
        EXPECT_EQ(child.wait(), 0) << path << ": " << child.lastErrorLine();
        return sums;
    };
    const int frames = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.movie);
        Folder dir;
        Encoding e = chooseEncoding(c.movie, c.codec, std::nullopt, false);
        // Set by hand on the encoding for our writer, and passed again in -vf below, so both
        // movies go through the same conversion.
        e.filter = c.filter;
        const std::string raw = dir / "frames.raw", ours = dir / c.movie, theirs = dir / ("ffmpeg-" + c.movie);
        {
            // Both the raw file and the writer end with this block. The stream must be closed, and
            // so flushed, before ffmpeg reads the frames from it below.
            std::ofstream file(raw, std::ios::binary);
            VideoWriter writer(ours, e, c.width, c.height, FrameRate{25, 1}, frames, AudioPlan{});
            for (int i = 0; i < frames; ++i) {
                const Image frame = testFrame(c.width, c.height, i);
                writer.write(frame.bytes);
                file.write(reinterpret_cast<const char*>(frame.bytes.data()), std::streamsize(frame.bytes.size()));
            }
            writer.finish();
        }
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        std::vector<std::string> args = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "rawvideo"};
        // Raw video has no header, so format, size and rate must be spelled out and match the
        // bytes written. A 7x3 frame is 7 * 3 * 4 = 84 bytes; a wrong size would shift every later
        // frame.
        args.insert(args.end(), {"-pix_fmt", "argb", "-s", size, "-framerate", "25", "-i", raw});
        args.insert(args.end(), {"-map", "0:v:0", "-c:v", e.codec});
        if (!e.pixelFormat.empty())
            args.insert(args.end(), {"-pix_fmt", e.pixelFormat});
        args.insert(args.end(), e.options.begin(), e.options.end());
        // setsar comes first and the case's own filter, if there is one, follows after a comma.
        // With no filter the chain is setsar alone, without a trailing comma that ffmpeg would
        // reject.
        const std::string sar = std::to_string(e.sampleAspect.num) + "/" + std::to_string(e.sampleAspect.den);
        args.insert(args.end(),
                    {"-vf", "setsar=" + sar + (c.filter.empty() ? "" : "," + c.filter), "-f", e.muxer, theirs});
        ChildProcess ffmpeg(args, ChildProcess::Stream::none, ChildProcess::Stream::none);
        ASSERT_EQ(ffmpeg.wait(), 0) << ffmpeg.lastErrorLine();
        const std::string mine = decoded(ours);
        // Two failed decodes would both give an empty text and compare equal, so emptiness is
        // ruled out first.
        EXPECT_NE(mine, "");
        EXPECT_EQ(mine, decoded(theirs));
        // Nor does the writer's way of feeding ffmpeg reach the file: but for Matroska, which
        // gives every file a new UID, the two are the same bytes.
        const auto bytes = [](const std::string& path) {
            std::ifstream file(path, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(file), {});
        };
        if (e.muxer != "matroska") {
            // EXPECT_TRUE keeps a mismatch from printing two whole binary files into the log.
            EXPECT_TRUE(bytes(ours) == bytes(theirs));
        }
    }
}

TEST(Video, AFailingEncoderLeavesNoFileAndSaysWhy)
{
    Folder dir;
    const std::string movie = dir / "out.mkv";
    std::string message;
    try {
        // The encoder fails in its own process, so the error may surface in the constructor, in
        // any write() or in finish(); all three are inside the try. If nothing is thrown, message
        // stays empty and the checks below fail.
        VideoWriter writer(movie, chooseEncoding(movie, "no-such-codec", std::nullopt, false), 16, 16, FrameRate{}, 100,
                           AudioPlan{});
        for (int i = 0; i < 100; ++i)
            writer.write(testFrame(16, 16, i).bytes);
        writer.finish();
    } catch (const CliError& e) {
        message = e.what();
    }
    EXPECT_NE(message.find("cannot write '" + movie + "'"), std::string::npos) << message;
    EXPECT_NE(message.find("no-such-codec"), std::string::npos) << message;
    EXPECT_TRUE(dir.names().empty());
}

TEST(Video, AMovieLeftUnfinishedIsNotWritten)
{
    Folder dir;
    const std::string movie = dir / "out.mkv";
    {
        VideoWriter writer(movie, chooseEncoding(movie, "ffv1", std::nullopt, false), 16, 16, FrameRate{}, 3,
                           AudioPlan{});
        // One frame of the three announced, then the writer is destroyed without finish(). The
        // empty folder shows that neither the movie nor a temporary file remains.
        writer.write(testFrame(16, 16, 0).bytes);
    }
    EXPECT_TRUE(dir.names().empty());
}

// A writer started ahead of the movie (its ffmpeg starting while the pictures are read) takes the
// movie's frames only when everything it was started with is what the movie is opened with.
TEST(Video, AWriterStartedAheadTakesOnlyTheMovieItWasStartedFor)
{
    Folder dir;
    const std::string movie = dir / "out.mkv";
    const Encoding ffv1 = chooseEncoding(movie, "ffv1", std::nullopt, false);
    Encoding sar = ffv1;
    sar.sampleAspect = FrameRate{4, 3};
    struct Asked {
        const char* what;
        std::string path;
        Encoding encoding;
        int width, height;
        FrameRate rate;
        int frames;
        Existing existing;
    };
    const Asked started{"as started", movie, ffv1, 16, 12, FrameRate{25, 1}, 3, Existing::replace};
    // Each row changes one thing from `started`, so a failure names the property that writes()
    // overlooked. The loop below picks "another width" by its index, 3; keep that in mind when
    // adding or reordering rows.
    const std::vector<Asked> others = {
        {"another file", dir / "other.mkv", ffv1, 16, 12, FrameRate{25, 1}, 3, Existing::replace},
        {"another codec", movie, chooseEncoding(movie, "utvideo", std::nullopt, false), 16, 12, FrameRate{25, 1}, 3,
         Existing::replace},
        {"another sample aspect", movie, sar, 16, 12, FrameRate{25, 1}, 3, Existing::replace},
        {"another width", movie, ffv1, 18, 12, FrameRate{25, 1}, 3, Existing::replace},
        {"another height", movie, ffv1, 16, 14, FrameRate{25, 1}, 3, Existing::replace},
        {"another rate", movie, ffv1, 16, 12, FrameRate{30, 1}, 3, Existing::replace},
        {"another length", movie, ffv1, 16, 12, FrameRate{25, 1}, 4, Existing::replace},
        {"a file kept", movie, ffv1, 16, 12, FrameRate{25, 1}, 3, Existing::keep},
    };
    const auto writes = [](const VideoWriter& w, const Asked& a) {
        return w.writes(a.path, a.encoding, a.width, a.height, a.rate, a.frames, AudioPlan{}, a.existing);
    };
    // Makes a new writer on each call, because FrameOutput takes ownership of the one it is
    // handed.
    const auto start = [&] {
        return std::make_unique<VideoWriter>(started.path, started.encoding, started.width, started.height,
                                             started.rate, started.frames, AudioPlan{}, started.existing);
    };
    {
        // Never given a frame or finished, so its destruction at the end of the block must leave
        // nothing in the folder.
        const auto early = start();
        EXPECT_TRUE(writes(*early, started));
        for (const Asked& a : others)
            EXPECT_FALSE(writes(*early, a)) << a.what;
    }

    // Taken, and handed another movie: either way the movie asked for is what is written, alone.
    for (const Asked* asked : {&started, &others[3]}) {
        SCOPED_TRACE(asked->what);
        // In the second round the spec is 18 pixels wide while start() still makes a writer for
        // 16, so that writer cannot be used. The first round's out.mkv is already there and has to
        // be replaced.
        MovieSpec spec{asked->width, asked->height, asked->rate, asked->frames, asked->encoding, {}};
        FrameOutput output(movie, spec, false, start());
        for (int i = 0; i < asked->frames; ++i)
            output.put(movie, testFrame(asked->width, asked->height, i));
        output.finish();
        EXPECT_EQ(dir.names(), std::vector<std::string>{"out.mkv"});
        const ClipInfo clip = probeClip(movie);
        EXPECT_EQ(clip.width, asked->width);
        EXPECT_EQ(clip.frames, asked->frames);
        VideoReader reader(clip, compose::Depth::k8);
        Image frame;
        for (int i = 0; i < asked->frames; ++i) {
            ASSERT_TRUE(reader.next(frame)) << i;
            EXPECT_TRUE(frame == testFrame(asked->width, asked->height, i)) << "frame " << i;
        }
    }
}

TEST(Video, ProbingWhatIsNoClipNamesTheFile)
{
    Folder dir;
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the probe opens it.
    std::ofstream(dir / "text.mp4") << "not a movie";
    for (const std::string& path : {dir / "text.mp4", dir / "missing.mp4"}) {
        try {
            (void)probeClip(path);
            ADD_FAILURE() << path;
        } catch (const CliError& e) {
            // rfind with position 0 can match only at the start, so this asks whether the message
            // begins with the prefix, without searching the rest.
            EXPECT_EQ(std::string(e.what()).rfind("cannot read '" + path + "': ", 0), 0u) << e.what();
        }
    }
}

TEST(OrderedWriter, CommitsInOrderWhateverOrderTheJobsFinishIn)
{
    // Filled by the commits without a lock, which is sound only because commits run one at a time.
    std::vector<int> order;
    std::atomic<int> pending{0}, mostPending{0};
    {
        OrderedWriter writer(4, 6);
        // The sleeps run from 40 * 50 = 2000 microseconds for i % 8 == 0 down to 33 * 50 = 1650
        // for i % 8 == 7, then start over, so neighbouring jobs tend to finish in reverse.
        for (int i = 0; i < 40; ++i) {
            writer.submit([&, i]() -> OrderedWriter::Commit {
                const int now = ++pending;
                // Raises the maximum without a lock. A failed exchange reloads `seen`: with now =
                // 5 and seen = 3, if another thread has stored 6 meanwhile, seen becomes 6 and the
                // loop ends without lowering it.
                for (int seen = mostPending; now > seen && !mostPending.compare_exchange_weak(seen, now);) {
                }
                // Early frames take longest, so later ones finish first.
                std::this_thread::sleep_for(std::chrono::microseconds((40 - i % 8) * 50));
                // Runs after the job has returned, so it carries its own copy of i. The count
                // drops here and not at the end of the job, so finished frames still waiting their
                // turn count towards the limit of 6.
                return [&, i] {
                    --pending;
                    order.push_back(i);
                };
            });
        }
        writer.finish();
    }
    std::vector<int> expected(40);
    for (int i = 0; i < 40; ++i)
        expected[std::size_t(i)] = i;
    EXPECT_EQ(order, expected);
    EXPECT_LE(mostPending.load(), 6);
}

TEST(OrderedWriter, AFailureStopsLaterCommitsAndIsThrown)
{
    std::vector<int> committed;
    // Declared after `committed` so that it is destroyed first: its commits hold a reference to
    // that vector.
    OrderedWriter writer(3, 4);
    bool thrown = false;
    // The job's exception crosses from a worker to the caller, who may get it from a later
    // submit() or only from finish(), depending on timing; the try covers both.
    try {
        for (int i = 0; i < 50; ++i)
            writer.submit([&, i]() -> OrderedWriter::Commit {
                if (i == 5)
                    throw CliError("frame 5 failed");
                return [&, i] { committed.push_back(i); };
            });
        writer.finish();
    } catch (const CliError& e) {
        thrown = std::string(e.what()) == "frame 5 failed";
    }
    EXPECT_TRUE(thrown);
    // Frames 0 to 4 may commit, but the failure can also stop some of them, so fewer than five is
    // allowed. Together with the loop below this requires an unbroken run from 0: 0, 1, 2 passes,
    // while 0, 2 does not.
    ASSERT_LE(committed.size(), 5u);
    for (std::size_t i = 0; i < committed.size(); ++i)
        EXPECT_EQ(committed[i], int(i));
}

} // namespace
} // namespace lw::cli
