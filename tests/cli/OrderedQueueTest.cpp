// The queue between the movie threads and the renders: items come out by
// index whatever order they went in, a put or a wait for room past the
// window waits for a take, and closing lets the held items out or drops
// them.

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "cli/OrderedQueue.h"

namespace mvs::cli {
namespace {

TEST(OrderedQueue, GivesItemsByIndexAndHoldsPutsPastTheWindow) {
    OrderedQueue<int> queue(10, 2);
    ASSERT_TRUE(queue.Put(11, 110));
    ASSERT_TRUE(queue.Put(10, 100));
    std::atomic<bool> put{false};
    std::thread late([&] { put = queue.Put(12, 120); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(put);               // 12 is two past 10, which nobody took yet
    EXPECT_EQ(queue.Take(11), 110);  // out of order: the window stays at 10
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(put);
    EXPECT_EQ(queue.Take(10), 100);  // now 12 is inside
    late.join();
    EXPECT_TRUE(put);
    EXPECT_EQ(queue.Take(12), 120);
}

// A job waits for room before it makes its frame, so a slow taker holds
// the jobs back before they hold pictures; closing lets a waiter go.
TEST(OrderedQueue, WaitsForRoomUntilATakeOrAClose) {
    OrderedQueue<int> queue(0, 1);
    ASSERT_TRUE(queue.WaitForRoom(0));
    ASSERT_TRUE(queue.Put(0, 1));
    std::atomic<int> room{-1}, closed{-1};
    std::thread next([&] { room = queue.WaitForRoom(1); });
    std::thread beyond([&] { closed = queue.WaitForRoom(2); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(room, -1);
    EXPECT_EQ(queue.Take(0), 1);
    next.join();
    EXPECT_EQ(room, 1);
    EXPECT_EQ(closed, -1);  // 2 is still past the window of one
    queue.Close(false);
    beyond.join();
    EXPECT_EQ(closed, 0);
}

TEST(OrderedQueue, ClosingLetsHeldItemsOutOrDropsThem) {
    OrderedQueue<int> keeping(0, 4), dropping(0, 4);
    for (OrderedQueue<int>* queue : {&keeping, &dropping}) {
        ASSERT_TRUE(queue->Put(0, 1));
        ASSERT_TRUE(queue->Put(1, 2));
    }
    std::optional<int> waited = 0;
    std::thread taker([&] { waited = keeping.Take(2); });
    keeping.Close(false);
    taker.join();
    EXPECT_EQ(waited, std::nullopt);  // never put: a waiting taker is let go
    EXPECT_FALSE(keeping.Put(2, 3));
    EXPECT_EQ(keeping.Take(1), 2);
    EXPECT_TRUE(keeping.Holding());

    dropping.Close(true);
    EXPECT_EQ(dropping.Take(0), std::nullopt);
    EXPECT_FALSE(dropping.Holding());
}

}  // namespace
}  // namespace mvs::cli
