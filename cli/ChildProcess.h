// A program the command runs beside itself (ffmpeg, ffprobe), with pipes to its standard input
// or output. Started from an argument vector, never through a shell: paths and codec names are
// the user's text.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

namespace lw::cli {

/// The folder-qualified program found on PATH, or empty when there is none.
std::string findOnPath(const std::string& program);

class ChildProcess {
public:
    enum class Stream { none, pipe };

    /// Starts argv[0], looked up on PATH. Its standard input and output are pipes or /dev/null; its
    /// standard error goes to an unnamed file kept for lastErrorLine(). Throws CliError when the
    /// program cannot be started.
    ChildProcess(const std::vector<std::string>& argv, Stream input, Stream output);
    /// Kills the program if it still runs, and reaps it: no child outlives the object.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    /// Writes all of the bytes to the program's input; false once the program has stopped reading
    /// (the pipe is broken). Needs SIGPIPE ignored.
    [[nodiscard]] bool write(const void* data, std::size_t size);
    /// Reads exactly `size` bytes from the program's output; returns fewer only at its end.
    [[nodiscard]] std::size_t read(void* data, std::size_t size);
    /// Ends the program's input, so that it finishes.
    void closeInput();
    /// Closes both pipes and waits for the program; returns its exit status, or 128 + the signal
    /// that ended it.
    int wait();
    /// Ends the program at once (SIGKILL) and reaps it.
    void kill();
    /// Sends SIGKILL and nothing else, so that another thread blocked on the pipes returns; the
    /// program is reaped by kill(), wait() or the destructor.
    void signalKill();

    /// The last line the program wrote to its standard error, trimmed; empty when it wrote none.
    [[nodiscard]] std::string lastErrorLine() const;
    /// The program's name as started, for messages.
    [[nodiscard]] const std::string& name() const { return name_; }

private:
    std::string name_;
    pid_t pid_ = -1;
    int input_ = -1;              // our end of its standard input
    int output_ = -1;             // our end of its standard output
    int errors_ = -1;             // the unnamed file its standard error goes to
    std::atomic<int> status_{-1}; // set once reaped; signalKill() may look from another thread
};

} // namespace lw::cli
