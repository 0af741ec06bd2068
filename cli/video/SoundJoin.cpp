#include "cli/video/SoundJoin.h"

#include "cli/video/Ffmpeg.h"
#include "values/CliError.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>

namespace lw::cli {

using values::CliError;

namespace {

// An AAC frame's samples, and the encoder's priming ahead of the first (ffmpeg's own encoder).
constexpr int64_t kFrame = 1024;
constexpr int64_t kOwnPriming = 1024;
// Frames the encoder hears before the first it keeps, so that it chooses its windows and its
// bits there as the clip's encoder did in the middle of the sound, not as at a sudden start.
constexpr int64_t kLeadIn = 2;
// Bytes read from ffmpeg at a time.
constexpr std::size_t kChunk = 65536;

std::string secondsOf(double s)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", s);
    return text;
}

// The samples ffmpeg makes of a length it is given as `seconds` text, to the microsecond as it
// parses it and rounded to the nearest sample as its filters round it.
int64_t samplesOf(const std::string& seconds, int rate)
{
    const auto micros = int64_t(std::llround(std::strtod(seconds.c_str(), nullptr) * 1e6));
    return (micros * rate + 500000) / 1000000;
}

int64_t floorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// A clip's first sound stream as the join needs it: ffprobe on its header and first two packets.
struct SoundStream {
    std::string codec, profile, layout;
    int rate = 0, channels = 0;
    int64_t priming = 0; ///< samples before the first shown: the first packet's timestamp, negated
    int64_t length = 0;  ///< samples shown
    std::string why;     ///< why its packets cannot be copied; empty when they can
};

SoundStream probeSound(const std::string& path, const std::string& name)
{
    const nlohmann::json j =
        Ffprobe(path,
                {"-select_streams", "a:0", "-read_intervals", "%+#2", "-show_entries",
                 "stream=codec_name,profile,sample_rate,channels,channel_layout,time_base,start_pts,duration_"
                 "ts:packet=pts,duration:packet_side_data=skip_samples:format=start_time",
                 "-of", "json"},
                "cannot read the sound of '" + path + "'", path)
            .json();
    SoundStream s;
    try {
        const auto& streams = j.at("streams");
        const auto& packets = j.value("packets", nlohmann::json::array());
        if (streams.empty() || packets.size() < 2) {
            s.why = name + "'s sound is shorter than two AAC frames";
            return s;
        }
        const auto& a = streams.at(0);
        s.codec = a.value("codec_name", "");
        s.profile = a.value("profile", "");
        s.layout = a.value("channel_layout", "");
        s.rate = std::atoi(a.value("sample_rate", "0").c_str());
        s.channels = a.value("channels", 0);
        s.length = a.value("duration_ts", int64_t(0));
        const std::string timeBase = a.value("time_base", "");
        const auto start = j.at("format").value("start_time", "");
        const int64_t first = packets[0].value("pts", int64_t(0)), second = packets[1].value("pts", int64_t(0));
        int64_t skipped = 0;
        for (const auto& side : packets[0].value("side_data_list", nlohmann::json::array()))
            skipped += side.value("skip_samples", int64_t(0));
        s.priming = -first;
        if (s.codec != "aac" || s.profile != "LC")
            s.why = name + "'s sound is " + s.codec + (s.profile.empty() ? "" : " " + s.profile) + ", not AAC-LC";
        else if (s.channels < 1 || s.channels > 2 || (s.layout != "mono" && s.layout != "stereo"))
            s.why =
                name + "'s sound is in " + (s.layout.empty() ? "no known layout" : s.layout) + ", not mono or stereo";
        else if (timeBase != "1/" + std::to_string(s.rate))
            s.why = name + "'s sound is timed in " + timeBase + ", not in its samples";
        // ffmpeg times a file from its start: the sound must start with it and with the picture.
        else if (a.value("start_pts", int64_t(-1)) != 0 || std::abs(std::strtod(start.c_str(), nullptr)) > 1e-9)
            s.why = name + "'s sound or picture does not start at 0";
        else if (first > 0 || skipped != -first || second - first != kFrame ||
                 packets[0].value("duration", int64_t(0)) != kFrame)
            s.why = name + "'s first AAC packets are not whole frames from its priming on";
    } catch (const nlohmann::json::exception&) {
        throw CliError("cannot read the sound of '" + path + "': ffprobe's answer is not what was asked for");
    }
    return s;
}

// ADTS frames one after another from a child's output.
class AdtsFrames {
public:
    explicit AdtsFrames(ChildProcess& child) : child_(child) {}

