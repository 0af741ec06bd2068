#include "cli/system/EffectPath.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace lw::cli {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLibraryFile = "libLeafwright.so";
constexpr const char* kImageModuleFile = "libLeafwrightImages.so";

// `file` beside the command, or in the prefix's lib/ for a command in a prefix's bin/.
std::string besideOrInstalled(const char* file)
{
    char buffer[PATH_MAX] = {};
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    const fs::path dir = n > 0 ? fs::path(std::string(buffer, std::size_t(n))).parent_path() : fs::path(".");
    const fs::path beside = dir / file;
    const fs::path installed = (dir / LEAFWRIGHT_LIB_FROM_BIN / file).lexically_normal();
    std::error_code ec;
    if (fs::exists(beside, ec))
        return beside.string();
    if (fs::exists(installed, ec))
        return installed.string();
    // Neither there: name the place this layout would have it, for the error that follows.
    return (dir.filename() == "bin" ? installed : beside).string();
}

} // namespace

std::string findEffectLibrary()
{
    if (const char* env = std::getenv("LEAFWRIGHT_EFFECT"); env && *env)
        return env;
    return besideOrInstalled(kLibraryFile);
}

std::string findImageModule() { return besideOrInstalled(kImageModuleFile); }

} // namespace lw::cli
