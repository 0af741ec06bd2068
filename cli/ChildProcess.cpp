#include "cli/ChildProcess.h"

#include "cli/CliError.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace lw::cli {
namespace {

void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// posix_spawn's file actions and attributes, released however the start ends.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup()
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// A pipe whose ends do not leak into other children: a writer's input left open in a reader
// would keep the writer from ever seeing the end of its input.
void makePipe(int ends[2])
{
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw CliError(std::string("cannot make a pipe: ") + std::strerror(errno));
    // Frames are megabytes: a pipe as large as an unprivileged process may have (1 MiB by
    // default) takes them in fewer, larger steps. Where it cannot grow, the default serves.
    (void)::fcntl(ends[1], F_SETPIPE_SZ, 1 << 20);
}

} // namespace

std::string findOnPath(const std::string& program)
{
    if (program.find('/') != std::string::npos)
        return ::access(program.c_str(), X_OK) == 0 ? program : std::string();
    const char* path = std::getenv("PATH");
    const std::string_view folders = path ? path : "/usr/bin:/bin";
    for (std::size_t begin = 0; begin <= folders.size();) {
        std::size_t end = folders.find(':', begin);
        if (end == std::string_view::npos)
            end = folders.size();
        std::string candidate(end > begin ? folders.substr(begin, end - begin) : std::string_view("."));
        candidate.push_back('/');
        candidate.append(program);
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        begin = end + 1;
    }
    return {};
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, Stream input, Stream output)
    : name_(argv.empty() ? std::string() : argv[0])
{
    if (argv.empty())
        throw CliError("no program to run");
    std::FILE* errors = std::tmpfile();
    if (!errors)
        throw CliError(std::string("cannot make a file for ") + name_ + "'s messages: " + std::strerror(errno));
    errors_ = ::fcntl(::fileno(errors), F_DUPFD_CLOEXEC, 0);
    std::fclose(errors);
    if (errors_ < 0)
        throw CliError(std::string("cannot make a file for ") + name_ + "'s messages: " + std::strerror(errno));

    int in[2] = {-1, -1}, out[2] = {-1, -1};
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    try {
        if (input == Stream::pipe)
            makePipe(in);
        if (output == Stream::pipe)
            makePipe(out);
    } catch (...) {
        closeFd(in[0]), closeFd(in[1]), closeFd(out[0]), closeFd(out[1]);
        if (null >= 0)
            ::close(null);
        closeFd(errors_);
        throw;
    }

    SpawnSetup setup;
    posix_spawn_file_actions_adddup2(&setup.actions, input == Stream::pipe ? in[0] : null, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, output == Stream::pipe ? out[1] : null, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, errors_, STDERR_FILENO);
    // The command ignores SIGPIPE and SIGXFSZ for itself; the child starts with the defaults.
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int started = posix_spawnp(&pid_, name_.c_str(), &setup.actions, &setup.attributes, args.data(), environ);

    closeFd(in[0]);
    closeFd(out[1]);
    if (null >= 0)
        ::close(null);
    input_ = in[1];
    output_ = out[0];
    if (started != 0) {
        pid_ = -1;
        closeFd(input_), closeFd(output_), closeFd(errors_);
        throw CliError("cannot run " + name_ + ": " + std::strerror(started));
    }
}

ChildProcess::~ChildProcess()
{
    kill();
    closeFd(input_);
    closeFd(output_);
    closeFd(errors_);
}

bool ChildProcess::write(const void* data, std::size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        if (input_ < 0)
            return false;
        const ssize_t n = ::write(input_, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false; // EPIPE: the program has gone, or closed its input
        p += n;
        size -= std::size_t(n);
    }
    return true;
}

std::size_t ChildProcess::read(void* data, std::size_t size)
{
    char* p = static_cast<char*>(data);
    std::size_t got = 0;
    while (got < size && output_ >= 0) {
        const ssize_t n = ::read(output_, p + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += std::size_t(n);
    }
    return got;
}

void ChildProcess::closeInput() { closeFd(input_); }

int ChildProcess::wait()
{
    // Both pipes first: a program blocked writing output nobody reads then ends instead of hanging.
    closeFd(input_);
    closeFd(output_);
    if (pid_ > 0 && status_ < 0) {
        int status = 0;
        pid_t r;
        do
            r = ::waitpid(pid_, &status, 0);
        while (r < 0 && errno == EINTR);
        status_ = r < 0 ? 127 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return status_;
}

void ChildProcess::signalKill()
{
    if (pid_ > 0 && status_ < 0)
        ::kill(pid_, SIGKILL);
}

void ChildProcess::kill()
{
    if (pid_ > 0 && status_ < 0)
        ::kill(pid_, SIGKILL);
    (void)wait();
}

std::string ChildProcess::lastErrorLine() const
{
    if (errors_ < 0)
        return {};
    const off_t end = ::lseek(errors_, 0, SEEK_END);
    if (end <= 0)
        return {};
    char tail[4096];
    const off_t from = end > off_t(sizeof tail) ? end - off_t(sizeof tail) : 0;
    const ssize_t n = ::pread(errors_, tail, std::size_t(end - from), from);
    if (n <= 0)
        return {};
    std::string text(tail, std::size_t(n));
    // ffmpeg closes a failure with a line that says only that it failed; the line before says why.
    std::string last, before;
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t stop = std::min(text.find_first_of("\r\n", begin), text.size());
        std::string line = text.substr(begin, stop - begin);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        if (!line.empty()) {
            before = last;
            last = line;
        }
        begin = stop + 1;
    }
    if (last == "Conversion failed!" && !before.empty())
        return before;
    return last;
}

} // namespace lw::cli
