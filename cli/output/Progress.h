// A progress bar on standard error for sequences and for single frames that take long.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace lw::cli {

class Progress {
public:
    /// Shows nothing unless `enabled` (see progressWanted); `total` is the number of frames.
    Progress(bool enabled, int64_t total);
    /// Clears the bar.
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    /// Frames done so far.
    void update(int64_t done);
    /// Writes a line (a warning) on standard error where the bar is, which is drawn again below it.
    void say(const std::string& line);

private:
    void run();
    void draw(std::chrono::steady_clock::duration elapsed);

    const bool enabled_;
    const int64_t total_;
    int64_t done_ = 0;
    bool stop_ = false;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread ticker_;
};

/// True when standard error is a terminal and the user did not ask for quiet.
bool progressWanted(bool quiet);

} // namespace lw::cli
