// The built command's video path under hostile conditions: a disk that fills as the movie is
// closed, names that ffmpeg would take for protocols, an output that is one of the inputs,
// signals at awkward moments, and an ffmpeg or ffprobe that hangs or floods. The real ffmpeg and
// ffprobe make the clips and check what came out; the hostile ones are scripts put first on PATH.
#include "RunCommand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lw::cli {
namespace {

namespace fs = std::filesystem;

using test::Outcome;
using test::shellQuoted;
using test::slurp;

class VideoSafetyTest : public test::CommandFixture {
protected:
    VideoSafetyTest() : CommandFixture("lw-video-safety-") { fs::create_directories(bin()); }
    ~VideoSafetyTest() override
    {
        // Whatever a failing run left running goes with the test.
        for (const pid_t pid : running())
            ::kill(pid, SIGKILL);
    }

    [[nodiscard]] fs::path work() const { return dir / "work"; }
    [[nodiscard]] fs::path bin() const { return dir / "bin"; }

    /// A clip of `frames` frames of FFV1 from one of ffmpeg's pattern sources, with a tone if asked.
    void makeClip(const std::string& name, int frames, bool tone = false, const std::string& size = "64x48") const
    {
        std::string args = "-f lavfi -i " + shellQuoted("testsrc2=size=" + size + ":rate=25");
        if (tone)
            args += " -f lavfi -i sine=frequency=440:sample_rate=48000 -c:a flac -t " + std::to_string(frames / 25.0);
        args += " -frames:v " + std::to_string(frames) + " -c:v ffv1 -f matroska " + shellQuoted("file:" + path(name));
        ffmpeg(args);
    }

    /// ffprobe's count of a movie's video frames, and whether it has sound.
    struct Streams {
        int frames = 0;
        bool audio = false;
    };
    [[nodiscard]] Streams probe(const std::string& name) const
    {
        const std::string json = (dir / "probe.json").string();
        std::string said;
        EXPECT_TRUE(shell("ffprobe -v error -count_packets -show_entries stream=codec_type,nb_read_packets -of "
                          "json -o " +
                              shellQuoted(json) + " " + shellQuoted("file:" + path(name)),
                          &said))
            << said;
        Streams out;
        std::istringstream text(slurp(json));
        for (std::string word; text >> word;) {
            if (word.find("\"audio\"") != std::string::npos)
                out.audio = true;
            if (word == "\"nb_read_packets\":" && text >> word && out.frames == 0)
                out.frames = std::atoi(word.c_str() + 1);
        }
        return out;
    }

    /// Temporary files left anywhere in the work folder.
    [[nodiscard]] std::vector<std::string> leftovers() const
    {
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(work()))
            if (e.path().filename().string().find(".leafwright-") != std::string::npos)
                out.push_back(e.path().string());
        return out;
    }

