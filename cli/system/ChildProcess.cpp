#include "cli/system/ChildProcess.h"

#include "cli/system/Interrupt.h"
#include "values/CliError.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace lw::cli {

using values::CliError;

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<long long> gStallSeconds{120};

// What lastErrorLine() looks through: a few lines of ffmpeg's.
constexpr std::size_t kErrorTail = 4096;

void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// A pipe whose ends do not leak into other children: a writer's input left open in a reader
// would keep the writer from ever seeing the end of its input.
void makePipe(int ends[2])
{
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw CliError(std::string("cannot make a pipe: ") + std::strerror(errno));
}

// Our end never blocks: every wait is a poll, which also watches the clock and the messages.
void ourEnd(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    (void)::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// CPU time the child (and the children it has reaped) has used, in clock ticks; -1 if unknown.
long long cpuTicks(pid_t pid)
{
    char name[64];
    std::snprintf(name, sizeof name, "/proc/%d/stat", int(pid));
    const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char text[1024];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0)
        return -1;
    text[n] = '\0';
    // The name in parentheses may hold anything; the fields follow its last ')', from the 3rd.
    const char* p = std::strrchr(text, ')');
    if (!p)
        return -1;
    long long total = 0;
    for (int field = 3; field <= 17 && *p; ++field) {
        while (*p == ' ' || *p == ')')
            ++p;
        char* end = nullptr;
        const long long v = std::strtoll(p, &end, 10);
        if (field >= 14) // utime, stime, cutime, cstime
            total += v;
        p = end && end != p ? end : p + std::strcspn(p, " ");
    }
    return total;
}

// The poll's step: the stall clock is read at least this often.
int sliceMilliseconds(long long stallSeconds, bool pidfd)
{
    // Without a pidfd the end of a child is only seen by looking.
    const int most = pidfd ? 1000 : 20;
    if (stallSeconds <= 0)
        return most;
    return int(std::clamp<long long>(stallSeconds * 1000 / 4, 10, most));
}

// In the child between fork and exec, where only async-signal-safe calls may be made.
[[noreturn]] void becomeProgram(const char* file, char* const* argv, const int (&streams)[3], pid_t parent, int report)
{
    ::setpgid(0, 0);
    // Ended with the command, however the command ends; the command may already have gone.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent)
        ::_exit(127);
    // Out of the way of 0, 1 and 2 first: a pipe may have been given one of them, and so may the
    // report pipe, which must outlive the moves.
    const int reportAt = ::fcntl(report, F_DUPFD_CLOEXEC, 3);
    if (reportAt >= 0)
        report = reportAt;
    int high[3];
    for (int i = 0; i < 3; ++i)
        high[i] = ::fcntl(streams[i], F_DUPFD_CLOEXEC, 3);
    for (int i = 0; i < 3; ++i)
        if (reportAt < 0 || high[i] < 0 || ::dup2(high[i], i) < 0) {
            const int error = errno;
            (void)!::write(report, &error, sizeof error);
            ::_exit(127);
        }
#ifdef SYS_close_range
    // Nothing else of the command's reaches the program. Its own descriptors close on exec, but
    // a library's (a stream, a picture being read) may not, and a child started on one thread
    // while another thread has such a file open would hold it for its whole life. The report
    // pipe closes on exec by itself. Where the kernel lacks close_range, exec's closing serves.
    (void)::syscall(SYS_close_range, 3u, unsigned(report) - 1, 0u);
    (void)::syscall(SYS_close_range, unsigned(report) + 1, ~0u, 0u);
#endif
    // The command's own handlers go, and SIGPIPE and SIGXFSZ, which it ignores, come back.
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction now {};
        if (::sigaction(sig, nullptr, &now) == 0 && now.sa_handler != SIG_IGN)
            ::sigaction(sig, &byDefault, nullptr);
    }
    ::sigaction(SIGPIPE, &byDefault, nullptr);
    ::sigaction(SIGXFSZ, &byDefault, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(file, argv, environ);
    const int error = errno;
    (void)!::write(report, &error, sizeof error);
    ::_exit(127);
}

// What exec failed with, or 0 when it ran; closes the report pipe. Nothing comes through it
// unless exec failed: exec closes it.
int execFailure(int report)
{
    int execError = 0;
    ssize_t n;
    do
        n = ::read(report, &execError, sizeof execError);
    while (n < 0 && errno == EINTR);
    closeFd(report);
    return n == ssize_t(sizeof execError) ? execError : 0;
}

} // namespace

