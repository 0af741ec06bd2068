// Build-time tool: writes the editors' descriptions of the plug-ins into a folder laid out as the
// editors install them: kdenlive/transitions, kdenlive/effects and shotcut/leafwright_curl.
#include "frei0r/DescriptionWriter.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

bool write(const std::filesystem::path& path, const std::string& text)
{
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out)
        std::fprintf(stderr, "lw-description-generator: cannot write %s\n", path.string().c_str());
    return bool(out);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argc > 0 ? argv[0] : "lw-description-generator");
        return 2;
    }
    using namespace lw::frei0r;
    const std::filesystem::path folder = argv[1];
    const std::string service = kFilterListing.name;
    const bool ok =
        write(folder / "kdenlive/transitions" / ("frei0r_" + std::string(kTransitionListing.name) + ".xml"),
              kdenliveDescription(kTransitionListing)) &&
        write(folder / "kdenlive/effects" / ("frei0r_" + service + ".xml"), kdenliveDescription(kFilterListing)) &&
        write(folder / "shotcut" / service / "meta.qml", shotcutMetadata());
    return ok ? 0 : 1;
}
