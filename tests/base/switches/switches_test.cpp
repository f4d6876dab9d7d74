/*
 * Checks how environment switches become a program_switches record, without touching the real
 * environment. A map stands in for the variables and a list collects the warnings, and both are
 * handed to read_switches as callbacks. Some tests walk the switch table itself, so a new row is
 * covered as soon as it is added; the others use fixed names and texts to pin down parsing, the
 * field a value lands in, and the fallback to defaults. Comparing whole records with a
 * default-built one shows whether a switch changed anything.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/switches/switches.h"

namespace {

// Warnings add up over reads, so tests that count them or blame one switch build a fresh
// environment for each case.
struct fake_environment {
  std::map<std::string, std::string> variables;
  std::vector<std::string> warnings;

  program_switches read() {
    return read_switches(
        [this](const char* name) {
          auto found = variables.find(name);
          // Null means not set, which differs from set to an empty text. The pointer leads into
          // the map's own string, so the map must not change while it is in use.
          return found == variables.end() ? nullptr : found->second.c_str();
        },
        [this](const std::string& line) { warnings.push_back(line); });
  }
};

// A text each kind reads, that is not the usual default.
const char* sample_text(switch_kind kind) {
  // The hex kinds read their text as base 16, so 14 is 0x14. Kinds without a case of their own,
  // such as flag, get plain text; a new kind that refuses it needs a case here.
  switch (kind) {
    case switch_kind::exactly_one:
      return "1";
    case switch_kind::integer:
      return "7";
    case switch_kind::number:
      return "59.5";
    case switch_kind::hex_mask:
      return "14";
    case switch_kind::hex_range:
      return "a0-b0";
    default:
      return "some text";
  }
}

}  // namespace

TEST(switch_table, each_name_has_one_row_a_description_and_a_place_in_the_record) {
  std::set<std::string_view> names;
  for (const switch_row& row : switch_table()) {
    EXPECT_TRUE(names.insert(row.name).second) << row.name << " has two rows";
    EXPECT_FALSE(row.description.empty()) << row.name;
    EXPECT_FALSE(row.default_text.empty()) << row.name;
    // The address is compared, so the lookup must return the table's own row and not a copy.
    EXPECT_EQ(find_switch(row.name), &row);
    // Set to a value of its kind, the switch changes the record.
    fake_environment environment;
    environment.variables[std::string(row.name)] = sample_text(row.kind);
    // Catches a row that parses but is never assigned to a field. It relies on the sample
    // differing from the switch's default; a switch whose default equals the sample would fail
    // here.
    EXPECT_NE(environment.read(), program_switches{}) << row.name << " is stored nowhere";
    EXPECT_TRUE(environment.warnings.empty()) << row.name;
  }
  EXPECT_EQ(find_switch("KX_NOT_A_SWITCH"), nullptr);
}

// A default the README gives as a value is what the record holds without the
// switch, so the two cannot drift apart.
TEST(switch_table, a_default_given_as_a_value_reads_as_the_records_default) {
  for (const switch_row& row : switch_table()) {
    // These two texts describe a default instead of giving a value, so there is nothing to parse.
    if (row.default_text == "unset" || row.default_text == "from the processors") continue;
    fake_environment environment;
    environment.variables[std::string(row.name)] = std::string(row.default_text);
    const program_switches record = environment.read();
    EXPECT_TRUE(environment.warnings.empty()) << row.name << ": " << row.default_text;
    // Integers and numbers are stored as set, even at their default; the
    // record's own default must be the same value.
    EXPECT_EQ(record, program_switches{}) << row.name << "=" << row.default_text;
  }
}

TEST(read_switches, nothing_set_gives_the_defaults) {
  fake_environment environment;
  EXPECT_EQ(environment.read(), program_switches{});
  EXPECT_TRUE(environment.warnings.empty());
}

TEST(read_switches, each_kind_reads_its_text) {
  // The expected result of one parse. Columns that the kind does not use are 0 and are compared
  // too, so a parser must leave those fields at zero.
  struct row {
    switch_kind kind;
    const char* text;
    bool on;
    long integer;
    double number;
    uint32_t first, last;
  };
  // A hex mask lands in the integer field, with or without 0x: 1f gives 31. A range of one address
  // fills both ends, so c0001c is first and last alike, and ffffffff is the highest 32-bit
  // address.
  const row table[] = {
      {switch_kind::flag, "", true, 0, 0, 0, 0},
      {switch_kind::flag, "0", true, 0, 0, 0, 0},  // set at all is on
      {switch_kind::exactly_one, "1", true, 0, 0, 0, 0},
      {switch_kind::exactly_one, "0", false, 0, 0, 0, 0},
      {switch_kind::exactly_one, "", false, 0, 0, 0, 0},
      {switch_kind::integer, "-12", true, -12, 0, 0, 0},
      {switch_kind::integer, " 40", true, 40, 0, 0, 0},
      {switch_kind::number, "0.25", true, 0, 0.25, 0, 0},
      {switch_kind::number, "120", true, 0, 120.0, 0, 0},
      {switch_kind::hex_mask, "1f", true, 0x1f, 0, 0, 0},
      {switch_kind::hex_mask, "0x30", true, 0x30, 0, 0, 0},
      {switch_kind::hex_range, "c0001c", true, 0, 0, 0xc0001c, 0xc0001c},
      {switch_kind::hex_range, "10-2f", true, 0, 0, 0x10, 0x2f},
      {switch_kind::hex_range, "ffffffff", true, 0, 0, 0xffffffff, 0xffffffff},
  };
  for (const row& r : table) {
    switch_value value;
    // The return value says that the text was readable, not that the switch is on: exactly_one
    // accepts 0 and an empty text, and both leave it off.
    ASSERT_TRUE(parse_switch(r.kind, r.text, value)) << switch_kind_name(r.kind) << " " << r.text;
    EXPECT_EQ(value.on, r.on) << r.text;
    EXPECT_EQ(value.integer, r.integer) << r.text;
    EXPECT_EQ(value.number, r.number) << r.text;
    EXPECT_EQ(value.first, r.first) << r.text;
    EXPECT_EQ(value.last, r.last) << r.text;
    EXPECT_EQ(value.text, r.text);
  }
}

TEST(read_switches, set_values_land_in_their_floors_record) {
  fake_environment environment;
  environment.variables = {{"KX_NO_POLYS", ""},
                           {"KX_WATCHW", "c00010-c0001f"},
                           {"V60_LOG", "1"},
                           {"REC_RUNTIME_ENTRIES", "/tmp/e.txt"},
                           {"KX_RT_SHADOWS", "1"},
                           {"KX_TILE_SKIP", "12"},
                           {"KX_NO_SOUND_IDLE_SKIP", ""},
                           {"KX_THREADS", "3"},
                           {"KX_HZ", "60"},
                           {"KX_WINDOW", "640x480"}};
  const program_switches record = environment.read();
  EXPECT_TRUE(record.machine.board.no_polys);
  EXPECT_EQ(record.machine.board.watch_first, 0xc00010u);
  EXPECT_EQ(record.machine.board.watch_last, 0xc0001fu);
  EXPECT_TRUE(record.machine.chips.v60_log);
  EXPECT_EQ(record.machine.chips.rec_entries_file, "/tmp/e.txt");
  EXPECT_TRUE(record.machine.video.rt_shadows);
  // The mask is read as hex, so 12 means 0x12, with bits 1 and 4 set, while KX_THREADS is decimal.
  EXPECT_EQ(record.machine.video.tile_skip, 0x12u);
  EXPECT_TRUE(record.machine.sound.no_idle_skip);
  EXPECT_EQ(record.host.threads, 3);
  EXPECT_EQ(record.host.hidden_hz, 60.0);
  EXPECT_EQ(record.host.window, "640x480");
  EXPECT_TRUE(environment.warnings.empty());
}

// A value its kind cannot read keeps the default and says so once.
TEST(read_switches, a_bad_value_keeps_the_default_with_one_log_line) {
  // Numbers must be used up to their last character, so 4x and 60hz are refused. 100000000 needs
  // 33 bits and does not fit the mask. A range refuses a leading space, which an integer allows.
  const std::pair<const char*, const char*> table[] = {
      {"KX_THREADS", "many"},   {"KX_THREADS", "4x"},          {"KX_QUIT_AFTER", ""},
      {"KX_HZ", "fast"},        {"KX_STEP_HZ", "60hz"},        {"KX_TILE_SKIP", "zz"},
      {"KX_TILE_SKIP", "-1"},   {"KX_TILE_SKIP", "100000000"}, {"KX_WATCHW", "g0"},
      {"KX_WATCHW", "10-"},     {"KX_WATCHW", "10-20-30"},     {"KX_WATCHW", " 10"},
      {"KX_RT_SHADOWS", "yes"}, {"KX_RT_REFLECTIONS", "1 "},
  };
  for (const auto& [name, text] : table) {
    fake_environment environment;
    environment.variables[name] = text;
    EXPECT_EQ(environment.read(), program_switches{}) << name << "=" << text;
    // Stops the test here when there is no warning, since the next check reads the first one.
    ASSERT_EQ(environment.warnings.size(), 1u) << name << "=" << text;
    EXPECT_NE(environment.warnings[0].find(std::string("switches: ") + name), std::string::npos)
        << environment.warnings[0];
  }
}
