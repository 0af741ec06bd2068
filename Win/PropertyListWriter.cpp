#include "Win/PropertyListWriter.h"

#include "entry/Identity.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace lw::win {
namespace {

namespace id = identity;

/// The property list's own format version (2.0) and the information flags, which belong to the
/// list alone; everything else comes from the identity.
constexpr uint16_t kFormatMajor = 2;
constexpr uint16_t kFormatMinor = 0;
constexpr uint16_t kInformationFlags = 0;
constexpr uint32_t kReserved = 0;

constexpr std::size_t kHeaderSize = 10;

// A counted text keeps its length in one byte.
static_assert(sizeof id::kName - 1 <= 255 && sizeof id::kMatchName - 1 <= 255);
static_assert(sizeof id::kCategory - 1 <= 255 && sizeof id::kSupportUrl - 1 <= 255);

using Bytes = std::vector<uint8_t>;

void put16(Bytes& out, uint16_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void put32(Bytes& out, uint32_t v)
{
    put16(out, uint16_t(v));
    put16(out, uint16_t(v >> 16));
}

void padTo4(Bytes& out, std::size_t from)
{
    while ((out.size() - from) % 4 != 0)
        out.push_back(0);
}

Bytes number16(uint16_t v)
{
    Bytes data;
    put16(data, v);
    return data;
}

Bytes number32(uint32_t v)
{
    Bytes data;
    put32(data, v);
    return data;
}

Bytes pair16(uint16_t first, uint16_t second)
{
    Bytes data;
    put16(data, first);
    put16(data, second);
    return data;
}

/// Length byte and characters, padded within the data to a multiple of 4.
Bytes countedText(std::string_view text)
{
    Bytes data(1 + text.size());
    data[0] = uint8_t(text.size());
    std::copy(text.begin(), text.end(), data.begin() + 1);
    padTo4(data, 0);
    return data;
}

/// Characters and a zero, padded within the data to a multiple of 4.
Bytes zeroTerminatedText(std::string_view text)
{
    Bytes data(text.begin(), text.end());
    data.push_back(0);
    padTo4(data, 0);
    return data;
}

class ListWriter {
public:
    ListWriter()
    {
        put16(bytes_, 1);
        put32(bytes_, 0);
        put32(bytes_, 0); // the count, written by finish()
    }

    void add(const char (&key)[5], const Bytes& data)
    {
        put32(bytes_, id::kVendorSignature);
        put32(bytes_, id::fourCc(key));
        put32(bytes_, 0);
        put32(bytes_, uint32_t(data.size()));
        bytes_.insert(bytes_.end(), data.begin(), data.end());
        // A number's padding follows its data uncounted; texts arrive already padded.
        padTo4(bytes_, kHeaderSize);
        ++count_;
    }

    Bytes finish()
    {
        for (int i = 0; i < 4; ++i)
            bytes_[6 + i] = uint8_t(count_ >> 8 * i);
        return std::move(bytes_);
    }

private:
    Bytes bytes_;
    uint32_t count_ = 0;
};

} // namespace

std::vector<uint8_t> propertyListBytes()
{
    ListWriter list;
    list.add("kind", number32(id::kKind));
    list.add("name", countedText(id::kName));
    list.add("catg", countedText(id::kCategory));
    list.add("8664", zeroTerminatedText(id::kEntryPoint));
    list.add("ePVR", pair16(kFormatMajor, kFormatMinor));
    list.add("eSVR", pair16(uint16_t(id::kInterfaceMajor), uint16_t(id::kInterfaceMinor)));
    list.add("eVER", number32(id::kVersion));
    list.add("eINF", number16(kInformationFlags));
    list.add("eGLO", number32(uint32_t(id::kOutFlags)));
    list.add("eGL2", number32(uint32_t(id::kOutFlags2)));
    list.add("eMNA", countedText(id::kMatchName));
    list.add("vqFL", number32(kReserved));
    list.add("eURL", countedText(id::kSupportUrl));
    return list.finish();
}

} // namespace lw::win
