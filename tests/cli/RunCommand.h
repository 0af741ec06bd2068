// Running the built command in a child, as a script runs it, with limits and a time-out.
#pragma once

#include "tests/support/Shell.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <sys/resource.h>

// Under a sanitizer the command reserves terabytes of address space: no memory limit then.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LW_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define LW_SANITIZED 1
#endif
#endif

namespace lw::cli::test {

struct Outcome {
    bool exited = false; ///< false: ended by a signal (a hang is ended by one)
    int code = -1;
    std::string out;
    std::string err;
};

struct RunLimits {
    rlim_t addressSpace = RLIM_INFINITY; ///< not applied under a sanitizer
    rlim_t fileSize = RLIM_INFINITY;
    unsigned hangSeconds = 120; ///< far beyond what any run of the tests takes
    /// Runs in the child just before the command starts, e.g. to plant a file named after its pid.
    std::function<void()> inChild = {};
    /// NAME=VALUE entries that replace the inherited ones (e.g. a PATH without ffmpeg).
    std::vector<std::string> environment = {};
};

/// Starts LEAFWRIGHT_COMMAND with `args` in a child and returns its pid (-1 when it cannot);
/// standard output and error go to the files "stdout" and "stderr" in `scratch` (no terminal),
/// standard input is empty. Under LeakSanitizer only OpenImageIO's own leak on a damaged PNG is
/// let through.
pid_t startCommand(const std::vector<std::string>& args, const std::filesystem::path& scratch,
                   const RunLimits& limits = {});

/// startCommand's run, to its end.
Outcome runCommand(const std::vector<std::string>& args, const std::filesystem::path& scratch,
                   const RunLimits& limits = {});

using lw::test::shellQuoted;
using lw::test::slurp;

/// An executable shell script: a stand-in for a program the command runs, put first on PATH.
void writeScript(const std::filesystem::path& file, const std::string& body);

using lw::test::scratchFolder;

/// A test with a scratch folder of its own (scratchFolder) holding a "work" folder, removed after
/// it: the command run there, and shell lines with their output caught.
class CommandFixture : public ::testing::Test {
protected:
    explicit CommandFixture(const std::string& prefix);
    ~CommandFixture() override;

    /// `name` in the work folder.
    [[nodiscard]] std::string path(const std::string& name) const;
    /// The command with `args`, its output caught in files beside the work folder.
    [[nodiscard]] Outcome run(const std::vector<std::string>& args) const { return runCommand(args, dir); }
    /// A shell command line, its output and errors caught in shell.out (and in `said` when given);
    /// true when it exits with 0.
    bool shell(const std::string& line, std::string* said = nullptr) const;
    /// ffmpeg (quiet, no terminal) with `args`, run in the shell; fails the test when it does.
    void ffmpeg(const std::string& args) const;

    std::filesystem::path dir;
};

/// The marker a case table writes for the test's work folder, which does not exist before the test
/// runs: "{work}/in.png".
inline constexpr const char* kWork = "{work}";

/// `text` with every kWork replaced by `work`.
std::string inWork(std::string text, const std::filesystem::path& work);
std::vector<std::string> inWork(std::vector<std::string> args, const std::filesystem::path& work);

/// The arguments as one line for a person, an empty one as ''.
std::string argsLine(const std::vector<std::string>& args);

} // namespace lw::cli::test
