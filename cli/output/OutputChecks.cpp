#include "cli/output/OutputChecks.h"

#include "cli/input/ImageFile.h"
#include "cli/system/TempFile.h"
#include "cli/video/Codecs.h"
#include "values/CliError.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <system_error>

#include <sys/stat.h>

namespace lw::cli {

using values::CliError;
using values::UsageError;

namespace {

namespace fs = std::filesystem;

// A file as the operating system knows it: its resolved path, and its device and inode if it exists.
struct FileId {
    std::string path;
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
};

std::string resolved(const std::string& path)
{
    std::error_code ec;
    const fs::path full = fs::absolute(path, ec);
    const fs::path canonical = fs::weakly_canonical(full, ec);
    return (ec ? full.lexically_normal() : canonical).string();
}

FileId idOf(const std::string& path)
{
    FileId id{resolved(path)};
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        id.exists = true;
        id.device = st.st_dev;
        id.inode = st.st_ino;
    }
    return id;
}

bool sameFile(const FileId& a, const FileId& b)
{
    return a.path == b.path || (a.exists && b.exists && a.device == b.device && a.inode == b.inode);
}

// Calls `visit` with every entry of the pattern's folder that names a frame of the range, and the
// frame. False when the folder part holds a pattern itself (no one folder to look through).
bool forEachFrameFile(const std::string& pattern, const FrameRange& frames,
                      const std::function<void(const fs::directory_entry&, int)>& visit)
{
    const fs::path p(pattern);
    const std::string folder = p.parent_path().string();
    if (hasFramePattern(folder))
        return false;
    const std::string filePattern = p.filename().string();
    std::error_code ec;
    for (fs::directory_iterator it(folder.empty() ? fs::path(".") : fs::path(folder), ec), end; !ec && it != end;
         it.increment(ec))
        if (const auto frame = frameOfName(filePattern, it->path().filename().string(), frames))
            visit(*it, *frame);
    return true;
}

} // namespace

bool writtenInPlace(const std::string& path)
{
    std::error_code ec;
    const fs::file_type type = fs::status(path, ec).type();
    return type == fs::file_type::character || type == fs::file_type::fifo;
}

void checkFrameNames(const std::string& pattern, const FrameRange& frames)
{
    // Only what is not a plain file can be in the way; a file is replaced.
    std::vector<int> suspects;
    forEachFrameFile(pattern, frames, [&](const fs::directory_entry& entry, int frame) {
        std::error_code ec;
        if (!entry.is_regular_file(ec) || entry.is_symlink(ec))
            suspects.push_back(frame);
    });
    std::sort(suspects.begin(), suspects.end());
    // The check each frame gets when it is written, made now, so that the message is the same.
    for (const int frame : suspects)
        TempFile probe(expandFramePattern(pattern, frame));
}

void refuseToClobber(const std::string& path, bool noClobber)
{
    std::error_code ec;
    if (noClobber && fs::exists(fs::symlink_status(path, ec)))
        throw CliError(writeFailure(path, kKeptByNoClobber));
}

void refuseToClobberAny(const std::string& pattern, const FrameRange& frames)
{
    std::optional<int> first;
    forEachFrameFile(pattern, frames, [&](const fs::directory_entry&, int frame) {
        if (!first || frame < *first)
            first = frame;
    });
    if (first)
        refuseToClobber(expandFramePattern(pattern, *first), true);
}