void setStallTimeout(std::chrono::seconds timeout) { gStallSeconds = timeout.count(); }
std::chrono::seconds stallTimeout() { return std::chrono::seconds(gStallSeconds.load()); }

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
    : name_(argv.empty() ? std::string() : std::filesystem::path(argv[0]).filename().string())
{
    if (argv.empty())
        throw CliError("no program to run");
    // Looked up here: between fork and exec there is no searching.
    const std::string file = findOnPath(argv[0]);
    if (file.empty())
        throw CliError("cannot run " + name_ + ": " + std::strerror(ENOENT));

    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1}, report[2] = {-1, -1};
    int null = -1;
    const auto closeAll = [&] {
        for (int* ends : {in, out, err, report})
            closeFd(ends[0]), closeFd(ends[1]);
        closeFd(null);
    };
    try {
        null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null < 0)
            throw CliError(std::string("cannot open /dev/null: ") + std::strerror(errno));
        if (input == Stream::pipe)
            makePipe(in);
        if (output == Stream::pipe)
            makePipe(out);
        makePipe(err);
        makePipe(report);
    } catch (...) {
        closeAll();
        throw;
    }
    // Frames are megabytes: a pipe as large as an unprivileged process may have (1 MiB by
    // default) takes them in fewer, larger steps. Where it cannot grow, the default serves.
    if (input == Stream::pipe)
        (void)::fcntl(in[1], F_SETPIPE_SZ, 1 << 20);
    if (output == Stream::pipe)
        (void)::fcntl(out[1], F_SETPIPE_SZ, 1 << 20);

    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int streams[3] = {input == Stream::pipe ? in[0] : null, output == Stream::pipe ? out[1] : null, err[1]};
    const pid_t parent = ::getpid();
    int forkError = 0;
    {
        // An interrupt now either finds the child registered or comes once it is.
        const interrupt::Registering registering;
        pid_ = ::fork();
        if (pid_ == 0)
            becomeProgram(file.c_str(), args.data(), streams, parent, report[1]);
        forkError = errno;
        if (pid_ > 0)
            slot_ = interrupt::addChild(pid_);
    }
    if (pid_ < 0) {
        closeAll();
        throw CliError("cannot run " + name_ + ": " + std::strerror(forkError));
    }
    (void)::setpgid(pid_, pid_); // the child does so too; whichever comes first
    closeFd(in[0]);
    closeFd(out[1]);
    closeFd(err[1]);
    closeFd(report[1]);
    closeFd(null);
    input_ = in[1];
    output_ = out[0];
    errors_ = err[0];
    for (const int fd : {input_, output_, errors_})
        if (fd >= 0)
            ourEnd(fd);
    if (const int execError = execFailure(report[0])) {
        (void)wait();
        closeFd(errors_);
        throw CliError("cannot run " + name_ + ": " + std::strerror(execError));
    }
    pidfd_ = int(::syscall(SYS_pidfd_open, pid_, 0));
}

ChildProcess::~ChildProcess()
{
    kill();
    closeFd(input_);
    closeFd(output_);
    closeFd(errors_);
    closeFd(pidfd_);
}

