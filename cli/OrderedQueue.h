#pragma once
// Items handed between threads by their place in a sequence, within a
// window: a put waits while its index is `window` or more past the lowest
// index not yet taken, so however the threads run, a few items at most are
// held. The movie reader's decoder puts frames for the renders to take,
// and the renders put frames for the movie writer's encoder to take.

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>

namespace mvs::cli {

template <class T>
class OrderedQueue {
public:
    // Indices from `first` on; window >= 1.
    OrderedQueue(std::int64_t first, std::size_t window)
        : lowest_(first), window_(static_cast<std::int64_t>(window < 1 ? 1 : window)) {}

    // Waits until index is inside the window, then holds item for its
    // taker. false, dropping item, once the queue is closed.
    bool Put(std::int64_t index, T item) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return index < lowest_ + window_ || closed_; });
        if (closed_) {
            return false;
        }
        items_.emplace(index, std::move(item));
        changed_.notify_all();
        return true;
    }

    // Waits until index is inside the window, so that a put of it will
    // not wait; false once the queue is closed. For a putter that would
    // otherwise hold what it makes while it waits.
    bool WaitForRoom(std::int64_t index) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return index < lowest_ + window_ || closed_; });
        return !closed_;
    }

    // Waits for item `index` and takes it; nothing once the queue is
    // closed without it.
    std::optional<T> Take(std::int64_t index) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return items_.count(index) != 0 || closed_; });
        const auto found = items_.find(index);
        if (found == items_.end()) {
            return std::nullopt;
        }
        std::optional<T> item(std::move(found->second));
        items_.erase(found);
        taken_.insert(index);
        while (!taken_.empty() && *taken_.begin() == lowest_) {
            taken_.erase(taken_.begin());
            ++lowest_;
        }
        changed_.notify_all();
        return item;
    }

    // No more puts; takers still get the items held, unless `drop`, which
    // lets them go too. Wakes every waiting thread.
    void Close(bool drop) {
        std::lock_guard lock(mutex_);
        closed_ = true;
        if (drop) {
            items_.clear();
        }
        changed_.notify_all();
    }

    // Whether items are held that nobody took.
    bool Holding() const {
        std::lock_guard lock(mutex_);
        return !items_.empty();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::int64_t, T> items_;
    std::set<std::int64_t> taken_;  // above lowest_, taken out of order
    std::int64_t lowest_;
    const std::int64_t window_;
    bool closed_ = false;
};

}  // namespace mvs::cli
