#include "cli/TempFile.h"

#include "cli/CliError.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace lw::cli {
namespace {

namespace fs = std::filesystem;

// The temporary file being written, for the interrupt handler: a signal may end the run while an
// image is half written, and the handler can only use what is already in memory. The command
// writes one file at a time, on one thread.
char gPendingPath[4096];
volatile std::sig_atomic_t gPending = 0;

extern "C" void removePendingAndExit(int sig)
{
    if (gPending)
        unlink(gPendingPath);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void registerPending(const std::string& path)
{
    static const bool installed = [] {
        std::signal(SIGINT, removePendingAndExit);
        std::signal(SIGTERM, removePendingAndExit);
        std::signal(SIGHUP, removePendingAndExit);
        return true;
    }();
    (void)installed;
    gPending = 0;
    if (path.size() < sizeof gPendingPath) {
        std::memcpy(gPendingPath, path.c_str(), path.size() + 1);
        gPending = 1;
    }
}

void clearPending() { gPending = 0; }

[[noreturn]] void throwErrno(const std::string& target, int error)
{
    throw CliError(writeFailure(target, std::strerror(error)));
}

} // namespace

std::string writeFailure(const std::string& target, const std::string& why)
{
    return "cannot write '" + target + "': " + why;
}

TempFile::TempFile(std::string target) : target_(std::move(target))
{
    std::error_code ec;
    const fs::file_status status = fs::status(target_, ec); // follows links
    switch (status.type()) {
    case fs::file_type::directory:
        throw CliError(writeFailure(target_, "is a folder"));
    case fs::file_type::character:
    case fs::file_type::fifo:
        inPlace_ = true;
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
    const fs::path p(final_);
    std::string name = "." + p.stem().string() + ".leafwright-" + std::to_string(getpid()) + p.extension().string();
    temp_ = (p.parent_path() / name).string();
    registerPending(temp_);
}

TempFile::~TempFile()
{
    if (inPlace_)
        return;
    if (!committed_) {
        std::error_code ignored;
        fs::remove(temp_, ignored);
    }
    clearPending();
}

void TempFile::commit()
{
    if (inPlace_) {
        committed_ = true;
        return;
    }
    std::error_code ec;
    fs::rename(temp_, final_, ec);
    if (ec)
        throw CliError(writeFailure(target_, ec.message()));
    committed_ = true;
    clearPending();
}

void writeBytes(TempFile& file, const void* data, std::size_t size)
{
    const int flags = file.inPlace() ? O_WRONLY | O_CLOEXEC : O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
    const int fd = ::open(file.path().c_str(), flags, 0666);
    if (fd < 0)
        throwErrno(file.target(), errno);
    const char* p = static_cast<const char*>(data);
    std::size_t left = size;
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            throwErrno(file.target(), error);
        }
        p += n;
        left -= std::size_t(n);
    }
    // Some file systems report a full disk only when the file is closed.
    if (::close(fd) != 0)
        throwErrno(file.target(), errno);
    file.commit();
}

void checkWritable(const std::string& path)
{
    TempFile probe(path);
    if (probe.inPlace()) {
        if (::access(probe.path().c_str(), W_OK) != 0)
            throwErrno(path, errno);
        return;
    }
    const int fd = ::open(probe.path().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        throwErrno(path, errno);
    ::close(fd);
}

void writeTextFile(const std::string& path, const std::string& text)
{
    TempFile file(path);
    writeBytes(file, text.data(), text.size());
}

} // namespace lw::cli