    // The next frame whole, header and all; empty at the end. Throws CliError for one cut short
    // or not ADTS.
    std::string_view next()
    {
        if (!fill(7))
            return {};
        const auto* b = reinterpret_cast<const unsigned char*>(buffer_.data() + at_);
        if (b[0] != 0xFF || (b[1] & 0xF6) != 0xF0 || (b[6] & 3) != 0)
            throw CliError("ffmpeg's AAC packets are not one ADTS frame each");
        const std::size_t size = (std::size_t(b[3] & 3) << 11) | (std::size_t(b[4]) << 3) | (b[5] >> 5);
        if (size < 7 || !fill(size))
            throw CliError("ffmpeg's AAC stream ends inside a frame");
        const std::string_view frame(buffer_.data() + at_, size);
        at_ += size;
        return frame;
    }

private:
    // True once `size` bytes from at_ are in the buffer.
    bool fill(std::size_t size)
    {
        while (buffer_.size() - at_ < size && !ended_) {
            buffer_.erase(0, at_);
            at_ = 0;
            const std::size_t had = buffer_.size();
            buffer_.resize(had + kChunk);
            const std::size_t got = child_.read(buffer_.data() + had, kChunk);
            buffer_.resize(had + got);
            ended_ = got < kChunk;
        }
        return buffer_.size() - at_ >= size;
    }

    ChildProcess& child_;
    std::string buffer_;
    std::size_t at_ = 0;
    bool ended_ = false;
};

// How a frame's window ends, which the next frame's start must match: its sequence's second half
// (short for LONG_START and EIGHT_SHORT) and its shape (sine or KBD); nullopt when the frame does
// not say so up front (a pair of channels each with windows of its own, another element first).
std::optional<std::pair<bool, int>> windowEnd(std::string_view frame)
{
    const auto* b = reinterpret_cast<const unsigned char*>(frame.data());
    const std::size_t header = (b[1] & 1) ? 7 : 9;
    std::size_t bit = header * 8;
    const auto take = [&](int n) {
        unsigned v = 0;
        for (int i = 0; i < n; ++i, ++bit) {
            if (bit / 8 >= frame.size())
                return ~0u;
            v = (v << 1) | ((b[bit / 8] >> (7 - bit % 8)) & 1);
        }
        return v;
    };
    const unsigned element = take(3);
    take(4); // its instance
    if (element == 0 || element == 3) {
        take(8); // global gain
    } else if (element != 1 || take(1) != 1) {
        return std::nullopt;
    }
    take(1); // reserved
    const unsigned sequence = take(2), shape = take(1);
    if (shape > 1)
        return std::nullopt;
    return std::pair{sequence == 1 || sequence == 2, int(shape)};
}

// Reads a child's whole output as ADTS frames.
std::vector<std::string> allFrames(ChildProcess& child)
{
    std::vector<std::string> frames;
    AdtsFrames reader(child);
    for (std::string_view f; !(f = reader.next()).empty();)
        frames.emplace_back(f);
    return frames;
}

// Waits for a child; throws CliError with `what` and its complaint when it failed.
void expectSuccess(ChildProcess& child, const std::string& what)
{
    const int status = child.wait();
    requireSuccess(status, reason(child), what);
}

} // namespace

