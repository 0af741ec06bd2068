/*
 * Reads the command line into Options, or ends it with an exit status or a usage error. The flags
 * depend on the effect, so the effect is found and loaded first, its controls become flags, and
 * only then does CLI11 parse. Most values arrive as text in a Raw, one for each of render and
 * turn, and the finish functions turn that text into typed values, check it and settle whether a
 * turn is a plain one or a book. Checks that compare several settings come last, once those
 * settings are filled in. A failed parse is reworded by parseFailure() with a guess at what was
 * meant.
 */
#include "cli/command/CommandLine.h"

#include "cli/book/Book.h"
#include "cli/command/RunLine.h"
#include "cli/input/MemoryBudget.h"
#include "cli/request/Options.h"
#include "cli/request/RunSettings.h"
#include "cli/system/EffectPath.h"
#include "cli/video/Codecs.h"
#include "cli/video/FrameRate.h"
#include "compose/Effect.h"
#include "compose/Image.h"
#include "entry/ControlNames.h"
#include "entry/Identity.h"
#include "values/CliError.h"
#include "values/ParseInteger.h"
#include "values/SettingFlags.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <system_error>
#include <tuple>
#include <variant>

namespace lw::cli {

using compose::Depth;
using values::Choice;
using values::CliError;
using values::ControlFlag;
using values::ControlFlags;
using values::controlFlagsOf;
using values::ControlKind;
using values::defaultCorner;
using values::findControl;
using values::keyedByTurn;
using values::LayerSetting;
using values::parseColor;
using values::parseControlValue;
using values::parseCorner;
using values::parseDownsample;
using values::parseInteger;
using values::parsePixelAspect;
using values::spelledAsColor;
using values::UsageError;

namespace {

// How a colour is written, in the help of every flag that takes one.
const std::string kColorForms = "#RGB, #RRGGBB, #RRGGBBAA, R,G,B[,A] (0 to 255) or black, white, grey, transparent";

// Wherever a file or a colour is taken.
const std::string kColorHelp =
    "A colour is " + kColorForms +
    "; # and hex digits alone are always a colour, never a frame pattern (####, in-####.png)";

// More threads than this are a mistake on any machine the command runs on.
constexpr long kMaxThreads = 1024;

std::string number(double v)
{
    // %g drops trailing zeros, so a limit of 100 reads "100" in the help and not "100.000000".
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", v);
    return buffer;
}

std::string oneLine(std::string s)
{
    // CLI11's messages may run over several lines; parseFailure needs one to search and extend.
    for (char& c : s)
        if (c == '\n' || c == '\r')
            c = ' ';
    return s;
}

// The raw text of every option, turned into typed values once CLI11 is done.
struct Raw {
    // CLI11 keeps references to these strings and writes to them while parsing, so a Raw must
    // outlive the parse. A std::map serves for the controls because adding an entry does not move
    // the others.
    std::map<int32_t, std::string> controls;
    std::vector<std::string> keys;
    // For most of these an empty string means the flag was not given; where an empty word must be
    // refused, the finish functions ask CLI11 for the option's count instead.
    std::string depth, downsample, pixelAspect, quality, frames, chunk, corner, threads, maxMemory;
    std::string fps, crf, compression, duration, offset, stallTimeout;
    std::vector<std::string> pages;
    std::string hold, size, dpi;
};

void addControlFlags(CLI::App& sub, const ControlFlags& flags, Raw& raw, bool turn)
{
    for (const ControlFlag& c : flags) {
        // A turn sets these controls itself from frame to frame, so it offers no flag for them;
        // finishControls refuses them in --key as well.
        if (turn && keyedByTurn(c))
            continue;
        std::string help = "\"" + c.name + "\"";
        if (c.kind == ControlKind::Popup) {
            help += ":";
            for (const Choice& ch : c.choices)
                help += " " + ch.flagName;
        } else if (c.kind == ControlKind::Slider) {
            help += ", " + number(c.validMin) + " to " + number(c.validMax);
        } else if (c.kind == ControlKind::Point) {
            help += ", layer pixels or X%,Y% of the layer";
        } else if (c.kind == ControlKind::Layer) {
            help += ": an image, a clip or an image sequence (treated as a still of its size is), self (the input) "
                    "or none (the paper colour)";
            if (turn)
                help += ", or next: NEXT's own frame, the one beneath the turn at that moment (a file named next: "
                        "./next)";
        } else if (c.kind == ControlKind::Color) {
            help += ", " + kColorForms;
        } else if (c.kind == ControlKind::Angle) {
            help += ", degrees";
        }
        // The [] makes an entry for each flag offered, given or not, so presence in the map does
        // not show that the user set it.
        sub.add_option("--" + c.flag, raw.controls[c.index], help)->type_name(c.typeName)->default_str(c.defaultText);
    }
}

void addCommonFlags(CLI::App& sub, Options& o, Raw& raw, bool turn)
{
    // Output, report, codec and the plain switches need no conversion and are bound straight to
    // Options; the rest go through Raw.
    sub.add_option("-o,--output", o.output,
                   turn ? "output: a movie (.mp4, .mov, .mkv, .webm, .gif, ...) or images with a frame number "
                          "pattern (#### or %04d)"
                        : "output image or movie; images for --frames need a frame number pattern (#### or %04d)")
        ->required()
        ->type_name("FILE");
    addControlFlags(sub, *o.controlFlags, raw, turn);
    sub.add_option("--key", raw.keys, "a control's value at a frame, interpolated between keys (repeatable)")
        ->type_name("CONTROL@FRAME=VALUE");
    sub.add_option("--frames", raw.frames, "frames to render, e.g. 1-48")->type_name("A-B");
    sub.add_option("--chunk", raw.chunk,
                   "make only frames A-B of the whole run (1 its first frame), each as the whole run makes it: a "
                   "movie without sound and a record beside it (OUTPUT.chunk.json) for leafwright join")
        ->type_name("A-B");
    sub.add_option("--depth", raw.depth, "8, 16 or float (default: from the input file)")->type_name("DEPTH");
    sub.add_option("--downsample", raw.downsample, "render at 1/N resolution, or 1/X by 1/Y")
        ->type_name("N|X,Y")
        ->default_str("1");
    sub.add_option("--pixel-aspect", raw.pixelAspect, "the layer's pixel aspect ratio")
        ->type_name("N/D")
        ->default_str("1/1");
    sub.add_option("--quality", raw.quality, "high or draft")->type_name("Q")->default_str("high");
    sub.add_option("--threads", raw.threads,
                   "render threads: 0 for every CPU the command may run on, which is also the most it uses")
        ->type_name("N")
        ->default_str("0");
    sub.add_option("--max-memory", raw.maxMemory,
                   "the most memory a run may take, e.g. 512M or 8G; a frame that needs more is refused before "
                   "it is made (default: half of what the machine, its control group and its limits allow)")
        ->type_name("SIZE")
        ->default_str(byteText(defaultMaxMemory()));
    // The turn's own --under, with another meaning, is added in addTurnFlags; CLI11 throws if one
    // subcommand gets the same name twice.
    if (!turn) // a turn puts NEXT beneath
        sub.add_option("--under", o.under, std::string("composite the result over an image or a colour. ") + kColorHelp)
            ->type_name("FILE|COLOR");
    sub.add_option("--report", o.report, "write the frame setup and render values of every frame as JSON")
        ->type_name("FILE.json");
    // By the time CLI11 stores this, effectNamed has already read the same flag from argv to load
    // the effect. It is declared here so that the parse accepts it and the help shows it.
    sub.add_option("--effect", o.effectPath, "the effect library (default: beside the command)")->type_name("PATH");
    sub.add_option("--fps,-r", raw.fps, "movie output: frames per second (default: the input clip's, else 25)")
        ->type_name("RATE");
    sub.add_option("--codec", o.codec, codecHelp())->type_name("NAME");
    sub.add_option("--crf", raw.crf, crfHelp())->type_name("N");
    sub.add_option("--compression", raw.compression, "PNG output: zlib level 0 to 9")
        ->type_name("N")
        ->default_str(std::to_string(kDefaultPngCompression));
    sub.add_flag("--no-clobber", o.noClobber, "refuse to replace an output file that exists");
    sub.add_option("--stall-timeout", raw.stallTimeout,
                   "end an ffmpeg, ffprobe, pdfinfo or pdftoppm that makes no progress at all for this long, and fail "
                   "(0: wait for ever)")
        ->type_name("SECONDS")
        ->default_str("120");
    sub.add_flag("-q,--quiet", o.quiet, "no progress bar");
    sub.add_flag("-v,--verbose", o.verbose, "say what is done, frame by frame, on standard error");
}

ControlKey parseKey(const ControlFlags& flags, const std::string& text)
{
    const std::string where = "--key " + text;
    const auto at = text.find('@');
    // The search for '=' starts at the '@', so an '=' before it does not count, and later ones
    // stay in the value. In "fold-position@1=640,480" the '@' is at 13 and the '=' at 15, which
    // gives frame "1" and value "640,480".
    const auto eq = text.find('=', at == std::string::npos ? 0 : at);
    if (at == std::string::npos || eq == std::string::npos)
        throw CliError(where + ": expected CONTROL@FRAME=VALUE, e.g. fold-position@1=640,480");
    const ControlFlag* control = findControl(flags, text.substr(0, at));
    if (!control)
        throw CliError(where + ": '" + text.substr(0, at) + "' is not a control");
    // Read as a long and checked before it is narrowed, so that a number too large for an int is
    // refused and not wrapped.
    const auto frame = parseInteger<long>(text.substr(at + 1, eq - at - 1));
    // Any frame a range may hold.
    if (!frame || *frame < INT32_MIN || *frame > INT32_MAX)
        throw CliError(where + ": '" + text.substr(at + 1, eq - at - 1) + "' is not a frame number");
    // The key points into flags and does not copy the control, so the ControlFlags must live as
    // long as the key does. Options holds them by shared pointer for this.
    return {control, int(*frame), parseControlValue(*control, text.substr(eq + 1), where)};
}

// --CONTROL flags, then --key.
void finishControls(Options& o, const Raw& raw, CLI::App& sub)
{
    for (const ControlFlag& c : *o.controlFlags) {
        auto it = raw.controls.find(c.index);
        // Only controls the user gave are recorded; the count tells a given flag from the empty
        // entry that addControlFlags made.
        if (it != raw.controls.end() && sub.count("--" + c.flag) > 0)
            o.controls.push_back({&c, parseControlValue(c, it->second, "--" + c.flag)});
    }
    for (const std::string& k : raw.keys) {
        ControlKey key = parseKey(*o.controlFlags, k);
        // Reads o.command, so finishCommand must set it before it calls finish.
        if (o.command == Command::Turn && keyedByTurn(*key.control))
            throw CliError("--key " + k + ": a turn sets " + key.control->name + " itself");
        o.keys.push_back(std::move(key));
    }
}

// "--back-page next" needs a NEXT whose picture it can show: a turn of two pages, NEXT given.
void checkBackNext(const Options& o)
{
    // Finds the first setting that asks for NEXT, flags before keys, and returns it as the user
    // would have typed it, so that each message below can open with it.
    const auto where = [&]() -> std::optional<std::string> {
        for (const ControlSetting& c : o.controls)
            if (const auto* l = std::get_if<LayerSetting>(&c.value); l && l->kind == LayerSetting::Next)
                return "--" + c.control->flag + " next";
        for (const ControlKey& k : o.keys)
            if (const auto* l = std::get_if<LayerSetting>(&k.value); l && l->kind == LayerSetting::Next)
                return "--key " + k.control->flag + "@" + std::to_string(k.frame) + "=next";
        return std::nullopt;
    }();
    if (!where)
        return;
    // The order picks the most useful message: first a command with no NEXT at all, then a book,
    // then a turn whose NEXT was left out. The last two depend on o.book and o.next, which
    // finishPages fills in.
    if (o.command != Command::Turn)
        throw CliError(*where + ": only a turn has a NEXT (leafwright turn INPUT NEXT)");
    if (o.book)
        throw CliError(*where + ": a book's back pages show a file, self or none");
    if (o.next.empty())
        throw CliError(*where + ": the turn has no NEXT (name one after INPUT, e.g. turn a.mp4 b.mp4)");
}

// NEXT and --under take a file or a colour; '#' and hex digits alone are a colour, of a length a
// colour has, and not a frame pattern (a file of that very name is still read).
void checkColors(const Options& o)
{
    for (const auto& [text, where] : {std::pair{&o.next, "NEXT"}, std::pair{&o.under, "--under"}}) {
        std::error_code ec;
        // The file is looked for last, so a picture whose name is spelled like a malformed colour
        // can still be used. With five digits, "#12345" is refused unless such a file exists.
        if (spelledAsColor(*text) && !parseColor(*text) && !std::filesystem::exists(*text, ec))
            throw UsageError(std::string(where) + ": '" + *text +
                             "' is not a colour: # takes 3, 6 or 8 hex digits (#RGB, #RRGGBB, #RRGGBBAA); a frame "
                             "pattern needs more than # and digits, e.g. in-####.png");
    }
}

// What the frames are: their range, depth, resolution, pixel aspect and quality.
void finishPicture(Options& o, const Raw& raw)
{
    if (!raw.frames.empty()) {
        o.frames = parseFrameRange(raw.frames);
        if (!o.frames)
            throw CliError("--frames: '" + raw.frames + "' is not a frame range A-B with A <= B");
    }
    if (!raw.chunk.empty()) {
        o.chunk = parseFrameRange(raw.chunk);
        // A chunk counts frames of the run from 1, whatever numbers --frames uses, so 0 and
        // negative numbers are refused here but not for --frames.
        if (!o.chunk || o.chunk->first < 1)
            throw CliError("--chunk: '" + raw.chunk + "' is not a frame range A-B with 1 <= A <= B");
        // The audio settings are bound straight to Options, so they are already filled in at this
        // point, before finishPages checks them in its turn.
        if (!o.audio.empty() || o.audioLoop || o.audioMix)
            throw CliError("--chunk: a chunk carries no sound; give --audio to leafwright join");
    }
    if (!raw.depth.empty()) {
        if (raw.depth == "8")
            o.depth = Depth::k8;
        else if (raw.depth == "16")
            o.depth = Depth::k16;
        else if (raw.depth == "float" || raw.depth == "32")
            o.depth = Depth::kFloat;
        else
            throw CliError("--depth: '" + raw.depth + "' is not one of 8, 16, float");
    }
    // Left alone when the flag is absent, so the defaults in Options hold; the same goes for the
    // pixel aspect and the quality.
    if (!raw.downsample.empty())
        std::tie(o.downsampleX, o.downsampleY) = parseDownsample(raw.downsample);
    if (!raw.pixelAspect.empty())
        o.pixelAspect = parsePixelAspect(raw.pixelAspect);
    if (!raw.quality.empty()) {
        if (raw.quality == "high")
            o.quality = 1;
        else if (raw.quality == "draft")
            o.quality = 0;
        else
            throw CliError("--quality: '" + raw.quality + "' is not one of high, draft");
    }
}

// What a run may use: threads, memory, and how long its children may stall.
void finishResources(Options& o, const Raw& raw, CLI::App& sub)
{
    // Asked by count and not by looking for text, so a flag given with an empty word still reaches
    // the parser and does not pass for absent.
    if (sub.count("--threads") > 0) {
        const auto threads = parseInteger<long>(raw.threads);
        if (!threads)
            throw CliError("--threads: '" + raw.threads + "' is not a whole number");
        // The limit is checked on the long, so the narrowing to int below cannot lose anything.
        if (*threads < 0 || *threads > kMaxThreads)
            throw CliError("--threads: " + raw.threads + " is out of range: 0 (every CPU) to " +
                           std::to_string(kMaxThreads));
        o.threads = int(*threads);
    }
    if (sub.count("--max-memory") > 0) {
        const auto bytes = parseByteSize(raw.maxMemory);
        if (!bytes)
            throw CliError("--max-memory: '" + raw.maxMemory + "' is not a size such as 512M, 8G or 1000000 (bytes)");
        o.maxMemory = *bytes;
    }
    if (sub.count("--stall-timeout") > 0) {
        // A week is far beyond any stall worth waiting out.
        const auto seconds = parseInteger<long>(raw.stallTimeout);
        if (!seconds || *seconds < 0 || *seconds > 604800)
            throw CliError("--stall-timeout: '" + raw.stallTimeout + "' is not a whole number of seconds 0 to 604800");
        // 0 passes the check and means to wait for ever, as the help says.
        o.stallTimeout = std::chrono::seconds(*seconds);
    }
}

// How the frames are written: a movie's rate and quality, PNG's compression.
void finishWriting(Options& o, const Raw& raw)
{
    if (!raw.fps.empty()) {
        // parseFrameRate gives no value for text it cannot use, so o.fps is either a usable rate
        // or still unset, and the later choice of a default can tell.
        o.fps = parseFrameRate(raw.fps);
        if (!o.fps)
            throw CliError("--fps: '" + raw.fps +
                           "' is not a rate above 0 and up to 1000, e.g. 25, 29.97 or 30000/1001");
    }
    if (!raw.crf.empty()) {
        const auto crf = parseInteger<long>(raw.crf);
        // This is one range for all codecs; the codec is not looked at here.
        if (!crf || *crf < 0 || *crf > 63)
            throw CliError("--crf: '" + raw.crf + "' is not a whole number 0 to 63");
        o.crf = int(*crf);
    }
    if (!raw.compression.empty()) {
        const auto level = parseInteger<long>(raw.compression);
        if (!level || *level < 0 || *level > 9)
            throw CliError("--compression: '" + raw.compression + "' is not a zlib level 0 to 9");
        // PNG's level goes into the writing settings, which have a default of their own, and not
        // into an optional as --crf does.
        o.writing.pngCompression = int(*level);
    }
}

// A turn's length, start and corner.
void finishTurn(Options& o, const Raw& raw, const CLI::App& sub)
{
    // Both times are read alike, so one loop pairs each text with its place in Options and its
    // flag for the messages. The pointers let the loop write through to Options.
    for (auto [text, span, flag] :
         {std::tuple{&raw.duration, &o.duration, "--duration"}, std::tuple{&raw.offset, &o.offset, "--offset"}}) {
        // Given, even as an empty word, a time is read: an empty one is no time.
        const CLI::Option* given = sub.get_option_no_throw(flag);
        // render also comes through here and has neither flag; get_option_no_throw then returns
        // null where get_option would throw.
        if (!given || given->count() == 0)
            continue;
        *span = parseTimeSpan(*text);
        if (!*span)
            throw CliError(std::string(flag) + ": '" + *text + "' is not seconds (1.5) or frames (36f)");
    }
    // Compares with o.frames, so finishPicture must have run before.
    if (o.duration && o.frames)
        throw CliError("--frames: a transition with --duration takes its length from the clips");
    // A book's "alternate" is read with the pages.
    if (!raw.corner.empty() && raw.corner != "alternate")
        o.corner = parseCorner(*o.controlFlags, raw.corner);
}

// The pages of a turn: two (or fewer) as INPUT and NEXT, as ever; more, or any that stands for
// several, make a book with its own flags.
void finishPages(Options& o, const Raw& raw, const CLI::App& sub)
{
    // Only a turn may come here: get_option below throws for a subcommand that lacks the flag. The
    // flags are read first and the pages judged after, because some of the flags make a book by
    // themselves.
    o.pages = raw.pages;
    if (raw.corner == "alternate") {
        o.alternateCorner = true;
        o.corner = compose::Corner::bottomRight; // the first turn's
    }
    if (sub.get_option("--hold")->count()) {
        // A hold that was given sets o.hold even if it is one second, the default, and so makes a
        // book of two plain pictures.
        o.hold = parseTimeSpan(raw.hold);
        if (!o.hold)
            throw CliError("--hold: '" + raw.hold + "' is not seconds (1.5) or frames (10f)");
    }
    if (!raw.size.empty()) {
        const auto x = raw.size.find('x');
        // Without an 'x' both sides stay empty and the one message covers it. "1280x720" splits at
        // 4 into 1280 and 720, while "1280x" fails on its second half.
        const auto w = x == std::string::npos ? std::nullopt : parseInteger<int>(raw.size.substr(0, x));
        const auto h = x == std::string::npos ? std::nullopt : parseInteger<int>(raw.size.substr(x + 1));
        if (!w || !h || *w < 1 || *h < 1 || *w > kMaxLayerSide || *h > kMaxLayerSide)
            throw CliError("--size: '" + raw.size + "' is not WxH with whole numbers 1 to " +
                           std::to_string(kMaxLayerSide));
        o.size = BookSize{*w, *h};
    }
    if (!raw.dpi.empty()) {
        double v = 0;
        auto [p, ec] = std::from_chars(raw.dpi.data(), raw.dpi.data() + raw.dpi.size(), v);
        // The whole word must be read, so "150dpi" is refused where the number ends. The range is
        // written as a negation because a NaN fails each comparison and would slip through a test
        // for v < 1 or v > 4800.
        if (ec != std::errc() || p != raw.dpi.data() + raw.dpi.size() || !(v >= 1 && v <= 4800))
            throw CliError("--dpi: '" + raw.dpi + "' is not a resolution 1 to 4800");
        o.dpi = v;
    }
    // Must follow the pages, corner, hold, size and dpi above, since namesABook decides from
    // those; --reverse is already bound to Options.
    o.book = namesABook(runSettings(o).book);
    if (!o.book) {
        // One page leaves o.next empty, which is a turn to transparency; no page at all leaves
        // o.input as it was, which means the embedded page.
        if (o.pages.size() > 0)
            o.input = o.pages[0];
        if (o.pages.size() > 1)
            o.next = o.pages[1];
        if (!o.under.empty())
            throw CliError("--under: a turn of two pages lies over NEXT; --under colours a book's margins");
    } else {
        // A book's length is the sum of its holds and turns, so a range or an offset given as well
        // would contradict it.
        if (o.frames)
            throw CliError("--frames: a book takes its length from its pages, --hold and --duration");
        if (o.offset)
            throw CliError("--offset: a book's turns lie between its pages");
        // The same flag takes a file for render, but a book has only a colour to lay its pages on.
        if (!o.under.empty() && !parseColor(o.under))
            throw CliError("--under: '" + o.under + "' is not a colour (#RGB, #RRGGBB, #RRGGBBAA or R,G,B)");
    }
    // These apply to plain turns and books alike, so they stand after the branch. --audio-loop is
    // named first when both are given.
    if ((o.audioLoop || o.audioMix) && o.audio.empty())
        throw CliError(std::string(o.audioLoop ? "--audio-loop" : "--audio-mix") + ": there is no --audio");
    if (!o.audio.empty() && !isVideoPath(o.output))
        throw CliError("--audio: '" + o.output + "' is not a movie, and image files carry no sound");
}

// The typed values from the raw text, in the order the flags' errors are reported in.
void finish(Options& o, const Raw& raw, CLI::App& sub)
{
    // The order matters beyond the messages: finishTurn compares --duration with the o.frames that
    // finishPicture reads. When several flags are wrong, the first to throw is the one reported.
    finishControls(o, raw, sub);
    finishPicture(o, raw);
    finishResources(o, raw, sub);
    finishWriting(o, raw);
    finishTurn(o, raw, sub);
}

// Declared ahead because parseCommandLine calls it and its body stands at the end; both unnamed
// namespaces are the same one within this source.
void finishCommand(Options& o, CLI::App& render, Raw& renderRaw, CLI::App& turn, Raw& turnRaw);

// Edits (a swap of neighbours counting one) from a to b.
std::size_t editDistance(const std::string& a, const std::string& b)
{
    // d[i][j] is the cost of turning the first i letters of a into the first j of b. The first row
    // and column are plain insertions and deletions, so an empty word costs the length of the
    // other.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
            // The swap reaches back two letters in both words. For "fsp" and "fps" the last cell
            // is d[1][1] + 1 = 1, where two replacements would cost 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

// The subcommand the arguments reached, or null.
const CLI::App* reached(const CLI::App& app)
{
    // The filter that accepts all makes CLI11 list the subcommands declared, and parsed() then
    // picks the one that was used.
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
        if (sub->parsed())
            return sub;
    return nullptr;
}

// "--name" for an unknown flag: the nearest flag of the subcommand, when it is a slip of a key or
// two, or the subcommand that has it.
std::string flagHint(const CLI::App& app, const ControlFlags& controls, const std::string& typed)
{
    // A value joined to the flag is cut off first: "--dpth=8" is looked up as "--dpth".
    const std::string name = typed.substr(0, typed.find('='));
    // Short flags and plain words get no hint. At least one letter after the dashes is left, which
    // the lengths below rely on.
    if (name.size() < 3 || name.compare(0, 2, "--") != 0)
        return {};
    const CLI::App* sub = reached(app);
    const CLI::App& here = sub ? *sub : app;
    // Comes before the search for a near name: the control exists and is spelled right, so a
    // turn's reason for not taking it says more than some other flag would.
    if (const ControlFlag* c = findControl(controls, name); c && sub && sub->get_name() == "turn" && keyedByTurn(*c))
        return " (a turn keys the fold itself)";
    std::string best;
    std::size_t bestDistance = std::string::npos;
    for (const CLI::Option* opt : here.get_options())
        for (const std::string& l : opt->get_lnames())
            if (const std::size_t d = editDistance(name.substr(2), l); d < bestDistance)
                bestDistance = d, best = "--" + l;
    // Short words take one slip; longer ones two.
    if (bestDistance <= (name.size() - 2 <= 4 ? 1u : 2u))
        return " (did you mean " + best + "?)";
    // Tried only when nothing near was found, for a flag that is right but belongs to another
    // subcommand, as a turn's flag typed after render may be.
    for (const CLI::App* other : app.get_subcommands([](const CLI::App*) { return true; }))
        if (other != sub && other->get_option_no_throw(name))
            return " (" + name + " is a flag of leafwright " + other->get_name() + ")";
    return {};
}

// CLI11's message, with what the user most likely meant.
UsageError parseFailure(const CLI::App& app, const ControlFlags& controls, const CLI::ParseError& e)
{
    std::string message = oneLine(e.what());
    const CLI::App* sub = reached(app);
    if (!sub) {
        // Nothing to run: how the command is used, after what was typed that is not a flag of its own.
        for (const std::string& extra : app.remaining())
            if (extra.rfind("-", 0) == 0) {
                message = "'" + extra + "' is not a flag of leafwright" + flagHint(app, controls, extra);
                break;
            }
        const CLI::Formatter format; // the one the app uses
        return UsageError(message, format.make_usage(&app, app.get_name()) +
                                       format.make_subcommands(&app, CLI::AppFormatMode::Normal) +
                                       "Run leafwright SUBCOMMAND --help for its flags.\n");
    }
    if (dynamic_cast<const CLI::ExtrasError*>(&e)) {
        // "The following argument(s) was (were) not expected: A B", each with its hint.
        const auto colon = message.find(": ");
        // Relies on the form of CLI11's text quoted above. If there is no ": " the message goes
        // out unchanged.
        if (colon != std::string::npos) {
            std::istringstream words(message.substr(colon + 2));
            // Cuts the list of words off after the colon and builds it up again, each word now
            // followed by its hint, if it has one.
            message.erase(colon + 2);
            std::string sep;
            for (std::string w; words >> w; sep = " ")
                message += sep + w + flagHint(app, controls, w);
        }
        return UsageError(message);
    }
    const CLI::Option* output = sub->get_option_no_throw("--output");
    // A missing -o most often means the output was typed as one more name, so the last name given
    // is looked at.
    if (output && output->count() == 0 && dynamic_cast<const CLI::RequiredError*>(&e)) {
        const CLI::Option* inputs = sub->get_option_no_throw(sub->get_name() == "turn" ? "pages" : "input");
        std::string last = inputs && !inputs->results().empty() ? inputs->results().back() : std::string();
        // render takes one input: a name after it is left over, where the output would have been.
        if (const std::vector<std::string> left = sub->remaining(); !left.empty())
            last = left.back();
        std::error_code ec;
        // The name is offered only if it could be an output: it has an extension, no file of that
        // name exists and it is no colour. After "turn a.png b.png out.mp4" the hint is -o
        // out.mp4, provided out.mp4 does not exist yet.
        const bool named = !last.empty() && std::filesystem::path(last).has_extension() &&
                           !std::filesystem::exists(last, ec) && !parseColor(last);
        return UsageError(message + (named ? " (did you mean -o " + last + "?)" : " (name it with -o FILE)"));
    }
    return UsageError(message);
}

} // namespace

namespace {

// The effect the command line names with --effect, else the one the command finds.
std::string effectNamed(int argc, char** argv)
{
    // argv is searched by hand because CLI11 cannot parse until the flags exist, and they come
    // from the effect. Both spellings CLI11 takes are handled, "--effect PATH" and
    // "--effect=PATH"; the 9 below is the length of "--effect=".
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--effect" && i + 1 < argc)
            return argv[i + 1];
        if (arg.rfind("--effect=", 0) == 0)
            return arg.substr(9);
    }
    return findEffectLibrary();
}

// The flags of the controls, and the corner a turn turns unless told, from what the effect declared.
void learnControls(Options& o, const std::string& effectPath)
{
    // The effect is loaded only for this call, to read its controls, and is released on return;
    // what the parser needs stays in o.controlFlags.
    compose::Effect effect(effectPath);
    o.controlFlags = std::make_shared<const ControlFlags>(controlFlagsOf(effect.host().controls));
    // Sets the corner before any flag is read, so that a --corner given later replaces it. An
    // effect with no default leaves o.corner as it was.
    if (const auto corner = defaultCorner(*o.controlFlags))
        o.corner = *corner;
}

// The flags only a turn takes: its corner, its timing, and a book's pages, sizes and sound.
void addTurnFlags(CLI::App& turn, Options& o, Raw& raw)
{
    // Looked up only for the help's default text; an effect without this control shows an empty
    // one.
    const ControlFlag* controls = findControl(*o.controlFlags, identity::kControlsName);
    turn.add_option("--corner", raw.corner,
                    "the corner that turns; a book also takes alternate (odd turns "
                    "bottom-right, even bottom-left, as a bound book's leaves go)")
        ->type_name("CORNER")
        ->default_str(controls ? controls->defaultText : "");
    turn.add_option("--duration", raw.duration,
                    "a transition between clips: the length of the turn, in seconds or frames (36f); default 1 s")
        ->type_name("TIME");
    turn.add_option("--offset", raw.offset,
                    "where in INPUT the turn starts, in seconds or frames (default: so that it ends with INPUT)")
        ->type_name("TIME");
    turn.add_option("--hold", raw.hold,
                    "a book: how long each still page shows before it turns, in seconds or frames (10f); default 1 s")
        ->type_name("TIME");
    // Switches are bound straight to Options, so --reverse is already known when finishPages asks
    // whether the turn is a book.
    turn.add_flag("--reverse", o.reverse, "a book: each page laid back down over the one before, as when leafing back");
    turn.add_option("--size", raw.size,
                    "a book: every page scaled to fit this frame, centred (default: each "
                    "page laid on the first page's size, at its top left)")
        ->type_name("WxH");
    // addCommonFlags leaves --under out for a turn, so this is its only declaration there.
    // finishPages refuses it again if the turn proves to have just two plain pages.
    turn.add_option("--under", o.under,
                    "a book: the colour pages are laid on where they do not fill the frame "
                    "(default: transparency)")
        ->type_name("COLOR");
    turn.add_option("--dpi", raw.dpi,
                    "a book: the resolution PDF pages are rendered at (default: 150, or to "
                    "fit --size)")
        ->type_name("N");
    turn.add_option("--audio", o.audio,
                    "movie output: a soundtrack (any file ffmpeg reads), cut to the movie's "
                    "length with a short fade-out")
        ->type_name("FILE");
    turn.add_flag("--audio-loop", o.audioLoop, "repeat the soundtrack to the movie's length");
    turn.add_flag("--audio-mix", o.audioMix, "mix the soundtrack over the clips' own sound instead of replacing it");
    turn.add_flag("--no-copy", o.noCopy,
                  "a turn between clips: encode every frame again, rather than copy the clips' own packets away "
                  "from the turn");
}

} // namespace

std::optional<int> parseCommandLine(int argc, char** argv, Options& o)
{
    // Must come first: the subcommands below take their control flags from o.controlFlags, and the
    // help shows them. An effect that cannot be loaded therefore stops even --help, if loading
    // throws.
    learnControls(o, effectNamed(argc, argv));
    CLI::App app{"leafwright: page turns on stills, image sequences, clips and books, through the Leafwright effect",
                 "leafwright"};
    // Exactly one subcommand is needed; without one the parse fails and parseFailure answers with
    // the usage.
    app.require_subcommand(1);
    app.fallthrough(false);

    // One Raw for each subcommand, as both declare flags of the same names and CLI11 ties each to
    // its own string. They live until finishCommand has read them.
    Raw renderRaw, turnRaw;
    CLI::App* render = app.add_subcommand("render", "render the effect on an image, or on the embedded page");
    render
        ->add_option("input", o.input,
                     "input image, clip or image sequence (in-####.png); default: the embedded page, which "
                     "page:WxH sizes")
        ->type_name("INPUT");
    addCommonFlags(*render, o, renderRaw, false);

    CLI::App* turn = app.add_subcommand("turn", "a page-turn transition from INPUT to NEXT over --frames");
    // Bound to a list in Raw and not to input and next, since only finishPages can tell a pair of
    // names from the pages of a book.
    turn->add_option("pages", turnRaw.pages,
                     "INPUT, the page that turns away (an image, a clip or an image sequence, in-####.png; default: "
                     "the embedded page), and NEXT, what the turn uncovers (an image, a clip, an image sequence or a "
                     "colour; default: transparency), one of another size laid at the layer's top left, unscaled, as "
                     "a still is. Or a book: more pages, a folder of images, a PDF (doc.pdf, doc.pdf[3-7]) or a "
                     "pattern (*.jpg), each page held and turned over the next. " +
                         std::string(kColorHelp))
        ->type_name("PAGE...");
    addTurnFlags(*turn, o, turnRaw);
    addCommonFlags(*turn, o, turnRaw, true);

    CLI::App* info = app.add_subcommand("info", "the effect's name, version, controls and flags");
    info->add_flag("--json", o.json, "as JSON");
    // info needs no other handling of --effect: learnControls has already used it, and the value
    // stays in Options.
    info->add_option("--effect", o.effectPath, "the effect library (default: beside the command)")->type_name("PATH");

    // The command and the effect it ships with share one version.
    app.set_version_flag("--version", "leafwright " + std::to_string(identity::kVersionMajor) + "." +
                                          std::to_string(identity::kVersionMinor) + "." +
                                          std::to_string(identity::kVersionPatch));
    app.footer("Examples:\n"
               "  leafwright render -o turned.png --fold-position 35%,30%\n"
               "      the embedded page, turned at its bottom-right corner\n"
               "  leafwright turn a.png b.png -o turn.mp4\n"
               "      a one-second page turn from one picture to the next, as a movie\n"
               "  leafwright turn A.mp4 B.mp4 -o joined.mp4\n"
               "      a turn between two clips, the clips' own frames copied away from the turn\n"
               "  leafwright turn doc.pdf -o book.mp4 --size 1280x720 --under white\n"
               "      a book: each page of the PDF held a second and turned over the next\n"
               "\n"
               "Exit status: 0 done, 1 a failure while running, 2 a usage error (a bad flag or value).");

    // A mistyped command is caught before CLI11 sees it, which allows a plain message. An empty
    // word or one that starts with a dash goes on to the parser, so --help and --version work
    // without a command.
    const std::string first = argc > 1 ? argv[1] : "";
    if (!first.empty() && first[0] != '-' && first != "render" && first != "turn" && first != "info")
        throw UsageError("'" + std::string(argv[1]) + "' is not a command: use render, turn or info (or --help)");
    try {
        // CLI11 reports --help and --version by throwing Success, which is itself a ParseError, so
        // it has to be caught first. app.exit prints the text and returns the status that the
        // caller is to end with.
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        throw parseFailure(app, *o.controlFlags, e);
    }
    // Made from the arguments as typed, without the program's name, and only once the parse has
    // succeeded.
    o.runKey = runKeyOf(std::vector<std::string>(argv + 1, argv + argc));
    try {
        // Parsers for values throw CliError, but a bad value on the command line is a usage error,
        // status 2 in the footer, so it is turned into one below. A UsageError passes through
        // untouched, with any usage text it carries.
        finishCommand(o, *render, renderRaw, *turn, turnRaw);
    } catch (const UsageError&) {
        throw;
    } catch (const CliError& e) {
        throw UsageError(e.what());
    }
    // No status means that the run should go ahead with the Options now filled in.
    return std::nullopt;
}

namespace {

void finishCommand(Options& o, CLI::App& render, Raw& renderRaw, CLI::App& turn, Raw& turnRaw)
{
    if (render.parsed()) {
        // Set before finish, because finishControls and checkBackNext behave by the command.
        o.command = Command::Render;
        finish(o, renderRaw, render);
        checkColors(o);
        checkBackNext(o);
    } else if (turn.parsed()) {
        o.command = Command::Turn;
        finish(o, turnRaw, turn);
        // Stands between finish and the checks: it needs what finish has read, and it fills in
        // o.next and o.book, which the two checks look at.
        finishPages(o, turnRaw, turn);
        checkColors(o);
        checkBackNext(o);
    } else {
        // info takes no pictures or controls, so there is nothing to convert or check.
        o.command = Command::Info;
    }
}

} // namespace

} // namespace lw::cli
