/*
 * Turns the bytes of a property list into Property records and reads typed values out of them.
 * Parsing walks the buffer once, checks each length against the bytes left before it reads, and
 * throws PropertyListError at the first departure from the format, so a caller gets a complete
 * list or none. The value readers then interpret one property's data in the form the caller picks,
 * and they are just as strict about its size. On Windows the bytes can come from a module's
 * resource, copied out first.
 */
#include "minihost/PropertyList.h"

#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#endif

namespace lw::mh {
namespace {

/// A 16-bit version (1), a 32-bit reserved word (0) and the 32-bit property count.
constexpr std::size_t kHeaderSize = 10;
/// Vendor, key, id and data length, 32 bits each.
constexpr std::size_t kPropertyHeaderSize = 16;

// Builds the number from single bytes, low byte first, so neither the alignment of p nor the
// machine's byte order matters. The caller has checked that the bytes exist.
uint16_t read16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

uint32_t read32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The outer remainder turns 4 into 0 for a length that is already a multiple: 5 gives 3, 8 gives
// 0.
std::size_t paddingTo4(std::size_t n) { return (4 - n % 4) % 4; }

[[noreturn]] void fail(const std::string& what) { throw PropertyListError("property list: " + what); }

std::string n(std::size_t value) { return std::to_string(value); }

std::string nameOf(std::size_t index, uint32_t key) { return "property " + n(index + 1) + " " + fourCcText(key); }

std::string nameOf(const Property& property) { return "property " + fourCcText(property.key); }

// True when `from` is the end of the data, so text that needs no padding passes.
bool allZero(const std::vector<uint8_t>& data, std::size_t from)
{
    for (std::size_t i = from; i < data.size(); ++i)
        if (data[i] != 0)
            return false;
    return true;
}

// The length must match exactly; longer data is refused as well, not cut.
void expectLength(const Property& property, std::size_t length, const char* form)
{
    if (property.data.size() != length)
        fail(nameOf(property) + " holds " + n(property.data.size()) + " bytes of data; " + form + " takes " +
             n(length));
}

} // namespace

// The highest byte comes first: 0x41424344 gives 'ABCD'. One byte outside printable ASCII drops
// the text gathered so far and shows the whole code in hex, so 0x41420043 gives 0x41420043 without
// quotes.
std::string fourCcText(uint32_t code)
{
    std::string text = "'";
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char(code >> shift & 0xFF);
        if (c < 0x20 || c > 0x7E) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%08X", unsigned(code));
            return hex;
        }
        text += c;
    }
    return text + "'";
}

// Throughout the loop `at` never passes `size`, so `size - at` cannot wrap. The checks compare
// against that difference instead of adding a length to `at`, which keeps a huge declared length
// from overflowing.
std::vector<Property> parsePropertyList(const uint8_t* bytes, std::size_t size)
{
    if (!bytes || size < kHeaderSize)
        fail(n(bytes ? size : 0) + " bytes are too few for the " + n(kHeaderSize) + "-byte header");
    if (const uint16_t version = read16(bytes); version != 1)
        fail("format " + n(version) + " is not the known format 1");
    if (const uint32_t reserved = read32(bytes + 2); reserved != 0)
        fail("the reserved header word holds " + n(reserved) + ", not 0");
    const uint32_t count = read32(bytes + 6);
    // Every property takes at least its header, so a larger count is refused before anything is
    // allocated for it.
    const std::size_t room = (size - kHeaderSize) / kPropertyHeaderSize;
    // With 42 bytes the room is (42 - 10) / 16 = 2, so a count of 3 fails here.
    if (count > room)
        fail("the header counts " + n(count) + " properties, but " + n(size) + " bytes hold at most " + n(room));

    std::vector<Property> list;
    list.reserve(count);
    std::size_t at = kHeaderSize;
    for (uint32_t i = 0; i < count; ++i) {
        // Still needed after the count check, which allowed for headers alone: the data of earlier
        // properties may have used up the space.
        if (size - at < kPropertyHeaderSize)
            fail("property " + n(i + 1) + " at offset " + n(at) + " has no room for its " + n(kPropertyHeaderSize) +
                 "-byte header in " + n(size) + " bytes");
        Property property;
        property.vendor = read32(bytes + at);
        property.key = read32(bytes + at + 4);
        property.id = read32(bytes + at + 8);
        const uint32_t length = read32(bytes + at + 12);
        at += kPropertyHeaderSize;
        if (length > size - at)
            fail(nameOf(i, property.key) + " declares " + n(length) + " bytes of data at offset " + n(at) +
                 ", but only " + n(size - at) + " remain");
        // A copy, so the list stays valid after the caller frees the buffer.
        property.data.assign(bytes + at, bytes + at + length);
        at += length;
        // The next property starts on a multiple of 4 from the first one, after zero bytes.
        const std::size_t padding = paddingTo4(at - kHeaderSize);
        // Padding is measured from the end of the 10-byte header, not from the buffer's start. A
        // first property with 5 bytes of data ends at 31, which is 21 past the header, so 3 zero
        // bytes follow and the next starts at 34. The last property needs its padding too.
        if (padding > size - at)
            fail(nameOf(i, property.key) + " lacks the " + n(padding) + " padding bytes after its data");
        for (std::size_t k = 0; k < padding; ++k)
            if (bytes[at + k] != 0)
                fail(nameOf(i, property.key) + " has a padding byte other than zero at offset " + n(at + k));
        at += padding;
        list.push_back(std::move(property));
    }
    if (at != size)
        fail("extra bytes after the last of the " + n(count) + " properties: " + n(size - at));
    return list;
}

