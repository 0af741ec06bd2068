#include "cli/TempFile.h"

#include "cli/CliError.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <unistd.h>

namespace lw::cli {
namespace {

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

} // namespace

TempFile::TempFile(std::string target) : target_(std::move(target))
{
    const std::filesystem::path p(target_);
    std::string name = "." + p.stem().string() + ".leafwright-" + std::to_string(getpid()) + p.extension().string();
    temp_ = (p.parent_path() / name).string();
    registerPending(temp_);
}

TempFile::~TempFile()
{
    if (!committed_) {
        std::error_code ignored;
        std::filesystem::remove(temp_, ignored);
    }
    clearPending();
}

void TempFile::commit()
{
    std::error_code ec;
    std::filesystem::rename(temp_, target_, ec);
    if (ec)
        throw CliError("cannot write '" + target_ + "': " + ec.message());
    committed_ = true;
    clearPending();
}

void checkWritable(const std::string& path)
{
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        throw CliError("cannot write '" + path + "': is a folder");
    TempFile probe(path);
    std::ofstream out(probe.path(), std::ios::binary | std::ios::trunc);
    if (!out)
        throw CliError("cannot write '" + path + "': " + std::strerror(errno));
}

void writeTextFile(const std::string& path, const std::string& text)
{
    TempFile temp(path);
    {
        std::ofstream out(temp.path(), std::ios::binary | std::ios::trunc);
        if (!out)
            throw CliError("cannot write '" + path + "': " + std::strerror(errno));
        out << text;
        out.flush();
        if (!out)
            throw CliError("cannot write '" + path + "': write failed");
    }
    temp.commit();
}

} // namespace lw::cli
