#include "cli/video/StreamCopy.h"

#include "cli/system/ChildProcess.h"
#include "values/CliError.h"
#include "values/ParseInteger.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <utility>

namespace lw::cli {

using values::CliError;
using values::parseInteger;

namespace {

namespace fs = std::filesystem;

std::string secondsText(double seconds)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", seconds);
    return text;
}

// ffmpeg's last error line, cleaned, even where the command stopped it.
std::string complaint(const ChildProcess& child) { return cleanedErrorLine(child.lastErrorLine()); }

// Runs a tool to its end; its standard output, or CliError saying `what` failed and why.
std::string runTool(const std::vector<std::string>& args, const std::string& what)
{
    ChildProcess child(args, ChildProcess::Stream::none, ChildProcess::Stream::pipe);
    std::string text;
    char buffer[65536];
    for (std::size_t n; (n = child.read(buffer, sizeof buffer)) > 0;)
        text.append(buffer, n);
    const int status = child.wait();
    requireSuccess(status, complaint(child), what, args[0]);
    return text;
}

// "unknown" and absent say the same: the stream carries no tag.
std::string tag(const nlohmann::json& s, const char* key)
{
    const std::string v = s.value(key, "");
    return v == "unknown" ? std::string() : v;
}

} // namespace

std::string CopyStream::seekText(int index) const
{
    // Half a frame early: ffmpeg decodes from the keyframe before and drops the frames before the
    // time, so rounding can neither drop this frame nor keep the one before.
    const double tick = double(tbNum) / double(tbDen);
    const double frame = pts.size() > 1 ? double(pts[1] - pts[0]) * tick : 0.0;
    return secondsText(std::max(0.0, double(pts.at(std::size_t(index))) * tick - startSeconds - 0.5 * frame));
}

std::optional<int> CopyStream::cutAtOrBefore(int index) const
{
    const auto it = std::upper_bound(cuts.begin(), cuts.end(), index);
    if (it == cuts.begin())
        return std::nullopt;
    return *std::prev(it);
}

std::optional<int> CopyStream::cutAtOrAfter(int index) const
{
    const auto it = std::lower_bound(cuts.begin(), cuts.end(), index);
    if (it == cuts.end())
        return std::nullopt;
    return *it;
}

namespace {

CopyStream probeStream(const std::string& path, const std::string& selected);

} // namespace

CopyStream probeCopyStream(const std::string& path, int stream) { return probeStream(path, std::to_string(stream)); }

CopyStream probeFirstVideoStream(const std::string& path) { return probeStream(path, "v:0"); }

namespace {

CopyStream probeStream(const std::string& path, const std::string& selected)
{
    const std::string what = "cannot read '" + path + "'";
    // The packets are listed a line each as they come: a long clip's would outgrow any JSON
    // answer held whole. Both probes run at once; the stream's answer is read first.
    Ffprobe listing(path, packetListing(selected), what, path);
    const nlohmann::json j =
        Ffprobe(path,
                {"-select_streams", selected, "-show_entries",
                 "stream=index,codec_name,profile,level,pix_fmt,width,height,sample_aspect_ratio,field_order,r_frame_"
                 "rate,time_base,has_b_frames,color_range,color_space,color_primaries,color_transfer:format=start_time",
                 "-of", "json"},
                what, path)
            .json();
    CopyStream c;
    c.path = path;
    try {
        const auto streams = j.value("streams", nlohmann::json::array());
        if (streams.empty())
            throw CliError(what + ": no video stream");
        const nlohmann::json& s = streams[0];
        c.stream = s.value("index", 0);
        c.codec = s.value("codec_name", "");
        c.profile = s.value("profile", "");
        c.level = s.value("level", 0);
        c.pixelFormat = s.value("pix_fmt", "");
        c.width = s.value("width", 0);
        c.height = s.value("height", 0);
        c.sampleAspect = s.value("sample_aspect_ratio", "");
        c.fieldOrder = tag(s, "field_order");
        c.rate = s.value("r_frame_rate", "");
        c.timeBase = s.value("time_base", "");
        c.delay = s.value("has_b_frames", 0);
        c.colorRange = tag(s, "color_range");
        c.colorSpace = tag(s, "color_space");
        c.colorPrimaries = tag(s, "color_primaries");
        c.colorTransfer = tag(s, "color_transfer");
        if (const auto tb = parseRatio(c.timeBase)) {
            c.tbNum = tb->first;
            c.tbDen = tb->second;
        }
        if (j.contains("format"))
            c.startSeconds = std::atof(j["format"].value("start_time", "0").c_str());
    } catch (const nlohmann::json::exception&) {
        throw CliError(what + ": ffprobe's answer is not JSON");
    }
    std::vector<std::pair<int64_t, bool>> packets; // in decode order: timestamp, keyframe
    std::optional<int64_t> lastDecoded;            // the last packet's decode time that was given
    bool timed = true;
    listing.packets([&](const ListedPacket& p) {
        if (!p.pts) {
            timed = false;
            return;
        }
        if (p.dts) {
            if (lastDecoded && *p.dts <= *lastDecoded && c.decodeTimeFault < 0)
                c.decodeTimeFault = int(packets.size());
            lastDecoded = p.dts;
        }
        packets.emplace_back(*p.pts, p.flags.find('K') != std::string_view::npos);
    });
    if (!timed)
        packets.clear();

    for (const auto& p : packets)
        c.pts.push_back(p.first);
    std::sort(c.pts.begin(), c.pts.end());
    // A keyframe is a cut when every packet before it in decode order is shown before it, and as
    // many frames are shown before it as there are such packets.
    int64_t latest = INT64_MIN;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        const auto [pts, key] = packets[i];
        const auto shown = std::size_t(std::lower_bound(c.pts.begin(), c.pts.end(), pts) - c.pts.begin());
        if (key && latest < pts && shown == i)
            c.cuts.push_back(int(i));
        c.reorder = std::max(c.reorder, int(i) - int(shown));
        latest = std::max(latest, pts);
    }
    const auto rate = parseRatio(c.rate);
    if (rate && c.pts.size() > 1) {
        const double frame = double(c.tbDen) * double(rate->second) / (double(c.tbNum) * double(rate->first));
        c.evenlySpaced = true;
        for (std::size_t i = 1; i < c.pts.size() && c.evenlySpaced; ++i)
            c.evenlySpaced = std::abs(double(c.pts[i] - c.pts[0]) - double(i) * frame) <= 1.0 + 0.01 * frame;
    }
    return c;
}

} // namespace

