/*
 * Turns a flat run of bytes into a FuzzCase and back again. Both directions walk the same
 * visitHeader and visitCommand, with a Reader that fills the fields or a Writer that appends them,
 * so the order of the io calls is the byte layout and the two cannot drift apart. Values are
 * copied in the machine's own byte order and nothing is range-checked here, so a decoded field may
 * hold whatever its type can. saneCase builds the plain starting case by hand.
 */
#include "fuzz/FuzzCase.h"

#include "host/Units.h"

#include <cstring>
#include <type_traits>

namespace lw::fuzz {
namespace {

// Reads trivially copyable fields in order; past the end every byte reads as zero.
class Reader {
public:
    Reader(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    template <class T> void operator()(T& field)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        unsigned char bytes[sizeof(T)] = {};
        // pos_ never passes size_, so this subtraction cannot wrap. With 2 bytes left and a 4-byte
        // field, n is 2 and the other two bytes stay zero.
        const std::size_t n = size_ - pos_ < sizeof(T) ? size_ - pos_ : sizeof(T);
        // An empty input may come with a null data pointer, which memcpy must not be given even
        // for a length of 0.
        if (n > 0)
            std::memcpy(bytes, data_ + pos_, n);
        pos_ += n;
        // Copied rather than cast, since a field can start at an unaligned offset in the input.
        std::memcpy(&field, bytes, sizeof(T));
    }
    [[nodiscard]] bool atEnd() const { return pos_ >= size_; }

private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

class Writer {
public:
    template <class T> void operator()(const T& field)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        const auto* p = reinterpret_cast<const uint8_t*>(&field);
        bytes.insert(bytes.end(), p, p + sizeof(T));
    }
    std::vector<uint8_t> bytes;
};

// Field by field, so that the padding of the records never reaches the bytes.
template <class Io, class Case> void visitHeader(Io& io, Case& c)
{
    // Moving, adding or resizing a field shifts every byte after it, so files encoded earlier
    // would then decode to different cases.
    io(c.format);
    io(c.inputWidth);
    io(c.inputHeight);
    io(c.pixelSeed);
    io(c.pixelStyle);
    io(c.quality);
    io(c.versionMajor);
    io(c.versionMinor);
    io(c.time);
    io(c.timeStep);
    io(c.timeScale);
    io(c.originX);
    io(c.originY);
    for (auto* r : {&c.downsampleX, &c.downsampleY, &c.pixelAspect}) {
        io(r->num);
        io(r->den);
    }
    io(c.threads);
    io(c.controlsMode);
    io(c.positionX);
    io(c.positionY);
    io(c.foldDirection);
    io(c.foldRadius);
    io(c.lightDirection);
    io(c.renderMode);
    io(c.backOpacity);
    io(c.paperColor);
    io(c.backPage);
    io(c.backWidth);
    io(c.backHeight);
    io(c.backFormat);
    io(c.floatColorOwn);
    io(c.floatColor);
    io(c.refusedSuites);
    io(c.failedCheckouts);
    io(c.checkoutCode);
    io(c.floatColorCode);
    io(c.worldCode);
    // A lie takes 5 bytes, 1 for the kind and 4 for the value, although the struct itself is
    // larger through padding.
    for (auto* lie : {&c.inputLie, &c.outputLie, &c.backLie, &c.scratchLie}) {
        io(lie->kind);
        io(lie->value);
    }
    io(c.missing);
    io(c.missingEntry);
}

template <class Io, class Cmd> void visitCommand(Io& io, Cmd& k)
{
    io(k.op);
    io(k.flags);
    io(k.width);
    io(k.height);
    io(k.extent);
    io(k.code);
    io(k.layerWidth);
    io(k.layerHeight);
}

} // namespace

FuzzCase decode(const uint8_t* data, std::size_t size)
{
    Reader reader(data, size);
    FuzzCase c{};
    visitHeader(reader, c);
    // Input that ends within the header gives no commands. A command cut short still counts, its
    // remaining fields zero, and bytes after the eighth command are ignored.
    while (!reader.atEnd() && c.commands.size() < kMaxCommands) {
        Command k{};
        visitCommand(reader, k);
        c.commands.push_back(k);
    }
    return c;
}

std::vector<uint8_t> encode(const FuzzCase& c)
{
    Writer writer;
    visitHeader(writer, c);
    // There is no cap on this side: a ninth command would be written but dropped again by decode.
    for (const Command& k : c.commands)
        visitCommand(writer, k);
    return writer.bytes;
}

FuzzCase saneCase()
{
    // Zero already means no lie, no refused suite, no failure code and nothing missing, so those
    // fields are not set below.
    FuzzCase c{};
    c.format = 0;
    c.inputWidth = 63; // 64 × 48: the sizes are 1 + value
    c.inputHeight = 47;
    c.pixelSeed = 1;
    c.pixelStyle = 1;
    c.quality = 1;
    c.versionMajor = 13;
    c.versionMinor = 28;
    c.time = 0;
    c.timeStep = 1;
    c.timeScale = 24;
    c.downsampleX = c.downsampleY = c.pixelAspect = {1, 1};
    c.threads = 0;
    c.controlsMode = 6;
    c.positionX = toFixed(48);
    c.positionY = toFixed(24);
    c.foldDirection = toFixed(-60);
    c.foldRadius = toFixed(8);
    c.lightDirection = toFixed(-60);
    c.renderMode = 1;
    c.backOpacity = toFixed(85);
    c.paperColor = {255, 196, 196, 180};
    c.backPage = kBackApplied;
    c.backWidth = 31;
    c.backHeight = 23;
    c.floatColor = {1.0f, 0.75f, 0.75f, 0.7f};
    Command global{};
    global.op = kOpGlobalSetup;
    Command ui{};
    ui.op = kOpUpdateParamsUi;
    Command frame{};
    frame.op = kOpFrameStep;
    c.commands = {global, ui, frame};
    return c;
}

} // namespace lw::fuzz
