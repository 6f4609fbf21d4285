#include "base/worker_pool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "latch.h"
#include "platform/fake/fake_platform.h"

namespace quorvel {
namespace {

// The exit must neither cut a running task off nor drop a queued one (a store write the page asked for).
TEST(WorkerPool, JoinWaitsForTheRunningTaskAndRunsTheQueuedOnes) {
  WorkerPool pool(1);
  std::atomic<bool> joined = false, joined_while_running = true;
  std::atomic<int> accepted = 0, ran = 0;
  pool.post([&] {
    // Queues behind itself until join() has closed the pool, then takes a little longer.
    while (pool.post([&] { ++ran; })) {
      ++accepted;
      std::this_thread::yield();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    joined_while_running = joined.load();
  });
  std::thread joiner([&] {
    pool.join();
    joined = true;
  });
  joiner.join();
  EXPECT_FALSE(joined_while_running);
  EXPECT_EQ(ran, accepted);
  EXPECT_FALSE(pool.post([&] { ++ran; })) << "a joined pool takes nothing";
  EXPECT_EQ(ran, accepted);
}

TEST(WorkerPool, WaitIdleReturnsOnceEveryTaskHasRun) {
  WorkerPool pool(3);
  std::atomic<int> ran = 0;
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(pool.post([&] { ++ran; }));
  pool.wait_idle();
  EXPECT_EQ(ran, 200);
  EXPECT_TRUE(pool.idle());
}

TEST(WorkerPool, WhenIdleRunsAfterTheLastTaskOrAtOnce) {
  WorkerPool pool(2);
  std::promise<void> gate;
  std::atomic<int> ran = 0;
  pool.post([&, held = gate.get_future().share()] { held.wait(); ++ran; });
  pool.post([&] { ++ran; });
  std::promise<int> seen;
  pool.when_idle([&] { seen.set_value(ran.load()); });
  auto answer = seen.get_future();
  EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout) << "a task is still held";
  gate.set_value();
  EXPECT_EQ(answer.get(), 2);

  bool at_once = false;
  pool.when_idle([&] { at_once = true; });
  EXPECT_TRUE(at_once);
}

// A capture waiting for the user's keys must not hold up a paste: each waits for the other here.
TEST(WorkerPool, TasksRunSideBySide) {
  WorkerPool pool(2);
  testing::Latch both(2);
  std::atomic<int> ran = 0;
  for (int i = 0; i < 2; ++i) pool.post([&] { both.arrive_and_wait(); ++ran; });
  pool.wait_idle();
  EXPECT_EQ(ran, 2);
}

// A store save must not overtake the set before it, though the pool has threads to spare.
TEST(SerialQueue, RunsOneAtATimeInTheOrderGiven) {
  WorkerPool pool(3);
  SerialQueue queue(pool);
  std::vector<int> order, expected;
  std::atomic<int> inside = 0;
  std::atomic<bool> overlapped = false;
  for (int i = 0; i < 100; ++i) {
    expected.push_back(i);
    ASSERT_TRUE(queue.post([&, i] {
      if (++inside > 1) overlapped = true;
      order.push_back(i);
      std::this_thread::yield();
      --inside;
    }));
  }
  pool.wait_idle();
  EXPECT_FALSE(overlapped);
  EXPECT_EQ(order, expected);
  pool.close();
  EXPECT_FALSE(queue.post([] {}));
}

// What a worker asks of the loop runs on the loop thread, once the loop runs.
TEST(WorkerPool, AWorkersCallIsAnsweredOnTheLoopThread) {
  platform::fake::FakeLoop loop;
  WorkerPool pool(1);
  std::thread::id answered_on;
  pool.post([&] { answered_on = loop.call([&] { return std::this_thread::get_id(); }); });
  loop.run_until([&] { return pool.idle(); });
  EXPECT_TRUE(loop.on_loop_thread());
  EXPECT_EQ(answered_on, std::this_thread::get_id());
}

}  // namespace
}  // namespace quorvel