    /// Processes started for this test that still run: their arguments (the files ffmpeg is
    /// given) or their PATH (bin/) name its folder; not ended (lw::test::ended), so that the answer
    /// does not depend on how soon the kernel reaps them.
    [[nodiscard]] std::vector<pid_t> running() const
    {
        std::vector<pid_t> out;
        const std::string marker = dir.string();
        std::error_code ec;
        for (const auto& e : fs::directory_iterator("/proc", ec)) {
            const std::string name = e.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos || std::stoi(name) == ::getpid())
                continue;
            if (slurp(e.path() / "cmdline").find(marker) == std::string::npos &&
                slurp(e.path() / "environ").find(marker) == std::string::npos)
                continue;
            if (!lw::test::ended(pid_t(std::stoi(name))))
                out.push_back(pid_t(std::stoi(name)));
        }
        return out;
    }

    /// A script in bin/ standing in for `program`.
    void fake(const std::string& program, const std::string& body) const { test::writeScript(bin() / program, body); }
    /// The real `program` in bin/.
    void real(const std::string& program) const
    {
        fs::create_symlink(program == "ffmpeg" ? LEAFWRIGHT_FFMPEG : LEAFWRIGHT_FFPROBE, bin() / program);
    }
    [[nodiscard]] std::string pathVariable() const { return "PATH=" + bin().string() + ":/usr/bin:/bin"; }

    /// The command in the work folder, to its end; bin/ first on PATH when it is used.
    [[nodiscard]] Outcome run(const std::vector<std::string>& args, bool withBin = false) const
    {
        test::RunLimits limits;
        const std::string folder = work().string();
        limits.inChild = [folder] { (void)!::chdir(folder.c_str()); };
        if (withBin)
            limits.environment = {pathVariable()};
        // A run that floods must not take the machine's memory with it, nor a hang the suite's time.
        limits.addressSpace = rlim_t(2) << 30;
        limits.hangSeconds = 60;
        return test::runCommand(args, dir, limits);
    }

    /// The command started in the work folder with bin/ first on PATH; its errors go to the file
    /// "stderr" beside the work folder.
    [[nodiscard]] pid_t start(const std::vector<std::string>& args) const
    {
        test::RunLimits limits;
        const std::string folder = work().string();
        limits.inChild = [folder] {
            if (::chdir(folder.c_str()) != 0)
                ::_exit(126);
            // The signals sent are the command's to handle, whatever the test runner ignores.
            for (const int sig : {SIGINT, SIGTERM, SIGHUP})
                ::signal(sig, SIG_DFL);
        };
        limits.environment = {pathVariable()};
        return test::startCommand(args, dir, limits); // a run that never ends shows as SIGALRM
    }
};

// Whether the file holds `part`.
bool holds(const fs::path& file, const std::string& part) { return slurp(file).find(part) != std::string::npos; }

// Waits, with no time limit of its own, until `ready` holds or the process has ended.
template <class Ready> bool waitUntil(pid_t pid, Ready ready)
{
    for (;;) {
        if (ready())
            return true;
        siginfo_t info{};
        if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
            return false;
        ::usleep(2000);
    }
}

TEST_F(VideoSafetyTest, AFullDiskAtTheEndOfAMovieFailsAndKeepsTheEarlierFile)
{
    // A few pages of tmpfs hold the earlier file and part of the movie: ffmpeg 5.1 meets the full
    // disk as it closes the file, says so, and exits with 0.
    const fs::path small = work() / "small";
    fs::create_directories(small);
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "mounting a tmpfs is not permitted here (" << std::strerror(errno)
                     << "); the case of /dev/full still runs";
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{small};

    for (const char* ext : {"mp4", "mkv", "mov"}) {
        const std::string name = std::string("small/earlier.") + ext;
        std::ofstream(path(name)) << "earlier";
        const Outcome o = run({"turn", "page:320x240", "#204060", "-o", name, "--frames", "1-48"});
        EXPECT_EQ(o.code, 1) << ext << ": " << o.err;
        EXPECT_EQ(o.err.rfind("leafwright: error: cannot write '" + name + "'", 0), 0u) << o.err;
        EXPECT_NE(o.err.find("No space left on device"), std::string::npos) << o.err;
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
        EXPECT_EQ(slurp(path(name)), "earlier") << ext;
        EXPECT_EQ(leftovers(), std::vector<std::string>{}) << ext;
        fs::remove(path(name));
    }
    EXPECT_EQ(running(), std::vector<pid_t>{});
}

TEST_F(VideoSafetyTest, AMovieOntoALinkToDevFullFailsWithFfmpegsReason)
{
    // Matroska, GIF and AVI meet the full device at the trailer, where ffmpeg 5.1 exits with 0;
    // MP4 meets it at the header.
    for (const char* ext : {"mkv", "gif", "avi", "mp4"}) {
        const std::string name = std::string("full.") + ext;
        fs::create_symlink("/dev/full", path(name));
        const Outcome o = run({"turn", "page:64x48", "#204060", "-o", name, "--frames", "1-12"});
        EXPECT_EQ(o.code, 1) << ext << ": " << o.err;
        EXPECT_EQ(o.err.rfind("leafwright: error: cannot write '" + name + "'", 0), 0u) << o.err;
        EXPECT_NE(o.err.find("No space left on device"), std::string::npos) << o.err;
        EXPECT_TRUE(fs::is_symlink(path(name))) << ext << ": the link is kept";
    }
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
    EXPECT_EQ(running(), std::vector<pid_t>{});
}

