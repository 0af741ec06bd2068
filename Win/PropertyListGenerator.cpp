// Build-time tool: writes the property list's bytes to the file that the resource script embeds.
#include "Win/PropertyListWriter.h"

#include <cstdio>
#include <fstream>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argc > 0 ? argv[0] : "lw-pipl-generator");
        return 2;
    }
    const std::vector<uint8_t> bytes = lw::win::propertyListBytes();
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "lw-pipl-generator: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
