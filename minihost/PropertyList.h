// Reads an effect's property list: the PIPL resource that names the effect, its entry point, its
// version and flags. The bytes come from a library the host did not build, so every length and
// offset is checked against the size before it is used, and a malformed list is refused whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace lw::mh {

/// A malformed or missing property list; the message says what is wrong and where.
class PropertyListError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// One property: its four-character codes, its id and exactly the data bytes the list declares.
struct Property {
    uint32_t vendor = 0;
    uint32_t key = 0;
    uint32_t id = 0;
    std::vector<uint8_t> data;
};

/// Where an effect library keeps its property list.
inline constexpr const char* kPropertyListType = "PIPL";
inline constexpr uint16_t kPropertyListId = 16000;
inline constexpr uint16_t kPropertyListLanguage = 0x409;

/// Parses a whole list, header to last padding byte; throws PropertyListError unless well formed.
std::vector<Property> parsePropertyList(const uint8_t* bytes, std::size_t size);

/// The first property with this key, or null.
const Property* findProperty(const std::vector<Property>& list, uint32_t key);

/// A 16-bit number (data length 2); throws PropertyListError on any other length.
uint16_t number16(const Property& property);
/// A 32-bit number (data length 4); throws PropertyListError on any other length.
uint32_t number32(const Property& property);
/// Two 16-bit numbers (data length 4); throws PropertyListError on any other length.
std::pair<uint16_t, uint16_t> numberPair16(const Property& property);
/// A length byte, the characters, zero padding to a multiple of 4; throws PropertyListError otherwise.
std::string countedText(const Property& property);
/// The characters, a zero, zero padding to a multiple of 4; throws PropertyListError otherwise.
std::string zeroTerminatedText(const Property& property);

/// A four-character code as 'abcd', or in hex when it is not printable.
std::string fourCcText(uint32_t code);

#ifdef _WIN32
/// The bytes of resource PIPL 16000, language 0x409, of a loaded library; throws PropertyListError
/// when the library has none.
std::vector<uint8_t> propertyListResource(void* module);
#endif

} // namespace lw::mh