std::string streamMismatch(const CopyStream& a, const CopyStream& b)
{
    const auto differs = [](const char* what, const std::string& x, const std::string& y) {
        return x == y ? std::string()
                      : std::string(what) + " " + (x.empty() ? "(none)" : x) + " against " + (y.empty() ? "(none)" : y);
    };
    for (const std::string& d :
         {differs("codec", a.codec, b.codec), differs("profile", a.profile, b.profile),
          differs("level", std::to_string(a.level), std::to_string(b.level)),
          differs("pixel format", a.pixelFormat, b.pixelFormat),
          differs("size", std::to_string(a.width) + "x" + std::to_string(a.height),
                  std::to_string(b.width) + "x" + std::to_string(b.height)),
          differs("pixel aspect", a.sampleAspect, b.sampleAspect), differs("field order", a.fieldOrder, b.fieldOrder),
          differs("frame rate", a.rate, b.rate), differs("time base", a.timeBase, b.timeBase),
          differs("reordering delay", std::to_string(a.delay), std::to_string(b.delay)),
          differs("colour range", a.colorRange, b.colorRange), differs("colour space", a.colorSpace, b.colorSpace),
          differs("colour primaries", a.colorPrimaries, b.colorPrimaries),
          differs("transfer", a.colorTransfer, b.colorTransfer)})
        if (!d.empty())
            return d;
    return {};
}

int64_t pieceTimescale(const FrameRate& rate)
{
    int64_t ticks = rate.num;
    while (ticks < 10000)
        ticks *= 2;
    return ticks;
}

std::string unsteadyTimes(const CopyStream& movie, const FrameRate& rate)
{
    if (movie.decodeTimeFault >= 0)
        return "packet " + std::to_string(movie.decodeTimeFault + 1) + "'s decode time is not after the one before's";
    const double tick = double(movie.tbNum) / double(movie.tbDen);
    const double frame = double(rate.den) / (double(rate.num) * tick);
    const auto seconds = [](double s) {
        char text[32];
        std::snprintf(text, sizeof text, "%.3f", s);
        return std::string(text);
    };
    for (std::size_t i = 1; i < movie.pts.size(); ++i) {
        const double at = double(movie.pts[i] - movie.pts[0]);
        if (std::abs(at - double(i) * frame) > 1.0)
            return "frame " + std::to_string(i + 1) + " is shown at " + seconds(at * tick) + " s, not " +
                   seconds(double(i) * frame * tick) + " s";
    }
    return {};
}