TEST_F(VideoSafetyTest, AMovieThatDoesNotReadBackWholeIsNotPutInPlace)
{
    // An ffmpeg that cuts its file in half and says nothing, as a lost write would leave it.
    fake("ffmpeg", std::string(LEAFWRIGHT_FFMPEG) + " \"$@\" || exit\nfor last; do :; done\nfile=${last#file:}\n"
                                                    "truncate -s $(($(stat -c %s \"$file\") / 2)) \"$file\"");
    real("ffprobe");
    for (const char* ext : {"mkv", "mp4"}) {
        const std::string name = std::string("earlier.") + ext;
        std::ofstream(path(name)) << "earlier";
        const Outcome o = run({"turn", "page:320x240", "#204060", "-o", name, "--frames", "1-48"}, true);
        EXPECT_EQ(o.code, 1) << ext << ": " << o.err;
        EXPECT_EQ(o.err.rfind("leafwright: error: cannot write '" + name + "': ffmpeg finished, but ", 0), 0u) << o.err;
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
        EXPECT_EQ(slurp(path(name)), "earlier") << ext;
    }
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(VideoSafetyTest, NamesWithAColonAreFilesForFfmpegAndFfprobe)
{
    // Each clip has a length of its own, so the frame count tells which file was read.
    makeClip("a.mkv", 5);
    makeClip("b.mkv", 6);
    makeClip("file:a.mkv", 7);
    makeClip("concat:a.mkv|b.mkv", 8);
    makeClip("2024-01-01T10:30:00.mkv", 9);
    makeClip("take1:final.mkv", 10, true);
    fs::create_directories(work() / "file:d");
    fs::create_directories(work() / "pipe:d");
    struct Case {
        std::string input, output;
        int frames;
        bool audio;
    } cases[] = {
        {"file:a.mkv", "out.mkv", 7, false},
        {"concat:a.mkv|b.mkv", "out.mkv", 8, false},
        {"2024-01-01T10:30:00.mkv", "out.mkv", 9, false},
        // The sound is read from the clip by its name too.
        {"take1:final.mkv", "out.mkv", 10, true},
        {"a.mkv", "file:d/out.mkv", 5, false},
        {"a.mkv", "pipe:d/out.mkv", 5, false},
        {"a.mkv", "2024-01-01T10:30:00-out.mkv", 5, false},
        {"b.mkv", "take2:final.mkv", 6, false},
        {"b.mkv", path("file:d") + "/absolute.mkv", 6, false},
    };
    for (const Case& c : cases) {
        const std::string what = c.input + " -> " + c.output;
        const Outcome o = run({"render", c.input, "-o", c.output, "--codec", "ffv1", "-q"});
        ASSERT_EQ(o.code, 0) << what << ": " << o.err;
        EXPECT_EQ(o.out, "") << what << ": nothing on standard output";
        ASSERT_TRUE(fs::is_regular_file(fs::path(c.output).is_absolute() ? fs::path(c.output) : work() / c.output))
            << what;
        const Streams streams = probe(c.output);
        EXPECT_EQ(streams.frames, c.frames) << what;
        EXPECT_EQ(streams.audio, c.audio) << what;
        fs::remove(fs::path(c.output).is_absolute() ? fs::path(c.output) : work() / c.output);
    }
    // A turn reads NEXT and its sound the same way.
    const Outcome o =
        run({"turn", "file:a.mkv", "take1:final.mkv", "-o", "t.mkv", "--codec", "ffv1", "--duration", "4f", "-q"});
    ASSERT_EQ(o.code, 0) << o.err;
    const Streams streams = probe("t.mkv");
    EXPECT_EQ(streams.frames, 7 - 4 + 10) << "the turn ends with file:a.mkv's 7th frame";
    EXPECT_TRUE(streams.audio);
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(VideoSafetyTest, AMovieOutputThatIsAFileTheRunReadsIsRefusedBeforeAnythingIsWritten)
{
    makeClip("same.mkv", 30);
    makeClip("b.mkv", 30);
    fs::create_directories(work() / "sub");
    fs::create_symlink("same.mkv", path("link.mkv"));
    fs::create_hard_link(path("same.mkv"), path("hard.mkv"));
    for (int k = 1; k <= 3; ++k)
        ffmpeg("-i " + shellQuoted(path("same.mkv")) + " -frames:v 1 " +
               shellQuoted(path("in-" + std::to_string(k) + ".png")));
    fs::create_symlink("in-2.png", path("frame.mkv"));
    const std::string before = slurp(path("same.mkv")), frame = slurp(path("in-2.png"));

    struct Case {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"turn", "same.mkv", "b.mkv", "-o", "same.mkv"}, "it is the input"},
        {{"turn", "b.mkv", "same.mkv", "-o", "same.mkv", "--duration", "10f"}, "it is NEXT"},
        {{"turn", "same.mkv", "b.mkv", "-o", "./sub/../same.mkv"}, "it is the input"},
        {{"turn", "same.mkv", "b.mkv", "-o", path("same.mkv")}, "it is the input"},
        {{"turn", "same.mkv", "b.mkv", "-o", "link.mkv"}, "it is the input"},
        {{"turn", "link.mkv", "b.mkv", "-o", "same.mkv"}, "it is the input"},
        {{"turn", "same.mkv", "b.mkv", "-o", "hard.mkv"}, "it is the input"},
        {{"render", "b.mkv", "--back-page", "same.mkv", "-o", "same.mkv"}, "it is the --back-page image"},
        {{"render", "in-#.png", "--frames", "1-3", "-o", "frame.mkv"}, "it is frame 2 of the input"},
    };
    for (const Case& c : cases) {
        const Outcome o = run(c.args);
        std::string what;
        for (const std::string& a : c.args)
            what += a + " ";
        EXPECT_EQ(o.code, 1) << what << ": " << o.err;
        EXPECT_EQ(o.err.rfind("leafwright: error: cannot write '", 0), 0u) << what << ": " << o.err;
        EXPECT_NE(o.err.find(c.says), std::string::npos) << what << ": " << o.err;
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << what << ": " << o.err;
    }
    EXPECT_TRUE(slurp(path("same.mkv")) == before);
    EXPECT_TRUE(slurp(path("in-2.png")) == frame);
    EXPECT_TRUE(fs::is_symlink(path("link.mkv")) && fs::is_symlink(path("frame.mkv")));
    EXPECT_EQ(fs::hard_link_count(path("same.mkv")), 2u);
    EXPECT_EQ(leftovers(), std::vector<std::string>{});

    // Another file of the same clip's frames is no clash.
    const Outcome copy = run({"turn", "same.mkv", "b.mkv", "-o", "other.mkv", "--codec", "ffv1", "-q"});
    EXPECT_EQ(copy.code, 0) << copy.err;
}

