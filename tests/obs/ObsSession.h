// libobs started headless for the tests: an X server of its own when there is no display (Xvfb),
// OpenGL through EGL, OBS's image source, OBS's own transitions and the page-turn module loaded, and frames read back
// offscreen through a texture render and a stage surface.
#pragma once

#include <obs.h>

#include <filesystem>
#include <string>
#include <vector>

namespace lw::test {

/// The canvas the tests draw on.
inline constexpr uint32_t kCanvasWidth = 320;
inline constexpr uint32_t kCanvasHeight = 200;

/// RGBA bytes of one frame, rows packed.
using Bytes = std::vector<unsigned char>;

/// Starts libobs once for the test program; empty when it started, else why not (the tests skip).
const std::string& obsUnavailable();

/// The module's file name, as OBS names a module.
inline constexpr const char* kModuleName = "leafwright";

/// The folders OBS searches for the page turn, as obs_add_module_path takes them.
struct ModuleLocation {
    std::string binaryDir;
    std::string dataDir; ///< may hold %module%, which OBS replaces by the module's name
};

/// The build's folders, or with LEAFWRIGHT_OBS_PREFIX set, those of a prefix it was installed into.
ModuleLocation pageTurnLocation();

/// A source of `id` with `json` settings, released at the end.
class Source {
public:
    Source(const char* id, const std::string& json);
    ~Source();
    Source(Source&& other) noexcept : source_(other.source_) { other.source_ = nullptr; }
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;
    [[nodiscard]] obs_source_t* get() const { return source_; }
    /// Gives up the test's hold on the source, as a scene that drops it does.
    void release();

private:
    obs_source_t* source_;
};

/// An image source showing `file`, loaded before it returns.
Source imageSource(const std::filesystem::path& file);

/// The page turn's source type.
inline constexpr const char* kPageTurn = "leafwright_page_turn";

/// A transition of type `id` (the page turn, or one of OBS's own) with `json` settings, over the
/// canvas, showing `from`.
Source transition(const char* id, const std::string& json, obs_source_t* from);

/// The source drawn over a clear canvas in OBS's own render pass, after the sources' tick, and read back.
Bytes frameOf(obs_source_t* source);

/// Sets the manual transition's time and waits until the transition has taken it.
void setTime(obs_source_t* transition, float t);

} // namespace lw::test
