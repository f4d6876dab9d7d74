/*
 * Checks how the racing game's 128-byte EEPROM image is read, changed and sealed, and how two
 * game-state queries read RAM. Nearly every test builds a fresh board, puts a signed image into
 * it, perhaps with one byte altered, calls an accessor, then compares the return value, the text
 * on stderr and the image bytes. Bytes 8 and 9 hold a CRC, low byte first, over the 118 bytes from
 * offset 10. An accessor needs the signature at the start of the image, while a stale CRC does not
 * stop it; a writer returns true only when it changed the image.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "games/qd/host.h"
#include "games/qd/qd.h"
#include "host/saves/saves.h"
#include "qd_test_board.h"

namespace qd = game::qd;
using qd_test::image;

namespace {

TEST(qd_eeprom, crc_of_zeros_a_check_string_and_a_filled_image) {
  // A zero result for zero input fixes the CRC's start value at 0 with no final inversion; a start
  // of 0xffff would give something else. The length 118 is the part of the image the seal covers,
  // 128 less the first 10 bytes.
  const std::vector<uint8_t> zeros(118, 0);
  EXPECT_EQ(qd::eeprom_crc16(zeros), 0);
  // This is the customary CRC check string, and 0x31c3 is the known answer for polynomial 0x1021
  // with start value 0 and no bit reflection.
  const std::string check = "123456789";
  EXPECT_EQ(qd::eeprom_crc16({reinterpret_cast<const uint8_t*>(check.data()), check.size()}),
            0x31c3);
  std::vector<uint8_t> filled(118);
  // A fixed seed gives the same bytes on every run, so a mismatch can be repeated. Bits 16 to 23
  // are taken because the low bits of such a generator repeat after short periods.
  uint32_t lcg = 12345;
  for (uint8_t& byte : filled) {
    lcg = lcg * 1103515245 + 12345;
    byte = static_cast<uint8_t>(lcg >> 16);
  }
  EXPECT_EQ(qd::eeprom_crc16(filled), qd_test::reference_crc(filled.data(), filled.size()));
}

// Each writer changes its own bytes, reseals the image, and a second equal
// write changes nothing.
TEST(qd_eeprom, writers_change_their_bytes_and_reseal) {
  struct case_ {
    const char* name;
    std::function<bool(karvex&)> write;
    // Pairs of byte offset and the value expected there after the write; every other byte outside
    // the checksum must stay as it was.
    std::vector<std::pair<size_t, uint8_t>> bytes;
  };
  // The setting number is not the byte order: settings 0, 1, 2 and 3 live at bytes 34, 35, 33 and
  // 32. For coins the setting is stored together with the four bytes of its coinage table entry.
  // The test board's entry n is n, 0x40 + n, 0x80 + n, 0xc0 + n, so entry 26 puts 0x9a in byte 18,
  // 0xda in byte 19 and 0x5a in byte 20.
  const std::vector<case_> cases = {
      {"car color 3", [](karvex& b) { return qd::set_machine_setting(b, 0, 3); }, {{34, 3}}},
      {"race type 1", [](karvex& b) { return qd::set_machine_setting(b, 1, 1); }, {{35, 1}}},
      {"course select 3", [](karvex& b) { return qd::set_machine_setting(b, 2, 3); }, {{33, 3}}},
      {"difficulty 2", [](karvex& b) { return qd::set_machine_setting(b, 3, 2); }, {{32, 2}}},
      {"master", [](karvex& b) { return qd::set_link_player(b, 1); }, {{12, 1}}},
      {"slave", [](karvex& b) { return qd::set_link_player(b, 2); }, {{12, 2}}},
      {"relay", [](karvex& b) { return qd::set_link_relay(b); }, {{12, 3}}},
      {"16:9", [](karvex& b) { return qd::set_monitor_type(b, 1); }, {{11, 1}}},
      {"English", [](karvex& b) { return qd::set_language(b, 1); }, {{27, 2}}},
      // Word 8 = setting, e0; word 9 = e2, e3; word 10's high byte = e1.
      {"coins 0",
       [](karvex& b) { return qd::set_coin_setting(b, 0); },
       {{16, 0}, {17, 0x00}, {18, 0x80}, {19, 0xc0}, {20, 0x40}}},
      {"coins 26",
       [](karvex& b) { return qd::set_coin_setting(b, 26); },
       {{16, 26}, {17, 26}, {18, 0x80 + 26}, {19, 0xc0 + 26}, {20, 0x40 + 26}}},
  };
  for (const case_& c : cases) {
    auto board = qd_test::racing_board();
    image before = qd_test::signed_image();
    // Altering this byte after signing also makes the stored checksum stale, so the sealed check
    // below passes only if the writer computes the CRC over the whole covered range afresh.
    before[21] = 0x5a;  // word 10's low byte, which the coin setting keeps
    qd_test::put_image(*board, before);
    EXPECT_TRUE(c.write(*board)) << c.name;
    image expected = before;
    for (auto [byte, value] : c.bytes) expected[byte] = value;
    const image after = qd_test::image_of(*board);
    for (size_t n = 0; n < 128; ++n) {
      // The checksum bytes change with every reseal, so they are left out here and judged by the
      // sealed check instead.
      if (n == 8 || n == 9) continue;
      EXPECT_EQ(after[n], expected[n]) << c.name << " byte " << n;
    }
    EXPECT_TRUE(qd_test::sealed(after)) << c.name;
    // Repeating the write finds the value already stored, so it must report no change and leave
    // even the checksum bytes alone.
    EXPECT_FALSE(c.write(*board)) << c.name;
    EXPECT_EQ(qd_test::image_of(*board), after) << c.name;
  }
}

TEST(qd_eeprom, readers_and_their_refusals) {
  struct case_ {
    const char* name;
    size_t byte;
    uint8_t value;
    std::function<int(karvex&)> read;
    int expected;
    // The exact text expected on stderr; an empty string means the read must be silent.
    const char* told;
  };
  // The byte numbers in the machine setting messages are hexadecimal: offset 34 is reported as 22
  // and offset 35 as 23. For settings 4 and -1 the byte and value are only fillers, since the
  // number itself is refused. Countries 1 and 2 both read as language 1, so a country cannot be
  // recovered from the language.
  const std::vector<case_> cases = {
      {"car color 7", 34, 7, [](karvex& b) { return qd::machine_setting(b, 0); }, 7, ""},
      {"car color 9", 34, 9, [](karvex& b) { return qd::machine_setting(b, 0); }, -1,
       "QD: invalid machine setting at EEPROM byte 22: 9\n"},
      {"race type 2", 35, 2, [](karvex& b) { return qd::machine_setting(b, 1); }, -1,
       "QD: invalid machine setting at EEPROM byte 23: 2\n"},
      {"difficulty 3", 32, 3, [](karvex& b) { return qd::machine_setting(b, 3); }, 3, ""},
      {"setting 4", 32, 0, [](karvex& b) { return qd::machine_setting(b, 4); }, -1,
       "QD: invalid machine setting 4\n"},
      {"setting -1", 32, 0, [](karvex& b) { return qd::machine_setting(b, -1); }, -1,
       "QD: invalid machine setting -1\n"},
      {"monitor 1", 11, 1, [](karvex& b) { return qd::monitor_type(b); }, 1, ""},
      {"monitor 2", 11, 2, [](karvex& b) { return qd::monitor_type(b); }, -1,
       "QD: invalid EEPROM monitor type 2; expected 4:3 or 16:9\n"},
      {"coins 26", 16, 26, [](karvex& b) { return qd::coin_setting(b); }, 26, ""},
      {"coins 27", 16, 27, [](karvex& b) { return qd::coin_setting(b); }, -1,
       "QD: invalid EEPROM coin setting 27\n"},
      {"Japan", 27, 0, [](karvex& b) { return qd::language(b); }, 0, ""},
      {"U.S.", 27, 1, [](karvex& b) { return qd::language(b); }, 1, ""},
      {"Export", 27, 2, [](karvex& b) { return qd::language(b); }, 1, ""},
      {"country 5", 27, 5, [](karvex& b) { return qd::language(b); }, -1,
       "QD: invalid EEPROM country 5; expected Japan, U.S. or Export\n"},
  };
  for (const case_& c : cases) {
    auto board = qd_test::racing_board();
    image bytes = qd_test::signed_image();
    // The byte is changed without sealing the image again, so these cases also show that the
    // readers do not depend on a matching checksum.
    bytes[c.byte] = c.value;
    qd_test::put_image(*board, bytes);
    testing::internal::CaptureStderr();
    EXPECT_EQ(c.read(*board), c.expected) << c.name;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.told) << c.name;
  }
}

TEST(qd_eeprom, refused_arguments_change_nothing) {
  struct case_ {
    std::function<bool(karvex&)> write;
    const char* told;
  };
  // Two kinds of case share the false result: arguments out of range, which print a message, and
  // requests that are already met, which print nothing. Callers cannot tell them apart by the
  // return value alone.
  const std::vector<case_> cases = {
      {[](karvex& b) { return qd::set_machine_setting(b, 0, 8); },
       "QD: invalid value 8 for machine setting 0\n"},
      {[](karvex& b) { return qd::set_machine_setting(b, 2, -1); },
       "QD: invalid value -1 for machine setting 2\n"},
      {[](karvex& b) { return qd::set_machine_setting(b, -3, 0); },
       "QD: invalid machine setting -3\n"},
      {[](karvex& b) { return qd::set_link_player(b, 3); },
       "QD: link player must be 1 (master) or 2 (slave)\n"},
      {[](karvex& b) { return qd::set_monitor_type(b, 2); },
       "QD: invalid monitor type 2; expected 0 (4:3) or 1 (16:9)\n"},
      {[](karvex& b) { return qd::set_coin_setting(b, 27); },
       "QD: invalid coin setting 27; expected 0 through 26\n"},
      {[](karvex& b) { return qd::set_language(b, 2); },
       "QD: invalid language 2; expected 0 (Japanese) or 1 (English)\n"},
      // Japan already reads as Japanese.
      {[](karvex& b) { return qd::set_language(b, 0); }, ""},
      // A role of 0 is already clear; the checksum is left alone.
      {[](karvex& b) { return qd::clear_link_player(b); }, ""},
  };
  for (const case_& c : cases) {
    auto board = qd_test::racing_board();
    image bytes = qd_test::signed_image();
    // Flipping the high checksum byte means that even a writer which stored equal values and then
    // resealed would be caught by the image comparison below.
    bytes[9] ^= 0xff;  // a stale checksum shows any reseal
    qd_test::put_image(*board, bytes);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(c.write(*board)) << c.told;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.told);
    EXPECT_EQ(qd_test::image_of(*board), bytes) << c.told;
  }
}

TEST(qd_eeprom, languages_and_countries) {
  struct case_ {
    uint8_t country;
    int language;
    bool changed;
    uint8_t country_after;
  };
  // Setting a language rewrites the country only if the present one does not already read as that
  // language. Country 1 therefore survives a request for English, while 0 and 5 become 2; a
  // request for Japanese turns 2 and 5 into 0.
  const case_ cases[] = {
      {1, 1, false, 1},                   // the U.S. already reads as English
      {0, 1, true, 2},                    // English is written as Export
      {2, 0, true, 0},  {5, 1, true, 2},  // an invalid country is replaced
      {5, 0, true, 0},
  };
  for (const case_& c : cases) {
    auto board = qd_test::racing_board();
    image bytes = qd_test::signed_image();
    bytes[27] = c.country;
    qd_test::put_image(*board, bytes);
    // Country 5 may draw a message, which the reader test covers, so the captured text is thrown
    // away here.
    testing::internal::CaptureStderr();
    EXPECT_EQ(qd::set_language(*board, c.language), c.changed) << int(c.country);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(qd_test::image_of(*board)[27], c.country_after) << int(c.country);
  }
}

TEST(qd_eeprom, an_unsigned_image_or_none_refuses_everything_silently) {
  auto blank = qd_test::racing_board();  // the chip's factory 0xffff words
  auto foreign = qd_test::racing_board();
  image bytes = qd_test::signed_image();
  // The checksum starts at byte 10, so this breaks the signature while the checksum still matches.
  // The refusal must therefore come from the signature.
  bytes[3] = 'B';
  qd_test::put_image(*foreign, bytes);
  auto without = qd_test::racing_board(0x1000000, false);
  for (karvex* board : {blank.get(), foreign.get(), without.get()}) {
    const image before = board->io_window().ioboard ? qd_test::image_of(*board) : image{};
    testing::internal::CaptureStderr();
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(qd::machine_setting(*board, i), -1);
      // The value 1 is in range, so the refusal comes from the image and not from the argument.
      // The same holds for the writers' arguments below.
      EXPECT_FALSE(qd::set_machine_setting(*board, i, 1));
    }
    EXPECT_EQ(qd::monitor_type(*board), -1);
    EXPECT_EQ(qd::coin_setting(*board), -1);
    EXPECT_EQ(qd::language(*board), -1);
    EXPECT_FALSE(qd::set_link_player(*board, 1));
    EXPECT_FALSE(qd::set_link_relay(*board));
    EXPECT_FALSE(qd::clear_link_player(*board));
    EXPECT_FALSE(qd::set_monitor_type(*board, 1));
    EXPECT_FALSE(qd::set_coin_setting(*board, 3));
    EXPECT_FALSE(qd::set_language(*board, 1));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    if (board->io_window().ioboard) {
      EXPECT_EQ(qd_test::image_of(*board), before);
    }
  }
}

TEST(qd_eeprom, the_second_io_board_holds_the_image_too) {
  karvex::regions regions = qd_test::racing_regions(0x1000000, false);
  // The regions are built without the first I/O board and given a second before the board is
  // constructed, which is why the usual board helper is not used.
  regions.ioboard2 = {0x00};
  karvex board{std::move(regions)};
  qd_test::put_image(board, qd_test::signed_image());
  EXPECT_TRUE(qd::set_machine_setting(board, 0, 5));
  EXPECT_EQ(qd::machine_setting(board, 0), 5);
  EXPECT_TRUE(qd_test::sealed(qd_test::image_of(board)));
}

TEST(qd_eeprom, the_coinage_table_must_be_in_the_rom) {
  // Entry 26 ends 108 bytes into the table.
  auto short_rom = qd_test::racing_board(qd_test::coinage_table + 107);
  qd_test::put_image(*short_rom, qd_test::signed_image());
  testing::internal::CaptureStderr();
  EXPECT_FALSE(qd::set_coin_setting(*short_rom, 26));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "QD: coinage table is missing from the program ROM\n");
  EXPECT_TRUE(qd::set_coin_setting(*short_rom, 25));

  auto exact = qd_test::racing_board(qd_test::coinage_table + 108);
  qd_test::put_image(*exact, qd_test::signed_image());
  EXPECT_TRUE(qd::set_coin_setting(*exact, 26));
  // Byte 19 takes the entry's fourth byte, the very last byte of this ROM, so the bound is shown
  // to be neither too strict nor read short.
  EXPECT_EQ(qd_test::image_of(*exact)[19], 0xc0 + 26);
}

TEST(qd_eeprom, attract_and_course_selection) {
  struct case_ {
    uint32_t ready;
    uint8_t mode;
    uint8_t phase;
    bool attract;
    bool course_select;
  };
  // Attract needs a nonzero ready word, a mode other than 18 and a phase such as 3 or 7. Course
  // selection needs phase 16 and the ready word to be exactly 0x502150: with 1 there, the same
  // phase gives false for both.
  const case_ cases[] = {
      {0, 0, 3, false, false},  // not booted
      {1, 0, 3, true, false},           {1, 0, 7, true, false},
      {1, 18, 3, false, false},  // the game's test menu
      {1, 17, 7, true, false},          {1, 0, 20, false, false},
      {0x502150, 0, 16, false, true},   {1, 0, 16, false, false},
      {0x502150, 18, 16, false, false},
  };
  for (const case_& c : cases) {
    auto board = qd_test::racing_board();
    qd_test::put_ram_word(*board, 0x5017f0, c.ready);
    qd_test::put_ram_byte(*board, 0x503002, c.mode);
    qd_test::put_ram_byte(*board, 0x501138, c.phase);
    EXPECT_EQ(qd::in_attract(*board), c.attract)
        << c.ready << " " << int(c.mode) << " " << int(c.phase);
    EXPECT_EQ(qd::at_course_select(*board), c.course_select)
        << c.ready << " " << int(c.mode) << " " << int(c.phase);
  }
}

// A board with neither I/O board keeps its own image: the accessors read and
// write it as they do the chip's words, and the saves see the same bytes.
TEST(qd_eeprom, a_board_without_an_io_board_keeps_its_own_image) {
  auto board = qd_test::racing_board(0x1000000, false);
  // The rest of the test works on the substitute image, so it stops here if the board has a real
  // chip.
  ASSERT_EQ(board->eeprom(), nullptr);
  const image bytes = qd_test::signed_image();
  std::copy(bytes.begin(), bytes.end(), board->substitute_eeprom().begin());
  EXPECT_EQ(qd::coin_setting(*board), 1);
  EXPECT_EQ(qd::machine_setting(*board, qd::difficulty_setting), 0);
  EXPECT_TRUE(qd::set_machine_setting(*board, qd::difficulty_setting, 2));
  EXPECT_EQ(qd::machine_setting(*board, qd::difficulty_setting), 2);
  image stored{};
  std::copy(board->substitute_eeprom().begin(), board->substitute_eeprom().end(), stored.begin());
  EXPECT_TRUE(qd_test::sealed(stored));
  EXPECT_EQ(stored[32], 2);

  // The saves take and give the same image.
  std::unique_ptr<game_host> host = qd::make_host();
  machine_saves saves(*board, *host, "/nonexistent");
  EXPECT_EQ(saves.eeprom(), board->substitute_eeprom());
  image loaded = qd_test::signed_image();
  loaded[35] = 1;  // Grand Prix, sealed again below
  // The CRC has to be taken after byte 35 is changed, and is stored low byte first: a CRC of
  // 0x31c3 would go in as 0xc3, then 0x31.
  const uint16_t crc = qd_test::reference_crc(loaded.data() + 10, 118);
  loaded[8] = static_cast<uint8_t>(crc);
  loaded[9] = static_cast<uint8_t>(crc >> 8);
  saves.set_eeprom(loaded);
  EXPECT_EQ(qd::machine_setting(*board, qd::race_type_setting), 1);
  // Difficulty was set to 2 above, so reading 0 shows that the loaded image replaced the whole of
  // the old one.
  EXPECT_EQ(qd::machine_setting(*board, qd::difficulty_setting), 0);
}

}  // namespace
