// Machines on threads of their own each count their repeats on their own
// record, while the threads log at the same time.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "base/log/log_capture.h"

namespace {

constexpr log_category unknown_ed{"z80", "unknown ED opcode"};

TEST(log_machines, each_machine_counts_its_repeats_on_its_own_record) {
  constexpr int machines = 5;
  std::vector<log_capture> logs(machines);
  std::vector<std::thread> threads;
  for (int m = 0; m < machines; ++m) {
    threads.emplace_back([&log = logs[m], m] {
      log_scope scope(log.record());
      // Each machine's guest raises the same category a different number of
      // times, and one event for every hundred.
      for (int i = 0; i < 1000 * (m + 1); ++i) {
        log_once(unknown_ed, "unknown ED opcode: %02X\n", static_cast<unsigned>(m));
        if (i % 100 == 0) log_event("sound", "sound: machine %d at %d\n", m, i);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int m = 0; m < machines; ++m) {
    std::string want = "unknown ED opcode: 0" + std::to_string(m) + "\n";
    for (int i = 0; i < 1000 * (m + 1); i += 100)
      want += "sound: machine " + std::to_string(m) + " at " + std::to_string(i) + "\n";
    want +=
        "z80: unknown ED opcode: repeated " + std::to_string(1000 * (m + 1) - 1) + " more times\n";
    EXPECT_EQ(logs[m].finished_text(), want) << "machine " << m;
  }
}

TEST(log_machines, threads_sharing_one_record_print_a_category_once) {
  log_capture log;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&log] {
      log_scope scope(log.record());
      for (int i = 0; i < 500; ++i) log_once(unknown_ed, "unknown ED opcode: %02X\n", 0x77u);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(log.finished_text(),
            "unknown ED opcode: 77\n"
            "z80: unknown ED opcode: repeated 1999 more times\n");
}

}  // namespace