SoundJoin::SoundJoin(const AudioPlan& sound, const std::string& codec, double seconds, std::string to)
    : to_(std::move(to))
{
    // Copies need both clips' own sound and nothing over it; the encoder's frames must be AAC's.
    const Crossfade& clips = sound.crossed;
    std::string why = codec != "aac"         ? "the movie's sound is " + codec + ", not AAC"
                      : !clips.input.empty() ? ""
                      : clips.why.empty()    ? "it is no crossfade of two clips' sound"
                                             : clips.why;
    if (!why.empty()) {
        whole_ = encodeSound(sound, codec, seconds, to_);
        said_ = "leafwright: the sound is encoded again over the whole movie: " + why + "\n";
        return;
    }
    // Children started on the join's own thread live no longer than it: it waits for each.
    made_ = std::async(std::launch::async, [this, sound, codec, seconds]() -> std::string {
        const std::string refused = join(sound.crossed, seconds);
        if (refused.empty() || stopping_)
            return refused;
        encodeSound(sound, codec, seconds, to_)->finish();
        return refused;
    });
}

SoundJoin::~SoundJoin()
{
    if (!made_.valid())
        return;
    {
        std::lock_guard<std::mutex> hold(childrenLock_);
        stopping_ = true;
        for (ChildProcess* c : children_)
            c->signalKill();
    }
    made_.wait();
}

void SoundJoin::finish()
{
    if (whole_) {
        whole_->finish();
        return;
    }
    const std::string refused = made_.get();
    if (!refused.empty())
        said_ = "leafwright: the sound is encoded again over the whole movie: " + refused + "\n";
}

void SoundJoin::Forget::operator()(ChildProcess* child) const
{
    {
        std::lock_guard<std::mutex> hold(join->childrenLock_);
        std::erase(join->children_, child);
    }
    delete child;
}

SoundJoin::Child SoundJoin::start(const std::vector<std::string>& args, bool input, bool output)
{
    std::lock_guard<std::mutex> hold(childrenLock_);
    if (stopping_)
        throw CliError("the movie's sound was stopped");
    Child child(new ChildProcess(args, input ? ChildProcess::Stream::pipe : ChildProcess::Stream::none,
                                 output ? ChildProcess::Stream::pipe : ChildProcess::Stream::none),
                Forget{this});
    children_.push_back(child.get());
    return child;
}

