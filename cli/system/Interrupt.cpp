#include "cli/system/Interrupt.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <iterator>

#include <sys/wait.h>
#include <unistd.h>

namespace lw::cli::interrupt {
namespace {

// Lock-free atomics are what a signal handler may touch besides system calls.
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free);

std::atomic<int> gSignal{0}; // the signal being handled; 0 while the run goes on
std::atomic<int> gBusy{0};   // Registering stretches under way

std::atomic<pid_t> gChildren[64];

// A file slot is claimed, then filled, then marked used; the handler removes only used ones.
enum : int { kFree = 0, kClaimed = 1, kUsed = 2 };
struct FileSlot {
    char path[4096];
    std::atomic<int> state{kFree};
};
// Image files are written on several threads at once, beside a movie or a report.
FileSlot gFiles[128];

sigset_t handledSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

[[noreturn]] void waitForTheEnd()
{
    for (;;)
        ::pause();
}

extern "C" void onInterrupt(int sig)
{
    int none = 0;
    // A second signal, on another thread, leaves the first one's cleanup to finish.
    if (!gSignal.compare_exchange_strong(none, sig))
        waitForTheEnd();
    // Whatever is being registered now is registered completely, or not at all.
    while (gBusy.load() != 0) {
        const timespec pause{0, 1000000};
        ::nanosleep(&pause, nullptr);
    }
    for (const std::atomic<pid_t>& child : gChildren)
        if (const pid_t pid = child.load(); pid > 0)
            ::kill(-pid, SIGKILL), ::kill(pid, SIGKILL);
    // Waited for without reaping: a thread in the middle of reaping one may still do so.
    for (const std::atomic<pid_t>& child : gChildren)
        if (const pid_t pid = child.load(); pid > 0) {
            siginfo_t info;
            while (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
            }
        }
    for (FileSlot& file : gFiles)
        if (file.state.load() == kUsed)
            ::unlink(file.path);

    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    ::sigaction(sig, &byDefault, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    ::raise(sig);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::_exit(128 + sig); // not reached: the signal ends the command
}

void install()
{
    static const bool installed = [] {
        struct sigaction action {};
        action.sa_handler = onInterrupt;
        action.sa_mask = handledSignals();
        for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
            // A signal the caller ignores (nohup) stays ignored.
            struct sigaction before {};
            if (::sigaction(sig, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
                continue;
            ::sigaction(sig, &action, nullptr);
        }
        return true;
    }();
    (void)installed;
}

} // namespace

Registering::Registering()
{
    install();
    const sigset_t handled = handledSignals();
    ::pthread_sigmask(SIG_BLOCK, &handled, &outside_);
    gBusy.fetch_add(1);
    if (gSignal.load() != 0) {
        gBusy.fetch_sub(1);
        waitForTheEnd();
    }
}

Registering::~Registering()
{
    gBusy.fetch_sub(1);
    ::pthread_sigmask(SIG_SETMASK, &outside_, nullptr);
}

int addChild(pid_t pid)
{
    for (int i = 0; i < int(std::size(gChildren)); ++i) {
        pid_t free = 0;
        if (gChildren[i].compare_exchange_strong(free, pid))
            return i;
    }
    return -1;
}

void removeChild(int& slot)
{
    if (slot >= 0)
        gChildren[slot].store(0);
    slot = -1;
}

int addFile(const std::string& path)
{
    if (path.size() >= sizeof FileSlot::path)
        return -1;
    for (int i = 0; i < int(std::size(gFiles)); ++i) {
        int free = kFree;
        if (!gFiles[i].state.compare_exchange_strong(free, kClaimed))
            continue;
        std::memcpy(gFiles[i].path, path.c_str(), path.size() + 1);
        gFiles[i].state.store(kUsed);
        return i;
    }
    return -1;
}

void removeFile(int& slot)
{
    if (slot >= 0)
        gFiles[slot].state.store(kFree);
    slot = -1;
}

void holdIfInterrupted()
{
    if (gSignal.load() != 0)
        waitForTheEnd();
}

} // namespace lw::cli::interrupt
