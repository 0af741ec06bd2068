#include "cli/output/Progress.h"

#include <cinttypes>
#include <cstdio>

#include <unistd.h>

namespace lw::cli {
namespace {

// A single frame shows its bar only once it has taken this long; sequences show it at once.
constexpr auto kQuietStart = std::chrono::milliseconds(700);
constexpr auto kRedraw = std::chrono::milliseconds(200);
constexpr int kBarWidth = 30;

} // namespace

bool progressWanted(bool quiet) { return !quiet && isatty(STDERR_FILENO); }

Progress::Progress(bool enabled, int64_t total) : enabled_(enabled), total_(total < 1 ? 1 : total)
{
    start_ = std::chrono::steady_clock::now();
    if (enabled_)
        ticker_ = std::thread([this] { run(); });
}

Progress::~Progress()
{
    if (!enabled_)
        return;
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    ticker_.join();
    if (drawn_) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }
}

void Progress::update(int64_t done)
{
    if (!enabled_)
        return;
    {
        std::lock_guard lock(mutex_);
        done_ = done;
    }
    wake_.notify_all();
}

void Progress::say(const std::string& line)
{
    std::lock_guard lock(mutex_);
    if (drawn_)
        std::fputs("\r\033[K", stderr);
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

void Progress::run()
{
    std::unique_lock lock(mutex_);
    while (!stop_) {
        const auto elapsed = std::chrono::steady_clock::now() - start_;
        if (total_ > 1 || elapsed >= kQuietStart)
            draw(elapsed);
        wake_.wait_for(lock, kRedraw);
    }
}

void Progress::draw(std::chrono::steady_clock::duration elapsed)
{
    const double seconds = std::chrono::duration<double>(elapsed).count();
    char bar[kBarWidth + 1];
    const int filled = int(double(done_) / double(total_) * kBarWidth);
    for (int i = 0; i < kBarWidth; ++i)
        bar[i] = i < filled ? '#' : (i == filled ? '>' : '.');
    bar[kBarWidth] = '\0';
    if (total_ > 1 && done_ > 0 && seconds > 0) {
        const double fps = double(done_) / seconds;
        const int64_t left = int64_t(double(total_ - done_) / fps + 0.5);
        std::fprintf(stderr, "\r\033[Kleafwright [%s] %" PRId64 "/%" PRId64 " frames  %.1f fps  %" PRId64 ":%02d left",
                     bar, done_, total_, fps, left / 60, int(left % 60));
    } else if (total_ > 1) {
        std::fprintf(stderr, "\r\033[Kleafwright [%s] %" PRId64 "/%" PRId64 " frames  %.1fs", bar, done_, total_,
                     seconds);
    } else
        std::fprintf(stderr, "\r\033[Kleafwright rendering  %.1fs", seconds);
    std::fflush(stderr);
    drawn_ = true;
}

} // namespace lw::cli