ToolRun::ToolRun(const std::vector<std::string>& args, std::string what, bool counted, std::string tolerated)
    : child_(args, ChildProcess::Stream::none, counted ? ChildProcess::Stream::pipe : ChildProcess::Stream::none),
      what_(std::move(what)), tolerated_(std::move(tolerated)), ended_(!counted)
{
    if (!counted)
        return;
    // ffmpeg's report is lines of key=value, "frame=N" among them, a block every half second.
    reader_ = std::thread([this] {
        std::string line;
        char ch = 0;
        while (child_.read(&ch, 1) == 1) {
            if (ch != '\n') {
                if (line.size() < 256)
                    line += ch;
                continue;
            }
            if (line.rfind("frame=", 0) == 0)
                if (const auto n = parseInteger<int>(std::string_view(line).substr(6)))
                    frames_.store(*n, std::memory_order_relaxed);
            line.clear();
        }
        ended_.store(true, std::memory_order_release);
    });
}

ToolRun::~ToolRun()
{
    if (reader_.joinable()) {
        child_.signalKill();
        reader_.join();
    }
}

void ToolRun::finish()
{
    if (reader_.joinable())
        reader_.join();
    const int status = child_.wait();
    const std::string why = complaint(child_);
    const bool tolerated = !tolerated_.empty() && child_.lastErrorLine().rfind("[" + tolerated_ + " @ 0x", 0) == 0;
    // A tolerated complaint fails only a run that did not end well.
    requireSuccess(status, tolerated && status == 0 ? std::string() : why, what_);
}

std::unique_ptr<ToolRun> copyHead(const CopyStream& clip, int frames, int64_t timescale, const std::string& to)
{
    auto args = ffmpegReplacing();
    // Decode order: with every packet before the cut shown before it, the first packets are the
    // first frames.
    args.insert(args.end(), {"-i", ffmpegFileName(clip.path), "-map", "0:" + std::to_string(clip.stream), "-c", "copy",
                             "-bsf:v", kInBand, "-frames:v", std::to_string(frames), "-video_track_timescale",
                             std::to_string(timescale), "-f", "mp4", ffmpegFileName(to)});
    return std::make_unique<ToolRun>(args, "cannot copy the start of '" + clip.path + "'");
}

std::unique_ptr<ToolRun> copyTail(const CopyStream& clip, int from, int64_t timescale, const std::string& to)
{
    auto args = ffmpegReplacing();
    // The packets before the cut dropped by their number, the rest timed from 0.
    const std::string filters =
        "noise=drop=lt(n\\," + std::to_string(from) + ")," + kInBand + ",setts=pts=PTS-STARTPTS:dts=DTS-STARTPTS";
    args.insert(args.end(),
                {"-i", ffmpegFileName(clip.path), "-map", "0:" + std::to_string(clip.stream), "-c", "copy", "-bsf:v",
                 filters, "-video_track_timescale", std::to_string(timescale), "-f", "mp4", ffmpegFileName(to)});
    return std::make_unique<ToolRun>(args, "cannot copy the end of '" + clip.path + "'");
}

std::unique_ptr<ToolRun> encodeFrames(const CopyStream& clip, int from, int count, const Encoding& encoding,
                                      const std::string& to, int threads)
{
    auto args = ffmpegReplacing();
    // A decoder's threads change none of its frames; x264's change its bytes a little, and the
    // piece is checked for what it must be whatever they are.
    const std::string threadCount = std::to_string(threads);
    if (threads > 0)
        args.insert(args.end(), {"-threads", threadCount});
    // Decoding starts at a cut, where the frames need none before them: a keyframe of an open group
    // of pictures would leave the frames shown before it broken, and ffmpeg would say so. The
    // frames between the cut and `from` are dropped by their number.
    const int start = clip.cutAtOrBefore(from).value_or(0);
    if (start > 0)
        args.insert(args.end(), {"-ss", clip.seekText(start)});
    std::string filter = from > start ? "trim=start_frame=" + std::to_string(from - start) + "," : "";
    const FrameRate& sar = encoding.sampleAspect;
    filter += "setpts=N/(FRAME_RATE*TB),setsar=" + std::to_string(sar.num) + "/" + std::to_string(sar.den);
    args.insert(args.end(), {"-i", ffmpegFileName(clip.path), "-map", "0:" + std::to_string(clip.stream), "-vf", filter,
                             "-fps_mode", "passthrough", "-frames:v", std::to_string(count), "-c:v", encoding.codec});
    if (!encoding.pixelFormat.empty())
        args.insert(args.end(), {"-pix_fmt", encoding.pixelFormat});
    if (threads > 0 && encoding.codec == "libx264")
        args.insert(args.end(), {"-threads", threadCount});
    args.insert(args.end(), encoding.options.begin(), encoding.options.end());
    args.insert(args.end(), {"-nostats", "-progress", "pipe:1", "-f", encoding.muxer, ffmpegFileName(to)});
    return std::make_unique<ToolRun>(args, "cannot encode the frames of '" + clip.path + "' beside the turn", true,
                                     clip.codec);
}

