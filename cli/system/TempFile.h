// Writing a file under a temporary name beside it and renaming it into place, so that a failed
// or interrupted run leaves no partial file under the name the user asked for. A device or a pipe
// (/dev/null, /dev/full, a FIFO) cannot be replaced by a rename and holds no file that could be
// left behind half written, so it is written in place.
//
// The temporary file is created exclusively under a name with a random part, never through a
// link, so that nothing planted beside the target (by another user, say) is written through. Its
// name is ".STEM.leafwright-XXXXXXXXXXXXXXXX.EXT" (16 hex digits); only a run killed outright
// (SIGKILL, a power cut) leaves one behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace lw::cli {

/// 64 random bits from the system's random source, for temporary names.
uint64_t randomNameSuffix();

/// What putting a file in place does to a file that is at its name by then: replaces it, or (for
/// --no-clobber) keeps it and fails, however late it came.
enum class Existing { replace, keep };

class TempFile {
public:
    /// Where the random part of a temporary name comes from; tests plant files at the names it gives.
    using NameSource = uint64_t (*)();

    /// Picks where `target` is written: a new temporary file, created at once in the folder of the
    /// file `target` names (links followed), keeping its extension, as image writers choose the
    /// format by it; or the device or pipe itself. Throws CliError for a folder, a link that leads
    /// nowhere (missing target, loop) or any other kind of file, and when no temporary file can be
    /// created.
    explicit TempFile(std::string target, NameSource source = randomNameSuffix, Existing existing = Existing::replace);
    TempFile(std::string target, Existing existing) : TempFile(std::move(target), randomNameSuffix, existing) {}
    /// Removes the temporary file unless it was committed; never touches a device or pipe.
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    /// The temporary file's name, or the device or pipe.
    [[nodiscard]] const std::string& path() const { return temp_; }
    /// The name the user gave.
    [[nodiscard]] const std::string& target() const { return target_; }
    /// True when the target is a device or pipe, written in place.
    [[nodiscard]] bool inPlace() const { return inPlace_; }
    /// A descriptor open for writing: the temporary file's, or the device's or pipe's (opened at
    /// the first call; a pipe waits for a reader no longer than --stall-timeout). Throws CliError
    /// when the device or pipe cannot be opened.
    [[nodiscard]] int fd();
    /// A name that opens the very file created, for a library that opens files by name: the
    /// descriptor's entry in /proc, so that a name swapped meanwhile is not followed.
    [[nodiscard]] std::string openName() const;
    /// For a pipe that took nothing of a write: waits for room, and true once there is some;
    /// throws CliError after --stall-timeout. False for any other file.
    [[nodiscard]] bool waitForRoom() const;
    /// Closes the file and renames it onto the target; throws CliError when either fails, or when
    /// a file the target keeps is there (the temporary file is then removed, the file left as it is).
    void commit();

private:
    std::string target_;
    std::string final_; // the file the rename replaces: the target with its links followed
    std::string temp_;
    int fd_ = -1;
    int pending_ = -1; // slot of the interrupt handler's list
    bool inPlace_ = false;
    bool pipe_ = false; // a FIFO: opened and written without blocking, so that one nobody drains ends the run
    Existing existing_ = Existing::replace;
    bool created_ = false; // the temporary file exists and is ours to remove
    bool committed_ = false;
};

/// "cannot write 'TARGET': WHY", the one form of every output failure. Inline: the image module
/// words its failures so too, and must not carry the temporary files' code (ImageModule.h).
inline std::string writeFailure(const std::string& target, const std::string& why)
{
    return "cannot write '" + target + "': " + why;
}

/// Why --no-clobber refuses a name, said the same wherever it is found taken.
inline constexpr const char* kKeptByNoClobber = "it exists, and --no-clobber keeps it";

/// Writes `size` bytes to `file`, checking every write and the close, so that a full disk or a
/// file-size limit is reported rather than leaving a cut file; a pipe that takes nothing for
/// --stall-timeout ends the write. Throws CliError.
void writeAll(TempFile& file, const void* data, std::size_t size);

/// writeAll, then commit.
void writeBytes(TempFile& file, const void* data, std::size_t size);

/// Throws CliError unless a file can be created beside `path` (its folder exists and takes files),
/// so that a long run does not end on a file it could never have written.
void checkWritable(const std::string& path);

} // namespace lw::cli
