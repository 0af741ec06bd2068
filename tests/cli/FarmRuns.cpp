#include "FarmRuns.h"

#include <gtest/gtest.h>

#include <sstream>
#include <tuple>

namespace lw::cli::test {

const std::vector<FarmCase>& farmCases()
{
    static const std::vector<FarmCase> cases{
        FarmCase{"book",
                 {"turn", "{work}/p1.png", "{work}/a.mp4", "{work}/p2.png", "--hold", "3f", "--duration", "6f",
                  "--codec", "ffv1", "-q"},
                 "mkv",
                 true,
                 true},
        FarmCase{"clipTurn",
                 {"turn", "{work}/c.mkv", "{work}/d.mkv", "--duration", "8f", "--codec", "ffv1", "-q"},
                 "mkv",
                 true,
                 true},
        FarmCase{
            "clipTurnLossy", {"turn", "{work}/a.mp4", "{work}/b.mp4", "--duration", "8f", "-q"}, "mp4", false, true},
        FarmCase{"renderWithKeys",
                 {"render", "--frames", "1-20", "--key", "fold-radius@1=10", "--key", "fold-radius@20=80", "--key",
                  "fold-position@1=90%,50%", "--key", "fold-position@20=30%,40%", "--downsample", "4", "--codec",
                  "ffv1", "-q"},
                 "mkv",
                 true,
                 false},
        // The soundtrack replaces the clip's sound; the chunks take none, the join adds it once.
        FarmCase{"bookWithSoundtrack",
                 {"turn", "{work}/p1.png", "{work}/a.mp4", "{work}/p2.png", "--hold", "3f", "--duration", "6f",
                  "--codec", "ffv1", "--audio", "{work}/track.wav", "-q"},
                 "mkv",
                 true,
                 true},
        // A soundtrack shorter than one chunk, repeated over the whole run rather than each piece;
        // and threads of the run's own, which its chunks keep (a scheduler gives none of its own).
        FarmCase{"stillsWithLoopedSoundtrack",
                 {"turn", "{work}/p1.png", "{work}/p2.png", "--frames", "1-24", "--codec", "ffv1", "--audio",
                  "{work}/short.wav", "--audio-loop", "--threads", "2", "-q"},
                 "mkv",
                 true,
                 true},
    };
    return cases;
}

void FarmFixture::makeInputs() const
{
    for (const auto& [name, pattern, tone] :
         {std::tuple{"a.mp4", "testsrc", 440}, std::tuple{"b.mp4", "smptebars", 660}})
        ffmpeg("-f lavfi -i " + std::string(pattern) +
               "=size=64x48:rate=10 -f lavfi -i sine=frequency=" + std::to_string(tone) +
               ":sample_rate=48000 -t 2 -c:v libx264 -pix_fmt yuv420p -c:a aac " + shellQuoted(path(name)));
    // RGB clips, whose frames a turn draws through the effect everywhere, as each chunk draws them.
    for (const auto& [name, pattern, tone] :
         {std::tuple{"c.mkv", "testsrc", 500}, std::tuple{"d.mkv", "rgbtestsrc", 700}})
        ffmpeg("-f lavfi -i " + std::string(pattern) +
               "=size=64x48:rate=10 -f lavfi -i sine=frequency=" + std::to_string(tone) +
               ":sample_rate=48000 -t 2 -c:v ffv1 -pix_fmt bgr0 -c:a flac " + shellQuoted(path(name)));
    ffmpeg("-f lavfi -i mandelbrot=size=64x48 -frames:v 1 " + shellQuoted(path("p1.png")));
    ffmpeg("-f lavfi -i rgbtestsrc=size=64x48 -frames:v 1 " + shellQuoted(path("p2.png")));
    ffmpeg("-f lavfi -i sine=frequency=300:sample_rate=48000 -t 5 " + shellQuoted(path("track.wav")));
    ffmpeg("-f lavfi -i sine=frequency=900:sample_rate=48000 -t 0.3 " + shellQuoted(path("short.wav")));
}

std::vector<std::string> FarmFixture::videoDigests(const std::string& movie) const
{
    std::string said;
    EXPECT_TRUE(shell("ffmpeg -nostdin -v error -i " + shellQuoted(path(movie)) +
                          " -map 0:v:0 -fps_mode passthrough -f framemd5 " + shellQuoted(path(movie + ".md5")),
                      &said))
        << said;
    std::vector<std::string> digests;
    std::istringstream lines(slurp(path(movie + ".md5")));
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != '#')
            digests.push_back(line.substr(line.rfind(',') + 1));
    return digests;
}

std::string FarmFixture::sound(const std::string& movie) const
{
    const std::string pcm = path(movie + ".pcm");
    std::string said;
    if (!shell("ffmpeg -nostdin -v error -y -i " + shellQuoted(path(movie)) + " -map 0:a:0 -f s16le " +
                   shellQuoted(pcm),
               &said))
        return {};
    return slurp(pcm);
}

void FarmFixture::expectChunksJoinToTheWholeRun(const FarmCase& c, const ChunkedRun& chunked) const
{
    std::vector<std::string> whole = inWork(c.args, dir / "work");
    whole.insert(whole.end(), {"-o", path(std::string("whole.") + c.output)});
    const Outcome single = run(whole);
    ASSERT_EQ(single.code, 0) << single.err;

    std::vector<std::string> args = inWork(c.args, dir / "work");
    args.insert(args.end(), {"-o", path(std::string("joined.") + c.output)});
    ASSERT_TRUE(chunked(args));

    const std::vector<std::string> joined = videoDigests(std::string("joined.") + c.output);
    ASSERT_FALSE(joined.empty());
    if (c.lossless) {
        EXPECT_EQ(joined, videoDigests(std::string("whole.") + c.output));
    } else {
        // Each piece's own frames, one after the other: nothing encoded again.
        std::vector<std::string> pieces;
        for (int k = 1; k <= 4; ++k) {
            const std::vector<std::string> d =
                videoDigests(std::string("joined.part") + std::to_string(k) + "-of-4." + c.output);
            pieces.insert(pieces.end(), d.begin(), d.end());
        }
        EXPECT_EQ(joined, pieces);
        EXPECT_EQ(joined.size(), videoDigests(std::string("whole.") + c.output).size());
    }
    const std::string wholeSound = sound(std::string("whole.") + c.output);
    const std::string joinedSound = sound(std::string("joined.") + c.output);
    EXPECT_EQ(wholeSound.empty(), !c.sound);
    EXPECT_EQ(joinedSound.size(), wholeSound.size());
    EXPECT_TRUE(joinedSound == wholeSound) << "the joined movie's sound differs from the whole run's";
}

} // namespace lw::cli::test