void ChildProcess::drainErrors()
{
    char buffer[65536];
    while (errors_ >= 0) {
        const ssize_t n = ::read(errors_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return;
        if (n <= 0) {
            closeFd(errors_); // its end: nothing more will come
            return;
        }
        errorBytes_ += uint64_t(n);
        errorTail_.append(buffer, std::size_t(n));
        if (errorTail_.size() > 2 * kErrorTail)
            errorTail_.erase(0, errorTail_.size() - kErrorTail);
        if (errorBytes_ > kMaxErrorBytes && stoppedWhy_.empty()) {
            stop(name_ + " wrote more than " + std::to_string(kMaxErrorBytes >> 20) +
                 " MiB of messages and was stopped");
            closeFd(errors_);
            return;
        }
    }
}

bool ChildProcess::exited() const
{
    siginfo_t info{};
    int r;
    do
        r = ::waitid(P_PID, id_t(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
    while (r < 0 && errno == EINTR);
    return r != 0 || info.si_pid == pid_;
}

bool ChildProcess::await(int fd, short events)
{
    const long long stall = gStallSeconds.load();
    const int slice = sliceMilliseconds(stall, pidfd_ >= 0);
    Clock::time_point progressAt = Clock::now();
    long long cpu = stall > 0 ? cpuTicks(pid_) : -1;
    // Waiting for a stopped program's end goes on: it was killed, and ends.
    const auto given = [&] { return fd >= 0 && !stoppedWhy_.empty(); };
    for (;;) {
        if (given())
            return false;
        pollfd fds[3];
        nfds_t count = 0;
        const nfds_t none = 3, data = fd >= 0 ? count++ : none, messages = errors_ >= 0 ? count++ : none,
                     end = fd < 0 && pidfd_ >= 0 ? count++ : none;
        if (data != none)
            fds[data] = {fd, events, 0};
        if (messages != none)
            fds[messages] = {errors_, POLLIN, 0};
        if (end != none)
            fds[end] = {pidfd_, POLLIN, 0};
        const int ready = ::poll(fds, count, slice);
        if (ready < 0 && errno != EINTR)
            return true; // the read, write or wait itself then says what is wrong
        if (ready > 0) {
            if (messages != none && fds[messages].revents != 0)
                drainErrors();
            if (given())
                return false;
            if ((data != none && fds[data].revents != 0) || (end != none && fds[end].revents != 0))
                return true;
        }
        if (fd < 0 && pidfd_ < 0 && exited())
            return true;
        if (stall <= 0 || !stoppedWhy_.empty())
            continue;
        // Working on its own (encoding what it holds, reading a slow disk) is progress too.
        const long long now = cpuTicks(pid_);
        if (now != cpu) {
            cpu = now;
            progressAt = Clock::now();
        } else if (Clock::now() - progressAt >= std::chrono::seconds(stall)) {
            stop(name_ + " made no progress for " + std::to_string(stall) + " s and was stopped (--stall-timeout)");
        }
    }
}

bool ChildProcess::write(const void* data, std::size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        if (input_ < 0)
            break;
        const ssize_t n = ::write(input_, p, size);
        if (n > 0) {
            p += n;
            size -= std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN && await(input_, POLLOUT))
            continue;
        break; // EPIPE: the program has gone, or closed its input; or it was ended
    }
    if (size > 0)
        interrupt::holdIfInterrupted();
    return size == 0;
}

std::size_t ChildProcess::read(void* data, std::size_t size)
{
    char* p = static_cast<char*>(data);
    std::size_t got = 0;
    while (got < size && output_ >= 0) {
        const ssize_t n = ::read(output_, p + got, size - got);
        if (n > 0) {
            got += std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN && await(output_, POLLIN))
            continue;
        break;
    }
    if (got < size)
        interrupt::holdIfInterrupted();
    return got;
}

void ChildProcess::closeInput() { closeFd(input_); }

int ChildProcess::wait()
{
    // Both pipes first: a program blocked writing output nobody reads then ends instead of hanging.
    closeFd(input_);
    closeFd(output_);
    if (pid_ > 0 && status_ < 0) {
        while (!exited())
            (void)await(-1, 0);
        drainErrors();
        const interrupt::Registering registering;
        const std::lock_guard<std::mutex> lock(reaping_);
        interrupt::removeChild(slot_);
        int status = 0;
        pid_t r;
        do
            r = ::waitpid(pid_, &status, 0);
        while (r < 0 && errno == EINTR);
        status_ = r < 0 ? 127 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // A child ended by an interrupt is not a failure to report.
    interrupt::holdIfInterrupted();
    return status_;
}

void ChildProcess::signalKill()
{
    const std::lock_guard<std::mutex> lock(reaping_);
    if (pid_ > 0 && status_ < 0) {
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
    }
}

void ChildProcess::stop(const std::string& why)
{
    if (stoppedWhy_.empty())
        stoppedWhy_ = why;
    signalKill();
}

void ChildProcess::kill()
{
    signalKill();
    (void)wait();
}

std::string ChildProcess::lastErrorLine() const
{
    const std::string_view text =
        std::string_view(errorTail_).substr(errorTail_.size() > kErrorTail ? errorTail_.size() - kErrorTail : 0);
    // ffmpeg closes a failure with a line that says only that it failed ("Conversion failed!",
    // "Error initializing output stream 0:0 -- " with nothing after it); the line before says why.
    std::string last, before;
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t stop = std::min(text.find_first_of("\r\n", begin), text.size());
        std::string line(text.substr(begin, stop - begin));
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        if (!line.empty()) {
            before = last;
            last = line;
        }
        begin = stop + 1;
    }
    const bool saysWhy =
        last != "Conversion failed!" && !(last.size() >= 2 && last.compare(last.size() - 2, 2, "--") == 0);
    if (!saysWhy && !before.empty())
        return before;
    return last;
}

} // namespace lw::cli