std::unique_ptr<ToolRun> encodeSound(const AudioPlan& audio, const std::string& codec, double seconds,
                                     const std::string& to)
{
    auto args = ffmpegReplacing();
    // The plan numbers its inputs from 1, after the frames; its first input stands in for them.
    args.insert(args.end(), {"-i", ffmpegFileName(audio.inputs.at(0))});
    for (std::size_t i = 0; i < audio.inputs.size(); ++i) {
        if (std::find(audio.looped.begin(), audio.looped.end(), i) != audio.looped.end())
            args.insert(args.end(), {"-stream_loop", "-1"});
        args.insert(args.end(), {"-i", ffmpegFileName(audio.inputs[i])});
    }
    args.insert(args.end(), {"-filter_complex", audio.filter, "-map", "[audio]", "-c:a", codec, "-t",
                             secondsText(seconds), "-f", "mp4", ffmpegFileName(to)});
    return std::make_unique<ToolRun>(args, "cannot make the movie's sound");
}

int joinPieces(const std::vector<Piece>& pieces, const PieceTiming& timing, const std::string& sound, int frames,
               const std::string& muxer, TempFile& list, const std::string& to)
{
    // Each piece as long as its frames, whatever its container says: the next starts where it ends.
    // The concat list counts in microseconds, each piece's start rounded once rather than its
    // length rounded piece after piece.
    const FrameRate& rate = timing.rate;
    const auto micros = [&](int64_t frame) {
        return (frame * rate.den * 2000000 + rate.num) / (int64_t(2) * rate.num);
    };
    std::string text = "ffconcat version 1.0\n";
    int64_t start = 0;
    for (const Piece& p : pieces) {
        std::string quoted;
        for (const char ch : ffmpegFileName(p.path))
            quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
        text += "file '" + quoted + "'\nduration " +
                secondsText(double(micros(start + p.frames) - micros(start)) / 1e6) + "\n";
        start += p.frames;
    }
    writeAll(list, text.data(), text.size());

    // The joined frames stamped anew, one frame after the last, and decode times the same but
    // for the frames held back to reorder them: the pieces' own stamps are a tick or so off where
    // their time base holds no frame exactly, and the concat demuxer moves each piece by rounded
    // microseconds. ffmpeg hands a copied stream's filters its packets in the muxer's time base:
    // Matroska's and WebM's millisecond, or the pieces' own that MP4 and QuickTime are told to keep.
    // AVI's is the frame, which it stamps itself.
    std::string restamp;
    if (muxer != "avi") {
        const double second =
            muxer == "matroska" || muxer == "webm" ? 1000.0 : double(timing.tbDen) / double(timing.tbNum);
        char frame[64];
        std::snprintf(frame, sizeof frame, "%.17g", second * double(rate.den) / double(rate.num));
        restamp = std::string("setts=pts=round(PTS/") + frame + ")*" + frame + ":dts=(N-" +
                  std::to_string(timing.delay) + ")*" + frame;
    }
    auto args = ffmpegReplacing();
    // Its progress report on standard output ends with the number of frames written.
    args.insert(args.end(),
                {"-nostats", "-progress", "pipe:1", "-f", "concat", "-safe", "0", "-i", ffmpegFileName(list.path())});
    if (!sound.empty())
        args.insert(args.end(), {"-i", ffmpegFileName(sound)});
    args.insert(args.end(), {"-map", "0:v:0"});
    if (!sound.empty())
        args.insert(args.end(), {"-map", "1:a:0"});
    args.insert(args.end(), {"-c", "copy"});
    if (!restamp.empty())
        args.insert(args.end(), {"-bsf:v", restamp});
    // MP4 and QuickTime keep the pieces' time base, in which every frame is whole.
    if ((muxer == "mp4" || muxer == "mov") && timing.tbNum == 1)
        args.insert(args.end(), {"-video_track_timescale", std::to_string(timing.tbDen)});
    args.insert(args.end(), {"-t", secondsText(double(micros(frames)) / 1e6), "-f", muxer, ffmpegFileName(to)});
    const std::string report = runTool(args, "cannot join the movie's pieces");
    const auto at = report.rfind("frame=");
    if (at == std::string::npos)
        return -1;
    const auto end = report.find('\n', at);
    return parseInteger<int>(std::string_view(report).substr(at + 6, end == std::string::npos ? end : end - at - 6))
        .value_or(-1);
}

} // namespace lw::cli
