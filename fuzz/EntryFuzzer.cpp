// libFuzzer target: the built effect library driven through MainEntry by a minimal host whose
// settings, control values, layers, refusals and commands all come from the fuzz bytes. Crashes,
// hangs and out-of-bounds reads show through the sanitizers; after every command the host checks
// that the effect holds no suite, checkout or world, and aborts when it does.
#include "fuzz/FuzzCase.h"
#include "minihost/EffectLibrary.h"
#include "minihost/Worlds.h"
#include "tests/hostkit/TestHost.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace lw::fuzz {
namespace {

constexpr PixelFormat kFormats[] = {kFormat8, kFormat16, kFormatFloat};
constexpr Rect kUnlimited{std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min(),
                          std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()};

mh::EffectLibrary& effect()
{
    static mh::EffectLibrary library([] {
        const char* env = std::getenv("LEAFWRIGHT_EFFECT");
        return std::string(env && *env ? env : LEAFWRIGHT_EFFECT_PATH);
    }());
    return library;
}

// A world size within the pixel cap: the width as asked (at least `least`), the height cut to fit.
struct Size {
    int32_t width, height;
};
Size capped(int32_t width, int32_t height, int32_t least)
{
    width = std::max(least, width % (kMaxWorldPixels + 1));
    height = std::max(least, height % (kMaxWorldPixels + 1));
    if (width > 0 && int64_t(width) * height > kMaxWorldPixels)
        height = std::max(least, kMaxWorldPixels / width);
    return {width, height};
}

uint32_t nextRandom(uint32_t& state)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// Raw bytes (for float, any bit pattern: NaN and infinities too), or an opaque gradient.
void fillPixels(mh::OwnedWorld& world, uint32_t seed, uint8_t style)
{
    PixelWorld& w = world.world();
    const std::size_t rowBytes = std::size_t(w.width) * std::size_t(pixelBytesOf(world.format()));
    uint32_t state = seed | 1;
    for (int32_t y = 0; y < w.height; ++y) {
        auto* row = static_cast<uint8_t*>(w.data) + std::ptrdiff_t(y) * w.rowBytes;
        if (style % 2 == 0) {
            for (std::size_t i = 0; i < rowBytes; ++i)
                row[i] = uint8_t(nextRandom(state));
            continue;
        }
        for (int32_t x = 0; x < w.width; ++x) {
            const float r = float(x % 97) / 96.0f, g = float(y % 89) / 88.0f, b = float((x + y) % 13) / 12.0f;
            switch (world.format()) {
            case kFormat8:
                reinterpret_cast<Pixel8*>(row)[x] = {255, uint8_t(r * 255), uint8_t(g * 255), uint8_t(b * 255)};
                break;
            case kFormat16:
                reinterpret_cast<Pixel16*>(row)[x] = {32768, uint16_t(r * 32768), uint16_t(g * 32768),
                                                      uint16_t(b * 32768)};
                break;
            default:
                reinterpret_cast<PixelF32*>(row)[x] = {1.0f, r, g, b};
                break;
            }
        }
    }
}

mh::OwnedWorld makeLayer(uint16_t width, uint16_t height, PixelFormat format, uint32_t seed, uint8_t style)
{
    const Size s = capped(1 + width, 1 + height, 1);
    mh::OwnedWorld world(s.width, s.height, format);
    fillPixels(world, seed, style);
    return world;
}

// A world record with a lie told about it. A lie about the rows gets a buffer of its own, which
// holds exactly |rowBytes| × height bytes (the top row at its end when the rows run backwards), so
// that whatever the record claims of the buffer's length stays true; the pixels come along as far
// as the new rows hold them.
constexpr int64_t kMaxLieBytes = int64_t(1) << 20;
struct LyingWorld {
    std::unique_ptr<uint8_t[]> storage;
    PixelWorld world{};
};

LyingWorld tell(const PixelWorld& honest, const WorldLie& lie)
{
    LyingWorld w;
    w.world = honest;
    switch (lie.kind % kLieCount) {
    case kLieFormat:
        w.world.hostFields[0] = intptr_t(uint32_t(lie.value));
        w.world.flags = (honest.flags & ~kWorldFlag16) | (lie.value & kWorldFlag16);
        break;
    case kLieRowBytes: {
        const int32_t rowBytes = lie.value % 65537;
        const int64_t stride = rowBytes < 0 ? -int64_t(rowBytes) : int64_t(rowBytes);
        const int32_t height = int32_t(std::min<int64_t>(std::max(honest.height, 0), kMaxLieBytes / std::max<int64_t>(stride, 1)));
        w.storage.reset(new uint8_t[std::size_t(std::max<int64_t>(stride * height, 1))]());
        uint8_t* top = w.storage.get() + (rowBytes < 0 && height > 0 ? stride * (height - 1) : 0);
        const int64_t kept = std::min<int64_t>(stride, std::max(honest.rowBytes, 0));
        for (int32_t y = 0; y < height && honest.data && kept > 0; ++y)
            std::memcpy(top + std::ptrdiff_t(y) * rowBytes,
                        static_cast<const uint8_t*>(honest.data) + std::ptrdiff_t(y) * honest.rowBytes, std::size_t(kept));
        w.world.data = top;
        w.world.rowBytes = rowBytes;
        w.world.height = height;
        break;
    }
    case kLieWidth:
        w.world.width = lie.value;
        break;
    case kLieHeight:
        // Taller than the buffer would be a lie about the buffer's length, which no check can catch.
        w.world.height = lie.value < 0 ? lie.value : std::min(lie.value, honest.height);
        break;
    case kLieNoData:
        w.world.data = nullptr;
        break;
    default:
        break;
    }
    return w;
}

// The world suite of a host that lies about the scratch worlds it makes. Only lies that keep the
// host's own copy and samplers inside the buffer: rows no longer than they are, no taller world.
// Disposal finds the world by the host's own fields, which no lie touches.
WorldLie gScratchLie{};
ErrCode lyingNewWorld(void* ref, int32_t width, int32_t height, uint8_t flags, PixelFormat format, PixelWorld* out)
{
    const ErrCode err = hk::worldSuite().newWorld(ref, width, height, flags, format, out);
    if (err != ErrNone || !out)
        return err;
    const int32_t value = gScratchLie.value;
    switch (gScratchLie.kind % kLieCount) {
    case kLieFormat:
        out->hostFields[0] = intptr_t(uint32_t(value));
        break;
    case kLieRowBytes:
        out->rowBytes = value < 0 ? value : std::min(value, out->rowBytes);
        break;
    case kLieWidth:
        out->width = value;
        break;
    case kLieHeight:
        out->height = value < 0 ? value : std::min(value, out->height);
        break;
    case kLieNoData:
        out->data = nullptr;
        break;
    default:
        break;
    }
    return err;
}
const WorldSuite2 kLyingWorldSuite{&lyingNewWorld, hk::worldSuite().disposeWorld, hk::worldSuite().pixelFormat};

// The colour suite of a host that hands out whatever floats it likes. Commands run one at a time.
struct OwnFloatColor {
    PixelF32 color;
    ErrCode code;
};
OwnFloatColor gOwnFloatColor{};
ErrCode ownFloatColor(void*, const ParamDef*, PixelF32* out)
{
    *out = gOwnFloatColor.color;
    return gOwnFloatColor.code;
}
const ColorParamSuite1 kOwnColorParamSuite{&ownFloatColor};

[[noreturn]] void fail(const char* what, const char* after)
{
    std::fprintf(stderr, "leafwright fuzz: %s after command %s\n", what, after);
    std::abort();
}

void expectNothingHeld(hk::TestHost& host, const char* after)
{
    if (host.broker.outstanding() != 0)
        fail("a suite is still acquired", after);
    if (host.broker.mismatched() != 0)
        fail("a suite was released that was not acquired", after);
    if (host.controlLog.outstanding() != 0)
        fail("a control is still checked out", after);
    if (host.worldLog.outstanding() != 0)
        fail("a world is still allocated", after);
    if (host.worldLog.mismatched() != 0)
        fail("a world was disposed that the host did not hand out", after);
}

void setRaw(hk::TestHost& host, int32_t index, void (*put)(ParamValue&, const FuzzCase&), const FuzzCase& c)
{
    ParamValue v{};
    put(v, c);
    host.controlLog.setRaw(index, v);
}

void applyControls(hk::TestHost& host, const FuzzCase& c, PixelWorld* backLayer)
{
    // Indices as declared: 1 Controls, 2 Fold Position, 3 Fold Direction, 4 Fold Radius,
    // 5 Light Direction, 6 Render, 7 Back Page, 8 Back Opacity, 9 Paper Color.
    setRaw(
        host, 1, [](ParamValue& v, const FuzzCase& k) { v.popup.value = k.controlsMode; }, c);
    setRaw(
        host, 2,
        [](ParamValue& v, const FuzzCase& k) {
            v.point.x = k.positionX;
            v.point.y = k.positionY;
        },
        c);
    setRaw(
        host, 3, [](ParamValue& v, const FuzzCase& k) { v.angle.value = k.foldDirection; }, c);
    setRaw(
        host, 4, [](ParamValue& v, const FuzzCase& k) { v.slider.value = k.foldRadius; }, c);
    setRaw(
        host, 5, [](ParamValue& v, const FuzzCase& k) { v.angle.value = k.lightDirection; }, c);
    setRaw(
        host, 6, [](ParamValue& v, const FuzzCase& k) { v.popup.value = k.renderMode; }, c);
    setRaw(
        host, 8, [](ParamValue& v, const FuzzCase& k) { v.slider.value = k.backOpacity; }, c);
    setRaw(
        host, 9, [](ParamValue& v, const FuzzCase& k) { v.color.value = k.paperColor; }, c);
    switch (c.backPage % 3) {
    case kBackApplied:
        host.controls.setLayer(7, mh::kAppliedLayer);
        break;
    case kBackNone:
        host.controls.setLayer(7, mh::kNoLayer);
        break;
    default:
        host.controls.setLayer(7, host.controls.addLayer(backLayer));
        break;
    }
}

void applyFailures(hk::TestHost& host, const FuzzCase& c)
{
    const char* suites[] = {kWorldSuite,      kIterate8Suite,   kIterate16Suite,    kIterateFloatSuite,
                            kParamUtilsSuite, kColorParamSuite, kSamplingFloatSuite};
    for (int i = 0; i < 7; ++i)
        if (c.refusedSuites & (1 << i))
            host.broker.refuse(suites[i]);
    for (int index = 1; index <= 9; ++index)
        if (c.failedCheckouts & (1 << index))
            host.controlLog.failCheckout(index, c.checkoutCode);
    if (c.floatColorOwn % 2 == 1) {
        gOwnFloatColor = {c.floatColor, c.floatColorCode};
        host.broker.offer(kColorParamSuite, kColorParamSuiteVersion, &kOwnColorParamSuite);
    } else {
        host.controlLog.failFloatColor(c.floatColorCode);
    }
    host.worldLog.refuseWith = c.worldCode;
    if (c.scratchLie.kind % kLieCount != kTruth) {
        gScratchLie = c.scratchLie;
        host.broker.offer(kWorldSuite, kWorldSuiteVersion, &kLyingWorldSuite);
    }
}

// Sends a command the way the host does, but without the records and callbacks `missing` names.
ErrCode sendWithout(hk::TestHost& host, int32_t code, OutData& out, PixelWorld* input, PixelWorld* output,
                    uint16_t missing, uint8_t entry)
{
    InData in = host.prepare();
    UtilCallbacks utils = *in.utils;
    SuiteBroker broker = in.broker ? *in.broker : SuiteBroker{};
    ParamDef** array = host.controls.paramArray(in, input);
    std::vector<ParamDef*> params(array, array + host.controls.count() + 1);
    in.utils = (missing & kMissUtils) ? nullptr : &utils;
    if (in.broker)
        in.broker = &broker;
    if (missing & kMissParamEntry)
        params[entry % params.size()] = nullptr;
    if (missing & kMissInteraction)
        in.checkout = nullptr, in.checkin = nullptr, in.addParam = nullptr;
    if (missing & kMissMath)
        utils.cos = utils.sin = utils.sqrt = utils.asin = nullptr;
    if (missing & kMissSamplers) {
        utils.subpixelSample8 = utils.areaSample8 = nullptr;
        utils.subpixelSample16 = utils.areaSample16 = nullptr;
    }
    if (missing & kMissCopyFill)
        utils.copy = nullptr, utils.fill = nullptr;
    if (missing & kMissFormatPrint)
        utils.formatPrint = nullptr;
    if (missing & kMissBrokerEntries)
        broker = SuiteBroker{};
    return host.mainEntry()(code, (missing & kMissInData) ? nullptr : &in, (missing & kMissOutData) ? nullptr : &out,
                            (missing & kMissParams) ? nullptr : params.data(), output, nullptr);
}

// An output world for a render: the asked size within the cap, and what the host says of it.
mh::OwnedWorld makeOutput(const Command& k, int32_t width, int32_t height, PixelFormat format)
{
    const Size s = capped(width, height, 0);
    mh::OwnedWorld output(s.width, s.height, format, mh::WorldFill::nan);
    if (k.flags & kOwnExtent)
        output.world().extent = k.extent;
    // A host may report a format the effect does not know, but never one its pixels are not in.
    const auto code = PixelFormat(uint32_t(k.code));
    if ((k.flags & kFormatCode) && (pixelBytesOf(code) == 0 || code == format))
        output.world().hostFields[0] = intptr_t(code);
    return output;
}

void run(const uint8_t* data, std::size_t size)
{
    const FuzzCase c = decode(data, size);
    const PixelFormat format = kFormats[c.format % 3];

    hk::TestHost host(effect().mainEntry());
    host.settings.threads = 1 + c.threads % 2;
    OutData out{};
    if (host.send(HostCommand::GlobalSetup, out) != ErrNone || host.send(HostCommand::ParamsSetup, out) != ErrNone)
        fail("the controls could not be declared", "setup");

    mh::OwnedWorld honestInput = makeLayer(c.inputWidth, c.inputHeight, format, c.pixelSeed, c.pixelStyle);
    mh::OwnedWorld honestBack =
        makeLayer(c.backWidth, c.backHeight, kFormats[c.backFormat % 3], ~c.pixelSeed, c.pixelStyle);
    LyingWorld lyingInput = tell(honestInput.world(), c.inputLie);
    LyingWorld back = tell(honestBack.world(), c.backLie);
    PixelWorld* const input = &lyingInput.world;
    applyControls(host, c, &back.world);
    applyFailures(host, c);

    mh::HostSettings& s = host.settings;
    s.quality = c.quality;
    s.versionMajor = c.versionMajor;
    s.versionMinor = c.versionMinor;
    s.time = c.time;
    s.timeStep = c.timeStep;
    s.timeScale = c.timeScale;
    s.outputOriginX = c.originX;
    s.outputOriginY = c.originY;
    s.downsampleX = c.downsampleX;
    s.downsampleY = c.downsampleY;
    s.pixelAspect = c.pixelAspect;

    static const char* const kNames[kOpCount] = {"About",   "GlobalSetup", "ParamsSetup",      "FrameSetup",
                                                 "Render",  "FrameStep",   "UserChangedParam", "UpdateParamsUi",
                                                 "raw code"};
    for (const Command& k : c.commands) {
        const Op op = Op(k.op % kOpCount);
        host.withoutBroker = (k.flags & kNoBroker) != 0;
        const auto send = [&](int32_t code, OutData& out, PixelWorld* in, PixelWorld* output) {
            if (k.flags & kLeaveOut)
                return sendWithout(host, code, out, in, output, c.missing, c.missingEntry);
            return host.sendCode(code, out, in, output);
        };
        const auto sendCommand = [&](HostCommand command, OutData& out, PixelWorld* in = nullptr,
                                     PixelWorld* output = nullptr) { return send(int32_t(command), out, in, output); };
        OutData o{};
        switch (op) {
        case kOpAbout:
            std::memset(o.returnMessage, k.code & 0x7F ? k.code & 0x7F : 'x',
                        std::min<std::size_t>(k.width, kReturnMessageSize));
            // A host that left a record out gets 516 and no text.
            if (sendCommand(HostCommand::About, o) == ErrNone &&
                std::memchr(o.returnMessage, '\0', kReturnMessageSize) == nullptr)
                fail("the about text is not terminated", kNames[op]);
            break;
        case kOpGlobalSetup:
            sendCommand(HostCommand::GlobalSetup, o);
            break;
        case kOpParamsSetup:
            sendCommand(HostCommand::ParamsSetup, o);
            break;
        case kOpFrameSetup: {
            PixelWorld record{};
            record.width = k.layerWidth;
            record.height = k.layerHeight;
            PixelWorld* layer = (k.flags & kLayerRecord) ? &record : input;
            PixelWorld target{};
            target.extent = (k.flags & kOwnExtent) ? k.extent : kUnlimited;
            sendCommand(HostCommand::FrameSetup, o, layer, (k.flags & kNoOutputWorld) ? nullptr : &target);
            break;
        }
        case kOpRender: {
            mh::OwnedWorld output = makeOutput(k, k.width, k.height, format);
            LyingWorld lying = tell(output.world(), c.outputLie);
            sendCommand(HostCommand::Render, o, input, (k.flags & kNoOutputWorld) ? nullptr : &lying.world);
            break;
        }
        case kOpFrameStep: {
            PixelWorld target{};
            target.extent = (k.flags & kOwnExtent) ? k.extent : kUnlimited;
            if (sendCommand(HostCommand::FrameSetup, o, input, &target) != ErrNone ||
                (o.outFlags & kOutFlagNothingToRender))
                break;
            // A host may give a smaller output than asked for; this one does past the pixel cap.
            const auto fit = [](int32_t v) { return std::clamp(v, 0, kMaxWorldPixels); };
            mh::OwnedWorld output = makeOutput(Command{}, fit(o.width), fit(o.height), format);
            const int32_t keptX = s.outputOriginX, keptY = s.outputOriginY;
            if (!(k.flags & kSettingsOrigin)) {
                s.outputOriginX = o.originX;
                s.outputOriginY = o.originY;
            }
            OutData renderOut{};
            LyingWorld lying = tell(output.world(), c.outputLie);
            sendCommand(HostCommand::Render, renderOut, input, &lying.world);
            s.outputOriginX = keptX;
            s.outputOriginY = keptY;
            break;
        }
        case kOpUserChangedParam:
            sendCommand(HostCommand::UserChangedParam, o);
            break;
        case kOpUpdateParamsUi:
            sendCommand(HostCommand::UpdateParamsUi, o);
            break;
        default: {
            mh::OwnedWorld output = makeOutput(k, k.width, k.height, format);
            LyingWorld lying = tell(output.world(), c.outputLie);
            send(k.code, o, input, (k.flags & kNoOutputWorld) ? nullptr : &lying.world);
            break;
        }
        }
        expectNothingHeld(host, kNames[op]);
    }
}

} // namespace
} // namespace lw::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    lw::fuzz::effect(); // load once, before the first input
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    lw::fuzz::run(data, size);
    return 0;
}
