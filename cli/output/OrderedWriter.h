// Writing a sequence's frames on several threads while the next frames render: each frame's slow
// part (encoding) runs on any worker, and its quick last step (putting the file in place) runs in
// frame order, so that the files appear on disk one after another as in a plain run.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace lw::cli {

class OrderedWriter {
public:
    /// The last step of a frame, run in submission order.
    using Commit = std::function<void()>;
    /// The slow step of a frame, run on a worker; it returns the last step.
    using Job = std::function<Commit()>;

    /// Up to `threads` workers (at least 1), started only as the work needs them: small frames
    /// that one worker keeps up with take one thread, and its memory. At most `maxPending` frames
    /// (at least 1) submitted but not yet committed: what bounds the frames held in memory.
    OrderedWriter(int threads, int maxPending);
    /// Waits for the running jobs; commits nothing more.
    ~OrderedWriter();
    OrderedWriter(const OrderedWriter&) = delete;
    OrderedWriter& operator=(const OrderedWriter&) = delete;

    /// Queues a frame; waits while `maxPending` frames are pending. Throws the first failure of
    /// any job or commit once no commit is under way; nothing is committed after it.
    void submit(Job job);
    /// Waits until every frame is committed; throws the first failure.
    void finish();

private:
    void work();
    void rethrowLocked();
    void failLocked(std::exception_ptr failure);

    const int maxThreads_;
    const int maxPending_;
    int idle_ = 0; // workers waiting for a job
    std::mutex mutex_;
    std::condition_variable wake_; // workers: a job is queued, or stop
    std::condition_variable done_; // submitters: a frame is committed, or a failure
    std::map<int64_t, Job> queued_;
    std::map<int64_t, Commit> ready_;
    int64_t submitted_ = 0;
    int64_t committed_ = 0;
    bool committing_ = false;
    bool stop_ = false;
    std::exception_ptr failure_;
    std::vector<std::thread> workers_;
};

} // namespace lw::cli
