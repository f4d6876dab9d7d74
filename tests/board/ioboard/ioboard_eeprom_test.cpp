// The 93C46 through each I/O board's registers: a table of line sequences,
// the DO stream they give and the words and protocol state they leave,
// busy times included; and the host's 128-byte image.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ioboard_test_support.h"

namespace {

using ioboard_test::eeprom_port;
using ioboard_test::eeprom_port_of;

// `both` is only a mark in the table: the test turns it into one run on each board, so no port is
// ever made for it.
enum variant { first, advanced, both };

// A sequence is a list of space-separated steps:
//   S        select: CS high, CLK low
//   D        deselect: CS low, CLK low
//   0101...  clock these DI bits in (CLK low, then high)
//   s        sample DO
//   oN       N clocks with DI 0, sampling DO after each rising edge
//   tN       sample DO at N T-states after the last rising edge
//   R        reset the board
//   C        CS and CLK rising in one write with DI high
// Each line write comes 10 T-states after the one before.
struct eeprom_case {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  variant on;
  std::vector<std::pair<int, uint16_t>> words_before;  // over a blank chip
  const char* steps;
  const char* data_out;  // the samples, in order
  // Only the words listed here are checked; an empty list checks none.
  std::vector<std::pair<int, uint16_t>> words_after;
  int state_after;
  int locked_after;
};

// A command is a start bit, two opcode bits and six address bits: "1 10 000101" reads word 5, and
// the sample after it is the dummy 0 that precedes the data. Opcode 01 writes and 11 erases; 00
// takes its meaning from the top two address bits: 11 enables writes, 00 disables them, 10 erases
// all words and 01 writes all. Pairs such as "t6999 t7000" pin a busy time to one T-state, the
// last busy one and the first ready one. Writing all words ANDs the data in: 0x0f0f with 0x00ff
// leaves 0x000f.
const std::vector<eeprom_case> cases = {
    {"read_first_variant_gives_a_dummy_zero_the_word_then_ones",
     first,
     {{5, 0x1234}},
     "S 1 10 000101 s o16 o3",
     "0"
     "0001001000110100"
     "111",
     {{5, 0x1234}},
     eeprom_93c46::reading,
     1},
    {"read_advanced_variant_goes_on_into_the_next_word",
     advanced,
     {{5, 0x1234}, {6, 0xabcd}},
     "S 1 10 000101 s o16 o16",
     "0"
     "0001001000110100"
     "1010101111001101",
     {},
     eeprom_93c46::reading,
     1},
    {"sequential_read_wraps_from_word_63_to_word_0",
     advanced,
     {{63, 0x8001}, {0, 0x4002}},
     "S 1 10 111111 o16 o16",
     "1000000000000001"
     "0100000000000010",
     {},
     eeprom_93c46::reading,
     1},
    {"write_without_ewen_leaves_the_word_and_goes_idle",
     both,
     {{3, 0x5555}},
     "S 1 01 000011 1011111011101111 s",
     "1",
     {{3, 0x5555}},
     eeprom_93c46::idle,
     1},
    {"ewen_then_write_stores_the_word",
     both,
     {},
     "S 1 00 110000 D S 1 01 000011 1011111011101111",
     "",
     {{3, 0xbeef}, {4, 0xffff}},
     eeprom_93c46::programming,
     0},
    {"programming_ends_with_cs_low_and_ready_shows_after_the_write_time",
     first,
     {},
     "S 1 00 110000 D S 1 01 000011 0000000000000000 s D S s t6999 t7000",
     "100"
     "1",
     {{3, 0x0000}},
     eeprom_93c46::selected,
     0},
    {"advanced_write_time",
     advanced,
     {},
     "S 1 00 110000 D S 1 01 000011 0000000000000000 D S t17202 t17203",
     "01",
     {{3, 0x0000}},
     eeprom_93c46::selected,
     0},
    {"erase_when_locked_does_nothing",
     both,
     {{7, 0x0000}},
     "S 1 11 000111 s",
     "1",
     {{7, 0x0000}},
     eeprom_93c46::idle,
     1},
    {"erase_sets_the_word_to_ffff_and_is_busy_for_the_erase_time",
     first,
     {{7, 0x0000}},
     "S 1 00 110000 D S 1 11 000111 D S t3999 t4000",
     "01",
     {{7, 0xffff}, {6, 0xffff}},
     eeprom_93c46::selected,
     0},
    {"advanced_erase_time",
     advanced,
     {{7, 0x0000}},
     "S 1 00 110000 D S 1 11 000111 D S t9829 t9830",
     "01",
     {{7, 0xffff}},
     eeprom_93c46::selected,
     0},
    {"eral_when_locked_does_nothing",
     both,
     {{0, 0}, {63, 0}},
     "S 1 00 100000",
     "",
     {{0, 0}, {63, 0}},
     eeprom_93c46::idle,
     1},
    {"eral_blanks_every_word_for_the_all_time",
     first,
     {{0, 0}, {63, 0}},
     "S 1 00 110000 D S 1 00 100000 D S t31999 t32000",
     "01",
     {{0, 0xffff}, {63, 0xffff}},
     eeprom_93c46::selected,
     0},
    {"advanced_eral_time",
     advanced,
     {{0, 0}, {63, 0}},
     "S 1 00 110000 D S 1 00 100000 D S t78642 t78643",
     "01",
     {{0, 0xffff}, {63, 0xffff}},
     eeprom_93c46::selected,
     0},
    {"wral_can_only_clear_bits",
     first,
     {{0, 0x0f0f}, {1, 0x0f0f}, {32, 0x0f0f}, {63, 0x0f0f}},
     "S 1 00 110000 D S 1 00 010000 0000000011111111 D S t31999 t32000",
     "01",
     {{0, 0x000f}, {1, 0x000f}, {32, 0x000f}, {63, 0x000f}},
     eeprom_93c46::selected,
     0},
    {"advanced_wral_time",
     advanced,
     {{9, 0x0f0f}},
     "S 1 00 110000 D S 1 00 010000 0000000011111111 D S t78642 t78643",
     "01",
     {{9, 0x000f}, {10, 0x00ff}},
     eeprom_93c46::selected,
     0},
    {"wral_when_locked_ends_after_its_data",
     both,
     {{9, 0x0f0f}},
     "S 1 00 010000 0000000000000000 s",
     "1",
     {{9, 0x0f0f}},
     eeprom_93c46::idle,
     1},
    {"ewds_disables_writes_again",
     both,
     {{3, 0x5555}},
     "S 1 00 110000 D S 1 00 000000 D S 1 01 000011 0000000000000000",
     "",
     {{3, 0x5555}},
     eeprom_93c46::idle,
     1},
    {"a_start_bit_while_busy_is_lost",
     first,
     {{5, 0x1234}},
     "S 1 00 110000 D S 1 11 000000 D S 1 10 000101 s",
     "0",
     {{0, 0xffff}, {5, 0x1234}},
     eeprom_93c46::selected,
     0},
    {"after_the_busy_time_a_command_is_taken_again",
     first,
     {{5, 0x1234}},
     "S 1 00 110000 D S 1 11 000000 D S t4000 1 10 000101 s o16",
     "1"
     "0"
     "0001001000110100",
     {},
     eeprom_93c46::reading,
     0},
    {"cs_and_clk_rising_together_is_no_start_bit",
     both,
     {},
     "D C",
     "",
     {},
     eeprom_93c46::selected,
     1},
    {"the_next_clock_after_the_select_is_the_start_bit",
     both,
     {},
     "D C 1",
     "",
     {},
     eeprom_93c46::command,
     1},
    {"a_zero_before_the_start_bit_is_skipped",
     first,
     {{2, 0xa5a5}},
     "S 0 0 1 10 000010 s o16",
     "0"
     "1010010110100101",
     {},
     eeprom_93c46::reading,
     1},
    {"cs_low_in_the_middle_of_a_command_drops_it",
     both,
     {},
     "S 1 00 11 D",
     "",
     {},
     eeprom_93c46::idle,
     1},
    {"reset_locks_the_chip_and_keeps_the_words",
     both,
     {},
     "S 1 00 110000 D S 1 01 000001 0001001000110100 D R S 1 01 000001 0000000000000000",
     "",
     {{1, 0x1234}},
     eeprom_93c46::idle,
     1},
};

// Each call builds a new board, so neither words nor the write lock carry over from one case to
// the next.
std::unique_ptr<eeprom_port> make_port(variant on) {
  if (on == advanced) return std::make_unique<eeprom_port_of<io_board_adv>>();
  return std::make_unique<eeprom_port_of<io_board>>();
}

// Runs the steps; returns the DO samples.
std::string run_steps(eeprom_port& port, const std::string& steps) {
  uint64_t now = 100;
  uint64_t last_rise = 0;
  int cs = 0;
  std::string samples;
  // The time is set before the lines change, so the chip sees the change at the new time. CS is
  // remembered because the bit steps must repeat it, and a write with CLK high becomes the edge
  // that the t steps count from.
  const auto lines = [&](int new_cs, int clk, int di) {
    now += 10;
    port.set_time(now);
    port.lines(new_cs, clk, di);
    cs = new_cs;
    if (clk) last_rise = now;
  };
  // DI is already in place while CLK is low and holds through the rise. A bit takes two writes, so
  // 20 T-states.
  const auto clock_bit = [&](int di) {
    lines(cs, 0, di);
    lines(cs, 1, di);
  };
  const auto sample = [&] { samples += port.data_out() ? '1' : '0'; };
  std::istringstream words(steps);
  std::string step;
  // Spaces only separate steps: "1 10 000101" clocks the same bits as "110000101", and the groups
  // are there for the reader.
  while (words >> step) {
    if (step == "S") {
      lines(1, 0, 0);
    } else if (step == "D") {
      lines(0, 0, 0);
    } else if (step == "C") {
      lines(1, 1, 1);
    } else if (step == "R") {
      port.reset();
      // The clock starts over as for a new port, and CS counts as low, so bits clocked before the
      // next S cannot select the chip.
      now = 100;
      cs = 0;
    } else if (step == "s") {
      sample();
    } else if (step[0] == 'o') {
      // The number follows the letter: "o16" gives 16 samples, the highest bit of a word first.
      for (int k = std::stoi(step.substr(1)); k > 0; --k) {
        clock_bit(0);
        sample();
      }
    } else if (step[0] == 't') {
      // Every t step counts from the same edge, not from the step before: "t3999 t4000" samples
      // twice, one T-state apart. D and S keep CLK low and leave the edge where it was, but they
      // take 20 T-states, so a t step after them needs at least 20. Later steps go on from the new
      // time.
      const uint64_t t = last_rise + std::stoull(step.substr(1));
      EXPECT_GE(t, now) << "time must not run backwards";
      now = t;
      port.set_time(now);
      sample();
    } else {
      // Any other word is taken as bits, and a character other than '1' clocks a 0.
      for (char bit : step) clock_bit(bit == '1');
    }
  }
  return samples;
}

class ioboard_eeprom : public testing::TestWithParam<eeprom_case> {};

TEST_P(ioboard_eeprom, sequence) {
  const eeprom_case& c = GetParam();
  // Both boards run under one test name, so the trace below tells which of them failed.
  for (variant on : {first, advanced}) {
    if (c.on != both && c.on != on) continue;
    SCOPED_TRACE(on == first ? "io_board" : "io_board_adv");
    auto port = make_port(on);
    // The words go straight into the array, past the protocol, so they can be set while the chip
    // is write-locked.
    for (const auto& [word, value] : c.words_before) port->words()[word] = value;
    EXPECT_EQ(run_steps(*port, c.steps), c.data_out);
    for (const auto& [word, value] : c.words_after) {
      EXPECT_EQ(port->words()[word], value) << "word " << word;
    }
    // The state is the one right after the last step, with no further time passed. A write that
    // ends without D is therefore still `programming`, as CS has not fallen.
    EXPECT_EQ(port->protocol().ee_state, c.state_after);
    EXPECT_EQ(port->protocol().ee_locked, c.locked_after);
  }
}

// The generator turns each row's name into the test's suffix, so a failure names the sequence and
// not its index.
INSTANTIATE_TEST_SUITE_P(cases, ioboard_eeprom, testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Word n fills bytes 2n and 2n + 1, so word 63 with 0xabcd ends the image as 0xcd, 0xab. Loading
// starts from zeroed words, so the final comparison also shows that the blank words 1 to 62 were
// filled in.
TEST(ioboard_eeprom_image, words_in_order_low_byte_first) {
  eeprom_words words = blank_eeprom();
  words[0] = 0x1234;
  words[63] = 0xabcd;
  const eeprom_image image = save_eeprom_image(words);
  EXPECT_EQ(image[0], 0x34);
  EXPECT_EQ(image[1], 0x12);
  EXPECT_EQ(image[2], 0xff);
  EXPECT_EQ(image[126], 0xcd);
  EXPECT_EQ(image[127], 0xab);
  eeprom_words loaded{};
  load_eeprom_image(loaded, image);
  EXPECT_EQ(loaded, words);
}

// Neither board is reset or run, so these values come from construction alone. An empty firmware
// is enough, as no guest code executes.
TEST(ioboard_eeprom_image, a_fresh_board_is_blank_and_write_disabled) {
  io_register_file file{};
  const io_board first_board({}, file);
  const io_board_adv second_board({}, file);
  EXPECT_EQ(first_board.eeprom, blank_eeprom());
  EXPECT_EQ(second_board.eeprom, blank_eeprom());
  EXPECT_EQ(first_board.eeprom_protocol.ee_locked, 1);
  EXPECT_EQ(second_board.eeprom_protocol.ee_locked, 1);
  for (uint8_t byte : save_eeprom_image(first_board.eeprom)) EXPECT_EQ(byte, 0xff);
}

}  // namespace
