// The log's rules on one record: a category prints once and is counted after
// that, events print every time, nothing prints past the message limit, and
// the texts come out exactly as the caller formatted them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/log/log_capture.h"

namespace {

constexpr log_category unknown_ed{"z80", "unknown ED opcode"};
constexpr log_category jump_out{"rec", "jump out of a function"};

TEST(log_record, a_category_prints_once_and_its_repeats_are_counted_at_the_end) {
  log_capture log;
  {
    log_scope scope(log.record());
    // Repeats go by category, not by the formatted text: 4C prints, then 77, the second 4C and FF
    // are only counted.
    for (unsigned opcode : {0x4cu, 0x77u, 0x4cu, 0xffu})
      log_once(unknown_ed, "unknown ED opcode: %02X\n", opcode);
    log_once(jump_out, "rec: f_%06x jumps out to %06x\n", 0x1234u, 0x5678u);
    // The same category spelled by another literal is the same category.
    const char topic[] = "z80", name[] = "unknown ED opcode";
    log_once({topic, name}, "unknown ED opcode: %02X\n", 0x00u);
  }
  EXPECT_EQ(log.text(),
            "unknown ED opcode: 4C\n"
            "rec: f_001234 jumps out to 005678\n");
  // Three repeats in the loop and one through the local arrays make 4. The jump category came
  // once, so it gets no count line.
  EXPECT_EQ(log.finished_text(),
            "unknown ED opcode: 4C\n"
            "rec: f_001234 jumps out to 005678\n"
            "z80: unknown ED opcode: repeated 4 more times\n");
  // A finished record starts afresh: the category prints again.
  log_scope scope(log.record());
  log_once(unknown_ed, "unknown ED opcode: %02X\n", 0x12u);
  EXPECT_EQ(log.finished_text(),
            "unknown ED opcode: 4C\n"
            "rec: f_001234 jumps out to 005678\n"
            "z80: unknown ED opcode: repeated 4 more times\n"
            "unknown ED opcode: 12\n");
}

TEST(log_record, events_print_every_time_with_their_texts_unchanged) {
  log_capture log;
  log_scope scope(log.record());
  log_event("test", "test: pass %ld: %s\n", 1L, "press start");
  log_event("test", "test: pass %ld: %s\n", 2L, "press start");
  // 2.25 is exact in binary and lies halfway between 2.2 and 2.3, so printf rounds it to the even
  // digit, 2.2.
  log_event("clock", "clock: a %.1f s gap (sleep or a stall) not run as game time\n", 2.25);
  // The text goes in as an argument, so its percent sign is not read as a format, and no newline
  // is added after it.
  log_event("rom", "%s", "no newline, 100% as given");
  EXPECT_EQ(log.finished_text(),
            "test: pass 1: press start\n"
            "test: pass 2: press start\n"
            "clock: a 2.2 s gap (sleep or a stall) not run as game time\n"
            "no newline, 100% as given");
}

TEST(log_record, nothing_prints_past_the_limit_and_what_was_held_is_told) {
  // The limit of 3 is used up by clock 1, the first ED opcode and clock 2.
  log_capture log(3);
  log_scope scope(log.record());
  log_event("clock", "clock: %d\n", 1);
  log_once(unknown_ed, "unknown ED opcode: %02X\n", 0x4cu);
  log_event("clock", "clock: %d\n", 2);
  // The limit is reached: events and new categories are held back, repeats of
  // a printed category are still only counted as repeats.
  for (int i = 3; i <= 7; ++i) log_event("clock", "clock: %d\n", i);
  log_once(unknown_ed, "unknown ED opcode: %02X\n", 0x4du);
  // This category has not printed, so both calls are counted as held and the ending says 2 times,
  // not one repeat.
  log_once(jump_out, "rec: f_%06x jumps out to %06x\n", 1u, 2u);
  log_once(jump_out, "rec: f_%06x jumps out to %06x\n", 3u, 4u);
  // The count lines print even though the limit is spent. Clock 3 to 7 make the 5 held messages.
  EXPECT_EQ(log.finished_text(),
            "clock: 1\n"
            "unknown ED opcode: 4C\n"
            "clock: 2\n"
            "z80: unknown ED opcode: repeated 1 more time\n"
            "clock: 5 more messages not printed (past the log's 3)\n"
            "rec: jump out of a function: 2 times, not printed (past the log's 3 messages)\n");
}

TEST(log_record, scopes_nest_and_outside_them_the_process_record_prints) {
  log_capture outer, inner;
  {
    log_scope outer_scope(outer.record());
    log_once(unknown_ed, "unknown ED opcode: %02X\n", 1u);
    {
      log_scope inner_scope(inner.record());
      EXPECT_EQ(&current_log(), &inner.record());
      log_once(unknown_ed, "unknown ED opcode: %02X\n", 2u);
    }
    // The outer record is current again and remembers its own print of 1, so 3 is counted there,
    // whatever the inner record printed.
    log_once(unknown_ed, "unknown ED opcode: %02X\n", 3u);
  }
  EXPECT_EQ(&current_log(), &process_log());
  testing::internal::CaptureStderr();
  log_event("test", "test: outside %s\n", "every machine");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "test: outside every machine\n");
  EXPECT_EQ(outer.finished_text(),
            "unknown ED opcode: 01\n"
            "z80: unknown ED opcode: repeated 1 more time\n");
  EXPECT_EQ(inner.finished_text(), "unknown ED opcode: 02\n");
}

TEST(log_record, a_record_tells_its_counts_when_it_ends) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  {
    // A bare record is used because log_capture closes its file when it ends. The block ends the
    // record first, and the file stays open for reading.
    log_record machine(file);
    log_scope scope(machine);
    for (int i = 0; i < 3; ++i) log_once(jump_out, "rec: f_%06x jumps out to %06x\n", 1u, 2u);
  }
  std::rewind(file);
  // Zero-filled and read one byte short, so the text stays terminated for the comparison.
  char text[256] = {};
  EXPECT_GT(std::fread(text, 1, sizeof text - 1, file), 0u);
  std::fclose(file);
  EXPECT_STREQ(text,
               "rec: f_000001 jumps out to 000002\n"
               "rec: jump out of a function: repeated 2 more times\n");
}

// The statement runs in a child process, where std::exit runs the cleanup that writes the counts
// to stderr. The pattern is anchored at both ends, so extra output fails it: 4E prints, 6E and 77
// are the 2 repeats.
TEST(log_record_death, the_process_record_tells_its_counts_when_the_program_exits) {
  EXPECT_EXIT(
      {
        for (unsigned opcode : {0x4eu, 0x6eu, 0x77u})
          log_once(unknown_ed, "unknown ED opcode: %02X\n", opcode);
        std::exit(0);
      },
      testing::ExitedWithCode(0),
      "^unknown ED opcode: 4E\nz80: unknown ED opcode: repeated 2 more times\n$");
}

}  // namespace
