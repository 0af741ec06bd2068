#include "cli/run/RunPlan.h"

#include "cli/input/Backgrounds.h"
#include "cli/input/ImageFile.h"
#include "cli/output/OutputChecks.h"
#include "cli/video/Codecs.h"
#include "cli/video/Soundtrack.h"
#include "minihost/EffectLibrary.h"
#include "values/CliError.h"
#include "values/ControlFlags.h"

#include <algorithm>
#include <filesystem>
#include <future>
#include <string>
#include <system_error>
#include <variant>

namespace lw::cli {

using compose::Depth;
using compose::Image;
using values::CliError;
using values::ControlFlag;
using values::ControlKind;
using values::ControlValue;
using values::LayerSetting;
using values::UsageError;
using Kind = FrameSource::Kind;

namespace {

// Every file the run reads, for neither the output nor the report to land on one of them: those
// of the layer, as the run's kind reads them, and the rest.
std::vector<ReadFile> filesRead(const Options& o, std::vector<ReadFile> files)
{
    if (!o.next.empty() && !isPageInput(o.next))
        files.push_back({o.next, "NEXT"});
    if (!o.under.empty() && !isPageInput(o.under))
        files.push_back({o.under, "the background (--under)"});
    auto layerFile = [&](const ControlFlag& control, const ControlValue& value) {
        if (const auto* layer = std::get_if<LayerSetting>(&value); layer && layer->kind == LayerSetting::File)
            files.push_back({layer->path, "the --" + control.flag + " image"});
    };
    for (const ControlSetting& c : o.controls)
        layerFile(*c.control, c.value);
    for (const ControlKey& k : o.keys)
        layerFile(*k.control, k.value);
    if (!o.audio.empty())
        files.push_back({o.audio, "the soundtrack (--audio)"});
    files.push_back({o.effectPath.empty() ? mh::defaultEffectPath() : o.effectPath, "the effect library"});
    return files;
}

// A back page the effect copies at the layer's size: "self" (the default) or a file, at any key.
bool mayUseBackLayer(const Options& o)
{
    bool layer = true;
    const auto kind = [](const ControlValue& v) { return std::get<LayerSetting>(v).kind; };
    for (const ControlSetting& c : o.controls)
        if (c.control->kind == ControlKind::Layer)
            layer = kind(c.value) != LayerSetting::None;
    for (const ControlKey& k : o.keys)
        if (k.control->kind == ControlKind::Layer && kind(k.value) != LayerSetting::None)
            layer = true;
    return layer;
}

} // namespace

RunPlan::RunPlan(const Options& o, bool turn, RunInputs& inputs)
    : options(o), settings(runSettings(o)), kind(RunKind::of(o, turn)), movie(isVideoPath(o.output)),
      pages(kind->pages(settings.book)), depth(kind->depth(*this))
{
    inputs.openLayers(depth, o.downsampleX, o.downsampleY);
    clips = kind->openSources(*this, inputs);
    probeClips(inputs);
    rate = outputRate(settings.timeline, clips);
    conformClips();
    if (o.pixelAspect)
        pixelAspect = *o.pixelAspect;
    else if (const FrameSource* input = inputs.inputSource.get(); input && input->clip())
        pixelAspect = Ratio{input->clip()->sampleAspect.num, uint32_t(input->clip()->sampleAspect.den)};
    timeline = kind->timeline(*this, inputs);
    // A chunk is drawn on the whole run's timeline: its frames keep their numbers and times.
    whole_ = timeline.frames;
    if (o.chunk)
        timeline.frames = chunkOf(*o.chunk, whole_);
    checkLayerClips(inputs);
    check();
    holdClipFrames(inputs.budget);
    backPage_ = mayUseBackLayer(o);
    inPlace_ = !movie && writtenInPlace(frameFileName(o.output, frames().first));
}

// The clips among the moving inputs and the layer controls, set or keyed, probed before the
// frames are counted; nothing is read yet.
void RunPlan::probeClips(RunInputs& inputs)
{
    for (FrameSource* source : {inputs.inputSource.get(), inputs.nextSource.get()})
        if (source && source->clip())
            clipSources_.push_back(source);
    const auto layerClip = [&](const ControlFlag& control, const ControlValue& value) {
        if (control.kind != ControlKind::Layer)
            return;
        const LayerSetting& l = std::get<LayerSetting>(value);
        if (l.kind != LayerSetting::File || FrameSource::kindOf(l.path) != Kind::clip)
            return;
        try {
            FrameSource& source = inputs.layers().source(l.path);
            if (std::find(clipSources_.begin(), clipSources_.end(), &source) == clipSources_.end())
                clipSources_.push_back(&source);
        } catch (const CliError& e) {
            throw CliError("--" + control.flag + ": " + e.what());
        }
    };
    for (const ControlSetting& c : options.controls)
        layerClip(*c.control, c.value);
    for (const ControlKey& k : options.keys)
        layerClip(*k.control, k.value);
    for (const FrameSource* source : clipSources_)
        clips.push_back(source->clip());
}

// Every clip at the run's rate, and long enough for every frame the run shows of it: a clip as a
// layer control shows the frame of the input's number.
void RunPlan::conformClips()
{
    std::vector<std::string> said;
    for (FrameSource* source : clipSources_) {
        source->conformTo(rate);
        const ClipInfo& c = *source->clip();
        if (std::find(said.begin(), said.end(), c.path) != said.end())
            continue;
        said.push_back(c.path);
        if (c.variable)
            notes.push_back("leafwright: note: '" + c.path + "' has a variable frame rate: conformed to " +
                            rate.text() + " fps, frames repeated or dropped at their timestamps\n");
        if (c.bits > 8 && source->readDepth() == Depth::k8)
            notes.push_back("leafwright: note: '" + c.path + "' has " + std::to_string(c.bits) +
                            "-bit samples: read at 8 bits (--depth 16 keeps them)\n");
    }
}

// Before a clip's first frame is read: its frames in reading, and the picture handed on at the
// render's resolution, for the rest of the run.
void RunPlan::holdClipFrames(MemoryBudget& budget) const
{
    for (const FrameSource* source : clipSources_) {
        const ClipInfo& c = *source->clip();
        const int64_t w = (int64_t(c.width) + options.downsampleX - 1) / options.downsampleX;
        const int64_t h = (int64_t(c.height) + options.downsampleY - 1) / options.downsampleY;
        const uint64_t bytes = source->readingBytes() + imageBytes(w, h, depth);
        budget.require(bytes, "reading '" + c.path + "' (" + std::to_string(c.width) + "x" + std::to_string(c.height) +
                                  " at depth " + compose::depthName(depth) +
                                  ": the frame shown, the next read ahead and the frame handed on)");
        budget.hold(bytes);
    }
}

void RunPlan::checkLayerClips(const RunInputs& inputs) const
{
    const int needed = timeline.inputNumber(frames().last);
    for (const FrameSource* source : clipSources_) {
        if (source == inputs.inputSource.get() || source == inputs.nextSource.get())
            continue;
        if (*source->length() < needed)
            throw CliError("the layer clip '" + source->spec() + "' has " + std::to_string(*source->length()) +
                           " frames; the run shows its frame " + std::to_string(needed));
    }
}

// Before any file is written: a run that cannot write its result stops at once.
void RunPlan::check() const
{
    if (kind->turns() && whole_.count() < 2)
        throw UsageError("--frames: a turn needs at least two frames");
    const std::vector<ReadFile> reads = filesRead(options, kind->layerFiles(*this));
    if (!options.report.empty())
        checkReportPath(options.report, reads, options.output, frames());
    checkOutput(options.output, options.noClobber, frames(), reads);
    if (!options.audio.empty()) {
        if (chooseEncoding(options.output, options.codec, options.crf, false).audioCodec.empty())
            throw UsageError("--audio: '" + options.output + "' carries no sound");
        checkSoundtrack(options.audio);
    }
}

std::unique_ptr<FrameOutput> RunPlan::openOutput(const InputLayer& layer, Progress& progress, RunInputs& inputs,
                                                 std::optional<ChunkRecord>& chunkRecord) const
{
    const Options& o = options;
    std::optional<Encoding> encoding = movie ? std::optional(movieEncoding()) : std::nullopt;
    // A book with nothing transparent gets the container's encoding without alpha (FFV1 in
    // Matroska is some twenty times H.264's size), where that encoding takes the frame's size.
    if (encoding && encoding->alpha && kind->opaque(inputs)) {
        Encoding opaque = chooseEncoding(o.output, o.codec, o.crf, false);
        try {
            checkFrameSize(o.output, opaque, layer.width, layer.height);
            if (o.verbose)
                progress.say("leafwright: no page of the book is transparent: written as " + opaque.codec +
                             ", without alpha\n");
            encoding = std::move(opaque);
        } catch (const CliError&) {
            if (o.verbose)
                progress.say("leafwright: no page of the book is transparent, but " + opaque.codec +
                             " does not take frames of " + std::to_string(layer.width) + "x" +
                             std::to_string(layer.height) + ": written as " + encoding->codec + ", with alpha\n");
        }
    }
    const bool carriesSound = encoding && !encoding->audioCodec.empty();
    std::unique_ptr<FrameOutput> output;
    if (movie) {
        MovieSpec spec = movieSpec(*encoding, layer.width, layer.height);
        holdMovieQueue(inputs.budget, layer.width, layer.height);
        // A chunk carries no sound: its join adds the run's, once, for the whole length.
        if (o.chunk) {
            removeChunkRecord(o.output);
            chunkRecord = ChunkRecord{o.runKey,
                                      *o.chunk,
                                      whole_.count(),
                                      rate,
                                      layer.width,
                                      layer.height,
                                      encoding->codec,
                                      encoding->muxer,
                                      encoding->audioCodec,
                                      0,
                                      carriesSound ? clipsSound(inputs) : AudioPlan{}};
        } else if (carriesSound) {
            spec.audio = withSoundtrack(clipsSound(inputs), o.soundtrack(), frames().count(), rate);
        }
        output = std::make_unique<FrameOutput>(o.output, spec, o.noClobber, std::move(inputs.earlyMovie));
    } else {
        // Frames waiting to be written take at most a quarter of what the budget leaves.
        output = std::make_unique<FrameOutput>(o.writing, o.noClobber, inputs.budget.left() / 4);
    }
    for (const std::string& note : notes)
        progress.say(note);
    // Sound is never dropped without a word.
    for (const ClipInfo* c : clips)
        if (c->audio && !carriesSound)
            progress.say("leafwright: note: the sound of '" + c->path +
                         "' is left out: " + (movie ? "the format carries none\n" : "image files carry none\n"));
    // The bar counts frames written, which is what takes the time.
    output->onWritten([&progress](int done) { progress.update(done); });
    output->onSay([&progress](const std::string& line) { progress.say(line); });
    return output;
}

Encoding RunPlan::movieEncoding() const
{
    const Options& o = options;
    const bool keepAlpha = kind->turns() ? o.next.empty() : o.under.empty();
    return chooseEncoding(o.output, o.codec, o.crf, keepAlpha);
}

MovieSpec RunPlan::movieSpec(const Encoding& encoding, int width, int height) const
{
    MovieSpec spec{width, height, rate, int(frames().count()), encoding, {}};
    spec.encoding.sampleAspect = FrameRate{pixelAspect.num, int(pixelAspect.den)};
    checkFrameSize(options.output, spec.encoding, width, height);
    return spec;
}

void RunPlan::startMovie(int width, int height, RunInputs& inputs) const
{
    const Options& o = options;
    if (!movie || o.chunk || o.noClobber || inputs.earlyMovie)
        return;
    // A device or a pipe would see an ffmpeg that may yet be ended: only a file is written ahead.
    std::error_code ec;
    if (std::filesystem::exists(o.output, ec) && !std::filesystem::is_regular_file(o.output, ec))
        return;
    try {
        MovieSpec spec = movieSpec(movieEncoding(), width, height);
        if (!spec.encoding.audioCodec.empty())
            spec.audio = withSoundtrack(clipsSound(inputs), o.soundtrack(), frames().count(), rate);
        inputs.earlyMovie = std::make_unique<VideoWriter>(o.output, spec.encoding, spec.width, spec.height, spec.rate,
                                                          spec.frames, spec.audio, Existing::replace);
    } catch (const std::exception&) {
        // Told by openOutput(), where the movie is opened.
    }
}

AudioPlan RunPlan::clipsSound(const RunInputs& inputs) const
{
    Timeline whole = timeline;
    whole.frames = whole_;
    return kind->sound(*this, inputs, whole);
}

uint64_t RunPlan::frameBytes(int32_t w, int32_t h, const InputLayer& layer, const Image* under) const
{
    const uint64_t scratch = backPage_ ? worldBytes(layer.width, layer.height, depth) : 0;
    uint64_t after = 0;
    // A movie's frame goes from the output world into the 8-bit frames held above. A turn's frame
    // cut to the layer; a colour NEXT was filled and held once, up front.
    if (movie)
        after = 0;
    else if (kind->turns())
        after = imageBytes(w, h, depth) + imageBytes(layer.width, layer.height, depth);
    else if (under)
        after = imageBytes(w, h, depth) * (isSolid(*under) ? 2 : 1);
    const bool turn = kind->turns();
    const uint64_t writer = inPlace_ ? imageBytes(turn ? layer.width : w, turn ? layer.height : h, Depth::kFloat) : 0;
    return worldBytes(w, h, depth) + std::max(scratch, after + writer);
}

} // namespace lw::cli