TEST_F(VideoSafetyTest, ASignalEndsEveryChildRemovesTheTemporaryFileAndEndsTheCommandByIt)
{
    // Long enough that a signal sent at frame 30 lands long before the run would end.
    makeClip("in.mkv", 300, false, "320x240");
    // Wrappers that note each start of ffmpeg or ffprobe and become the real program, or hold
    // there (as a program that has not answered yet) at the start named in `hold`.
    const std::string marks = (dir / "marks").string(), hold = (dir / "hold").string();
    for (const std::string program : {"ffmpeg", "ffprobe"})
        fake(program, "echo " + program + " >>" + shellQuoted(marks) + "\nn=$(grep -c '^" + program + "$' " +
                          shellQuoted(marks) + ")\n[ \"$(cat " + shellQuoted(hold) + ")\" = \"" + program +
                          " $n\" ] && exec sleep 600\nexec " +
                          (program == "ffmpeg" ? LEAFWRIGHT_FFMPEG : LEAFWRIGHT_FFPROBE) + " \"$@\"");
    // A run starts ffprobe on the clip, ffmpeg to read it, ffmpeg to encode, ffprobe on the movie.
    const auto started = [&marks](const std::string& program, int nth) -> std::function<bool()> {
        return [&marks, program, nth] {
            std::istringstream text(slurp(marks));
            int seen = 0;
            for (std::string line; std::getline(text, line);)
                seen += line == program;
            return seen >= nth;
        };
    };
    const std::string err = (dir / "stderr").string();
    struct Moment {
        const char* name;
        std::function<bool()> ready;
        std::string hold;
    } moments[] = {
        {"as the clip is probed", started("ffprobe", 1), ""},
        {"as the encoder starts", started("ffmpeg", 2), ""},
        {"while frames are written", [&err] { return holds(err, "leafwright: frame 30:"); }, ""},
        {"as the movie written is checked", started("ffprobe", 2), "ffprobe 2"},
    };
    for (const int sig : {SIGTERM, SIGHUP, SIGINT})
        for (const Moment& m : moments) {
            const std::string what = std::string(strsignal(sig)) + " " + m.name;
            fs::remove(marks);
            std::ofstream(hold) << m.hold;
            std::ofstream(path("out.mkv")) << "earlier";
            const pid_t pid = start({"render", "in.mkv", "-o", "out.mkv", "-v"});
            ASSERT_GT(pid, 0);
            ASSERT_TRUE(waitUntil(pid, m.ready)) << what << ": the run ended first: " << slurp(err);
            // To the command alone, not its process group, as a service manager or kill(1) sends it.
            ASSERT_EQ(::kill(pid, sig), 0);
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig)
                << what << ": status " << status << ": " << slurp(err);
            EXPECT_EQ(running(), std::vector<pid_t>{}) << what << ": a child outlived the command";
            EXPECT_EQ(leftovers(), std::vector<std::string>{}) << what;
            EXPECT_EQ(slurp(path("out.mkv")), "earlier") << what;
            EXPECT_FALSE(holds(err, "error")) << what << ": " << slurp(err);
        }
}

