// A thread that runs one job at a time, in the order they are handed over:
// the caller goes on with its own work while the job runs, and waits for it
// only when it needs its outcome or hands over the next one. The thread
// starts with the first job and ends with the object, after the job under way.
// A job must not throw. One thread hands over and waits.
#pragma once
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace zorloader {

class JobThread {
public:
    JobThread() = default;
    ~JobThread();
    JobThread(const JobThread&) = delete;
    JobThread& operator=(const JobThread&) = delete;

    // Waits until the job before is done, then hands `job` over and answers.
    void run(std::function<void()> job);
    // Waits until the job handed over is done.
    void wait();

private:
    void loop();

    std::mutex mu_;
    std::condition_variable cv_;
    std::function<void()> job_;
    bool busy_ = false, stop_ = false;
    std::thread thread_;
};

}  // namespace zorloader
