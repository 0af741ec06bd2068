// The property list as the writer lays it out, and the minimal host's reader of lists it did not build.
#include "minihost/PropertyList.h"
#include "Win/PropertyListWriter.h"
#include "tests/registration/IdentityChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

namespace lw::test {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The range is not checked: from + length must not pass the end of the vector.
Bytes slice(const Bytes& bytes, std::size_t from, std::size_t length)
{
    return Bytes(bytes.begin() + std::ptrdiff_t(from), bytes.begin() + std::ptrdiff_t(from + length));
}

void put32(Bytes& bytes, std::size_t at, uint32_t v)
{
    // Stores the lowest byte first, as * binds tighter than >>: the value 14 at offset 6 becomes
    // 0E 00 00 00. The four bytes must already exist, since nothing here grows the vector.
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = uint8_t(v >> 8 * i);
}

/// The reader's message for a list, or "" when it parses.
std::string parseError(const Bytes& bytes)
{
    // Only the reader's own error type becomes a message. Another exception passes through and
    // fails the calling test, so a failed allocation, say, cannot pass for a refusal.
    try {
        mh::parsePropertyList(bytes.data(), bytes.size());
    } catch (const mh::PropertyListError& e) {
        return e.what();
    }
    return "";
}

// Offsets in the written list: header 10 bytes, then kind 20, name 28, catg 72, 8664 28, ePVR,
// eSVR and eVER 20 each, eINF 20 (2 counted, 2 not), eGLO, eGL2 20, eMNA 28, vqFL 20, eURL.
constexpr std::size_t kName = 30, kCategory = 58, kFormatVersion = 158, kInterfaceVersion = 178;
// 218 is 178 plus the 20 bytes each of eSVR and eVER. 238 is 20 further on, because eINF's 2 bytes
// of data still take up 4.
constexpr std::size_t kInformation = 218, kOutFlags = 238;

TEST(PropertyListWriter, LaysOutTheThirteenPropertiesAsStated)
{
    const Bytes bytes = win::propertyListBytes();
    const std::vector<std::string> mismatches = propertyListMismatches(bytes.data(), bytes.size());
    EXPECT_TRUE(mismatches.empty()) << joined(mismatches);
}

TEST(PropertyListWriter, StoresNumbersLittleEndianAndCodesFirstCharacterHighest)
{
    const Bytes bytes = win::propertyListBytes();
    ASSERT_GT(bytes.size(), kOutFlags + 4);
    // Our vendor signature 'LWft' reads "tfWL" in the bytes, as every code does reversed.
    const Bytes kHeader = {1, 0, 0, 0, 0, 0, 13, 0, 0, 0};
    // A property is 16 bytes of vendor, key, a zero word and the data length, followed by its
    // data. Here that makes 16 + 4 = 20 bytes, and the number 0x65464B54 ('eFKT') reads "TKFe".
    const Bytes kKind = concat({bytesOf("tfWLdnik"), {0, 0, 0, 0, 4, 0, 0, 0}, bytesOf("TKFe")});
    // Counted text includes its own padding in the declared length: 1 count byte + 10 characters +
    // 1 zero = 12.
    const Bytes kNameProperty =
        concat({bytesOf("tfWLeman"), {0, 0, 0, 0, 12, 0, 0, 0, 10}, bytesOf("Leafwright"), {0}});
    // Here the declared length is 2 although 4 bytes follow: this padding is not counted, so a
    // reader must round the length up to 4 to find the next property.
    const Bytes kInformationProperty = concat({bytesOf("tfWLFNIe"), {0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}});
    const Bytes kFlags = concat({bytesOf("tfWLOLGe"), {0, 0, 0, 0, 4, 0, 0, 0, 0x40, 0x02, 0x00, 0x06}});
    EXPECT_EQ(slice(bytes, 0, 10), kHeader);
    EXPECT_EQ(slice(bytes, 10, 20), kKind);
    EXPECT_EQ(slice(bytes, kName, 28), kNameProperty);
    EXPECT_EQ(slice(bytes, kInformation, 20), kInformationProperty);
    EXPECT_EQ(slice(bytes, kOutFlags, 20), kFlags);
}

TEST(PropertyListChecks, NoticeAReorderedList)
{
    Bytes bytes = win::propertyListBytes();
    // Both properties are 20 bytes long, so swapping 158..177 with 178..197 leaves a well-formed
    // list in which only the order is wrong. The messages name the key found at each position,
    // hence 'eSVR' at 5.
    std::swap_ranges(bytes.begin() + kFormatVersion, bytes.begin() + kInterfaceVersion,
                     bytes.begin() + kInterfaceVersion);
    const std::string found = joined(propertyListMismatches(bytes.data(), bytes.size()));
    EXPECT_NE(found.find("property 5 'eSVR' key"), std::string::npos) << found;
    EXPECT_NE(found.find("property 6 'ePVR' key"), std::string::npos) << found;
}

TEST(PropertyListReader, RefusesMalformedListsWithAClearMessage)
{
    // Each case spoils a fresh valid list in place; message need only be a part of what the reader
    // says.
    struct Case {
        const char* what;
        std::function<void(Bytes&)> spoil;
        const char* message;
    };
    // The numbers follow from the 374-byte list. At 16 bytes or more per property, (374 - 10) / 16
    // allows at most 22. The category's data starts at 58 + 16 = 74, leaving 300 bytes; its false
    // length 0xFFFFFFF0 would wrap a 32-bit end offset round to 58, which looks valid. A name
    // length of 13 ends at 46 + 13 = 59 and takes the second byte of the next vendor code for
    // padding.
    const Case cases[] = {
        {"empty", [](Bytes& b) { b.clear(); }, "0 bytes are too few for the 10-byte header"},
        {"short header", [](Bytes& b) { b.resize(9); }, "9 bytes are too few for the 10-byte header"},
        {"format 2", [](Bytes& b) { b[0] = 2; }, "format 2 is not the known format 1"},
        {"reserved word", [](Bytes& b) { b[5] = 1; }, "the reserved header word holds 16777216, not 0"},
        {"one property too many", [](Bytes& b) { put32(b, 6, 14); }, "property 14 at offset 374 has no room"},
        {"absurd count", [](Bytes& b) { put32(b, 6, 0xFFFFFFFF); },
         "counts 4294967295 properties, but 374 bytes hold at most 22"},
        {"one property too few", [](Bytes& b) { put32(b, 6, 12); },
         "extra bytes after the last of the 12 properties: 48"},
        {"trailing byte", [](Bytes& b) { b.push_back(0); }, "extra bytes after the last of the 13 properties: 1"},
        {"data length past the end", [](Bytes& b) { put32(b, kCategory + 12, 0xFFFFFFF0); },
         "property 3 'catg' declares 4294967280 bytes of data at offset 74, but only 300 remain"},
        {"data length one too long", [](Bytes& b) { put32(b, kName + 12, 13); },
         "property 2 'name' has a padding byte other than zero at offset 59"},
        {"padding not zero", [](Bytes& b) { b[kInformation + 18] = 1; },
         "property 8 'eINF' has a padding byte other than zero at offset 236"},
        {"last padding missing",
         [](Bytes& b) {
             // The last property's length field lies 4 bytes before its 32 bytes of data.
             // Declaring 31 makes the final byte padding, and removing that byte leaves the data
             // complete but the padding short by 1.
             put32(b, b.size() - 32 - 4, 31);
             b.pop_back();
         },
         "property 13 'eURL' lacks the 1 padding bytes after its data"},
    };
    for (const Case& c : cases) {
        Bytes bytes = win::propertyListBytes();
        // The offsets and counts in the table hold only for this size, so a changed list stops
        // here before a case writes to the wrong place.
        ASSERT_EQ(bytes.size(), 374u);
        c.spoil(bytes);
        const std::string error = parseError(bytes);
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": got \"" << error << "\"";
    }
    // An empty vector may hand over a null pointer, and the next line does so outright: the size
    // has to be refused before any byte is read.
    EXPECT_NE(parseError({}).find("too few"), std::string::npos);
    EXPECT_THROW(mh::parsePropertyList(nullptr, 0), mh::PropertyListError);
}

TEST(PropertyListReader, NeverReadsPastTheEnd)
{
    // Each list lives in a buffer of exactly its size, so the address sanitizer sees any read past it.
    const Bytes whole = win::propertyListBytes();
    // Every shorter length must fail, from 0 to one byte missing, because the header still
    // promises 13 properties.
    for (std::size_t size = 0; size < whole.size(); ++size) {
        const Bytes cut(whole.begin(), whole.begin() + std::ptrdiff_t(size));
        EXPECT_FALSE(parseError(cut).empty()) << "a list cut to " << size << " bytes was accepted";
    }
    // A spoilt byte anywhere either still parses or is refused as malformed, never anything else.
    for (std::size_t at = 0; at < whole.size(); ++at) {
        // In the top byte of a length or count, 0x7F gives a huge positive number and 0xFF one
        // that would be negative if read as signed. Where the byte already holds the value, the
        // list stays valid.
        for (uint8_t value : {uint8_t(0x00), uint8_t(0x7F), uint8_t(0xFF)}) {
            Bytes spoilt = whole;
            spoilt[at] = value;
            try {
                // When the list still parses, no property may claim more data than the whole list
                // holds.
                for (const mh::Property& p : mh::parsePropertyList(spoilt.data(), spoilt.size()))
                    EXPECT_LE(p.data.size(), spoilt.size());
            } catch (const mh::PropertyListError&) {
            }
        }
    }
}

TEST(PropertyListReader, ReadsEachFormOnlyAsStated)
{
    // Only the key and the data are set; the key is there so that messages can name the property
    // 'test'.
    auto property = [](Bytes data) {
        mh::Property p;
        p.key = 0x74657374; // 'test'
        p.data = std::move(data);
        return p;
    };
    // Returns "" when the read succeeds, which matches none of the expected messages, so a form
    // wrongly accepted fails its case.
    auto error = [](const std::function<void()>& read) -> std::string {
        try {
            read();
        } catch (const mh::PropertyListError& e) {
            return e.what();
        }
        return "";
    };
    struct Case {
        const char* what;
        std::function<void()> read;
        const char* message;
    };
    const Case cases[] = {
        {"counted, no length byte", [&] { mh::countedText(property({})); }, "has no length byte"},
        {"counted, too short",
         [&] {
             // The first byte promises 5 characters, but only 3 bytes follow it.
             mh::countedText(property({5, 'a', 'b', 0}));
         },
         "counts 5 characters, but its data holds only 3"},
        {"counted, unpadded",
         [&] {
             mh::countedText(property({2, 'a', 'b'}));
         },
         "the form is zero bytes up to 4"},
        {"counted, overpadded",
         [&] {
             // The count byte and one character make 2 bytes, which round up to 4. Padding to 8 is
             // refused even though it is all zeros and a multiple of 4.
             mh::countedText(property({1, 'a', 0, 0, 0, 0, 0, 0}));
         },
         "pads its counted text of 1 characters to 8 bytes"},
        {"counted, padding not zero",
         [&] {
             mh::countedText(property({1, 'a', 0, 1}));
         },
         "pads its counted text"},
        {"terminated, no zero",
         [&] {
             mh::zeroTerminatedText(property({'a', 'b', 'c', 'd'}));
         },
         "has no terminating zero in its 4 bytes"},
        {"terminated, unpadded",
         [&] {
             mh::zeroTerminatedText(property({'a', 0}));
         },
         "the form is zero bytes up to 4"},
        {"terminated, text after the zero",
         [&] {
             // The text ends at the first zero, so the 'x' behind it counts as padding and must be
             // zero.
             mh::zeroTerminatedText(property({'a', 0, 'x', 0}));
         },
         "pads its text of 1 characters"},
        {"16-bit from 4 bytes",
         [&] {
             mh::number16(property({1, 0, 0, 0}));
         },
         "'test' holds 4 bytes of data; a 16-bit number takes 2"},
        {"32-bit from 2 bytes",
         [&] {
             mh::number32(property({1, 0}));
         },
         "a 32-bit number takes 4"},
        {"pair from 2 bytes",
         [&] {
             mh::numberPair16(property({1, 0}));
         },
         "a pair of 16-bit numbers takes 4"},
    };
    for (const Case& c : cases) {
        const std::string message = error(c.read);
        EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": got \"" << message << "\"";
    }
    EXPECT_EQ(mh::countedText(property({0, 0, 0, 0})), "");
    EXPECT_EQ(mh::countedText(property({3, 'a', 'b', 'c'})), "abc");
    EXPECT_EQ(mh::zeroTerminatedText(property({'a', 'b', 'c', 0})), "abc");
    EXPECT_EQ(mh::numberPair16(property({0x34, 0x12, 0x78, 0x56})), std::make_pair(uint16_t(0x1234), uint16_t(0x5678)));
    EXPECT_EQ(mh::fourCcText(0x65464B54), "'eFKT'");
    // A code with unprintable bytes, here 00, 01 and FF, is shown as a hexadecimal number instead
    // of characters.
    EXPECT_EQ(mh::fourCcText(0x0001FF41), "0x0001FF41");
}

} // namespace
} // namespace lw::test
