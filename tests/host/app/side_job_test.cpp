#include "host/app/side_job.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

TEST(side_job, runs_jobs_on_a_thread_of_its_own) {
  side_job job;
  std::thread::id ran_on;
  job.post([&] { ran_on = std::this_thread::get_id(); });
  job.wait();
  EXPECT_NE(ran_on, std::thread::id{});
  EXPECT_NE(ran_on, std::this_thread::get_id());
  int count = 0;
  for (int i = 0; i < 3; ++i) {
    job.post([&] { ++count; });
    job.wait();
  }
  EXPECT_EQ(count, 3);
}

TEST(side_job, a_newer_job_replaces_one_not_yet_started) {
  side_job job;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> started;
  std::vector<int> ran;
  job.post([&] {
    started.set_value();
    released.wait();
    ran.push_back(1);
  });
  started.get_future().wait();
  job.post([&] { ran.push_back(2); });
  job.post([&] { ran.push_back(3); });
  release.set_value();
  job.wait();
  EXPECT_EQ(ran, (std::vector<int>{1, 3}));
}

TEST(side_job, destruction_drops_a_pending_job_and_joins) {
  std::atomic<int> ran{0};
  auto pending_alive = std::make_shared<int>(0);
  std::weak_ptr<int> watch = pending_alive;
  {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> started;
    // Declared before the job, so that it releases the running job while the
    // job's destructor waits for it, and is joined after.
    std::jthread releaser;
    side_job job;
    job.post([&, released] {
      started.set_value();
      released.wait();
      ++ran;
    });
    started.get_future().wait();
    job.post([&ran, keep = std::move(pending_alive)] { ran += 10; });
    releaser = std::jthread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      release.set_value();
    });
  }
  EXPECT_EQ(ran, 1) << "the running job finished, the pending one never ran";
  EXPECT_TRUE(watch.expired()) << "the pending job was destroyed";
}

// Waiting on a job that never ran returns at once, and destroying it has no
// thread to join: both finish, on a thread of the test's own, well within
// the time allowed.
TEST(side_job, an_unused_job_has_no_thread_to_stop) {
  std::future<void> done = std::async(std::launch::async, [] {
    side_job job;
    job.wait();
  });
  EXPECT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

}  // namespace
