// A program the command runs beside itself (ffmpeg, ffprobe), with pipes to its standard input
// or output. Started from an argument vector, never through a shell: paths and codec names are
// the user's text.
//
// No child outlives the command: each leads a process group of its own, which is killed with
// it; an interrupt kills and waits for every child (cli/system/Interrupt.h); and a child gets SIGKILL
// when the thread that started it ends, so that a command killed outright takes its children
// along. So a child must not outlive the thread that started it: the readers, writers and
// ffmpeg runs that last beyond one call start on the main thread; the probes start on
// std::async threads, each of which waits for its ffprobe before it returns.
//
// Children may start from several threads at once. Each is forked with only async-signal-safe
// calls before exec; it takes the starting thread's signal mask and clears it, and gets back the
// default action of the signals the command handles or ignores; and it gets only its three
// streams: every pipe is made close-on-exec, and every other descriptor above 2 is closed before
// exec, whatever opened it (on kernels with close_range, 5.9 and later).
//
// Nor does a child hang the command: every wait on it is a poll that also takes in what it says
// on standard error, keeping only the end of that, and a child that makes no progress at all (no
// byte through its pipes, no CPU time) for the stall timeout is ended.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

namespace lw::cli {

/// The folder-qualified program found on PATH, or empty when there is none.
std::string findOnPath(const std::string& program);

/// How long a child may make no progress at all before it is ended; 0 waits for ever. The
/// default is 120 s, for every child started from then on and every wait on one.
void setStallTimeout(std::chrono::seconds timeout);
[[nodiscard]] std::chrono::seconds stallTimeout();

/// What a child may write to its standard error before it is ended: far beyond any real error.
inline constexpr std::size_t kMaxErrorBytes = std::size_t(16) << 20;

class ChildProcess {
public:
    enum class Stream { none, pipe };

    /// Starts argv[0], looked up on PATH. Its standard input and output are pipes or /dev/null;
    /// its standard error is a pipe that every wait drains. Throws CliError when the program
    /// cannot be started.
    ChildProcess(const std::vector<std::string>& argv, Stream input, Stream output);
    /// Kills the program if it still runs, and reaps it: no child outlives the object.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    /// Writes all of the bytes to the program's input; false once the program has stopped reading
    /// (the pipe is broken) or was ended. Needs SIGPIPE ignored.
    [[nodiscard]] bool write(const void* data, std::size_t size);
    /// Reads exactly `size` bytes from the program's output; returns fewer only at its end, or
    /// when the program was ended.
    [[nodiscard]] std::size_t read(void* data, std::size_t size);
    /// Ends the program's input, so that it finishes.
    void closeInput();
    /// Closes both pipes and waits for the program; returns its exit status, or 128 + the signal
    /// that ended it.
    int wait();
    /// Ends the program at once (SIGKILL) and reaps it.
    void kill();
    /// Sends SIGKILL and nothing else, so that another thread blocked on the pipes returns; the
    /// program is reaped by kill(), wait() or the destructor. Safe from any thread.
    void signalKill();
    /// Ends the program at once for `why`, which stoppedWhy() then gives; for a caller that finds
    /// it misbehaving (an answer too long).
    void stop(const std::string& why);

    /// The last line the program wrote to its standard error, trimmed; empty when it wrote none.
    [[nodiscard]] std::string lastErrorLine() const;
    /// True when the program wrote anything at all to its standard error.
    [[nodiscard]] bool wroteErrors() const { return errorBytes_ > 0; }
    /// Why the command ended the program itself (no progress, too much said); empty otherwise.
    [[nodiscard]] const std::string& stoppedWhy() const { return stoppedWhy_; }
    /// The program's name as started, for messages.
    [[nodiscard]] const std::string& name() const { return name_; }
    /// The program's process id.
    [[nodiscard]] pid_t pid() const { return pid_; }

private:
    // Polls until `fd` is ready for `events` (or, with fd < 0, until the program ends), taking in
    // its messages meanwhile; false when the program was ended instead.
    bool await(int fd, short events);
    void drainErrors();
    [[nodiscard]] bool exited() const;

    std::string name_;
    pid_t pid_ = -1;
    int slot_ = -1;           // in the interrupt handler's list of children
    int input_ = -1;          // our end of its standard input
    int output_ = -1;         // our end of its standard output
    int errors_ = -1;         // our end of its standard error
    int pidfd_ = -1;          // readable once it has ended; -1 where the kernel has none
    std::string errorTail_;   // the end of what it said on standard error
    uint64_t errorBytes_ = 0; // all it said there
    std::string stoppedWhy_;
    std::mutex reaping_;          // a kill from another thread never meets a reaped pid
    std::atomic<int> status_{-1}; // set once reaped; signalKill() may look from another thread
};

} // namespace lw::cli
