// Writing a file under a temporary name beside it and renaming it into place, so that a failed
// or interrupted run leaves no partial file under the name the user asked for.
#pragma once

#include <string>

namespace lw::cli {

class TempFile {
public:
    /// Picks a hidden temporary name in the target's folder that keeps the target's extension
    /// (image writers choose the format by it). Nothing is created yet.
    explicit TempFile(std::string target);
    /// Removes the temporary file unless it was committed.
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    [[nodiscard]] const std::string& path() const { return temp_; }
    [[nodiscard]] const std::string& target() const { return target_; }
    /// Renames the temporary file onto the target; throws CliError when that fails.
    void commit();

private:
    std::string target_;
    std::string temp_;
    bool committed_ = false;
};

/// Throws CliError unless a file can be created beside `path` (its folder exists and takes files),
/// so that a long run does not end on a file it could never have written.
void checkWritable(const std::string& path);

/// Writes text to a file through a TempFile.
void writeTextFile(const std::string& path, const std::string& text);

} // namespace lw::cli
