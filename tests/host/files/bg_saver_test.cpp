#include "host/files/bg_saver.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A write function that records what reached it, can hold the writer inside
// the write of one path until released, and can fail a path a number of
// times.
class recording_disk {
 public:
  bg_saver::write_function function() {
    return [this](const std::string& path, const unsigned char* data, unsigned long long size) {
      std::unique_lock<std::mutex> lock(mutex_);
      writes_.emplace_back(path, std::string(data, data + size));
      cv_.notify_all();
      if (path == hold_path_) {
        holding_ = true;
        cv_.notify_all();
        cv_.wait(lock, [this] { return !holding_; });
        hold_path_.clear();
      }
      if (failures_left_[path] > 0) {
        --failures_left_[path];
        return false;
      }
      return true;
    };
  }

  void hold(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    hold_path_ = path;
  }
  void wait_until_held() {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [this] { return holding_; });
  }
  // Returns once the write function has been called `count` times.
  void wait_for_writes(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [&] { return writes_.size() >= count; });
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex_);
    holding_ = false;
    cv_.notify_all();
  }
  void fail(const std::string& path, int times) {
    std::lock_guard<std::mutex> lock(mutex_);
    failures_left_[path] = times;
  }
  std::vector<std::pair<std::string, std::string>> writes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return writes_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::string hold_path_;
  bool holding_ = false;
  std::map<std::string, int> failures_left_;
  std::vector<std::pair<std::string, std::string>> writes_;
};

using writes = std::vector<std::pair<std::string, std::string>>;

uint64_t queue_text(bg_saver& saver, const std::string& path, const std::string& text) {
  return saver.queue(path, reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

// Contents queued while the writer is held inside the write of one path form
// the next batch: newest content per path, paths in ascending byte order, and
// a path's content queued during its own write follows that write.
TEST(bg_saver, batches_keep_the_newest_content_in_path_order) {
  struct case_ {
    const char* held;
    writes queued;
    writes expected;
  };
  const case_ cases[] = {
      {"first",
       {{"b", "b1"}, {"p", "old"}, {"a", "a1"}, {"p", "new"}},
       {{"first", "x"}, {"a", "a1"}, {"b", "b1"}, {"p", "new"}}},
      {"nvram", {{"nvram", "two"}}, {{"nvram", "x"}, {"nvram", "two"}}},
  };
  for (const case_& c : cases) {
    recording_disk disk;
    bg_saver saver(disk.function());
    disk.hold(c.held);
    queue_text(saver, c.held, "x");
    disk.wait_until_held();
    for (const auto& [path, text] : c.queued) queue_text(saver, path, text);
    disk.release();
    saver.stop();
    EXPECT_EQ(disk.writes(), c.expected) << c.held;
  }
}

TEST(bg_saver, stop_drains_the_queue_and_then_refuses_work) {
  recording_disk disk;
  bg_saver saver(disk.function());
  uint64_t first = queue_text(saver, "c", "3");
  uint64_t second = queue_text(saver, "a", "1");
  uint64_t third = queue_text(saver, "b", "2");
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
  saver.stop();
  EXPECT_EQ(disk.writes().size(), 3u);
  EXPECT_EQ(saver.written("a"), second);
  EXPECT_EQ(saver.written("b"), third);
  EXPECT_EQ(saver.written("c"), first);

  testing::internal::CaptureStderr();
  EXPECT_EQ(queue_text(saver, "a", "late"), 0u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "couldn't queue save a: writer has stopped\n");
  EXPECT_EQ(disk.writes().size(), 3u);
}

TEST(bg_saver, a_failed_write_is_reported_and_written_again) {
  recording_disk disk;
  disk.fail("eeprom", 2);
  testing::internal::CaptureStderr();
  bg_saver saver(disk.function(), 5ms);
  uint64_t ticket = queue_text(saver, "eeprom", "e");
  // The third try succeeds; it is the one that counts as saved.
  disk.wait_for_writes(3);
  saver.stop();
  EXPECT_EQ(saver.written("eeprom"), ticket);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "couldn't save eeprom\n")
      << "told once, not at every retry";
  EXPECT_EQ(disk.writes(), (writes{{"eeprom", "e"}, {"eeprom", "e"}, {"eeprom", "e"}}));
}

// A caller about to write the same files directly waits for the writer: the
// wait returns only after the write in progress and the content queued behind
// it have reached the disk, and a path that keeps failing (retried an hour
// later) does not hold it.
TEST(bg_saver, wait_idle_returns_after_queued_writes_and_not_on_a_failing_path) {
  recording_disk disk;
  disk.fail("broken", 1000);
  testing::internal::CaptureStderr();
  bg_saver saver(disk.function(), 1h);
  disk.hold("nvram");
  queue_text(saver, "broken", "b");
  queue_text(saver, "nvram", "first");
  disk.wait_until_held();
  uint64_t second = queue_text(saver, "nvram", "second");
  std::thread releaser([&] { disk.release(); });
  saver.wait_idle();
  EXPECT_EQ(saver.written("nvram"), second)
      << "the content queued behind the held write is written";
  EXPECT_EQ(saver.written("broken"), 0u);
  releaser.join();
  saver.wait_idle();  // nothing new: returns at once although "broken" is still queued
  saver.stop();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(disk.writes().front(), (std::pair<std::string, std::string>{"broken", "b"}));
}

TEST(bg_saver, a_retry_gives_way_to_newer_content) {
  recording_disk disk;
  disk.fail("nvram", 1);
  bg_saver saver(disk.function(), 1h);
  disk.hold("nvram");
  uint64_t old_ticket = queue_text(saver, "nvram", "old");
  disk.wait_until_held();
  uint64_t new_ticket = queue_text(saver, "nvram", "new");
  testing::internal::CaptureStderr();
  disk.release();
  saver.stop();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(disk.writes(), (writes{{"nvram", "old"}, {"nvram", "new"}}));
  EXPECT_EQ(saver.written("nvram"), new_ticket);
  EXPECT_NE(old_ticket, new_ticket);
}

TEST(bg_saver, stop_gives_a_failing_path_one_last_try_and_returns) {
  recording_disk disk;
  disk.fail("full", 1000);
  testing::internal::CaptureStderr();
  bg_saver saver(disk.function(), 1h);
  queue_text(saver, "full", "data");
  // Stopped once the first try has begun, so that its failure comes before
  // the final batch.
  disk.wait_for_writes(1);
  saver.stop();
  std::string told = testing::internal::GetCapturedStderr();
  EXPECT_EQ(told, "couldn't save full\ncouldn't save full\n");
  EXPECT_EQ(disk.writes().size(), 2u);
  EXPECT_EQ(saver.written("full"), 0u);
}

}  // namespace
