/*
 * Compares what an effect declares about itself in three places: its property list, its
 * registration call and its global setup output. The list is held against literal values, and the
 * other two against the list, so a wrong value in any of them can be traced to its place.
 * recordRegistration is the callback that captures the registration, and it must have run before
 * registrationMismatches reads the record. Differences are gathered as lines of text, which joined
 * turns into one message.
 */
#include "tests/registration/IdentityChecks.h"

#include "entry/Identity.h"

#include <cstring>
#include <functional>
#include <sstream>

namespace lw::test {
namespace {

using mh::Property;

// How a property's value is laid out in its data; it selects the decoder in
// propertyListMismatches.
enum class Form { Number16, Number32, Pair16, CountedText, ZeroTerminatedText };

// One row of the expected list. The form decides which of number, second and text is compared; the
// others stay zero or empty.
struct Expected {
    uint32_t key;
    Form form;
    uint32_t number; // the number, or the first of a pair
    uint16_t second; // the second of a pair
    std::string text;
    // Length before padding to four bytes. Only the Number16 entry, with 2, differs from its
    // padded size.
    std::size_t dataLength;
};

// One byte besides the text, rounded up to a multiple of four: "Leafwright" has 10 characters, so
// (1 + 10 + 3) / 4 * 4 gives 12.
std::size_t countedLength(const std::string& text) { return (1 + text.size() + 3) / 4 * 4; }

// The values the host relies on are written out here rather than taken from the effect's identity,
// so that a wrong constant there shows; only the support address is the implementer's own.
const std::vector<Expected>& expectedProperties()
{
    // Order matters: entries are compared with the parsed list by position, not looked up by key.
    static const std::vector<Expected> expected = {
        {identity::fourCc("kind"), Form::Number32, 0x65464B54, 0, "", 4},
        {identity::fourCc("name"), Form::CountedText, 0, 0, "Leafwright", 12},
        {identity::fourCc("catg"), Form::CountedText, 0, 0, "$$$/Zentrix/FiltersAndEffects/Category/Distort=Distort",
         56},
        {identity::fourCc("8664"), Form::ZeroTerminatedText, 0, 0, "MainEntry", 12},
        {identity::fourCc("ePVR"), Form::Pair16, 2, 0, "", 4},
        {identity::fourCc("eSVR"), Form::Pair16, 13, 28, "", 4},
        {identity::fourCc("eVER"), Form::Number32, 0x120600, 0, "", 4},
        {identity::fourCc("eINF"), Form::Number16, 0, 0, "", 2},
        {identity::fourCc("eGLO"), Form::Number32, 0x6000240, 0, "", 4},
        {identity::fourCc("eGL2"), Form::Number32, 0x8000000, 0, "", 4},
        {identity::fourCc("eMNA"), Form::CountedText, 0, 0, "Leafwright", 12},
        {identity::fourCc("vqFL"), Form::Number32, 0, 0, "", 4},
        {identity::fourCc("eURL"), Form::CountedText, 0, 0, identity::kSupportUrl,
         countedLength(identity::kSupportUrl)},
    };
    return expected;
}

std::string hex(uint32_t v)
{
    std::ostringstream s;
    s << "0x" << std::hex << std::uppercase << v;
    return s.str();
}

// Collects differences instead of stopping at the first, so one run reports as many as it can
// reach.
class Mismatches {
public:
    // Both values must have the same type T, which is why callers convert one side or both, as in
    // int32_t(major).
    template <class T> void expectEqual(const std::string& what, const T& actual, const T& expected)
    {
        if (!(actual == expected)) {
            std::ostringstream s;
            s << what << ": " << actual << ", expected " << expected;
            found.push_back(s.str());
        }
    }
    void expectEqualHex(const std::string& what, uint32_t actual, uint32_t expected)
    {
        if (actual != expected)
            found.push_back(what + ": " + hex(actual) + ", expected " + hex(expected));
    }
    /// Runs a read that may throw PropertyListError, recording the error as a mismatch.
    void read(const std::string& what, const std::function<void()>& reader)
    {
        // Only PropertyListError is caught; any other exception passes through. A throw skips the
        // rest of the reader, but the mismatches it had already recorded stay.
        try {
            reader();
        } catch (const mh::PropertyListError& e) {
            found.push_back(what + ": " + e.what());
        }
    }
    std::vector<std::string> found;
};

// The array type admits only four-character literals, checked at compile time. A missing property
// is itself recorded, and the null result lets the caller skip the comparison.
const Property* find(Mismatches& m, const std::vector<Property>& list, const char (&key)[5])
{
    const Property* property = mh::findProperty(list, identity::fourCc(key));
    if (!property)
        m.found.push_back(std::string("property list has no '") + key + "'");
    return property;
}

} // namespace

ErrCode recordRegistration(void* hostRef, const char* name, const char* matchName, const char* category,
                           const char* entryPoint, uint32_t kind, int32_t interfaceMajor, int32_t interfaceMinor,
                           int32_t reserved, const char* supportUrl)
{
    // The host pointer handed to the registration must be the address of a live Registration.
    auto& r = *static_cast<Registration*>(hostRef);
    // Counts calls while the fields below are overwritten, so after a repeated call they describe
    // the last one.
    ++r.calls;
    r.hostRef = hostRef;
    // A std::string must not be built from a null pointer; the placeholder also makes a null
    // argument visible in the mismatch text.
    r.name = name ? name : "(null)";
    r.matchName = matchName ? matchName : "(null)";
    r.category = category ? category : "(null)";
    r.entryPoint = entryPoint ? entryPoint : "(null)";
    r.kind = kind;
    r.interfaceMajor = interfaceMajor;
    r.interfaceMinor = interfaceMinor;
    r.reserved = reserved;
    r.supportUrl = supportUrl ? supportUrl : "(null)";
    // The answer is set by the test beforehand, so it can play a host that refuses the
    // registration.
    return r.answer;
}

std::vector<std::string> propertyListMismatches(const uint8_t* bytes, std::size_t size)
{
    Mismatches m;
    std::vector<Property> list;
    m.read("parse", [&] { list = mh::parsePropertyList(bytes, size); });
    if (list.empty())
        return m.found;

    const std::vector<Expected>& expected = expectedProperties();
    m.expectEqual("property count", list.size(), expected.size());
    // Adds up the size the list should have: 10 bytes outside the properties, then for each
    // property 16 plus its data padded to four. The 2-byte entry adds 16 + 4 = 20, the category 16
    // + 56 = 72.
    std::size_t total = 10;
    // Stops at the shorter of the two, so with a missing entry the total covers only the rows
    // compared.
    for (std::size_t i = 0; i < expected.size() && i < list.size(); ++i) {
        const Expected& e = expected[i];
        const Property& p = list[i];
        const std::string what = "property " + std::to_string(i + 1) + " " + mh::fourCcText(p.key);
        m.expectEqual(what + " key", mh::fourCcText(p.key), mh::fourCcText(e.key));
        m.expectEqualHex(what + " vendor", p.vendor, identity::kVendorSignature);
        m.expectEqual(what + " id", p.id, 0u);
        m.expectEqual(what + " data length", p.data.size(), e.dataLength);
        total += 16 + (e.dataLength + 3) / 4 * 4;
        // A value that cannot be decoded costs only this property; the loop goes on with the next
        // one.
        m.read(what, [&] {
            switch (e.form) {
            case Form::Number16:
                m.expectEqualHex(what + " value", mh::number16(p), e.number);
                break;
            case Form::Number32:
                m.expectEqualHex(what + " value", mh::number32(p), e.number);
                break;
            case Form::Pair16: {
                const auto [first, second] = mh::numberPair16(p);
                m.expectEqual(what + " first", unsigned(first), unsigned(e.number));
                m.expectEqual(what + " second", unsigned(second), unsigned(e.second));
                break;
            }
            case Form::CountedText:
                m.expectEqual(what + " text", mh::countedText(p), e.text);
                break;
            case Form::ZeroTerminatedText:
                m.expectEqual(what + " text", mh::zeroTerminatedText(p), e.text);
                break;
            }
        });
    }
    m.expectEqual("list size", size, total);
    return m.found;
}

std::vector<std::string> registrationMismatches(const Registration& r, const void* hostRef,
                                                const std::vector<Property>& list)
{
    Mismatches m;
    m.expectEqual("callback calls", r.calls, 1);
    m.expectEqual("host pointer passed back", r.hostRef == hostRef, true);
    // All the lookups share one read, so the first undecodable property ends the comparisons in
    // this block. The reserved registration value is checked outside it and is reported
    // regardless.
    m.read("registration against the property list", [&] {
        if (const Property* p = find(m, list, "name"))
            m.expectEqual("name", r.name, mh::countedText(*p));
        if (const Property* p = find(m, list, "eMNA"))
            m.expectEqual("match name", r.matchName, mh::countedText(*p));
        if (const Property* p = find(m, list, "catg"))
            m.expectEqual("category", r.category, mh::countedText(*p));
        if (const Property* p = find(m, list, "8664"))
            m.expectEqual("entry point", r.entryPoint, mh::zeroTerminatedText(*p));
        if (const Property* p = find(m, list, "kind"))
            m.expectEqualHex("kind", r.kind, mh::number32(*p));
        if (const Property* p = find(m, list, "eSVR")) {
            // The first number of the pair is the major version and the second the minor; the
            // expected list has 13 and 28.
            const auto [major, minor] = mh::numberPair16(*p);
            m.expectEqual("interface major", r.interfaceMajor, int32_t(major));
            m.expectEqual("interface minor", r.interfaceMinor, int32_t(minor));
        }
        if (const Property* p = find(m, list, "eURL"))
            m.expectEqual("support address", r.supportUrl, mh::countedText(*p));
        // The two reserved values are independent: 8 at registration, 0 in the list.
        if (const Property* p = find(m, list, "vqFL"))
            m.expectEqualHex("reserved property", mh::number32(*p), 0);
    });
    m.expectEqual("reserved registration value", r.reserved, 8);
    return m.found;
}

std::vector<std::string> globalSetupMismatches(const OutData& out, const std::vector<Property>& list)
{
    Mismatches m;
    m.read("global setup against the property list", [&] {
        if (const Property* p = find(m, list, "eVER"))
            m.expectEqualHex("version", out.version, mh::number32(*p));
        // Flags are compared as unsigned bit patterns and printed in hexadecimal, so a differing
        // bit is easy to find.
        if (const Property* p = find(m, list, "eGLO"))
            m.expectEqualHex("out flags", uint32_t(out.outFlags), mh::number32(*p));
        if (const Property* p = find(m, list, "eGL2"))
            m.expectEqualHex("out flags2", uint32_t(out.outFlags2), mh::number32(*p));
    });
    return m.found;
}

// Ends every line with a newline; no mismatches give an empty string.
std::string joined(const std::vector<std::string>& mismatches)
{
    std::string text;
    for (const std::string& line : mismatches)
        text += line + "\n";
    return text;
}

} // namespace lw::test