namespace {

// The frame of `frames` whose file under `pattern` is the file `id`, if any: by its resolved name
// against the pattern with its folder resolved, and by device and inode among the frame files that
// exist, which also finds a hard link.
std::optional<int> frameThatIs(const FileId& id, const std::string& pattern, const FrameRange& frames)
{
    const fs::path p(pattern);
    std::optional<int> frame;
    if (hasFramePattern(p.parent_path().string()))
        frame = frameOfName(fs::absolute(p).lexically_normal().string(), id.path, frames);
    else
        frame = frameOfName(
            (fs::path(resolved(p.parent_path().empty() ? "." : p.parent_path().string())) / p.filename()).string(),
            id.path, frames);
    if (!frame && id.exists)
        forEachFrameFile(pattern, frames, [&](const fs::directory_entry& entry, int f) {
            if (!frame && sameFile(id, idOf(entry.path().string())))
                frame = f;
        });
    return frame;
}

// What `id` is to the run, when it is one of the files it reads: "the input", or for a sequence
// "frame 3 of the input"; any frame a sequence may have counts.
std::optional<std::string> readAs(const FileId& id, const std::vector<ReadFile>& reads)
{
    constexpr FrameRange kAnyFrame{INT32_MIN, INT32_MAX};
    for (const ReadFile& r : reads) {
        if (r.path.empty())
            continue;
        if (sameFile(id, idOf(r.path)))
            return r.role;
        if (hasFramePattern(r.path))
            if (const auto frame = frameThatIs(id, r.path, kAnyFrame))
                return "frame " + std::to_string(*frame) + " of " + r.role;
    }
    return std::nullopt;
}

// Every file of `reads` that exists, and every frame of a sequence among them found in its
// folder, by device and inode, with what it is to the run.
using ReadIds = std::map<std::pair<dev_t, ino_t>, std::string>;

ReadIds existingReads(const std::vector<ReadFile>& reads)
{
    constexpr FrameRange kAnyFrame{INT32_MIN, INT32_MAX};
    ReadIds ids;
    const auto add = [&](const std::string& path, const std::string& what) {
        const FileId id = idOf(path);
        if (id.exists)
            ids.emplace(std::pair{id.device, id.inode}, what);
    };
    for (const ReadFile& r : reads) {
        if (r.path.empty())
            continue;
        add(r.path, r.role);
        if (hasFramePattern(r.path))
            forEachFrameFile(r.path, kAnyFrame, [&](const fs::directory_entry& entry, int frame) {
                add(entry.path().string(), "frame " + std::to_string(frame) + " of " + r.role);
            });
    }
    return ids;
}

[[noreturn]] void refuseOverRead(const std::string& target, const std::string& read)
{
    throw CliError(writeFailure(target, "it is " + read + ", which the run reads"));
}

// Throws CliError naming the first frame of `frames` under `output` (or the one file it names, as a
// movie's is) that is a file the run reads: it would be replaced before, or while, it is read. One
// look through each folder, whatever the number of frames.
void refuseOverReads(const std::string& output, const FrameRange& frames, const std::vector<ReadFile>& reads,
                     bool oneFile)
{
    if (oneFile || !hasFramePattern(output)) {
        if (!writtenInPlace(output))
            if (const auto read = readAs(idOf(output), reads))
                refuseOverRead(output, *read);
        return;
    }
    const std::string spelled = resolved(output);
    for (const ReadFile& r : reads)
        if (hasFramePattern(r.path) && resolved(r.path) == spelled)
            refuseOverRead(expandFramePattern(output, frames.first),
                           "frame " + std::to_string(frames.first) + " of " + r.role);
    const ReadIds ids = existingReads(reads);
    std::optional<std::pair<int, std::string>> first;
    const bool listed = forEachFrameFile(output, frames, [&](const fs::directory_entry& entry, int frame) {
        if (first && first->first <= frame)
            return;
        const std::string name = entry.path().string();
        const FileId id = idOf(name);
        if (!id.exists || writtenInPlace(name))
            return;
        if (const auto it = ids.find({id.device, id.inode}); it != ids.end())
            first = {frame, it->second};
    });
    // A pattern in the folder part leaves no one folder to look through: the files read are
    // matched by name against the frames'.
    if (!listed)
        for (const ReadFile& r : reads)
            if (!r.path.empty() && !hasFramePattern(r.path))
                if (const auto frame = frameThatIs(idOf(r.path), output, frames);
                    frame && (!first || *frame < first->first))
                    first = {*frame, r.role};
    if (first)
        refuseOverRead(expandFramePattern(output, first->first), first->second);
}

} // namespace

void checkReportPath(const std::string& report, const std::vector<ReadFile>& reads, const std::string& output,
                     const FrameRange& frames)
{
    if (writtenInPlace(report))
        return;
    const FileId id = idOf(report);
    auto refuse = [&](const std::string& what) {
        throw CliError("--report: '" + report + "' is " + what + "; the report would replace it");
    };
    if (const auto read = readAs(id, reads))
        refuse(*read);
    if (!hasFramePattern(output)) {
        if (sameFile(id, idOf(output)))
            refuse("the output");
        return;
    }
    if (const auto frame = frameThatIs(id, output, frames))
        refuse("frame " + std::to_string(*frame) + " of the output");
}

void checkOutput(const std::string& output, bool noClobber, const FrameRange& frames,
                 const std::vector<ReadFile>& reads)
{
    if (isVideoPath(output)) {
        // A movie is read while it is written: the one it would replace must not be among them.
        refuseOverReads(output, FrameRange{}, reads, true);
        checkWritable(output);
        refuseToClobber(output, noClobber);
        return;
    }
    if (frames.count() > 1 && !hasFramePattern(output))
        throw UsageError("output '" + output + "' needs a frame number pattern (#### or %04d) for frames " +
                         std::to_string(frames.first) + "-" + std::to_string(frames.last));
    // Frames are written as the run goes: one over a file it reads would be read back replaced.
    refuseOverReads(output, frames, reads, false);
    checkImageFormat(frameFileName(output, frames.first));
    // A folder in the way of a later frame would otherwise end the run part way.
    if (hasFramePattern(output)) {
        checkFrameNames(output, frames);
        if (noClobber)
            refuseToClobberAny(output, frames);
    } else {
        refuseToClobber(output, noClobber);
    }
}

} // namespace lw::cli
