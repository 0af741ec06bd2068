// What tests that drive programs through a shell need: quoting, reading back what was written,
// and whether a process they started has ended.
#pragma once

#include <filesystem>
#include <string>

#include <sys/types.h>

namespace lw::test {

/// The text in single quotes for a shell, quotes inside escaped.
std::string shellQuoted(const std::string& s);

/// A file's whole content; empty when it cannot be read.
std::string slurp(const std::filesystem::path& p);
/// The whole content of a file the test needs: a file that cannot be read fails the test.
std::string slurpNeeded(const std::filesystem::path& p);

/// A folder for the running test under the temporary folder: `prefix`, the test's name (a
/// parameterised test's '/' as '-') and the process id, so that tests run at once never share one.
std::filesystem::path scratchFolder(const std::string& prefix);

/// True when the process is gone, a zombie not yet reaped, or on its way out with SIGKILL pending:
/// a killed process can wait a while for a CPU to die on, on a busy machine.
bool ended(pid_t pid);

} // namespace lw::test
