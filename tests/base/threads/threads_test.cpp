// The side job and the game thread: one job at a time on a thread of its own.
// Both are checked by the same cases.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "base/threads/game_thread.h"
#include "base/threads/side_job.h"

namespace {

template <typename thread_type>
class one_job_thread : public testing::Test {};

struct thread_names {
  template <typename thread_type>
  static std::string GetName(int) {
    return std::is_same_v<thread_type, side_job> ? "side_job" : "game_thread";
  }
};

using thread_types = testing::Types<side_job, game_thread>;
TYPED_TEST_SUITE(one_job_thread, thread_types, thread_names);

// A job that signals when it has started and then waits to be released.
struct held_job {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> started;
  std::future<void> started_future = started.get_future();
};

// Posts a first job that records 1 once released, and waits until it runs.
template <typename thread_type>
void post_held(thread_type& job, held_job& first, std::vector<int>& ran) {
  job.post([&] {
    first.started.set_value();
    first.released.wait();
    ran.push_back(1);
  });
  first.started_future.wait();
}

TYPED_TEST(one_job_thread, runs_jobs_on_a_thread_of_its_own) {
  TypeParam job;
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

// The poster and the jobs take turns on plain data: every hand-over goes
// through post and wait, which is what keeps a machine on one thread at a
// time (the ThreadSanitizer build checks the ordering).
TYPED_TEST(one_job_thread, jobs_and_the_poster_take_turns_on_shared_data) {
  TypeParam thread;
  std::vector<int> machine;
  for (int frame = 0; frame < 500; ++frame) {
    thread.post([&, frame] { machine.push_back(frame); });
    thread.wait();
    ASSERT_EQ(machine.back(), frame);
    machine.back() *= 2;
  }
  EXPECT_EQ(machine.size(), 500u);
  EXPECT_EQ(machine[499], 998);
}

TYPED_TEST(one_job_thread, a_newer_job_replaces_one_not_yet_started) {
  TypeParam job;
  held_job first;
  std::vector<int> ran;
  post_held(job, first, ran);
  job.post([&] { ran.push_back(2); });
  job.post([&] { ran.push_back(3); });
  first.release.set_value();
  job.wait();
  EXPECT_EQ(ran, (std::vector<int>{1, 3}));
}

TYPED_TEST(one_job_thread, a_job_posted_while_one_runs_runs_next) {
  TypeParam job;
  held_job first;
  std::vector<int> ran;
  post_held(job, first, ran);
  job.post([&] { ran.push_back(2); });
  first.release.set_value();
  job.wait();
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  // The thread is free again for the next job.
  job.post([&] { ran.push_back(3); });
  job.wait();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

// Set while a test watches a destructor tell its thread to stop.
std::promise<void>* stopping = nullptr;

TYPED_TEST(one_job_thread, destruction_drops_a_pending_job_and_joins) {
  std::atomic<int> ran{0};
  auto pending_alive = std::make_shared<int>(0);
  std::weak_ptr<int> watch = pending_alive;
  std::promise<void> stop_told;
  stopping = &stop_told;
  side_job::stopping_for_test = [] { stopping->set_value(); };
  {
    held_job first;
    // Declared before the job, so that it releases the running job while the
    // job's destructor waits for it, and is joined after.
    std::jthread releaser;
    TypeParam job;
    job.post([&ran, &first] {
      first.started.set_value();
      first.released.wait();
      ++ran;
    });
    first.started_future.wait();
    job.post([&ran, keep = std::move(pending_alive)] { ran += 10; });
    // The running job finishes only once the destructor has told the thread
    // to stop, with the pending job still stored.
    releaser = std::jthread([&first, told = stop_told.get_future()] {
      told.wait();
      first.release.set_value();
    });
  }
  side_job::stopping_for_test = nullptr;
  stopping = nullptr;
  EXPECT_EQ(ran, 1) << "the running job finished, the pending one never ran";
  EXPECT_TRUE(watch.expired()) << "the pending job was destroyed";
}

TYPED_TEST(one_job_thread, the_job_and_what_it_holds_are_gone_when_wait_returns) {
  TypeParam job;
  auto held = std::make_shared<int>(7);
  std::weak_ptr<int> watch = held;
  job.post([keep = std::move(held)] { (void)*keep; });
  job.wait();
  EXPECT_TRUE(watch.expired());
}

// Waiting on a thread that never ran a job returns at once, and destroying it
// has nothing to join: both finish, on a thread of the test's own, well within
// the time allowed.
TYPED_TEST(one_job_thread, an_unused_thread_waits_and_stops_at_once) {
  std::future<void> done = std::async(std::launch::async, [] {
    TypeParam job;
    job.wait();
  });
  EXPECT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST(side_job, start_is_post) {
  side_job job;
  int ran = 0;
  job.start([&] { ++ran; });
  job.wait();
  EXPECT_EQ(ran, 1);
}

}  // namespace
