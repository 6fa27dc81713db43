#include "zorloader/job_thread.h"

namespace zorloader {

// The destructor sets stop_, wakes the worker, and joins it after any job under way has finished.
JobThread::~JobThread() {
    {
        std::lock_guard lk(mu_);
        stop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void JobThread::run(std::function<void()> job) {
    std::unique_lock lk(mu_);
    // Blocks until the worker clears busy_ for the previous job.
    cv_.wait(lk, [&] { return !busy_; });
    job_ = std::move(job);
    busy_ = true;
    // The worker thread starts with the first job handed over.
    if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
    cv_.notify_all();
}

void JobThread::wait() {
    std::unique_lock lk(mu_);
    cv_.wait(lk, [&] { return !busy_; });
}

void JobThread::loop() {
    std::unique_lock lk(mu_);
    for (;;) {
        cv_.wait(lk, [&] { return busy_ || stop_; });
        // The worker leaves only when no job is pending, so a job handed over before destruction
        // still runs.
        if (!busy_) return;
        std::function<void()> job = std::move(job_);
        // The mutex is unlocked while the job runs, so run and wait can take the lock meanwhile.
        lk.unlock();
        job();
        lk.lock();
        busy_ = false;
        cv_.notify_all();
    }
}

}  // namespace zorloader
