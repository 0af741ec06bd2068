#include "cli/input/Backgrounds.h"

#include "compose/Composite.h"
#include "values/CliError.h"
#include "values/ControlFlags.h"

#include <filesystem>
#include <system_error>

namespace lw::cli {

using values::CliError;
using values::parseColor;

std::optional<compose::Image> background(const std::string& spec, const Layers& layers, const char* flag)
{
    if (spec.empty())
        return std::nullopt;
    std::error_code ec;
    if (isPageInput(spec))
        return layers.load(spec);
    if (!std::filesystem::exists(spec, ec)) {
        if (const auto color = parseColor(spec))
            return compose::solidImage(compose::Depth::k8, 1, 1, *color);
        throw CliError(std::string(flag) + ": '" + spec + "' is neither an image file nor a colour");
    }
    try {
        return layers.load(spec);
    } catch (const CliError& e) {
        throw CliError(std::string(flag) + ": " + e.what());
    }
}

bool isSolid(const compose::Image& background) { return background.width == 1 && background.height == 1; }

compose::Image sizedBackground(const compose::Image& background, int width, int height, compose::Depth depth)
{
    if (background.width == 1 && background.height == 1 && background.depth == compose::Depth::k8)
        return compose::solidImage(depth, width, height, background.row<Pixel8>(0)[0]);
    return background;
}

} // namespace lw::cli
