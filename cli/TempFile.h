// Writing a file under a temporary name beside it and renaming it into place, so that a failed
// or interrupted run leaves no partial file under the name the user asked for. A device or a pipe
// (/dev/null, /dev/full, a FIFO) cannot be replaced by a rename and holds no file that could be
// left behind half written, so it is written in place.
#pragma once

#include <cstddef>
#include <string>

namespace lw::cli {

class TempFile {
public:
    /// Picks where `target` is written: a hidden temporary name in the folder of the file it names
    /// (links followed) that keeps its extension, as image writers choose the format by it; or the
    /// device or pipe itself. Nothing is created yet. Throws CliError for a folder or any other
    /// kind of file.
    explicit TempFile(std::string target);
    /// Removes the temporary file unless it was committed; never touches a device or pipe.
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    /// Where to write: the temporary file, or the device or pipe.
    [[nodiscard]] const std::string& path() const { return temp_; }
    /// The name the user gave.
    [[nodiscard]] const std::string& target() const { return target_; }
    /// True when the target is a device or pipe, written in place.
    [[nodiscard]] bool inPlace() const { return inPlace_; }
    /// Renames the temporary file onto the target; throws CliError when that fails.
    void commit();

private:
    std::string target_;
    std::string final_; // the file the rename replaces: the target with its links followed
    std::string temp_;
    bool inPlace_ = false;
    bool committed_ = false;
};

/// "cannot write 'TARGET': WHY", the one form of every output failure.
std::string writeFailure(const std::string& target, const std::string& why);

/// Writes `size` bytes to `file.path()`, checking every write and the close, so that a full disk
/// or a file-size limit is reported rather than leaving a cut file; commits on success. Throws
/// CliError.
void writeBytes(TempFile& file, const void* data, std::size_t size);

/// Throws CliError unless a file can be created beside `path` (its folder exists and takes files),
/// so that a long run does not end on a file it could never have written.
void checkWritable(const std::string& path);

/// Writes text to a file through a TempFile.
void writeTextFile(const std::string& path, const std::string& text);

} // namespace lw::cli
