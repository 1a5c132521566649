/*
 * Redraws one line on stderr in place as frames finish. Each call to FrameDone() first raises an
 * atomic count, then draws under the mutex, so bars from several threads do not interleave;
 * Finish() moves off the line once something was counted.
 */
#include "cli/Progress.h"

#include <iostream>
#include <string>

#include "cli/Text.h"

namespace mvs::cli {
namespace {

// "1:05" or "0:07".
std::string Clock(double seconds) {
    // Rounded to whole seconds before it is split, so 59.6 becomes 60 and shows as 1:00, never as
    // 0:60.
    const auto whole = static_cast<long long>(seconds + 0.5);
    return whole >= 3600 ? Format("{}:{:02d}:{:02d}", whole / 3600, whole / 60 % 60, whole % 60)
                         : Format("{}:{:02d}", whole / 60, whole % 60);
}

}  // namespace

void Progress::FrameDone() {
    const int done = ++done_;
    if (!enabled_) {
        return;
    }
    std::lock_guard lock(mutex_);
    const int width = 30, filled = done * width / total_;
    const double seconds = Elapsed();
    // What is left at the rate so far: frames take about the same time.
    const double left = seconds / done * (total_ - done);
    // The carriage return makes each bar overwrite the last.
    std::cerr << "\r[" << std::string(static_cast<std::size_t>(filled), '#')
              << std::string(static_cast<std::size_t>(width - filled), '.') << "] " << done << "/"
              << total_ << Format("  {:.1f} fps  {} left ", done / seconds, Clock(left))
              << std::flush;
}

void Progress::Finish() const {
    if (enabled_ && done_ > 0) {
        std::cerr << "\n";
    }
}

double Progress::Elapsed() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

}  // namespace mvs::cli
