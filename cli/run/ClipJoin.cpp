#include "cli/run/ClipJoin.h"

#include "cli/Cpus.h"
#include "cli/input/MemoryBudget.h"
#include "cli/output/OutputChecks.h"
#include "cli/video/FrameRate.h"
#include "cli/video/Probe.h"
#include "cli/video/Soundtrack.h"
#include "cli/video/VideoWriter.h"
#include "compose/Frame.h"
#include "compose/HostImage.h"
#include "compose/Image.h"
#include "values/CliError.h"
#include "values/Words.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <future>
#include <thread>
#include <utility>

namespace lw::cli {

using values::CliError;
using values::quoted;

namespace {

namespace fs = std::filesystem;

// x264's name of an H.264 profile as ffprobe spells it; empty for one x264 does not write.
std::string x264Profile(const std::string& profile)
{
    if (profile == "Constrained Baseline" || profile == "Baseline")
        return "baseline";
    if (profile == "Main")
        return "main";
    if (profile == "High")
        return "high";
    if (profile == "High 10")
        return "high10";
    if (profile == "High 4:2:2")
        return "high422";
    if (profile == "High 4:4:4 Predictive")
        return "high444";
    return {};
}

// The matrix swscale turns RGB into the clip's YUV with, as the reader turned the clip's YUV into
// RGB; empty for one it does not know.
std::string scaleMatrix(const std::string& space)
{
    if (space.empty() || space == "smpte170m" || space == "bt470bg")
        return "bt601";
    if (space == "bt709" || space == "fcc" || space == "smpte240m")
        return space;
    if (space == "bt2020nc")
        return "bt2020";
    return {};
}

// Why a clip's frames cannot go into the movie without the effect, as the decoder hands them,
// copied or encoded again; empty when they can.
std::string unjoinable(const CopyStream& c, const ClipInfo& clip)
{
    const std::string name = quoted(c.path);
    // The reader stands a turned clip upright and conforms a variable one: the decoder would not.
    if (clip.rotation != 0)
        return name + " is turned by its display matrix";
    if (clip.variable)
        return name + " has a variable frame rate";
    if (clip.alpha || !clip.decoder.empty())
        return name + " has transparency";
    if (scaleMatrix(c.colorSpace).empty())
        return name + "'s colour space " + c.colorSpace + " is not one the frames can be encoded back into";
    if (!c.fieldOrder.empty() && c.fieldOrder != "progressive")
        return name + " is interlaced";
    if (!c.evenlySpaced)
        return name + "'s frames are not evenly spaced in time";
    if (int(c.pts.size()) != clip.frames || c.width != clip.width || c.height != clip.height)
        return name + "'s packets are not its frames one for one";
    return {};
}

// Why a clip's stream cannot be copied into the movie; empty when it can.
std::string uncopyable(const CopyStream& c, const ClipInfo& clip)
{
    const std::string name = quoted(c.path);
    if (clip.bits != 8)
        return name + " is not 8-bit 4:2:0 without transparency";
    if (c.codec != "h264")
        return name + " is " + (c.codec.empty() ? std::string("of no known codec") : c.codec) +
               ", and only H.264 is joined";
    if (x264Profile(c.profile).empty())
        return name + "'s H.264 profile " + quoted(c.profile) + " is not one x264 writes";
    if (c.level < 10)
        return name + " has no H.264 level";
    if (c.delay > 2)
        return name + " reorders " + std::to_string(c.delay) + " frames, more than x264 does";
    if (!c.sampleAspect.empty() && c.sampleAspect != "1:1" && c.sampleAspect != "0:1")
        return name + " has pixels of aspect " + c.sampleAspect;
    return {};
}

// Why NEXT's frames cannot follow INPUT's in one movie straight from their decoders; empty when
// they can.
std::string unlike(const CopyStream& input, const ClipInfo& inputClip, const CopyStream& next, const ClipInfo& nextClip)
{
    const auto size = [](const ClipInfo& c) { return std::to_string(c.width) + "x" + std::to_string(c.height); };
    if (inputClip.width != nextClip.width || inputClip.height != nextClip.height)
        return "NEXT is " + size(nextClip) + ", INPUT " + size(inputClip);
    if (!(inputClip.sampleAspect == nextClip.sampleAspect))
        return "NEXT's pixels are of aspect " + nextClip.sampleAspect.text() + ", INPUT's " +
               inputClip.sampleAspect.text();
    // Full range in a format of its own (yuvj420p), which an encoder's YUV format would narrow.
    for (const CopyStream* c : {&input, &next})
        if (c->pixelFormat.rfind("yuvj", 0) == 0)
            return quoted(c->path) + " is in " + c->pixelFormat;
    for (const auto& [what, a, b] : {std::tuple{"colour range", input.colorRange, next.colorRange},
                                     std::tuple{"colour space", input.colorSpace, next.colorSpace},
                                     std::tuple{"colour primaries", input.colorPrimaries, next.colorPrimaries},
                                     std::tuple{"transfer", input.colorTransfer, next.colorTransfer}})
        if (a != b)
            return std::string("INPUT and NEXT are tagged with different colours (") + what + " " +
                   (a.empty() ? "(none)" : a) + " against " + (b.empty() ? "(none)" : b) + ")";
    return {};
}

// The clip's colour tags as an encoder's options.
std::vector<std::string> colourTags(const CopyStream& c)
{
    std::vector<std::string> options;
    for (const auto& [flag, value] :
         {std::pair{"-color_range", c.colorRange}, std::pair{"-colorspace", c.colorSpace},
          std::pair{"-color_primaries", c.colorPrimaries}, std::pair{"-color_trc", c.colorTransfer}})
        if (!value.empty())
            options.insert(options.end(), {flag, value});
    return options;
}

// x264's settings for frames that go between the clips' own: their profile, level, reordering and
// colour tags, each keyframe carrying its parameter sets.
std::vector<std::string> x264Matching(const CopyStream& c)
{
    std::vector<std::string> options = {"-profile:v", x264Profile(c.profile),
                                        "-level:v",   std::to_string(c.level / 10) + "." + std::to_string(c.level % 10),
                                        "-crf",       "18"};
    // x264 reorders no frames without B-frames, one with one, two with its pyramid of three.
    options.insert(options.end(), {"-bf", c.delay == 0 ? "0" : c.delay == 1 ? "1" : "3"});
    const auto tags = colourTags(c);
    options.insert(options.end(), tags.begin(), tags.end());
    options.insert(options.end(), {"-bsf:v", kInBand});
    return options;
}

// The filter that turns the command's RGB frames into the clip's YUV through the clip's own matrix
// and range; empty for an untagged clip, whose matrix is the encoder's default too.
std::string toClipYuv(const CopyStream& c)
{
    if (c.colorRange.empty() && c.colorSpace.empty())
        return {};
    return "scale=out_color_matrix=" + scaleMatrix(c.colorSpace) +
           ":out_range=" + (c.colorRange == "pc" ? "full" : "limited");
}

// The encoding of the rendered turn from `pieces`, the encoding of the frames either side of it:
// from the command's RGB frames through the clips' own matrix and range.
Encoding forTheTurn(const CopyStream& c, Encoding pieces)
{
    pieces.filter = toClipYuv(c);
    // A short look ahead, so that x264 encodes while the turn renders rather than after its last frame.
    if (pieces.codec == "libx264")
        pieces.options.insert(pieces.options.end(), {"-rc-lookahead", "10"});
    return pieces;
}

// Every piece of a join in one time base, in which a frame at `rate` lasts whole ticks: the
// concat demuxer does not convert one piece's into another's. Matroska's and WebM's is a
// millisecond whatever it is told, AVI's a frame.
void inPieceTime(Encoding& e, const FrameRate& rate)
{
    if (e.muxer == "mp4" || e.muxer == "mov")
        e.options.insert(e.options.end(), {"-video_track_timescale", std::to_string(pieceTimescale(rate))});
}

// The encoding of frames that go between the clips' copied packets: x264 as the clips were encoded.
Encoding matching(const CopyStream& c, const FrameRate& rate)
{
    Encoding e;
    e.muxer = "mp4";
    e.codec = "libx264";
    e.pixelFormat = c.pixelFormat;
    e.options = x264Matching(c);
    inPieceTime(e, rate);
    return e;
}

// The movie's own encoding for every frame, each clip's straight from its decoder in the clip's own
// YUV format where the encoder keeps whatever format it is given; null with `why` when the clips'
// frames cannot go to it so and be joined with the turn.
std::optional<Encoding> reencoding(const RunPlan& plan, const CopyStream& input, std::string& why)
{
    const Options& o = plan.options;
    Encoding e = chooseEncoding(o.output, o.codec, o.crf, false);
    const CodecRules* rules = findCodec(e.codec);
    if (!rules || !rules->joins) {
        why = "the frames of " + e.codec + " are not joined from pieces encoded apart";
        return std::nullopt;
    }
    if (e.pixelFormat.empty()) {
        // 8-bit YUV, which the encoders that keep any format all take.
        const std::string& f = input.pixelFormat;
        if (f != "yuv420p" && f != "yuv422p" && f != "yuv444p") {
            why = quoted(input.path) + " is " + f + ", not a YUV format " + e.codec + " is given";
            return std::nullopt;
        }
        e.pixelFormat = f;
    }
    e.sampleAspect = FrameRate{plan.pixelAspect.num, int(plan.pixelAspect.den)};
    const auto tags = colourTags(input);
    e.options.insert(e.options.end(), tags.begin(), tags.end());
    inPieceTime(e, plan.rate);
    return e;
}

// Why a turn between clips renders every frame, before the clips' streams are looked at; empty
// when the frames away from the turn may go into the movie without the effect.
std::string refusal(const RunPlan& plan, const RunInputs& inputs)
{
    const Options& o = plan.options;
    if (!plan.movie)
        return "the output is image files";
    if (!inputs.inputSource || !inputs.inputSource->clip() || !inputs.nextSource || !inputs.nextSource->clip())
        return "INPUT and NEXT are not both clips";
    if (!o.report.empty())
        return "--report describes the render of every frame";
    if (o.downsampleX != 1 || o.downsampleY != 1)
        return "--downsample changes the frames' size";
    if (plan.clips.size() > 2)
        return "a control's layer is a clip, which changes the frames away from the turn";
    if (!o.keys.empty())
        return "--key may change the frames away from the turn";
    for (const std::string& path : {o.input, o.next, o.output})
        if (path.find_first_of("\r\n") != std::string::npos)
            return "ffmpeg's list of pieces cannot name a file with a line break in its name";
    return {};
}

// Why the clips' packets cannot be copied, before their streams are looked at; empty when they may be.
std::string copyRefusal(const RunPlan& plan, const std::string& uncopied)
{
    const Options& o = plan.options;
    if (!uncopied.empty())
        return uncopied;
    if (o.noCopy)
        return "--no-copy";
    if (!o.codec.empty())
        return "--codec asks for an encoding of its own";
    if (o.crf)
        return "--crf asks for an encoding of its own";
    const std::string muxer = chooseEncoding(o.output, "", std::nullopt, false).muxer;
    if (muxer != "mp4" && muxer != "mov" && muxer != "matroska")
        return quoted(o.output) + " is of a kind that does not carry the clips' H.264 as it is";
    return {};
}

// Why the clips' packets cannot be copied about the turn; empty when they can.
std::string copyRefusal(const RunPlan& plan, const std::string& uncopied, const CopyStream& input,
                        const ClipInfo& inputClip, const CopyStream& next, const ClipInfo& nextClip)
{
    std::string why = copyRefusal(plan, uncopied);
    if (why.empty())
        why = uncopyable(input, inputClip);
    if (why.empty())
        why = uncopyable(next, nextClip);
    if (why.empty()) {
        const std::string mismatch = streamMismatch(input, next);
        if (!mismatch.empty())
            why = "INPUT and NEXT are encoded differently (" + mismatch + ")";
    }
    if (why.empty() && !input.cutAtOrBefore(plan.timeline.turn.first - 1).value_or(0) &&
        !next.cutAtOrAfter(int(plan.timeline.turn.count())))
        why = "neither clip has a keyframe outside the turn";
    return why;
}

} // namespace

std::unique_ptr<ClipJoin> ClipJoin::plan(const RunPlan& plan, RunInputs& inputs, std::string& why,
                                         const std::string& uncopied)
{
    why = refusal(plan, inputs);
    if (!why.empty())
        return nullptr;
    const ClipInfo& inputClip = *inputs.inputSource->clip();
    const ClipInfo& nextClip = *inputs.nextSource->clip();
    // ffprobe has read every packet of both clips' first video streams meanwhile; a clip whose
    // picture is another stream is probed again.
    const auto stream = [](std::future<CopyStream>& probing, const ClipInfo& clip) {
        CopyStream c = probing.valid() ? probing.get() : probeCopyStream(clip.path, clip.stream);
        return c.stream == clip.stream ? c : probeCopyStream(clip.path, clip.stream);
    };
    CopyStream input = stream(inputs.inputStream, inputClip);
    CopyStream next = stream(inputs.nextStream, nextClip);
    why = unjoinable(input, inputClip);
    if (why.empty())
        why = unjoinable(next, nextClip);
    if (why.empty())
        why = unlike(input, inputClip, next, nextClip);
    if (!why.empty())
        return nullptr;

    const Timeline& t = plan.timeline;
    // INPUT's frame (from 0) the turn starts at, and NEXT's first frame after the turn.
    const int turnStart = t.turn.first - 1;
    const int afterTurn = int(t.turn.count());
    const std::string notCopied = copyRefusal(plan, uncopied, input, inputClip, next, nextClip);
    std::unique_ptr<ClipJoin> join;
    if (notCopied.empty()) {
        const int head = input.cutAtOrBefore(turnStart).value_or(0);
        const std::optional<int> tailFrom = next.cutAtOrAfter(afterTurn);
        const Encoding pieces = matching(input, plan.rate);
        join.reset(new ClipJoin(plan, inputs, std::move(input), std::move(next), head, tailFrom, pieces, ""));
    } else {
        // Every frame is encoded again, those away from the turn straight from the clips' decoders.
        const std::optional<Encoding> pieces = reencoding(plan, input, why);
        if (!pieces)
            return nullptr;
        if (turnStart == 0 && t.frames.last - t.nextStart == afterTurn) {
            why = "every frame is in the turn";
            return nullptr;
        }
        join.reset(new ClipJoin(plan, inputs, std::move(input), std::move(next), 0, std::nullopt, *pieces, notCopied));
    }
    why.clear();
    // Only the turn goes through the effect (rendered()); INPUT is read from there.
    if (turnStart > 0)
        inputs.inputSource->startAt(turnStart + 1, join->input_.seekText(turnStart));
    return join;
}

ClipJoin::ClipJoin(const RunPlan& plan, RunInputs& inputs, CopyStream input, CopyStream next, int head,
                   std::optional<int> tailFrom, const Encoding& pieces, std::string notCopied)
    : plan_(plan), inputs_(inputs), full_(plan.timeline), input_(std::move(input)), next_(std::move(next)), head_(head),
      tailFrom_(tailFrom), notCopied_(std::move(notCopied)), encoding_(forTheTurn(input_, pieces))
{
    // Everything but the turn is made from the clips by ffmpeg, beside the render, from now on.
    const Options& o = plan.options;
    refuseToClobber(o.output, o.noClobber);
    out_ = std::make_unique<TempFile>(o.output, o.noClobber ? Existing::keep : Existing::replace);
    // The pieces beside the movie, where there is room for it; a device's in the temporary folder.
    const fs::path folder = out_->inPlace() ? fs::temp_directory_path() : fs::path(out_->path()).parent_path();
    requireRoom(folder, out_->inPlace() ? 1 : 2);
    const std::string stem = fs::path(o.output).stem().string();
    // Pieces encoded here are in the movie's container when every frame is encoded again.
    const std::string extension = notCopied_.empty() ? ".mp4" : fs::path(o.output).extension().string();
    const auto piece = [&](const std::string& suffix) {
        return std::make_unique<TempFile>((folder / (stem + suffix)).string());
    };
    rendered_ = piece("-turn" + extension);
    list_ = piece("-pieces.ffconcat");
    if (head_ > 0) {
        headFile_ = piece("-start.mp4");
        headCopy_ = copyHead(input_, head_, pieceTimescale(plan_.rate), headFile_->path());
    }
    if (tailFrom_) {
        tailFile_ = piece("-end.mp4");
        tailCopy_ = copyTail(next_, *tailFrom_, pieceTimescale(plan_.rate), tailFile_->path());
    }
    // The frames between a copy and the turn show the clips as they are: encoded again straight from
    // the clip's decoder, beside the render. Every frame encoded again is many frames for one
    // encoder, which keeps only a few cores busy: they are shared among several, each a piece of
    // at least two seconds. With every frame encoded again a piece costs its own start (a decoder
    // from the keyframe before it, an encoder filling and draining its threads): on 15 cores two
    // 10 s clips in a piece each took 0.90 times the CPU and the wall time of two pieces each,
    // and two 60 s clips in three pieces each 0.90 times the wall time of two, at 1.04 times the
    // CPU. So there a piece is at least five seconds, and one for every two and a half cores.
    const auto [beforeFrom, beforeCount] = before();
    const auto [afterFrom, afterCount] = after();
    const int sharing = notCopied_.empty() ? 2 : std::max(3, (2 * cpusAllowed() + 2) / 5);
    const int least = std::max(1, int((notCopied_.empty() ? 2.0 : 5.0) * plan_.rate.fps()));
    const auto split = [&](int count) {
        const int share = int(std::lround(double(sharing) * double(count) / double(beforeCount + afterCount)));
        return std::clamp(std::min(share, count / least), 1, std::max(1, count));
    };
    // With every frame encoded again, each encoder (the turn's too) a share of the cores: x264's
    // own choice, half as many threads again as there are cores, in every one of them at once
    // costs the system more in wake-ups and page faults than it gains, as does each decoder's.
    // Between copies the few frames either side of the turn are left to ffmpeg's choice.
    const int running = 1 + (beforeCount > 0 ? split(beforeCount) : 0) + (afterCount > 0 ? split(afterCount) : 0);
    const int threads = notCopied_.empty() ? 0 : std::max(2, (cpusAllowed() + running - 1) / running);
    if (threads > 0 && encoding_.codec == "libx264")
        encoding_.options.insert(encoding_.options.end(), {"-threads", std::to_string(threads)});
    const auto encode = [&](std::vector<Encoded>& into, const CopyStream& clip, const Encoding& how, int from,
                            int count, const std::string& suffix) {
        const int parts = count > 0 ? split(count) : 0;
        for (int i = 0; i < parts; ++i) {
            const int first = from + int(int64_t(count) * i / parts),
                      end = from + int(int64_t(count) * (i + 1) / parts);
            Encoded e;
            e.file = piece(suffix + std::to_string(i + 1) + extension);
            e.run = encodeFrames(clip, first, end - first, how, e.file->path(), threads);
            e.frames = end - first;
            into.push_back(std::move(e));
        }
    };
    encode(before_, input_, pieces, beforeFrom, beforeCount, "-before");
    encode(after_, next_, notCopied_.empty() ? matching(next_, plan_.rate) : pieces, afterFrom, afterCount, "-after");
    const AudioPlan sound = withSoundtrack(audioPlan(plan_.settings.timeline, true, full_, inputs_.inputSource.get(),
                                                     inputs_.nextSource.get(), plan_.rate),
                                           o.soundtrack(), full_.frames.last, plan_.rate);
    const std::string audioCodec = chooseEncoding(o.output, "", std::nullopt, false).audioCodec;
    if (!sound.filter.empty() && !audioCodec.empty()) {
        soundFile_ = piece("-sound.mp4");
        sound_ = std::make_unique<SoundJoin>(sound, audioCodec, double(full_.frames.last) / plan_.rate.fps(),
                                             soundFile_->path());
    }
}

ClipJoin::~ClipJoin() = default;

void ClipJoin::requireRoom(const fs::path& folder, int movies) const
{
    // The movie takes about the clips' bytes for the frames of each it shows, sound and all.
    const auto share = [](const ClipInfo& clip, int64_t frames) {
        std::error_code ec;
        const uintmax_t bytes = fs::file_size(clip.path, ec);
        return ec || clip.frames <= 0 ? 0.0
                                      : double(bytes) * double(std::min<int64_t>(frames, clip.frames)) / clip.frames;
    };
    const double movie = share(*inputs_.inputSource->clip(), full_.turn.last) +
                         share(*inputs_.nextSource->clip(), full_.frames.last - full_.nextStart);
    const auto needed = uint64_t(std::ceil(movie * movies));
    std::error_code ec;
    const fs::space_info space = fs::space(folder, ec);
    if (!ec && space.available < needed)
        throw CliError("not enough free space for the join in '" + folder.string() + "': its pieces" +
                       (movies > 1 ? " and the movie they make" : "") + " take about " + byteText(needed) + ", and " +
                       byteText(space.available) + " are free");
}

std::pair<int, int> ClipJoin::before() const { return {head_, full_.turn.first - 1 - head_}; }

std::pair<int, int> ClipJoin::after() const
{
    const int from = int(full_.turn.count());
    const int to = tailFrom_ ? *tailFrom_ : full_.frames.last - full_.nextStart;
    return {from, to - from};
}

std::unique_ptr<FrameOutput> ClipJoin::openOutput(const InputLayer& layer, Progress& progress)
{
    checkFrameSize(plan_.options.output, encoding_, layer.width, layer.height);
    MovieSpec spec{layer.width, layer.height, plan_.rate, int(rendered().count()), encoding_, {}};
    // The frames waiting for ffmpeg wait at the run's depth, each with its 8-bit copy, and the black
    // they go over.
    holdMovieQueue(inputs_.budget, layer.width, layer.height, plan_.depth);
    for (const std::string& note : plan_.notes)
        progress.say(note);
    auto out = std::make_unique<FrameOutput>(rendered_->path(), spec, false);
    out->onWritten([this, &progress](int done) {
        renderedFrames_ = done;
        progress.update(done + encodedSoFar());
    });
    out->onSay([&progress](const std::string& line) { progress.say(line); });
    return out;
}

std::optional<ClipJoin::Fallback> ClipJoin::finish(Progress& progress)
{
    const Options& o = plan_.options;
    std::vector<Piece> pieces;
    std::vector<std::pair<const TempFile*, int>> encoded;
    // Each piece encoded here is probed as soon as its encoder ends, while the others still encode.
    std::vector<std::future<CopyStream>> probes;
    const auto add = [&](std::unique_ptr<ToolRun>& run, const std::unique_ptr<TempFile>& file, int frames,
                         bool encodedHere) {
        if (!file || frames == 0)
            return;
        if (encodedHere) {
            encoded.emplace_back(file.get(), frames);
            probes.push_back(std::async(std::launch::async, [run = run.get(), path = file->path()] {
                if (run)
                    run->finish();
                return probeCopyStream(path);
            }));
        } else if (run) {
            run->finish();
        }
        pieces.push_back({file->path(), frames});
    };
    std::unique_ptr<ToolRun> rendered;
    add(headCopy_, headFile_, head_, false);
    for (Encoded& e : before_)
        add(e.run, e.file, e.frames, true);
    const std::size_t turn = encoded.size();
    add(rendered, rendered_, int(this->rendered().count()), true);
    for (Encoded& e : after_)
        add(e.run, e.file, e.frames, true);
    if (tailFrom_)
        add(tailCopy_, tailFile_, full_.frames.last - (full_.nextStart + *tailFrom_), false);
    // The frames encoded beside the render are counted on while they are waited for.
    const auto ending = [](const std::vector<Encoded>& pieces) {
        return std::all_of(pieces.begin(), pieces.end(), [](const Encoded& e) { return e.run->ending(); });
    };
    while (!ending(before_) || !ending(after_)) {
        progress.update(renderedFrames_ + encodedSoFar());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    progress.update(framesToMake());
    if (o.verbose)
        progress.say("leafwright: joining the clips' frames with the turn\n");
    // Each piece encoded here must fit between the copies, or beside the others when every frame is
    // encoded again, or the joined stream would not decode.
    const bool copied = notCopied_.empty();
    std::vector<CopyStream> made;
    for (auto& probe : probes)
        made.push_back(probe.get());
    // The reference: the clips' stream, or the rendered turn's.
    const CopyStream& theirs = copied ? input_ : made[turn];
    PieceTiming timing{plan_.rate, made[turn].tbNum, made[turn].tbDen, 0};
    if (copied)
        timing.delay = std::max({input_.delay, input_.reorder, next_.delay, next_.reorder});
    for (std::size_t i = 0; i < made.size(); ++i) {
        const CopyStream& ours = made[i];
        for (const auto& [what, a, b] :
             {std::tuple{"codec", ours.codec, copied ? "h264" : theirs.codec},
              std::tuple{"profile", ours.profile, theirs.profile},
              std::tuple{"pixel format", ours.pixelFormat, theirs.pixelFormat},
              std::tuple{"reordering delay", std::to_string(ours.delay), std::to_string(theirs.delay)},
              std::tuple{"level", std::to_string(ours.level), std::to_string(theirs.level)},
              std::tuple{"time base", ours.timeBase, made[turn].timeBase}})
            if (a != b)
                return fallBack(std::string("frames were encoded with ") + what + " " + a + ", " +
                                (copied ? "the clips have " : "the turn with ") + b);
        if (ours.pts.size() != std::size_t(encoded[i].second))
            return fallBack("a piece was encoded with " + std::to_string(ours.pts.size()) + " frames, not " +
                            std::to_string(encoded[i].second));
        timing.delay = std::max({timing.delay, ours.delay, ours.reorder});
    }
    if (copied && made[turn].tbNum * pieceTimescale(plan_.rate) != made[turn].tbDen)
        return fallBack("the turn was encoded in the time base " + made[turn].timeBase + ", the copies in 1/" +
                        std::to_string(pieceTimescale(plan_.rate)));
    if (sound_) {
        sound_->finish();
        if (o.verbose)
            progress.say(sound_->said());
    }
    const Encoding movie = chooseEncoding(o.output, "", std::nullopt, false);
    const int frames = joinPieces(pieces, timing, soundFile_ ? soundFile_->path() : std::string(), full_.frames.last,
                                  movie.muxer, *list_, out_->path());
    // A device or pipe written in place has had the movie and cannot be read back: a wrong count is
    // an error there, not a reason to make the movie again.
    if (frames != full_.frames.last) {
        const std::string why =
            "the joined movie has " + std::to_string(frames) + " frames, not " + std::to_string(full_.frames.last);
        if (out_->inPlace())
            throw CliError(writeFailure(o.output, why));
        return fallBack(why);
    }
    // Played as it is written: every frame one frame after the last, decode times rising.
    const std::string unsteady = out_->inPlace() ? "" : unsteadyTimes(probeCopyStream(out_->path()), plan_.rate);
    if (!unsteady.empty())
        return fallBack("in the joined movie " + unsteady);
    out_->commit();
    return std::nullopt;
}

ClipJoin::Fallback ClipJoin::fallBack(const std::string& why) const
{
    // Nothing is in place yet: the pieces and the movie under way go with this run.
    return {!notCopied_.empty(), why};
}

std::optional<ClipJoin::Fallback> ClipJoin::check(int f, const mh::FrameResult& frame, const PixelWorld& layer) const
{
    const FrameRange& turn = full_.turn;
    if (f != turn.first && f != turn.last)
        return std::nullopt;
    const std::size_t px = compose::pixelBytes(compose::depthOf(frame.output.format()));
    const auto row = [&](int y) {
        return static_cast<const std::byte*>(layer.data) + std::ptrdiff_t(y) * layer.rowBytes;
    };
    for (int y = 0; y < layer.height; ++y) {
        const compose::LayerRow drawn = compose::layerRow(frame, layer.width, y);
        if (f == turn.first) {
            // The whole row drawn, byte for byte the layer's.
            if (drawn.first != 0 || drawn.last != layer.width ||
                !std::equal(drawn.pixels, drawn.pixels + std::size_t(layer.width) * px, row(y)))
                return Fallback{true, "the effect does not draw INPUT as it is where the turn starts"};
        } else {
            // Nothing drawn, or all of it transparent: alpha is each pixel's first sample, and zero
            // is all bits clear at every depth.
            for (int x = drawn.first; x < drawn.last; ++x) {
                const std::byte* alpha = drawn.pixels + std::size_t(x - drawn.first) * px;
                if (std::any_of(alpha, alpha + px / 4, [](std::byte b) { return b != std::byte{0}; }))
                    return Fallback{true, "the effect still draws some of INPUT where the turn ends"};
            }
        }
    }
    return std::nullopt;
}

int64_t ClipJoin::framesToMake() const
{
    int64_t frames = rendered().count();
    for (const auto* pieces : {&before_, &after_})
        for (const Encoded& e : *pieces)
            frames += e.frames;
    return frames;
}

int64_t ClipJoin::encodedSoFar() const
{
    int64_t frames = 0;
    for (const auto* pieces : {&before_, &after_})
        for (const Encoded& e : *pieces)
            frames += std::min(e.run->framesMade(), e.frames);
    return frames;
}

std::string ClipJoin::summary() const
{
    const FrameRange& r = rendered();
    std::vector<std::string> parts;
    const auto part = [&](int first, int count, const std::string& what) {
        if (count > 0)
            parts.push_back("frames " + std::to_string(first) + "-" + std::to_string(first + count - 1) + " " + what);
    };
    part(1, head_, "copied from " + quoted(input_.path));
    part(head_ + 1, before().second, "encoded again from " + quoted(input_.path));
    part(r.first, int(r.count()), "rendered");
    part(r.last + 1, after().second, "encoded again from " + quoted(next_.path));
    if (tailFrom_)
        part(full_.nextStart + *tailFrom_ + 1, full_.frames.last - full_.nextStart - *tailFrom_,
             "copied from " + quoted(next_.path));
    std::string s = notCopied_.empty() ? "" : "leafwright: the clips' packets are not copied: " + notCopied_ + "\n";
    s += "leafwright: ";
    for (std::size_t i = 0; i < parts.size(); ++i)
        s += (i ? ", " : "") + parts[i];
    return s + "\n";
}

} // namespace lw::cli
