// The module's functions as JavaScript sees them. Each one answers with an object: the frame, or
// { error } with the command's message, which the module's wrapper throws as an Error; no exception
// leaves for JavaScript, and whatever a call made is freed by the time it answers.
#include "gpu/Error.h"
#include "minihost/ControlStore.h"
#include "values/CliError.h"
#include "web/WebGpu.h"
#include "web/WebRender.h"

#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <malloc.h>

#include <cmath>
#include <new>
#include <stdexcept>
#include <string>

namespace lw::web {
namespace {

using emscripten::val;

// JavaScript's typeof calls null an object too, so null is ruled out first.
bool isObject(const val& v) { return !v.isNull() && v.typeOf().as<std::string>() == "object"; }

// Tells a picture from a spelled value by the presence of three fields only; pictureOf then checks
// what they hold. isObject comes first because reading a field of undefined throws in JavaScript.
bool isPicture(const val& v)
{
    // ImageData keeps these on its prototype.
    return isObject(v) && !v["data"].isUndefined() && !v["width"].isUndefined() && !v["height"].isUndefined();
}

// A whole number of at least 1, as a picture's side.
int side(const val& v, const std::string& what)
{
    // Anything but a number becomes 0 and is refused below with the same message.
    const double d = v.isNumber() ? v.as<double>() : 0.0;
    // Written as a negation so that NaN fails too. The upper limit keeps the cast to int in range.
    if (!(d >= 1) || d != std::floor(d) || d > 1e9)
        throw values::UsageError(what + ": a width and a height must be whole numbers of at least 1");
    return int(d);
}

// An ImageData-like object: 8-bit RGBA, straight alpha, rows packed.
Rgba pictureOf(const val& v, const std::string& what)
{
    if (!isPicture(v))
        throw values::UsageError(what + ": not a picture ({ data, width, height }, 8-bit RGBA)");
    Rgba picture;
    picture.width = side(v["width"], what);
    picture.height = side(v["height"], what);
    const val data = v["data"];
    // A view of bytes: a Uint8ClampedArray, a Uint8Array (Node's Buffer is one).
    if (!val::global("ArrayBuffer").call<bool>("isView", data) || data["BYTES_PER_ELEMENT"].as<int>() != 1)
        throw values::UsageError(what + ": the data must be a Uint8ClampedArray or Uint8Array of RGBA samples");
    // The leading 4.0 makes the whole product a double: 40000 × 40000 takes 6.4 billion bytes,
    // more than an int holds.
    const double expected = 4.0 * picture.width * picture.height;
    const double length = data["length"].as<double>();
    if (length != expected)
        throw values::UsageError(what + ": " + std::to_string(picture.width) + "x" + std::to_string(picture.height) +
                                 " RGBA takes " + std::to_string((unsigned long long)expected) + " bytes, not " +
                                 std::to_string((unsigned long long)length));
    // Sized only after the length check, so a wrong width or height is answered with a message,
    // not a needless allocation.
    picture.data.resize(std::size_t(expected));
    // The view is a window on the module's memory, not a copy, so the vector must have its final
    // size first. JavaScript's set then fills it in one call, and the picture no longer depends on
    // the caller's array.
    val(emscripten::typed_memory_view(picture.data.size(), picture.data.data())).call<void>("set", data);
    return picture;
}

// A value as the command line spells it: strings as they are, numbers as JavaScript writes them.
std::string spelling(const val& v, const std::string& what)
{
    if (v.isString())
        return v.as<std::string>();
    if (v.isNumber())
        return val::global("String")(v).as<std::string>();
    // Elements are spelled by the same rules and joined with commas, so [255, 0, 0] becomes
    // "255,0,0", a form parseColor reads. An element that is null or undefined throws.
    if (v.isArray()) {
        std::string text;
        const int n = v["length"].as<int>();
        for (int i = 0; i < n; ++i)
            text += (i ? "," : "") + spelling(v[i], what);
        return text;
    }
    throw values::UsageError(what + ": takes a value as the command line spells it (a string or a number)");
}

// Undefined and null both mean that no backdrop was given. Otherwise the result holds either
// spelled text or a picture, never both.
std::optional<Backdrop> backdropOf(const val& v, const std::string& what)
{
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (isPicture(v))
        return Backdrop{{}, pictureOf(v, what)};
    return Backdrop{spelling(v, what), std::nullopt};
}

// Missing options give a default Request; the early return matters because reading a field of
// undefined or null would throw.
Request requestOf(const val& options)
{
    Request r;
    if (options.isUndefined() || options.isNull())
        return r;
    const val controls = options["controls"];
    if (!controls.isUndefined() && !controls.isNull()) {
        // Object.keys lists the object's own enumerable keys, so inherited properties are not
        // taken for flags.
        const val keys = val::global("Object").call<val>("keys", controls);
        const int n = keys["length"].as<int>();
        for (int i = 0; i < n; ++i) {
            const std::string flag = keys[i].as<std::string>();
            const val value = controls[flag];
            // A control set to undefined or null counts as not given, so callers can pass optional
            // values straight through.
            if (value.isUndefined() || value.isNull())
                continue;
            // The dashes are added for messages only; the request keeps the flag as the caller
            // wrote it.
            if (isPicture(value))
                r.controls.push_back({flag, {}, pictureOf(value, "--" + flag)});
            else
                r.controls.push_back({flag, spelling(value, "--" + flag), std::nullopt});
        }
    }
    // An absent setting becomes an empty string. Numbers and arrays work as well as strings: a
    // downsample of [2, 3] is spelled "2,3".
    const auto text = [&](const char* name, const char* flag) {
        const val v = options[name];
        return v.isUndefined() || v.isNull() ? std::string() : spelling(v, flag);
    };
    r.downsample = text("downsample", "--downsample");
    r.pixelAspect = text("pixelAspect", "--pixel-aspect");
    r.corner = text("corner", "--corner");
    return r;
}

// The samples are copied into an array that JavaScript owns. Returning the memory view itself
// would leave it pointing at memory that is freed when the picture goes out of scope.
val array(const Rgba& picture)
{
    val out = val::global("Uint8ClampedArray").new_(picture.data.size());
    out.call<void>("set", val(emscripten::typed_memory_view(picture.data.size(), picture.data.data())));
    return out;
}

val pictureValue(const Rgba& picture)
{
    val out = val::object();
    out.set("data", array(picture));
    out.set("width", picture.width);
    out.set("height", picture.height);
    return out;
}

val failure(const std::string& message)
{
    val out = val::object();
    out.set("error", message);
    return out;
}

// The one catch ladder between the module and JavaScript.
template <class F> val answer(F&& f)
{
    // Callers convert their arguments inside f as well, so a bad argument is answered like a
    // failed drawing. bad_alloc must be caught before std::exception, its base class, or its own
    // message would never be used.
    try {
        return f();
    } catch (const values::CliError& e) {
        return failure(e.what());
    } catch (const std::bad_alloc&) {
        return failure("out of memory");
    } catch (const std::exception& e) {
        return failure(e.what());
    } catch (...) {
        return failure("an unknown failure");
    }
}

// { gpu: true } in the options asks for the frame on the GPU.
bool wantsGpu(const val& options) { return isObject(options) && options["gpu"].isTrue(); }

// Declared ahead because foldValue needs it before its definition.
val pair(double a, double b);

// The fold the GPU drew, in layer units: where a frame's values may fall either side of its edges.
val foldValue(const fold::Frame& f)
{
    val out = val::object();
    out.set("point", pair(f.foldPointX, f.foldPointY));
    out.set("normal", pair(f.foldNormalX, f.foldNormalY));
    out.set("radius", f.radius);
    out.set("unitsPerPixel", pair(f.unitsPerPixelX, f.unitsPerPixelY));
    // False for a frame drawn flat or not at all, where there is no fold to compare along.
    out.set("turned", f.drawing != fold::Drawing::flat && f.drawing != fold::Drawing::nothing);
    return out;
}

// The frame drawn on the GPU where asked and it can, else on the CPU; asked, the answer says which
// drew it (gpu: true, with the fold it drew, or false) and, where the GPU could not, why (gpuError).
template <class Gpu, class Cpu> val drawnBy(bool wantGpu, Gpu&& onGpu, Cpu&& onCpu)
{
    // When the GPU was not asked for, the answer carries none of the gpu, fold and gpuError
    // fields.
    if (!wantGpu)
        return onCpu();
    std::string failure;
    try {
        // onGpu fills this through the pointer, so it is read only after the call returns.
        fold::Frame drawn;
        val out = onGpu(&drawn);
        out.set("gpu", true);
        out.set("fold", foldValue(drawn));
        return out;
    } catch (const gpu::Error& e) {
        // Only a gpu::Error leads to the CPU. Other exceptions, such as a usage error, pass on to
        // answer, as drawing again would not cure them.
        failure = e.what();
    }
    val out = onCpu();
    out.set("gpu", false);
    out.set("gpuError", failure);
    return out;
}

val renderJs(val image, val options)
{
    // Capturing by reference is sound here because answer runs the lambda before it returns.
    return answer([&] {
        // Arguments are converted once, before a renderer is chosen, so the CPU fallback draws
        // from the same picture and request as the GPU attempt.
        const Rgba picture = pictureOf(image, "image");
        const Request request = requestOf(options);
        const std::optional<Backdrop> under =
            isObject(options) ? backdropOf(options["under"], "--under") : std::nullopt;
        // Shared by both renderers so their answers have the same shape. Unlike a turn's answer,
        // this one also carries the image's origin.
        const auto value = [](const Frame& frame) {
            val out = pictureValue(frame.image);
            out.set("originX", frame.originX);
            out.set("originY", frame.originY);
            return out;
        };
        return drawnBy(
            wantsGpu(options), [&](fold::Frame* drawn) { return value(renderOnGpu(picture, request, under, drawn)); },
            [&] { return value(render(picture, request, under)); });
    });
}

val turnJs(val from, val to, val progress, val options)
{
    return answer([&] {
        const Rgba picture = pictureOf(from, "from");
        // With `to` undefined or null, the turn gets no next page.
        const std::optional<Backdrop> next = backdropOf(to, "to");
        if (!progress.isNumber())
            throw values::UsageError("progress: a number from 0 to 1");
        const Request request = requestOf(options);
        const double p = progress.as<double>();
        return drawnBy(
            wantsGpu(options),
            [&](fold::Frame* drawn) { return pictureValue(turnOnGpu(picture, next, p, request, drawn)); },
            [&] { return pictureValue(turn(picture, next, p, request)); });
    });
}

val turnPointJs(val width, val height, val progress, val options)
{
    return answer([&] {
        if (!progress.isNumber())
            throw values::UsageError("progress: a number");
        // Needs only the page's size, not its pixels, so nothing is drawn and the gpu option plays
        // no part.
        const TurnPoint p =
            turnPoint(side(width, "turnPoint"), side(height, "turnPoint"), progress.as<double>(), requestOf(options));
        val out = val::object();
        out.set("x", p.x);
        out.set("y", p.y);
        return out;
    });
}

// The host's name for a control's type, but "slider" for the fixed slider, as the page names it.
std::string typeName(int32_t type) { return type == kParamFixedSlider ? "slider" : mh::paramTypeName(type); }

// Alpha is left out. Each byte gives two digits, high half first: red 176, green 44, blue 40
// becomes "#B02C28".
std::string hexColor(Pixel8 c)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string s = "#";
    for (const uint8_t v : {c.red, c.green, c.blue})
        s += {kDigits[v >> 4], kDigits[v & 15]};
    return s;
}

val pair(double a, double b)
{
    val out = val::array();
    out.call<void>("push", a, b);
    return out;
}

val controlsJs()
{
    return answer([] {
        val list = val::array();
        for (const DeclaredControl& c : declaredControls()) {
            val j = val::object();
            j.set("index", c.index);
            j.set("id", c.id);
            j.set("name", c.name);
            j.set("type", typeName(c.type));
            // Optional fields are left off instead of set empty, so JavaScript reads undefined for
            // them.
            if (!c.flag.empty())
                j.set("flag", c.flag);
            // What a place in `numbers` means depends on the type: the slider reads places 0 to 5,
            // the angle 0, the point 0 and 1. A change of that order where the controls are
            // declared must be matched here.
            switch (c.type) {
            case kParamFixedSlider:
                j.set("default", c.numbers[0]);
                j.set("valid", pair(c.numbers[1], c.numbers[2]));
                j.set("slider", pair(c.numbers[3], c.numbers[4]));
                j.set("precision", c.numbers[5]);
                break;
            case kParamAngle:
                j.set("default", c.numbers[0]);
                break;
            case kParamPoint: {
                val d = val::object();
                d.set("xPercent", c.numbers[0]);
                d.set("yPercent", c.numbers[1]);
                j.set("default", d);
                break;
            }
            case kParamColor:
                j.set("default", hexColor(c.color));
                break;
            case kParamPopup: {
                j.set("default", c.defaultChoice);
                val choices = val::array();
                for (const DeclaredControl::Choice& ch : c.choices) {
                    val o = val::object();
                    o.set("value", ch.value);
                    o.set("label", ch.label);
                    if (!ch.flag.empty())
                        o.set("flag", ch.flag);
                    // Separators stay in the list, marked, so a page can draw the menu as the host
                    // does without offering them as choices.
                    if (ch.separator)
                        o.set("separator", true);
                    choices.call<void>("push", o);
                }
                j.set("choices", choices);
                break;
            }
            case kParamLayer:
                // -1 stands for the layer itself and is answered as "self"; other values stay
                // numbers. Both branches are wrapped in val because the conditional needs a single
                // type.
                j.set("default", c.defaultChoice == -1 ? val("self") : val(c.defaultChoice));
                break;
            // Other types are still listed, with their common fields but no default.
            default:
                break;
            }
            list.call<void>("push", j);
        }
        // The list is wrapped in an object so that success and { error } can be told apart by a
        // field.
        val out = val::object();
        out.set("controls", list);
        return out;
    });
}

val defaultPageJs(val width, val height)
{
    return answer([&] {
        // Each side falls back separately, so a width of 1280 alone gives 1280 × 480. Only
        // undefined does so: null is not a number and is refused by side.
        const int w = width.isUndefined() ? 640 : side(width, "defaultPage");
        const int h = height.isUndefined() ? 480 : side(height, "defaultPage");
        return pictureValue(defaultPage(w, h));
    });
}

// Bytes the module's heap holds in use: a call that answers leaves it as it found it.
double heapInUse() { return double(mallinfo().uordblks); }

} // namespace
} // namespace lw::web

// These names are what JavaScript calls. Arguments arrive as val, unconverted, so their types are
// checked inside answer and mistakes come back as { error } instead of as embind's own exceptions.
// heapInUse takes no arguments and returns a bare number, without going through answer.
EMSCRIPTEN_BINDINGS(leafwright)
{
    emscripten::function("render", &lw::web::renderJs);
    emscripten::function("turn", &lw::web::turnJs);
    emscripten::function("turnPoint", &lw::web::turnPointJs);
    emscripten::function("controls", &lw::web::controlsJs);
    emscripten::function("defaultPage", &lw::web::defaultPageJs);
    emscripten::function("heapInUse", &lw::web::heapInUse);
}
