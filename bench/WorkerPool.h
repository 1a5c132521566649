#pragma once
// Threads that play the host's iteration in the benchmarks: Run(count, fn)
// calls fn(index) once for every index below count, spread over the pool's
// threads and the calling thread, and returns when all calls have.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace bench {

class WorkerPool {
public:
    explicit WorkerPool(std::int32_t threads) {
        for (std::int32_t t = 1; t < threads; ++t) {
            threads_.emplace_back([this] { Work(); });
        }
    }

    ~WorkerPool() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& thread : threads_) {
            thread.join();
        }
    }

    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void Run(std::int32_t count, const std::function<void(std::int32_t)>& fn) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            fn_ = &fn;
            count_ = count;
            next_ = 0;
            active_ = static_cast<std::int32_t>(threads_.size());
            ++round_;
        }
        wake_.notify_all();
        Take();
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return active_ == 0; });
    }

private:
    void Take() {
        for (std::int32_t i = next_++; i < count_; i = next_++) {
            (*fn_)(i);
        }
    }

    void Work() {
        std::uint64_t seen = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [&] { return stopping_ || round_ != seen; });
                if (stopping_) {
                    return;
                }
                seen = round_;
            }
            Take();
            const std::lock_guard<std::mutex> lock(mutex_);
            if (--active_ == 0) {
                done_.notify_all();
            }
        }
    }

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    const std::function<void(std::int32_t)>* fn_ = nullptr;
    std::int32_t count_ = 0;
    std::atomic<std::int32_t> next_{0};
    std::int32_t active_ = 0;
    std::uint64_t round_ = 0;
    bool stopping_ = false;
};

// The machine's cores, and one pool of that many threads that every
// benchmark of the binary shares.
inline std::int32_t Cores() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : static_cast<std::int32_t>(cores);
}

inline WorkerPool& AllCores() {
    static WorkerPool pool(Cores());
    return pool;
}

}  // namespace bench