// Compares the key alone, not vendor or id, and returns the first match when keys repeat. The
// pointer leads into `list` and is good only while that vector lives unchanged; null means no
// match.
const Property* findProperty(const std::vector<Property>& list, uint32_t key)
{
    for (const Property& property : list)
        if (property.key == key)
            return &property;
    return nullptr;
}

uint16_t number16(const Property& property)
{
    expectLength(property, 2, "a 16-bit number");
    return read16(property.data.data());
}

uint32_t number32(const Property& property)
{
    expectLength(property, 4, "a 32-bit number");
    return read32(property.data.data());
}

// The first number is the one stored first: bytes 1, 0, 2, 0 give {1, 2}.
std::pair<uint16_t, uint16_t> numberPair16(const Property& property)
{
    expectLength(property, 4, "a pair of 16-bit numbers");
    return {read16(property.data.data()), read16(property.data.data() + 2)};
}

// The first byte counts the characters, and that byte is itself part of the padded length. Five
// characters use 6 bytes and need 2 zeros, so the data must be 8 bytes long; a count of 0 gives an
// empty string.
std::string countedText(const Property& property)
{
    const std::vector<uint8_t>& data = property.data;
    if (data.empty())
        fail(nameOf(property) + " has no length byte for its counted text");
    const std::size_t used = 1 + std::size_t(data[0]);
    if (used > data.size())
        fail(nameOf(property) + " counts " + n(data[0]) + " characters, but its data holds only " + n(data.size() - 1));
    if (data.size() != used + paddingTo4(used) || !allZero(data, used))
        fail(nameOf(property) + " pads its counted text of " + n(data[0]) + " characters to " + n(data.size()) +
             " bytes; the form is zero bytes up to " + n(used + paddingTo4(used)));
    return std::string(data.begin() + 1, data.begin() + std::ptrdiff_t(used));
}

// The text ends at the first zero, which counts towards the padded length: 4 characters use 5
// bytes and need 8. Empty data fails for want of a terminator, and anything but zeros after the
// text is refused.
std::string zeroTerminatedText(const Property& property)
{
    const std::vector<uint8_t>& data = property.data;
    std::size_t end = 0;
    while (end < data.size() && data[end] != 0)
        ++end;
    if (end == data.size())
        fail(nameOf(property) + " has no terminating zero in its " + n(data.size()) + " bytes of text");
    const std::size_t used = end + 1;
    if (data.size() != used + paddingTo4(used) || !allZero(data, used))
        fail(nameOf(property) + " pads its text of " + n(end) + " characters to " + n(data.size()) +
             " bytes; the form is zero bytes up to " + n(used + paddingTo4(used)));
    return std::string(data.begin(), data.begin() + std::ptrdiff_t(end));
}

#ifdef _WIN32
// Returns a copy because the locked resource memory belongs to the module and goes away when it is
// unloaded.
std::vector<uint8_t> propertyListResource(void* module)
{
    const auto library = static_cast<HMODULE>(module);
    const HRSRC found =
        FindResourceExA(library, kPropertyListType, MAKEINTRESOURCEA(kPropertyListId), kPropertyListLanguage);
    if (!found)
        fail("the library has no PIPL resource " + n(kPropertyListId) + " in language 0x409 (error " +
             n(GetLastError()) + ")");
    const DWORD size = SizeofResource(library, found);
    const HGLOBAL loaded = LoadResource(library, found);
    const void* locked = loaded ? LockResource(loaded) : nullptr;
    if (!locked)
        fail("the library's PIPL resource cannot be loaded (error " + n(GetLastError()) + ")");
    const auto* bytes = static_cast<const uint8_t*>(locked);
    return std::vector<uint8_t>(bytes, bytes + size);
}
#endif

} // namespace lw::mh
