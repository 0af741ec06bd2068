#include "cli/Run.h"

#include "cli/CliError.h"
#include "cli/Cpus.h"
#include "cli/FrameOutput.h"
#include "cli/FrameSource.h"
#include "cli/ImageFile.h"
#include "cli/Layers.h"
#include "cli/MemoryBudget.h"
#include "cli/OutputChecks.h"
#include "cli/Progress.h"
#include "cli/Report.h"
#include "cli/TempFile.h"
#include "cli/Timeline.h"
#include "compose/Composite.h"
#include "compose/Effect.h"
#include "compose/Frame.h"
#include "compose/HostImage.h"
#include "compose/Image.h"
#include "compose/Turn.h"
#include "controls/Controls.h"
#include "minihost/EffectLibrary.h"
#include "minihost/Frame.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <variant>
#include <vector>

namespace lw::cli {

using compose::compositeUnder;
using compose::crop;
using compose::Depth;
using compose::depthName;
using compose::Effect;
using compose::formatOf;
using compose::frameFailure;
using compose::fromWorld;
using compose::Image;
using compose::solidImage;
using compose::toWorld;

namespace {

// Sets a control, or keys it when `time` is given; the store checks what the command let through.
void apply(mh::Host& host, Layers& layers, const ControlFlag& control, const ControlValue& value,
           std::optional<int32_t> time, double layerWidth, double layerHeight)
{
    mh::ControlStore& store = host.controls;
    const int32_t i = control.index;
    try {
        switch (control.kind) {
        case ControlKind::Popup:
            time ? store.setPopupKey(i, *time, std::get<int32_t>(value)) : store.setPopup(i, std::get<int32_t>(value));
            break;
        case ControlKind::Point: {
            const PointSetting p = std::get<PointSetting>(value);
            const double x = p.percent ? p.x * 0.01 * layerWidth : p.x;
            const double y = p.percent ? p.y * 0.01 * layerHeight : p.y;
            time ? store.setPointKey(i, *time, x, y) : store.setPoint(i, x, y);
            break;
        }
        case ControlKind::Angle:
            time ? store.setAngleKey(i, *time, std::get<double>(value)) : store.setAngle(i, std::get<double>(value));
            break;
        case ControlKind::Slider:
            time ? store.setSliderKey(i, *time, std::get<double>(value)) : store.setSlider(i, std::get<double>(value));
            break;
        case ControlKind::Color:
            time ? store.setColorKey(i, *time, std::get<Pixel8>(value)) : store.setColor(i, std::get<Pixel8>(value));
            break;
        case ControlKind::Layer: {
            const LayerSetting& l = std::get<LayerSetting>(value);
            int layer = l.kind == LayerSetting::Self ? mh::kAppliedLayer : mh::kNoLayer;
            if (l.kind == LayerSetting::File) {
                try {
                    layer = store.addLayer(layers.world(l.path));
                } catch (const CliError& e) {
                    throw CliError("--" + control.flag + ": " + e.what());
                }
            }
            time ? store.setLayerKey(i, *time, layer) : store.setLayer(i, layer);
            break;
        }
        }
    } catch (const std::invalid_argument& e) {
        throw CliError("--" + control.flag + ": " + e.what());
    }
}

// What goes under the result: an image file, or a colour when no such file exists.
std::optional<Image> background(const std::string& spec, const Layers& layers, const char* flag)
{
    if (spec.empty())
        return std::nullopt;
    std::error_code ec;
    if (isPageInput(spec))
        return layers.load(spec);
    if (!std::filesystem::exists(spec, ec)) {
        if (const auto color = parseColor(spec))
            return solidImage(Depth::k8, 1, 1, *color);
        throw CliError(std::string(flag) + ": '" + spec + "' is neither an image file nor a colour");
    }
    try {
        return layers.load(spec);
    } catch (const CliError& e) {
        throw CliError(std::string(flag) + ": " + e.what());
    }
}

// A colour background is one pixel that fills whatever it lies under.
Image sizedBackground(const Image& bg, int width, int height, Depth depth)
{
    if (bg.width == 1 && bg.height == 1 && bg.depth == Depth::k8)
        return solidImage(depth, width, height, bg.row<Pixel8>(0)[0]);
    return bg;
}

bool isSolid(const std::optional<Image>& bg) { return bg && bg->width == 1 && bg->height == 1; }

// Every file the run reads, for the report not to land on one of them.
std::vector<ReadFile> filesRead(const Options& o)
{
    std::vector<ReadFile> files;
    if (!isPageInput(o.input))
        files.push_back({o.input, "the input"});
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
    files.push_back({o.effectPath.empty() ? mh::defaultEffectPath() : o.effectPath, "the effect library"});
    return files;
}

// A back page the effect copies at the layer's size: "self" (the default) or a file, at any key.
bool mayUseBackLayer(const Options& o)
{
    bool layer = true;
    const auto kind = [](const ControlValue& v) { return std::get<LayerSetting>(v).kind; };
    for (const ControlSetting& c : o.controls)
        if (c.control->index == kBackPage)
            layer = kind(c.value) != LayerSetting::None;
    for (const ControlKey& k : o.keys)
        if (k.control->index == kBackPage && kind(k.value) != LayerSetting::None)
            layer = true;
    return layer;
}

// --threads: 0 is every CPU the process may run on, and more than those only wait for them.
int renderThreads(int asked)
{
    const int cpus = cpusAllowed();
    return asked == 0 ? cpus : std::min(asked, cpus);
}

int run(const Options& o, bool turn)
{
    const bool movie = isVideoPath(o.output);
    // Before anything is read or written: a movie needs ffmpeg.
    if (movie)
        requireFfmpeg();
    Effect effect(o.effectPath);
    mh::Host& host = effect.host();

    using Kind = FrameSource::Kind;
    // "#204060" is a colour, not a frame pattern, unless a file has that name.
    std::error_code ec;
    const bool nextIsColor = parseColor(o.next) && !std::filesystem::exists(o.next, ec);
    const Kind inputKind = isPageInput(o.input) ? Kind::still : FrameSource::kindOf(o.input);
    const Kind nextKind = o.next.empty() || nextIsColor ? Kind::still : FrameSource::kindOf(o.next);
    const bool inputMoves = inputKind != Kind::still;
    const bool nextMoves = nextKind != Kind::still;
    const bool transition = turn && (o.duration || o.offset || inputKind == Kind::clip || nextKind == Kind::clip);
    if (transition && o.frames)
        throw UsageError("--frames: a turn between clips takes its length from --duration, --offset and the clips");

    // The embedded page and a clip's frames are 8-bit; an image file keeps its own depth.
    const auto inputDepth = [&] {
        if (isPageInput(o.input) || inputKind == Kind::clip)
            return Depth::k8;
        return naturalDepth(frameFileName(o.input, o.frames ? o.frames->first : 1));
    };
    const Depth depth = o.depth ? *o.depth : inputDepth();
    MemoryBudget budget(o.maxMemory ? o.maxMemory : defaultMaxMemory());
    Layers layers(depth, o.downsampleX, o.downsampleY, budget);
    const auto loadFull = [&layers](const std::string& p) { return layers.full(p); };

    // The moving inputs, probed before the frames are counted.
    std::unique_ptr<FrameSource> inputSource, nextSource;
    if (inputMoves)
        inputSource = std::make_unique<FrameSource>(o.input, depth, loadFull);
    if (nextMoves)
        nextSource = std::make_unique<FrameSource>(o.next, depth, loadFull);
    std::vector<const ClipInfo*> clips;
    for (const FrameSource* source : {inputSource.get(), nextSource.get()})
        if (source && source->clip())
            clips.push_back(source->clip());
    for (const ControlSetting& c : o.controls)
        if (c.control->kind == ControlKind::Layer) {
            const LayerSetting& l = std::get<LayerSetting>(c.value);
            if (l.kind == LayerSetting::File && FrameSource::kindOf(l.path) == Kind::clip) {
                (void)layers.world(l.path);
                clips.push_back(layers.moving().at(l.path)->clip());
            }
        }
    const FrameRate rate = outputRate(o, clips);

    const std::optional<int> inputLength = inputSource ? inputSource->length() : std::nullopt;
    const std::optional<int> nextLength = nextSource ? nextSource->length() : std::nullopt;
    const Timeline timeline = transition ? transitionTimeline(o, rate, inputLength, nextLength)
                                         : rangeTimeline(o, turn, inputLength, nextLength);
    const FrameRange frames = timeline.frames;
    // Shown from here: loading and drawing a large page take a while too.
    Progress progress(progressWanted(o.quiet), frames.count());

    // Before any file is written: a run that cannot write its result stops at once.
    if (turn && frames.count() < 2)
        throw UsageError("--frames: a turn needs at least two frames");
    if (!o.report.empty())
        checkReportPath(o.report, filesRead(o), o.output, frames);
    checkOutput(o.output, o.noClobber, frames);
    std::optional<ReportWriter> report;
    if (!o.report.empty())
        report.emplace(o.report);

    // One copy of a large layer at a time: the file's pixels, then the world the host hands over.
    Image input = inputSource ? inputSource->at(timeline.inputNumber(frames.first)) : layers.full(o.input);
    const double layerWidth = input.width, layerHeight = input.height;
    if (o.downsampleX != 1 || o.downsampleY != 1)
        input = layers.atResolution(input);
    const int inputWidth = input.width, inputHeight = input.height;
    mh::OwnedWorld inputWorld = toWorld(input);
    input = Image();
    budget.hold(worldBytes(inputWidth, inputHeight, depth));

    mh::HostSettings& s = host.settings;
    s.downsampleX = Ratio{1, uint32_t(o.downsampleX)};
    s.downsampleY = Ratio{1, uint32_t(o.downsampleY)};
    s.pixelAspect = o.pixelAspect;
    s.quality = o.quality;
    s.threads = renderThreads(o.threads);
    if (o.verbose)
        std::fprintf(stderr, "leafwright: %d render thread%s\n", s.threads, s.threads == 1 ? "" : "s");
    s.timeStep = kFrameTimeStep;
    host.controls.setLayerSize(layerWidth, layerHeight);

    for (const ControlSetting& c : o.controls)
        apply(host, layers, *c.control, c.value, std::nullopt, layerWidth, layerHeight);
    for (const ControlKey& k : o.keys)
        apply(host, layers, *k.control, k.value, frameTime(k.frame), layerWidth, layerHeight);

    std::optional<Image> under; // render: under the enlarged output, aligned with the layer
    std::optional<Image> next;  // turn: under the layer's own area
    // The turn follows one straight path: its radius is the largest over the frames.
    compose::TurnShape turnShape{};
    if (turn) {
        if (!nextSource)
            next = background(o.next, layers, "NEXT");
        // A colour fills the layer once, for every frame; the budget holds that picture from now on.
        if (isSolid(next)) {
            budget.require(imageBytes(inputWidth, inputHeight, depth), "NEXT: a " + std::to_string(inputWidth) + "x" +
                                                                         std::to_string(inputHeight) + " colour");
            next = sizedBackground(*next, inputWidth, inputHeight, depth);
            budget.hold(imageBytes(inputWidth, inputHeight, depth));
        }
        const double radius =
            compose::largestRadius(host, frameTime(timeline.turn.first), frameTime(timeline.turn.last));
        turnShape = {o.corner, layerWidth, layerHeight, o.pixelAspect, radius};
    } else {
        under = background(o.under, layers, "--under");
    }

    // What a frame needs besides its output world: the effect's copy of a back page, and the
    // command's own copies for cropping and compositing (a file written straight from the world
    // needs none); a device or pipe takes the whole encoding at once. A movie's frames are cut to
    // the layer.
    const uint64_t scratch = mayUseBackLayer(o) ? worldBytes(inputWidth, inputHeight, depth) : 0;
    const bool copies = turn || under || movie;
    const bool inPlace = !movie && writtenInPlace(frameFileName(o.output, frames.first));

    const bool keepAlpha = turn ? o.next.empty() : o.under.empty();
    const std::optional<Encoding> encoding =
        movie ? std::optional(chooseEncoding(o.output, o.codec, o.crf, keepAlpha)) : std::nullopt;
    const bool carriesSound = encoding && !encoding->audioCodec.empty();
    std::unique_ptr<FrameOutput> output;
    if (movie) {
        MovieSpec spec{inputWidth, inputHeight, rate, int(frames.count()), *encoding, {}};
        if (carriesSound)
            spec.audio = audioPlan(o, transition, timeline, inputSource.get(), nextSource.get(), rate);
        output = std::make_unique<FrameOutput>(o.output, spec, o.noClobber);
    } else {
        // Frames waiting to be written take at most a quarter of what the budget leaves.
        output = std::make_unique<FrameOutput>(o.writing, o.noClobber, budget.left() / 4);
    }
    // Sound is never dropped without a word.
    for (const ClipInfo* c : clips)
        if (c->audio && !carriesSound)
            progress.say("leafwright: note: the sound of '" + c->path + "' is left out: " +
                         (movie ? "the format carries none\n" : "image files carry none\n"));

    // The report shows the context the effect drew each frame with, as the host sees it.
    host.iterationRecord.bytes = report ? renderContextBytes(depth) : 0;

    // The bar counts frames written, which is what takes the time.
    output->onWritten([&progress](int done) { progress.update(done); });
    output->onSay([&progress](const std::string& line) { progress.say(line); });
    // A 64-bit counter: a range that ends at INT32_MAX ends.
    for (int64_t frame = frames.first; frame <= frames.last; ++frame) {
        const int f = int(frame);
        if (inputSource && f != frames.first) {
            const Image& picture = inputSource->at(timeline.inputNumber(f));
            Image atResolution = layers.atResolution(picture);
            if (atResolution.width != inputWidth || atResolution.height != inputHeight)
                throw CliError("'" + expandFramePattern(o.input, timeline.inputNumber(f)) + "' is " +
                               std::to_string(picture.width) + "x" + std::to_string(picture.height) +
                               ", not the size of the sequence's first frame");
            inputWorld = toWorld(atResolution);
        }
        layers.advance(timeline.inputNumber(f));
        if (nextSource)
            next = layers.atResolution(nextSource->at(timeline.nextNumber(f)));
        s.time = frameTime(f);
        host.iterationRecord.calls = 0;
        if (turn)
            compose::setTurn(host, turnShape, compose::turnProgress(timeline.turn.first, timeline.turn.last, f));
        const auto approve = [&](int32_t w, int32_t h) {
            uint64_t after = 0;
            // The frame cut to the layer; a colour NEXT was filled and held once, up front.
            if (turn || movie)
                after = imageBytes(w, h, depth) + imageBytes(inputWidth, inputHeight, depth);
            else if (under)
                after = imageBytes(w, h, depth) * (isSolid(under) ? 2 : 1);
            const uint64_t writer = inPlace ? imageBytes(turn ? inputWidth : w, turn ? inputHeight : h, Depth::kFloat)
                                            : 0;
            budget.require(worldBytes(w, h, depth) + std::max(scratch, after + writer),
                           "frame " + std::to_string(f) + ": a " + std::to_string(w) + "x" + std::to_string(h) +
                               " output at depth " + depthName(depth));
        };
        // A turn keeps only the layer's area: the effect draws nothing beyond it.
        mh::FrameResult r = turn ? compose::renderWithinLayer(host, inputWorld.world(), depth, approve)
                                 : mh::renderFrame(host, inputWorld.world(), formatOf(depth), nullptr, approve);
        if (!r.ok())
            throw CliError(frameFailure(f, r));
        Image out;
        const bool drawn = r.rendered && r.output.width() > 0 && r.output.height() > 0;
        if (turn) {
            compose::onLayer(r, inputWidth, inputHeight, next ? &*next : nullptr, out);
            r.output = mh::OwnedWorld();
        } else {
            int originX = r.originX, originY = r.originY;
            if (drawn && copies) {
                out = fromWorld(r.output);
                r.output = mh::OwnedWorld();
            } else if (!drawn) {
                // Nothing to render (or an empty extent): the layer's area, transparent.
                out = Image(depth, inputWidth, inputHeight);
                originX = originY = 0;
            }
            // A movie's frames keep one size: the layer's.
            if (movie) {
                out = crop(out, originX, originY, inputWidth, inputHeight);
                originX = originY = 0;
            }
            if (under) {
                if (isSolid(under))
                    compositeUnder(out, sizedBackground(*under, out.width, out.height, depth), 0, 0);
                else
                    compositeUnder(out, *under, originX, originY);
            }
        }
        const std::string path = movie ? o.output : frameFileName(o.output, f);
        if (o.verbose)
            progress.say("leafwright: frame " + std::to_string(f) + ": " + std::to_string(r.width) + "x" +
                         std::to_string(r.height) + ", origin (" + std::to_string(r.originX) + ", " +
                         std::to_string(r.originY) + ") -> " + path + "\n");
        if (report)
            report->add({{"frame", f},
                         {"time", s.time},
                         {"timeScale", s.timeScale},
                         {"output", path},
                         {"frameSetup", frameSetupValues(r)},
                         {"renderContext", renderContextValues(host, depth)}});
        // Written straight from the host's world when nothing was laid under it.
        if (drawn && !copies)
            output->put(path, std::move(r.output));
        else
            output->put(path, std::move(out));
    }
    output->finish();
    if (report)
        report->finish();
    return 0;
}

} // namespace

int runRender(const Options& options) { return run(options, false); }
int runTurn(const Options& options) { return run(options, true); }

} // namespace lw::cli