TEST_F(VideoSafetyTest, ACommandKilledOutrightTakesItsChildrenAlong)
{
    makeClip("in.mkv", 5);
    // An ffprobe that would never answer: only the command's death can end it.
    const std::string marks = (dir / "marks").string();
    fake("ffprobe", "echo ffprobe >>" + shellQuoted(marks) + "\nexec sleep 600");
    real("ffmpeg");
    const pid_t pid = start({"render", "in.mkv", "-o", "out.mkv", "--stall-timeout", "0"});
    // The command and its ffprobe, seen once the script has become sleep (during exec a process
    // shows no arguments).
    ASSERT_TRUE(waitUntil(pid, [&] { return holds(marks, "ffprobe") && running().size() == 2; }));
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(running(), std::vector<pid_t>{});
}

TEST_F(VideoSafetyTest, AnFfmpegOrFfprobeThatHangsOrFloodsIsEndedWithAMessageThatNamesIt)
{
    makeClip("in.mkv", 12);
    makeClip("tone.mkv", 12, true);
    // A stand-in that is the real ffprobe but for the one probe whose options hold `asked`.
    const auto onlyWhenAsked = [](const std::string& asked, const std::string& body) {
        return "case \"$*\" in *" + shellQuoted(asked) + "*) " + body + ";; esac\nexec " + LEAFWRIGHT_FFPROBE +
               " \"$@\"";
    };
    std::ofstream(path("out.mkv")) << "earlier";
    struct Case {
        const char* what;
        std::string program, body; // the stand-in; the other program is the real one
        std::vector<std::string> args;
        std::vector<std::string> says;
    } cases[] = {
        {"an ffprobe that never answers",
         "ffprobe",
         "exec sleep 600",
         {"render", "in.mkv", "-o", "out.mkv", "--stall-timeout", "1"},
         {"cannot read 'in.mkv'", "ffprobe made no progress for 1 s", "--stall-timeout"}},
        {"an ffmpeg that never sends a frame",
         "ffmpeg",
         "exec sleep 600",
         {"render", "in.mkv", "-o", "out.mkv", "--stall-timeout", "1"},
         {"cannot read 'in.mkv' at frame 1", "ffmpeg made no progress for 1 s", "--stall-timeout"}},
        {"an encoder that never finishes",
         "ffmpeg",
         "exec sleep 600",
         {"turn", "page:64x48", "#204060", "-o", "out.mkv", "--frames", "1-4", "--stall-timeout", "1"},
         {"cannot write 'out.mkv'", "ffmpeg made no progress for 1 s", "--stall-timeout"}},
        {"an ffprobe that never checks the movie written",
         "ffprobe",
         "exec sleep 600",
         {"turn", "page:64x48", "#204060", "-o", "out.mkv", "--frames", "1-4", "--stall-timeout", "1"},
         {"cannot write 'out.mkv'", "ffprobe made no progress for 1 s", "--stall-timeout"}},
        {"an ffprobe whose answer never ends",
         "ffprobe",
         "exec yes '{\"streams\": ['",
         {"render", "in.mkv", "-o", "out.mkv"},
         {"cannot read 'in.mkv'", "ffprobe's answer ran past 4 MiB"}},
        {"an ffprobe that never says whether the soundtrack has sound",
         "ffprobe",
         onlyWhenAsked("-select_streams a ", "exec sleep 600"),
         {"turn", "page:64x48", "#204060", "-o", "out.mkv", "--frames", "1-4", "--audio", "tone.mkv", "--stall-timeout",
          "1"},
         {"--audio: cannot read 'tone.mkv'", "ffprobe made no progress for 1 s", "--stall-timeout"}},
        {"an ffprobe whose list of a clip's packets never ends",
         "ffprobe",
         onlyWhenAsked("packet=pts,dts,flags", "exec yes 1,1,K_"),
         {"render", "in.mkv", "-o", "out.mkv"},
         {"cannot read 'in.mkv'", "ffprobe listed more than 10368000 frames"}},
        {"an ffprobe whose list of a joined clip's packets never ends",
         "ffprobe",
         onlyWhenAsked("-select_streams v:0 -show_entries packet=pts,dts,flags -of csv=p=0 -i file:" + path("in.mkv"),
                       "exec yes 1,1,K_"),
         {"turn", "in.mkv", "tone.mkv", "-o", "out.mkv", "--duration", "4f"},
         {"cannot read 'in.mkv'", "ffprobe listed more than 10368000 frames"}},
        {"an ffmpeg whose messages never end",
         "ffmpeg",
         "exec yes 'error while decoding' >&2",
         {"render", "in.mkv", "-o", "out.mkv"},
         {"cannot read 'in.mkv' at frame 1", "ffmpeg wrote more than 16 MiB of messages"}},
    };
    for (const Case& c : cases) {
        fs::remove_all(bin());
        fs::create_directories(bin());
        fake(c.program, c.body);
        real(c.program == "ffmpeg" ? "ffprobe" : "ffmpeg");
        const Outcome o = run(c.args, true);
        ASSERT_TRUE(o.exited) << c.what << ": the command hung or was killed: " << o.err;
        EXPECT_EQ(o.code, 1) << c.what << ": " << o.err;
        EXPECT_EQ(o.err.rfind("leafwright: error: ", 0), 0u) << c.what << ": " << o.err;
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << c.what << ": " << o.err;
        for (const std::string& s : c.says)
            EXPECT_NE(o.err.find(s), std::string::npos) << c.what << ": " << o.err;
        EXPECT_EQ(slurp(path("out.mkv")), "earlier") << c.what;
        EXPECT_EQ(leftovers(), std::vector<std::string>{}) << c.what;
        EXPECT_EQ(running(), std::vector<pid_t>{}) << c.what;
    }

    // 0 waits for ever; what is not a number of seconds is a usage error.
    fs::remove_all(bin());
    const Outcome patient = run({"turn", "page:64x48", "-o", "t.mkv", "--frames", "1-4", "--stall-timeout", "0"});
    EXPECT_EQ(patient.code, 0) << patient.err;
    for (const char* bad : {"-1", "1.5", "2m", ""}) {
        const Outcome o = run({"turn", "page:64x48", "-o", "t.mkv", "--stall-timeout", bad});
        EXPECT_EQ(o.code, 2) << bad << ": " << o.err;
        EXPECT_NE(o.err.find("--stall-timeout"), std::string::npos) << o.err;
    }
}

} // namespace
} // namespace lw::cli