std::string SoundJoin::join(const Crossfade& clips, double seconds)
{
    auto nextProbe = std::async(std::launch::async, [&] { return probeSound(clips.next, "NEXT"); });
    const SoundStream in = probeSound(clips.input, "INPUT");
    const SoundStream next = nextProbe.get();
    if (!in.why.empty())
        return in.why;
    if (!next.why.empty())
        return next.why;
    if (in.rate != next.rate)
        return "NEXT's sound is at " + std::to_string(next.rate) + " Hz, INPUT's at " + std::to_string(in.rate) + " Hz";
    if (in.layout != next.layout)
        return "NEXT's sound is " + next.layout + ", INPUT's " + in.layout;

    // The crossfade as the full render's filters place it, in samples of the movie's sound: INPUT
    // cut at the turn's end, its last `fade` samples crossed with NEXT's first.
    const int rate = in.rate;
    const std::string& inputEnd = clips.inputEnd;
    const std::string& fadeText = clips.fade;
    const int64_t end = samplesOf(inputEnd, rate), fade = samplesOf(fadeText, rate);
    const int64_t fadeFrom = end - fade;
    if (in.length < end)
        return "INPUT's sound ends before the turn does";
    // Packet i of the movie's sound holds samples from i * kFrame - priming, as INPUT's do. The
    // first not copied is the one whose frame, overlapping the next, still holds INPUT's sound alone.
    const int64_t priming = in.priming;
    const int64_t copied = floorDiv(fadeFrom + priming, kFrame) - 1;
    const int64_t encodeFrom = (copied - kLeadIn) * kFrame - priming; // the encoder's first sample
    if (encodeFrom < 0)
        return "the crossfade starts too near the start of INPUT's sound";
    // NEXT's packets fall on the movie's frames only a whole frame apart: its sound goes later or
    // earlier by at most half a frame, to the nearest.
    const int64_t off = ((fadeFrom + priming - next.priming) % kFrame + kFrame) % kFrame;
    const int64_t shift = off == 0 ? 0 : off <= kFrame / 2 ? -off : kFrame - off;
    const int64_t nextOffset = (fadeFrom + shift + priming - next.priming) / kFrame; // movie packet - NEXT's
    // The first packet of NEXT's copied: its frame holds NEXT's sound alone, after the crossfade.
    const int64_t resumed = (end + priming + kFrame - 1) / kFrame;
    const int64_t nextFrom = resumed - nextOffset;
    const int64_t kept = resumed - copied; // encoded packets in the movie
    // The encoder hears its lead-in, the packets kept and one more, ending each kept frame whole.
    const int64_t heard = (kLeadIn + kept + 2) * kFrame;
    const int64_t nextHeard = encodeFrom + heard - fadeFrom - shift; // NEXT's samples the encoder needs
    if (nextFrom < 1 || next.length < nextHeard)
        return "NEXT's sound is shorter than the crossfade and an AAC frame";

    // INPUT's packets up to the crossfade and all of NEXT's, as ADTS frames; and the crossfade
    // encoded alone, from the same decoded sound through the same filters as a full render's.
    auto copy = [&](const std::string& path, const std::vector<std::string>& limit) {
        auto args = ffmpegArgs();
        args.insert(args.end(), {"-i", ffmpegFileName(path), "-map", "0:a:0", "-c", "copy"});
        args.insert(args.end(), limit.begin(), limit.end());
        args.insert(args.end(), {"-f", "adts", "pipe:1"});
        return start(args, false, true);
    };
    const auto inputCopy = copy(clips.input, {"-frames:a", std::to_string(copied)});
    const auto nextCopy = copy(clips.next, {});
    std::string nextChain = "anull";
    if (shift > 0)
        nextChain = "adelay=delays=" + std::to_string(shift) + "S:all=1";
    else if (shift < 0)
        nextChain = "atrim=start_sample=" + std::to_string(-shift) + ",asetpts=PTS-STARTPTS";
    // INPUT decoded from a whole second at least a second before the encoder's first sample: the
    // packets from there decode as from the start once the first has its overlap, and the part up
    // to the crossfade costs no more in a long clip than in a short one.
    const int64_t seek = std::max<int64_t>(0, encodeFrom / rate - 1), seekSamples = seek * rate;
    const std::string inputChain =
        seek == 0 ? "atrim=0:" + inputEnd + ",asetpts=PTS-STARTPTS,atrim=start_sample=" + std::to_string(encodeFrom)
                  : "atrim=start_sample=" + std::to_string(encodeFrom - seekSamples) +
                        ":end_sample=" + std::to_string(end - seekSamples);
    const std::string graph = "[0:a:0]" + inputChain + ",asetpts=PTS-STARTPTS[a];[1:a:0]" + nextChain +
                              "[b];[a][b]acrossfade=d=" + fadeText + ",atrim=end_sample=" + std::to_string(heard) +
                              "[audio]";
    auto encodeArgs = ffmpegArgs();
    if (seek > 0)
        encodeArgs.insert(encodeArgs.end(), {"-ss", std::to_string(seek)});
    encodeArgs.insert(encodeArgs.end(),
                      {"-t", secondsOf(double(end - seekSamples) / rate + 0.1), "-i", ffmpegFileName(clips.input), "-t",
                       secondsOf(double(nextHeard) / rate + 0.1), "-i", ffmpegFileName(clips.next), "-filter_complex",
                       graph, "-map", "[audio]", "-c:a", "aac", "-f", "adts", "pipe:1"});
    const auto encoder = start(encodeArgs, false, true);
    auto encoded = std::async(std::launch::async, [&] {
        auto frames = allFrames(*encoder);
        expectSuccess(*encoder, "cannot encode the movie's crossfade");
        return frames;
    });

    // The movie's sound from the frames, its priming skipped as INPUT's is, and packets up to the
    // movie's end, the last as long as the movie has left, as an encoder's is.
    const int64_t total = samplesOf(secondsOf(seconds), rate);
    const int64_t lastPacket = (total + priming + kFrame - 1) / kFrame - 1;
    auto muxArgs = ffmpegReplacing();
    muxArgs.insert(muxArgs.end(),
                   {"-f", "aac", "-i", "pipe:0", "-c", "copy", "-bsf:a",
                    "setts=ts=TS-" + std::to_string(priming) + ":duration=if(eq(N\\," + std::to_string(lastPacket) +
                        ")\\," + std::to_string(total + priming - lastPacket * kFrame) + "\\,DURATION)",
                    "-f", "mp4", ffmpegFileName(to_)});
    const auto mux = start(muxArgs, true, false);
    int64_t written = 0;
    const auto put = [&](std::string_view frame) {
        if (written * kFrame - priming < total && !mux->write(frame.data(), frame.size())) {
            expectSuccess(*mux, "cannot make the movie's sound");
            throw CliError("cannot make the movie's sound: ffmpeg stopped reading it");
        }
        ++written;
    };

    std::string last;
    int64_t count = 0;
    AdtsFrames inputFrames(*inputCopy);
    for (std::string_view f; !(f = inputFrames.next()).empty(); ++count) {
        put(f);
        last = f;
    }
    expectSuccess(*inputCopy, "cannot copy the sound of '" + clips.input + "'");
    std::vector<std::string> middle = encoded.get();
    if (count != copied)
        return "INPUT's sound has " + std::to_string(count) + " AAC packets before the crossfade, not " +
               std::to_string(copied);
    // The encoder's first packet is its priming; its packet kLeadIn + 1 is the movie's `copied`.
    const std::size_t first = std::size_t(kOwnPriming / kFrame + kLeadIn);
    if (middle.size() < first + std::size_t(kept))
        return "the crossfade was encoded into " + std::to_string(middle.size()) + " AAC packets, too few";
    // Each seam overlaps the halves of two frames: they must be windowed alike.
    const auto alike = [](std::string_view a, std::string_view b) {
        const auto x = windowEnd(a), y = windowEnd(b);
        return x && y && *x == *y;
    };
    if (!alike(last, middle[first - 1]))
        return "INPUT's AAC windows at the crossfade are not the encoder's";
    for (std::size_t i = first; i < first + std::size_t(kept); ++i)
        put(middle[i]);
    AdtsFrames nextFrames(*nextCopy);
    count = 0;
    for (std::string_view f; !(f = nextFrames.next()).empty(); ++count) {
        if (count == nextFrom - 1 && !alike(f, middle[first + std::size_t(kept) - 1]))
            return "NEXT's AAC windows after the crossfade are not the encoder's";
        if (count >= nextFrom)
            put(f);
    }
    expectSuccess(*nextCopy, "cannot copy the sound of '" + clips.next + "'");
    if (count <= nextFrom)
        return "NEXT's sound has too few AAC packets";
    mux->closeInput();
    expectSuccess(*mux, "cannot make the movie's sound");
    const auto ms = [&](int64_t samples) { return std::to_string(std::llround(double(samples) * 1000.0 / rate)); };
    said_ = "leafwright: the sound is copied from INPUT up to " + ms(copied * kFrame - priming) +
            " ms and from NEXT from " + ms((nextFrom + 1) * kFrame - next.priming) + " ms of its own; " +
            ms(kept * kFrame) + " ms about the crossfade encoded" +
            (shift == 0 ? std::string()
                        : ", NEXT's sound " + ms(std::abs(shift)) + " ms (" + std::to_string(std::abs(shift)) +
                              " samples) " + (shift > 0 ? "later" : "earlier") + " than its picture") +
            "\n";
    return {};
}

} // namespace lw::cli
