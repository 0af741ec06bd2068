#include "cli/output/OrderedWriter.h"

#include "values/CliError.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

namespace lw::cli {

OrderedWriter::OrderedWriter(int threads, int maxPending)
    : maxThreads_(std::max(1, threads)), maxPending_(std::max(1, maxPending))
{
    workers_.reserve(std::size_t(maxThreads_));
}

OrderedWriter::~OrderedWriter()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        queued_.clear();
    }
    wake_.notify_all();
    for (std::thread& t : workers_)
        t.join();
}

void OrderedWriter::rethrowLocked()
{
    if (failure_)
        std::rethrow_exception(failure_);
}

void OrderedWriter::failLocked(std::exception_ptr failure)
{
    if (!failure_)
        failure_ = std::move(failure);
    // Nothing more is encoded or committed.
    queued_.clear();
    ready_.clear();
    done_.notify_all();
}

void OrderedWriter::submit(Job job)
{
    std::unique_lock lock(mutex_);
    done_.wait(lock,
               [&] { return (failure_ && !committing_) || (!failure_ && submitted_ - committed_ < maxPending_); });
    rethrowLocked();
    queued_.emplace(submitted_++, std::move(job));
    // Another worker only when every one is busy with a job of its own. One that cannot be had (a
    // limit on threads or address space) leaves the work to those there are.
    if (idle_ < int(queued_.size()) && int(workers_.size()) < maxThreads_) {
        try {
            workers_.emplace_back([this] { work(); });
            ++idle_; // counted from its start, so that the next frame does not start another
        } catch (const std::system_error&) {
            if (workers_.empty())
                throw values::CliError(std::string("cannot start a thread to write frames: ") + std::strerror(EAGAIN));
        }
    }
    lock.unlock();
    wake_.notify_one();
}

void OrderedWriter::finish()
{
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return (failure_ && !committing_) || (!failure_ && committed_ == submitted_); });
    rethrowLocked();
}

void OrderedWriter::work()
{
    std::unique_lock lock(mutex_);
    for (bool starting = true;; starting = false) {
        if (!starting)
            ++idle_;
        wake_.wait(lock, [&] { return stop_ || !queued_.empty(); });
        --idle_;
        if (stop_)
            return;
        auto first = queued_.begin();
        const int64_t index = first->first;
        Job job = std::move(first->second);
        queued_.erase(first);
        lock.unlock();
        Commit commit;
        std::exception_ptr failure;
        try {
            commit = job();
        } catch (...) {
            failure = std::current_exception();
        }
        job = nullptr; // the frame's pixels go now, not when the next job replaces them
        lock.lock();
        if (failure) {
            failLocked(failure);
            continue;
        }
        ready_.emplace(index, std::move(commit));
        // One committer at a time, taking every frame that is next in order.
        if (committing_)
            continue;
        committing_ = true;
        while (!failure_ && !ready_.empty() && ready_.begin()->first == committed_) {
            Commit next = std::move(ready_.begin()->second);
            ready_.erase(ready_.begin());
            lock.unlock();
            try {
                if (next)
                    next();
            } catch (...) {
                failure = std::current_exception();
            }
            next = nullptr;
            lock.lock();
            if (failure) {
                failLocked(failure);
                break;
            }
            ++committed_;
            done_.notify_all();
        }
        committing_ = false;
        done_.notify_all();
    }
}

} // namespace lw::cli
