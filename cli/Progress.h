#pragma once
// The bar a run draws on stderr, redrawn as frames finish, with the time
// left at the rate so far; drawn only for a terminal.

#include <atomic>
#include <chrono>
#include <mutex>

namespace mvs::cli {

class Progress {
public:
    Progress(int total, bool enabled) : total_(total), enabled_(enabled) {}

    // From any thread.
    void FrameDone();
    // Ends the bar's line.
    void Finish() const;

private:
    double Elapsed() const;

    const int total_;
    const bool enabled_;
    std::atomic<int> done_{0};
    std::mutex mutex_;
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace mvs::cli
