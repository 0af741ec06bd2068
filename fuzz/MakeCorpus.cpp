// Writes the seed corpus of the entry-point fuzzer: one file per case, each a valid host's frame
// with one thing changed toward what a misbehaving host might send.
//   lw_fuzz_corpus DIRECTORY
#include "fuzz/FuzzCase.h"
#include "host/Units.h"

#include <climits>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>

using namespace lw;
using namespace lw::fuzz;

namespace {

// The name becomes the file name, and change edits a fresh saneCase in place, so a seed states
// just its difference from that case.
struct Seed {
    const char* name;
    std::function<void(FuzzCase&)> change;
};

// Everything but the op and the flags stays zero; callers fill in the size, code or layer record
// that the op reads.
Command command(Op op, uint8_t flags = 0)
{
    Command k{};
    k.op = op;
    k.flags = flags;
    return k;
}

// The size is that of the output world. The extent counts only when flags include kOwnExtent;
// passing one without the flag changes nothing.
Command render(uint16_t width, uint16_t height, uint8_t flags = 0, Rect extent = {})
{
    Command k = command(kOpRender, flags);
    k.width = width;
    k.height = height;
    k.extent = extent;
    return k;
}

// Names must be unique, because a later seed of the same name would overwrite the earlier file.
// What a seed does not mention keeps its saneCase value: 8-bit pixels, a 64 × 48 layer, radius 8.
// A seed that assigns c.commands replaces all three default commands, so global setup and the UI
// update are no longer sent unless it lists them.
const Seed kSeeds[] = {
    {"sane-frame", [](FuzzCase&) {}},
    {"sane-16bit", [](FuzzCase& c) { c.format = 1; }},
    {"sane-float", [](FuzzCase& c) { c.format = 2; }},
    {"classic-ui", [](FuzzCase& c) { c.controlsMode = 1; }},
    {"corner-top-left-far",
     [](FuzzCase& c) {
         c.controlsMode = 3;
         // Far outside the 64 × 48 layer: the point is 500 from the origin, while the half wrap
         // for a radius of 8 is only about 25 (pi × 8).
         c.positionX = toFixed(400);
         c.positionY = toFixed(300);
     }},
    {"nothing-folded",
     [](FuzzCase& c) {
         // The point is exactly the layer's width and height. In kBottomRightCorner mode
         // clampToCorner tests with >=, so such a point counts as on the corner, and deriveFold
         // returns with nothingFolded set before it would divide by a distance of 0.
         c.positionX = toFixed(64);
         c.positionY = toFixed(48);
     }},
    {"back-page-only", [](FuzzCase& c) { c.renderMode = 2; }},
    {"front-page-only", [](FuzzCase& c) { c.renderMode = 3; }},
    {"zero-opacity-back-page",
     [](FuzzCase& c) {
         c.renderMode = 2;
         c.backOpacity = 0;
     }},
    {"radius-zero", [](FuzzCase& c) { c.foldRadius = 0; }},
    {"radius-negative", [](FuzzCase& c) { c.foldRadius = toFixed(-8); }},
    {"radius-huge", [](FuzzCase& c) { c.foldRadius = INT_MAX; }},
    {"opacity-above-100", [](FuzzCase& c) { c.backOpacity = toFixed(200); }},
    {"opacity-negative", [](FuzzCase& c) { c.backOpacity = -1; }},
    {"controls-zero", [](FuzzCase& c) { c.controlsMode = 0; }},
    {"controls-separator", [](FuzzCase& c) { c.controlsMode = 2; }},
    {"controls-seven", [](FuzzCase& c) { c.controlsMode = 7; }},
    {"controls-negative", [](FuzzCase& c) { c.controlsMode = -1; }},
    {"render-zero", [](FuzzCase& c) { c.renderMode = 0; }},
    {"render-seven", [](FuzzCase& c) { c.renderMode = 7; }},
    {"render-negative", [](FuzzCase& c) { c.renderMode = INT_MIN; }},
    {"position-extremes",
     [](FuzzCase& c) {
         // Raw values instead of toFixed results, to reach both ends of the range.
         c.positionX = INT_MIN;
         c.positionY = INT_MAX;
     }},
    {"downsample-zero-denominator",
     [](FuzzCase& c) {
         c.downsampleX = {1, 0};
     }},
    {"downsample-zero-numerator",
     [](FuzzCase& c) {
         c.downsampleY = {0, 1};
     }},
    {"aspect-negative",
     [](FuzzCase& c) {
         c.pixelAspect = {-2, 1};
     }},
    {"aspect-zero-denominator",
     [](FuzzCase& c) {
         c.pixelAspect = {1, 0};
     }},
    {"downsample-tiny",
     [](FuzzCase& c) {
         // About 2.3e-10: not zero, so a test for zero alone lets it through, yet its inverse is
         // over four billion.
         c.downsampleX = c.downsampleY = {1, 0xFFFFFFFFu};
     }},
    {"half-resolution",
     [](FuzzCase& c) {
         c.downsampleX = c.downsampleY = {1, 2};
     }},
    {"quality-low", [](FuzzCase& c) { c.quality = 0; }},
    {"old-host-float",
     [](FuzzCase& c) {
         c.format = 2;
         // 12.10, below the 13.28 of the sane case, combined with float pixels.
         c.versionMajor = 12;
         c.versionMinor = 10;
     }},
    {"float-colour-nan",
     [](FuzzCase& c) {
         c.format = 2;
         // An odd value makes the colour suite hand out floatColor; left at 0, the NaN set below
         // would not be handed out.
         c.floatColorOwn = 1;
         c.floatColor = {std::numeric_limits<float>::quiet_NaN(), 1e30f, -1.0f, 1.0f};
     }},
    {"float-colour-refused",
     [](FuzzCase& c) {
         c.format = 1;
         c.floatColorCode = 7;
     }},
    {"back-page-none", [](FuzzCase& c) { c.backPage = kBackNone; }},
    {"back-page-other-size",
     [](FuzzCase& c) {
         c.backPage = kBackOther;
         c.backFormat = 2;
     }},
    {"raw-float-pixels",
     [](FuzzCase& c) {
         c.format = 2;
         c.pixelStyle = 0;
     }},
    {"layer-one-pixel", [](FuzzCase& c) { c.inputWidth = c.inputHeight = 0; }},
    {"layer-wide",
     [](FuzzCase& c) {
         // Sizes are 1 + value, so this is 4096 × 1: a single row that uses up the whole of
         // kMaxWorldPixels.
         c.inputWidth = 4095;
         c.inputHeight = 0;
     }},
    {"refuse-iteration", [](FuzzCase& c) { c.refusedSuites = kRefuseIterate8 | kRefuseIterate16; }},
    {"refuse-world-suite", [](FuzzCase& c) { c.refusedSuites = kRefuseWorld; }},
    {"refuse-param-utils", [](FuzzCase& c) { c.refusedSuites = kRefuseParamUtils; }},
    {"refuse-float-suites",
     [](FuzzCase& c) {
         c.format = 2;
         c.refusedSuites = kRefuseSamplingFloat | kRefuseColorParam;
     }},
    {"refuse-new-world", [](FuzzCase& c) { c.worldCode = 4; }},
    {"checkout-back-page-fails",
     [](FuzzCase& c) {
         // Bit 7 alone, so the checkout of control 7 fails and those of the other controls
         // succeed.
         c.failedCheckouts = 1 << 7;
         c.checkoutCode = 77;
     }},
    {"checkout-all-fail",
     [](FuzzCase& c) {
         // Bits 1 to 9 are set and bit 0 is clear, so controls 1 through 9 fail while control 0
         // does not.
         c.failedCheckouts = 0x3FE;
         c.checkoutCode = 516;
     }},
    {"time-scale-zero", [](FuzzCase& c) { c.timeScale = 0; }},
    {"origin-extremes",
     [](FuzzCase& c) {
         // A lone render, with no frame setup before it to answer an origin.
         c.commands = {render(16, 16)};
         c.originX = INT_MIN;
         c.originY = INT_MAX;
     }},
    {"render-extent-extremes",
     [](FuzzCase& c) {
         // The distance between the two ends is 4294967295, which does not fit in 32 signed bits,
         // so a width or height computed in int32_t would overflow.
         c.commands = {render(16, 16, kOwnExtent, {INT_MIN, INT_MIN, INT_MAX, INT_MAX})};
     }},
    {"render-no-output", [](FuzzCase& c) { c.commands = {render(0, 0, kNoOutputWorld)}; }},
    {"render-bad-format",
     [](FuzzCase& c) {
         Command k = render(8, 8, kFormatCode);
         // Reported by the output world because of kFormatCode; the pixels themselves are not
         // changed by it.
         k.code = int32_t(kFormatBad);
         c.commands = {k};
     }},
    {"frame-setup-huge-layer",
     [](FuzzCase& c) {
         // kLayerRecord gives a layer with no pixels, which is why its size may go far beyond
         // kMaxWorldPixels. The product of the two sides below is about 6.4e13, too large for 32
         // bits.
         Command k = command(kOpFrameSetup, kLayerRecord);
         k.layerWidth = INT_MAX;
         k.layerHeight = 30000;
         c.commands = {k};
     }},
    {"frame-setup-negative-layer",
     [](FuzzCase& c) {
         Command k = command(kOpFrameSetup, kLayerRecord);
         k.layerWidth = -5;
         // INT_MIN has no positive counterpart in int32_t, so negating it or taking its absolute
         // value overflows.
         k.layerHeight = INT_MIN;
         c.commands = {k};
     }},
    {"frame-setup-disjoint-extent",
     [](FuzzCase& c) {
         Command k = command(kOpFrameSetup, kOwnExtent);
         // The first corner lies beyond the second, so the rectangle is inside out and meets no
         // layer.
         k.extent = {1000, 1000, -1000, -1000};
         c.commands = {k};
     }},
    {"frame-step-settings-origin", [](FuzzCase& c) { c.commands = {command(kOpFrameStep, kSettingsOrigin)}; }},
    {"no-broker",
     [](FuzzCase& c) {
         // The flag belongs to one command, so each of the three has to carry it.
         c.commands = {command(kOpFrameSetup, kNoBroker), render(8, 8, kNoBroker),
                       command(kOpUserChangedParam, kNoBroker)};
     }},
    {"about-full-message",
     [](FuzzCase& c) {
         Command k = command(kOpAbout);
         // For kOpAbout the width is no size but a count: 256 characters of 'm' are in the message
         // before the command runs.
         k.width = 256;
         k.code = 'm';
         c.commands = {k};
     }},
    {"unknown-commands",
     [](FuzzCase& c) {
         // kOpRawCode passes code through as the command itself, here -1, 12 and 11 in turn. Just
         // the last of these asks for an 8 × 8 output; an ordinary params setup follows them.
         Command a = command(kOpRawCode);
         a.code = -1;
         Command b = command(kOpRawCode);
         b.code = 12;
         Command d = command(kOpRawCode);
         d.code = 11;
         d.width = d.height = 8;
         c.commands = {a, b, d, command(kOpParamsSetup)};
     }},
    // A host whose worlds do not hold together, one lie at a time.
    {"input-other-depth",
     [](FuzzCase& c) {
         // The pixels are 16-bit while the world claims 8-bit, so a reader that believes the claim
         // takes each pixel for half its real size.
         c.format = 1;
         c.inputLie = {kLieFormat, int32_t(kFormat8)};
     }},
    {"input-float-claimed",
     [](FuzzCase& c) {
         // The opposite direction: 64 pixels of 8-bit colour take 256 bytes, but 64 float pixels
         // would need 1024, so believing the claim would run past the row.
         c.inputLie = {kLieFormat, int32_t(kFormatFloat)};
         c.backPage = kBackNone;
     }},
    {"input-format-unknown", [](FuzzCase& c) { c.inputLie = {kLieFormat, int32_t(kFormatBad)}; }},
    {"input-rows-short",
     [](FuzzCase& c) {
         // 252 bytes, one pixel short of the 256 that 64 pixels of 4 bytes need, so neighbouring
         // rows overlap by one pixel.
         c.inputLie = {kLieRowBytes, 63 * 4};
         c.backPage = kBackNone;
     }},
    {"input-rows-zero", [](FuzzCase& c) { c.inputLie = {kLieRowBytes, 0}; }},
    {"input-rows-backward",
     [](FuzzCase& c) {
         c.format = 2;
         // Minus 1024 bytes, exactly 64 float pixels of 16 bytes: the rows are long enough but run
         // backward through memory.
         c.inputLie = {kLieRowBytes, -64 * 16};
         c.renderMode = 3;
     }},
    {"input-rows-backward-short", [](FuzzCase& c) { c.inputLie = {kLieRowBytes, -100}; }},
    {"input-wider-than-rows", [](FuzzCase& c) { c.inputLie = {kLieWidth, 65}; }},
    {"input-width-negative", [](FuzzCase& c) { c.inputLie = {kLieWidth, -64}; }},
    {"input-height-negative", [](FuzzCase& c) { c.inputLie = {kLieHeight, INT_MIN}; }},
    {"input-height-smaller", [](FuzzCase& c) { c.inputLie = {kLieHeight, 3}; }},
    {"input-no-data", [](FuzzCase& c) { c.inputLie = {kLieNoData, 0}; }},
    {"output-rows-short",
     [](FuzzCase& c) {
         c.format = 1;
         // Room for a single pixel of four 16-bit channels in each row.
         c.outputLie = {kLieRowBytes, 8};
     }},
    {"output-rows-backward", [](FuzzCase& c) { c.outputLie = {kLieRowBytes, -4096}; }},
    {"output-width-negative", [](FuzzCase& c) { c.outputLie = {kLieWidth, -1}; }},
    {"output-no-data",
     [](FuzzCase& c) {
         c.renderMode = 2;
         c.backOpacity = 0;
         c.outputLie = {kLieNoData, 0};
     }},
    {"output-format-other", [](FuzzCase& c) { c.outputLie = {kLieFormat, int32_t(kFormat16)}; }},
    {"back-layer-rows-short",
     [](FuzzCase& c) {
         c.backPage = kBackOther;
         // 12 bytes hold three pixels of 4 bytes.
         c.backLie = {kLieRowBytes, 12};
     }},
    {"back-layer-format-float",
     [](FuzzCase& c) {
         c.backPage = kBackOther;
         c.backLie = {kLieFormat, int32_t(kFormatFloat)};
     }},
    {"back-layer-no-data",
     [](FuzzCase& c) {
         c.backPage = kBackOther;
         c.backLie = {kLieNoData, 0};
     }},
    {"scratch-rows-short", [](FuzzCase& c) { c.scratchLie = {kLieRowBytes, 16}; }},
    {"scratch-rows-backward", [](FuzzCase& c) { c.scratchLie = {kLieRowBytes, -256}; }},
    {"scratch-other-depth",
     [](FuzzCase& c) {
         c.format = 2;
         c.scratchLie = {kLieFormat, int32_t(kFormat8)};
     }},
    {"scratch-no-data", [](FuzzCase& c) { c.scratchLie = {kLieNoData, 0}; }},
    {"scratch-height-negative", [](FuzzCase& c) { c.scratchLie = {kLieHeight, -1}; }},
    // A host that leaves records and callbacks out, on every command.
    {"missing-records",
     [](FuzzCase& c) {
         c.missing = kMissInData | kMissOutData;
         // The missing mask acts only on commands that carry kLeaveOut, so without this loop the
         // seed would behave like the sane frame.
         for (Command& k : c.commands)
             k.flags |= kLeaveOut;
     }},
    {"missing-params",
     [](FuzzCase& c) {
         c.missing = kMissParams;
         for (Command& k : c.commands)
             k.flags |= kLeaveOut;
     }},
    {"missing-param-entry",
     [](FuzzCase& c) {
         c.missing = kMissParamEntry;
         // Taken modulo 10, so this is entry 6 of the parameter array; the array itself and its
         // other entries are still there.
         c.missingEntry = 6;
         c.commands = {command(kOpFrameSetup, kLeaveOut), command(kOpUpdateParamsUi, kLeaveOut),
                       command(kOpRender, kLeaveOut)};
     }},
    {"missing-utils",
     [](FuzzCase& c) {
         c.missing = kMissUtils;
         Command about = command(kOpAbout, kLeaveOut);
         c.commands = {about, command(kOpFrameStep, kLeaveOut)};
     }},
    {"missing-callbacks",
     [](FuzzCase& c) {
         // The bits combine, so one case lacks all three groups of callbacks at once.
         c.missing = kMissInteraction | kMissMath | kMissFormatPrint;
         c.commands = {command(kOpAbout, kLeaveOut), command(kOpParamsSetup, kLeaveOut),
                       command(kOpFrameStep, kLeaveOut)};
     }},
    {"missing-samplers",
     [](FuzzCase& c) {
         c.missing = kMissSamplers;
         // kMissSamplers covers the 8- and 16-bit sampling callbacks, so the seed uses an integer
         // depth; float sampling is refused separately, through kRefuseSamplingFloat.
         c.format = 1;
         c.commands = {command(kOpFrameStep, kLeaveOut)};
     }},
    {"missing-copy-fill",
     [](FuzzCase& c) {
         c.missing = kMissCopyFill;
         c.commands = {command(kOpFrameStep, kLeaveOut)};
     }},
    {"missing-broker-entries",
     [](FuzzCase& c) {
         c.missing = kMissBrokerEntries;
         for (Command& k : c.commands)
             k.flags |= kLeaveOut;
     }},
};

} // namespace

// Returns 2 for a wrong argument count, 1 at the first file that cannot be written and 0 when all
// are done. The directory must already exist, since fopen does not create it, and files written
// before a failure stay in place.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: lw_fuzz_corpus DIRECTORY\n");
        return 2;
    }
    for (const Seed& seed : kSeeds) {
        // Built anew on each turn, so no change carries over from one seed to the next.
        FuzzCase c = saneCase();
        seed.change(c);
        const std::vector<uint8_t> bytes = encode(c);
        const std::string path = std::string(argv[1]) + "/" + seed.name;
        // Binary mode, because a text stream on Windows would expand each newline byte to two and
        // shift the fields after it.
        std::FILE* f = std::fopen(path.c_str(), "wb");
        // The tests run left to right and stop at the first failure, so nothing is written to a
        // null stream. fclose is checked too, since buffered bytes may reach the disk only then
        // and a full disk can first show up there.
        if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
            std::fprintf(stderr, "lw_fuzz_corpus: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
