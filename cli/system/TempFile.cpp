#include "cli/system/TempFile.h"

#include "cli/system/ChildProcess.h"
#include "cli/system/Interrupt.h"
#include "values/CliError.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/random.h>
#include <unistd.h>

namespace lw::cli {

using values::CliError;

namespace {

namespace fs = std::filesystem;

[[noreturn]] void throwErrno(const std::string& target, int error)
{
    throw CliError(writeFailure(target, std::strerror(error)));
}

// ".STEM.leafwright-XXXXXXXXXXXXXXXX.EXT" beside `final`, the stem shortened to keep the name
// within the 255 bytes a folder entry may have.
std::string temporaryName(const fs::path& final, uint64_t suffix)
{
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(suffix));
    const std::string tail = std::string(".leafwright-") + hex + final.extension().string();
    std::string stem = final.stem().string();
    constexpr std::size_t kNameMax = 255;
    if (1 + stem.size() + tail.size() > kNameMax)
        stem.resize(kNameMax > tail.size() + 1 ? kNameMax - tail.size() - 1 : 0);
    return (final.parent_path() / ("." + stem + tail)).string();
}

int replacing(const std::string& from, const std::string& to)
{
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// One step that fails when `to` exists, whenever it came: checking first and renaming after would
// replace a file made in between.
int putInPlaceKeeping(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return errno;
    // A file system without that rename: a hard link is refused on a taken name just the same.
    if (::link(from.c_str(), to.c_str()) != 0)
        return errno;
    ::unlink(from.c_str());
    return 0;
}

// --stall-timeout, for a pipe nobody reads: as long as a child may make no progress.
bool stalled(std::chrono::steady_clock::time_point since)
{
    const std::chrono::seconds limit = stallTimeout();
    return limit.count() != 0 && std::chrono::steady_clock::now() - since >= limit;
}

std::string stallText() { return std::to_string(stallTimeout().count()) + " s (--stall-timeout)"; }

// A few tries: a clash with a random 64-bit name means someone is planting names faster than chance.
constexpr int kNameAttempts = 16;

} // namespace

uint64_t randomNameSuffix()
{
    uint64_t v = 0;
    auto* p = reinterpret_cast<unsigned char*>(&v);
    std::size_t got = 0;
    while (got < sizeof v) {
        const ssize_t n = ::getrandom(p + got, sizeof v - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw CliError(std::string("no random numbers for a temporary name: ") + std::strerror(errno));
        got += std::size_t(n);
    }
    return v;
}

TempFile::TempFile(std::string target, NameSource source, Existing existing)
    : target_(std::move(target)), existing_(existing)
{
    std::error_code ec;
    const bool link = fs::is_symlink(fs::symlink_status(target_, ec));
    const fs::file_status status = fs::status(target_, ec); // follows links
    if (link && (ec || status.type() == fs::file_type::not_found)) {
        // Replacing the link would lose where it pointed; writing through it would create a file
        // the user never named.
        const std::string why = ec && ec != std::errc::no_such_file_or_directory ? ec.message() : "no such file";
        std::error_code ignored;
        throw CliError(writeFailure(target_, "is a link to '" + fs::read_symlink(target_, ignored).string() +
                                                 "', which cannot be followed (" + why + ")"));
    }
    switch (status.type()) {
    case fs::file_type::directory:
        throw CliError(writeFailure(target_, "is a folder"));
    case fs::file_type::character:
    case fs::file_type::fifo:
        inPlace_ = true;
        pipe_ = status.type() == fs::file_type::fifo;
        final_ = temp_ = target_;
        return;
    case fs::file_type::regular:
        final_ = fs::canonical(target_, ec).string();
        if (ec)
            final_ = target_;
        break;
    case fs::file_type::not_found:
    case fs::file_type::none:
        final_ = target_;
        break;
    default:
        throw CliError(writeFailure(target_, "not a regular file, a device or a pipe"));
    }
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        temp_ = temporaryName(final_, source());
        int error = 0;
        {
            // Registered with the file's creation: an interrupt either sees both or comes after.
            const interrupt::Registering registering;
            pending_ = interrupt::addFile(temp_);
            fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            error = errno;
            if (fd_ < 0)
                interrupt::removeFile(pending_);
        }
        if (fd_ >= 0) {
            created_ = true;
            return;
        }
        if (error != EEXIST)
            throwErrno(target_, error);
    }
    throw CliError(writeFailure(target_, "every temporary name tried beside it is taken"));
}

TempFile::~TempFile()
{
    if (fd_ >= 0)
        ::close(fd_);
    if (created_ && !committed_)
        ::unlink(temp_.c_str());
    interrupt::removeFile(pending_);
}

int TempFile::fd()
{
    if (fd_ < 0 && inPlace_) {
        // A pipe with no reader refuses a non-blocking open; it is tried again until one comes.
        const auto start = std::chrono::steady_clock::now();
        while ((fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC | (pipe_ ? O_NONBLOCK : 0))) < 0) {
            if (!pipe_ || errno != ENXIO)
                throwErrno(target_, errno);
            if (stalled(start))
                throw CliError(writeFailure(target_, "nothing opened the pipe to read for " + stallText()));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    return fd_;
}

std::string TempFile::openName() const
{
    if (inPlace_ || fd_ < 0)
        return temp_;
    const std::string name = "/proc/self/fd/" + std::to_string(fd_);
    std::error_code ec;
    return fs::exists(name, ec) ? name : temp_;
}

void TempFile::commit()
{
    if (fd_ >= 0) {
        const int fd = fd_;
        fd_ = -1;
        // Some file systems report a full disk only when the file is closed.
        if (::close(fd) != 0)
            throwErrno(target_, errno);
    }
    if (!inPlace_) {
        const int error = existing_ == Existing::keep ? putInPlaceKeeping(temp_, final_) : replacing(temp_, final_);
        if (error != 0) {
            // An interrupt's cleanup may have removed the file.
            interrupt::holdIfInterrupted();
            throw CliError(writeFailure(
                target_, error == EEXIST && existing_ == Existing::keep ? kKeptByNoClobber : std::strerror(error)));
        }
    }
    committed_ = true;
    interrupt::removeFile(pending_);
}

void writeAll(TempFile& file, const void* data, std::size_t size)
{
    const int fd = file.fd();
    const char* p = static_cast<const char*>(data);
    std::size_t left = size;
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN && file.waitForRoom())
            continue;
        if (n <= 0)
            throwErrno(file.target(), n < 0 ? errno : EIO);
        p += n;
        left -= std::size_t(n);
    }
}

bool TempFile::waitForRoom() const
{
    if (!pipe_)
        return false;
    const std::chrono::seconds limit = stallTimeout();
    pollfd room{fd_, POLLOUT, 0};
    int ready = 0;
    do
        ready = ::poll(&room, 1, limit.count() == 0 ? -1 : int(std::chrono::milliseconds(limit).count()));
    while (ready < 0 && errno == EINTR);
    if (ready == 0)
        throw CliError(writeFailure(target_, "the pipe's reader took nothing for " + stallText()));
    return true;
}

void writeBytes(TempFile& file, const void* data, std::size_t size)
{
    writeAll(file, data, size);
    file.commit();
}

void checkWritable(const std::string& path)
{
    // Creating the temporary file is the check; it goes again with the probe.
    TempFile probe(path);
    if (probe.inPlace() && ::access(probe.path().c_str(), W_OK) != 0)
        throwErrno(path, errno);
}

} // namespace lw::cli
