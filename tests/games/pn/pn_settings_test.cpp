// The fighting game's EEPROM settings, its ROM switches and patches and its
// cheats, on boards with synthetic images laid out as the game keeps them.
#include <gtest/gtest.h>

#include <string>

#include "base/log/log_capture.h"
#include "base/util/crc16.h"
#include "tests/games/pn/pn_test_board.h"

namespace {

using pn_test::put_ram;
using pn_test::ram;

// 0x31c3 is the well-known check value of CRC-16/XMODEM for these nine digits. Testing the
// reference against it too matters because put_signed_eeprom and eeprom_sealed rely on that
// reference.
TEST(pn_eeprom, the_crc_is_the_standard_check_and_matches_a_bitwise_one) {
  const std::string check = "123456789";
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(check.data()),
                                       check.size());
  EXPECT_EQ(util::crc16(bytes), 0x31c3);
  EXPECT_EQ(pn_test::reference_crc16(bytes), 0x31c3);
  // 112 bytes is the length the EEPROM's CRC covers: words 8 to 63, two bytes each.
  std::vector<uint8_t> noise(112);
  for (size_t n = 0; n < noise.size(); ++n) noise[n] = static_cast<uint8_t>(n * 37 + 11);
  EXPECT_EQ(util::crc16(noise), pn_test::reference_crc16(noise));
}

// An EEPROM whose setting bytes hold distinct values beside the setting's byte.
std::array<uint16_t, 64> settings_words() {
  std::array<uint16_t, 64> words{};
  // Words 0-7 stay zero here; put_signed_eeprom fills in the signature and the CRC. The filler
  // lets a write to a wrong word or byte show up.
  for (size_t k = 8; k < 64; ++k) words[k] = static_cast<uint16_t>(0x4000 + 0x101 * k);
  // The high bytes of words 8 and 10 form the value 0x1234, while 0xab and 0xcd are neighbours
  // that a write must keep.
  words[8] = 0x12ab;
  words[10] = 0x34cd;
  // Settings 0 and 1 share this word, one in each byte, and both start at 3.
  words[24] = 0x0303;
  words[16] = 0x0166;
  words[29] = 0x0077;
  words[27] = 0x8800;
  words[13] = 0x9900;
  return words;
}

TEST(pn_eeprom, settings_are_clamped_and_each_write_reseals_the_crc) {
  auto board = pn_test::pn_board(0x100000);
  pn_test::put_signed_eeprom(*board, settings_words());
  // The rows: word, shift, bounds.
  struct row {
    uint32_t index, word, shift;
    int32_t minimum, maximum;
  } const rows[] = {{0, 24, 8, 2, 5}, {1, 24, 0, 2, 5}, {2, 16, 8, 0, 3},
                    {3, 29, 8, 0, 1}, {4, 27, 0, 0, 1}, {5, 13, 0, 0, 1}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.index);
    // The half of the word that does not belong to the setting. It is read afresh for each row
    // because rows 0 and 1 change the same word: row 0 leaves 0x0203, so row 1 must keep the 0x02.
    const uint16_t other = static_cast<uint16_t>((*board->eeprom())[r.word] & ~(0xffu << r.shift));
    // For row 0 this asks for 9, which is clamped to 5 and turns 0x0303 into 0x0503.
    EXPECT_TRUE(game::pn::set_machine_setting(*board, r.index, r.maximum + 4));
    EXPECT_EQ((*board->eeprom())[r.word], other | r.maximum << r.shift);
    EXPECT_TRUE(pn_test::eeprom_sealed(*board));
    EXPECT_EQ(game::pn::get_machine_setting(*board, r.index), r.maximum);
    // The request is clamped first and compared with the stored value afterwards, so one above the
    // maximum is no change and returns false.
    EXPECT_FALSE(game::pn::set_machine_setting(*board, r.index, r.maximum + 1));
    EXPECT_TRUE(game::pn::set_machine_setting(*board, r.index, -7));
    EXPECT_EQ(game::pn::get_machine_setting(*board, r.index), r.minimum);
    EXPECT_EQ((*board->eeprom())[r.word] & ~(0xffu << r.shift), other);
  }
  // A raw byte below the minimum reads as the minimum, above the maximum as it.
  (*board->eeprom())[24] = 0x0009;
  // The raw write above left the CRC stale, yet both reads answer: reading a setting does not
  // depend on the seal. The high byte 0x00 is raised to 2 and the low byte 0x09 lowered to 5.
  EXPECT_EQ(game::pn::get_machine_setting(*board, 0), 2);
  EXPECT_EQ(game::pn::get_machine_setting(*board, 1), 5);
  // Six rows exist, so 6 is the first index past them. -1 lies outside every setting's range and
  // can't be mistaken for a value.
  EXPECT_EQ(game::pn::get_machine_setting(*board, 6), -1);
  EXPECT_FALSE(game::pn::set_machine_setting(*board, 6, 1));
  EXPECT_FALSE(game::pn::set_machine_setting(*board, 0xffffffff, 1));
}

TEST(pn_eeprom, setting_0_to_9_stores_5_and_then_7_changes_nothing) {
  auto board = pn_test::pn_board(0x100000);
  pn_test::put_signed_eeprom(*board, settings_words());
  EXPECT_TRUE(game::pn::set_machine_setting(*board, 0, 9));
  EXPECT_EQ((*board->eeprom())[24] >> 8, 5);
  const eeprom_words before = *board->eeprom();
  // 7 is clamped to the 5 already stored. The comparison of all the words shows that the CRC word
  // isn't touched either.
  EXPECT_FALSE(game::pn::set_machine_setting(*board, 0, 7));
  EXPECT_EQ(*board->eeprom(), before);
}

TEST(pn_eeprom, the_value_word_lives_in_the_high_bytes_of_words_8_and_10) {
  auto board = pn_test::pn_board(0x100000);
  pn_test::put_signed_eeprom(*board, settings_words());
  EXPECT_EQ(game::pn::get_eeprom_word(*board), 0x1234);
  const uint16_t crc = (*board->eeprom())[4];
  (*board->eeprom())[4] = 0xdead;  // a present value leaves even a wrong CRC alone
  EXPECT_FALSE(game::pn::set_eeprom_word(*board, 0x1234));
  EXPECT_EQ((*board->eeprom())[4], 0xdead);
  (*board->eeprom())[4] = crc;
  // 0xbe goes to word 8 and 0xef to word 10, each beside its old low byte. The changed data needs
  // a new CRC, which the checks below confirm.
  EXPECT_TRUE(game::pn::set_eeprom_word(*board, 0xbeef));
  EXPECT_EQ((*board->eeprom())[8], 0xbeab);
  EXPECT_EQ((*board->eeprom())[10], 0xefcd);
  EXPECT_NE((*board->eeprom())[4], crc);
  EXPECT_TRUE(pn_test::eeprom_sealed(*board));
  EXPECT_EQ(game::pn::get_eeprom_word(*board), 0xbeef);
}

TEST(pn_eeprom, without_the_signature_or_an_eeprom_every_operation_fails) {
  auto board = pn_test::pn_board(0x100000);
  pn_test::put_signed_eeprom(*board, settings_words());
  // Each value is one letter off the signature: "OS" for "OR" and "VB" for "VA". Both words must
  // therefore be compared, not just the first.
  for (const auto& [word, value] : {std::pair{0, 0x4f53}, std::pair{1, 0x5642}}) {
    SCOPED_TRACE(word);
    eeprom_words& words = *board->eeprom();
    const uint16_t kept = words[static_cast<size_t>(word)];
    words[static_cast<size_t>(word)] = static_cast<uint16_t>(value);
    const eeprom_words before = words;
    EXPECT_EQ(game::pn::get_eeprom_word(*board), -1);
    EXPECT_FALSE(game::pn::set_eeprom_word(*board, 7));
    EXPECT_EQ(game::pn::get_machine_setting(*board, 2), -1);
    // Setting 2 holds 1 here, so 3 would be a real change; the false comes from the missing
    // signature and not from an equal value.
    EXPECT_FALSE(game::pn::set_machine_setting(*board, 2, 3));
    EXPECT_EQ(words, before);
    // Put back so that the next round has just one wrong word.
    words[static_cast<size_t>(word)] = kept;
  }
  // A board without an I/O board: its blank substitute image has no signature.
  karvex::regions regions = pn_test::pn_regions(0x100000);
  // The I/O image has to be emptied before the regions are moved into the board; the board then
  // has no EEPROM and eeprom() is null.
  regions.ioboard.clear();
  karvex bare{std::move(regions)};
  ASSERT_EQ(bare.eeprom(), nullptr);
  EXPECT_EQ(game::pn::get_eeprom_word(bare), -1);
  EXPECT_FALSE(game::pn::set_eeprom_word(bare, 7));
  EXPECT_EQ(game::pn::get_machine_setting(bare, 2), -1);
  EXPECT_FALSE(game::pn::set_machine_setting(bare, 2, 3));
}

TEST(pn_eeprom, a_board_without_an_io_board_uses_its_substitute_image_in_big_endian_words) {
  // The signed words, made on a board with an I/O board, laid into the
  // substitute image of one without, high byte first.
  auto source = pn_test::pn_board(0x100000);
  pn_test::put_signed_eeprom(*source, settings_words());
  karvex::regions regions = pn_test::pn_regions(0x100000);
  regions.ioboard.clear();
  karvex bare{std::move(regions)};
  ASSERT_EQ(bare.eeprom(), nullptr);
  for (size_t k = 0; k < eeprom_word_count; ++k) {
    bare.substitute_eeprom()[2 * k] = static_cast<uint8_t>((*source->eeprom())[k] >> 8);
    bare.substitute_eeprom()[2 * k + 1] = static_cast<uint8_t>((*source->eeprom())[k]);
  }
  EXPECT_EQ(game::pn::get_eeprom_word(bare), 0x1234);
  EXPECT_TRUE(game::pn::set_eeprom_word(bare, 0xbeef));
  // The same writes go to both boards, so the I/O board's EEPROM serves as the reference for the
  // substitute image. The loop below compares all the words, the CRC word included.
  EXPECT_TRUE(game::pn::set_eeprom_word(*source, 0xbeef));
  EXPECT_EQ(game::pn::get_eeprom_word(bare), 0xbeef);
  EXPECT_TRUE(game::pn::set_machine_setting(bare, 2, 3));
  EXPECT_TRUE(game::pn::set_machine_setting(*source, 2, 3));
  for (size_t k = 0; k < eeprom_word_count; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(bare.substitute_eeprom()[2 * k], (*source->eeprom())[k] >> 8);
    EXPECT_EQ(bare.substitute_eeprom()[2 * k + 1], (*source->eeprom())[k] & 0xff);
  }
}

constexpr uint32_t quad_bytes = 0xfcc9f6;
// These eight bytes directly follow the four speed bytes and must match before anything is
// written.
constexpr std::array<uint8_t, 8> quad_guard{0xdc, 0x00, 0xc8, 0x00, 0xb4, 0x00, 0xa0, 0x00};

TEST(pn_rom_switches, the_four_speed_bytes_behind_their_guard) {
  auto board = pn_test::pn_board(0x1000000);
  // 25 and 250 are the ends of the accepted range, so the first successful write also shows that
  // both ends are included.
  const std::array<uint8_t, 4> game_bytes{25, 100, 200, 250};
  pn_test::put_rom(*board, quad_bytes, game_bytes);
  pn_test::put_rom(*board, quad_bytes + 4, quad_guard);
  EXPECT_TRUE(game::pn::set_quad_bytes(*board, 1000));
  EXPECT_EQ(pn_test::rom(*board, quad_bytes, 4), (std::vector<uint8_t>{50, 50, 50, 50}));
  // 0 writes a fixed set of its own and does not bring back the bytes found at first. The 50s
  // written before are within 25-250, so the check on the present bytes passes again.
  EXPECT_TRUE(game::pn::set_quad_bytes(*board, 0));
  EXPECT_EQ(pn_test::rom(*board, quad_bytes, 4), (std::vector<uint8_t>{75, 70, 65, 60}));
  // The results fit a whole-number division by 20: 1000 gives 50, and 599 gives 29 with the rest
  // dropped.
  EXPECT_TRUE(game::pn::set_quad_bytes(*board, 599));
  EXPECT_EQ(pn_test::rom(*board, quad_bytes, 4), (std::vector<uint8_t>{29, 29, 29, 29}));
  // A byte out of 25-250, or a guard byte changed, and nothing is written.
  for (const auto& [at, value] : {std::pair{quad_bytes + 1, 24}, std::pair{quad_bytes + 3, 251},
                                  std::pair{quad_bytes + 4 + 3, 0x01}}) {
    // Both parts are laid down again each round, so exactly one byte is wrong when the call is
    // made.
    pn_test::put_rom(*board, quad_bytes, game_bytes);
    pn_test::put_rom(*board, quad_bytes + 4, quad_guard);
    board->images().maincpu[at] = static_cast<uint8_t>(value);
    const std::vector<uint8_t> before = pn_test::rom(*board, quad_bytes, 12);
    EXPECT_FALSE(game::pn::set_quad_bytes(*board, 1000)) << std::hex << at;
    EXPECT_EQ(pn_test::rom(*board, quad_bytes, 12), before);
  }
  // An image that ends inside the guard.
  auto short_board = pn_test::pn_board(quad_bytes + 10);
  // Ten bytes hold the four speed bytes and only six of the guard's eight.
  EXPECT_FALSE(game::pn::set_quad_bytes(*short_board, 1000));
}

TEST(pn_rom_switches, the_opcode_switch_behind_its_guard) {
  auto board = pn_test::pn_board(0x1000000);
  const std::array<uint8_t, 6> bytes{0xd2, 0xf2, 0xf5, 0xf0, 0x51, 0xff};
  pn_test::put_rom(*board, 0xfe2190, bytes);
  // The byte is already 0xd2, the off form. As with the settings, false also means that nothing
  // had to change.
  EXPECT_FALSE(game::pn::set_rom_switch(*board, false));
  EXPECT_TRUE(game::pn::set_rom_switch(*board, true));
  EXPECT_EQ(board->images().maincpu[0xfe2190], 0xf2);
  EXPECT_FALSE(game::pn::set_rom_switch(*board, true));
  EXPECT_TRUE(game::pn::set_rom_switch(*board, false));
  EXPECT_EQ(board->images().maincpu[0xfe2190], 0xd2);
  // The five bytes behind the opcode are spoiled one at a time, by a single bit, so a guard that
  // skipped one of them would fail here.
  for (uint32_t guard = 0xfe2191; guard <= 0xfe2195; ++guard) {
    pn_test::put_rom(*board, 0xfe2190, bytes);
    board->images().maincpu[guard] ^= 0x01;
    EXPECT_FALSE(game::pn::set_rom_switch(*board, true)) << std::hex << guard;
    EXPECT_EQ(board->images().maincpu[0xfe2190], 0xd2);
  }
  pn_test::put_rom(*board, 0xfe2190, bytes);
  board->images().maincpu[0xfe2190] = 0x12;  // neither form
  EXPECT_FALSE(game::pn::set_rom_switch(*board, true));
  EXPECT_FALSE(game::pn::set_rom_switch(*board, false));
  // The last byte of this image is at 0xfe2194, one short of the guard's end.
  auto short_board = pn_test::pn_board(0xfe2195);
  EXPECT_FALSE(game::pn::set_rom_switch(*short_board, true));
}

constexpr uint32_t table_range = 0x13c01c2;
constexpr uint32_t text_range = 0xfd080f;

// Fixture bytes for both ranges; with `forged` their four free bytes make
// each range's CRC-32 the one the patch expects.
std::vector<uint8_t> table_bytes(bool forged) {
  std::vector<uint8_t> bytes(40);
  // The values run from 0x30 to 0xa5 without wrapping; forging then replaces bytes 12 to 15.
  for (size_t n = 0; n < bytes.size(); ++n) bytes[n] = static_cast<uint8_t>(0x30 + 3 * n);
  if (forged) pn_test::forge_crc32(bytes, 12, 0x71d41cda);
  return bytes;
}
std::vector<uint8_t> text_bytes(bool forged) {
  // The four dashes are the free bytes that forging overwrites, offsets 5 to 8.
  std::vector<uint8_t> bytes{'R', 'O', 'U', 'N', 'D', '-', '-', '-', '-'};
  if (forged) pn_test::forge_crc32(bytes, 5, 0x9dbd988f);
  return bytes;
}

// Either range can be forged alone, which lets a test make one patch apply and the other not.
void put_patch_ranges(karvex& board, bool forge_table, bool forge_text) {
  pn_test::put_rom(board, table_range, table_bytes(forge_table));
  pn_test::put_rom(board, text_range, text_bytes(forge_text));
}

std::unique_ptr<karvex> patch_board(bool forge_table, bool forge_text) {
  // The default image size is needed here: the table range ends at 0x13c01ea, far beyond the
  // smaller images used elsewhere.
  auto board = pn_test::pn_board();
  put_patch_ranges(*board, forge_table, forge_text);
  return board;
}

TEST(pn_rom_patches, forged_ranges_are_patched_and_undo_restores_both) {
  // The forging is checked first, so that a broken fixture stops the test before the patches are
  // judged.
  ASSERT_EQ(pn_test::zlib_crc32(table_bytes(true)), 0x71d41cdau);
  ASSERT_EQ(pn_test::zlib_crc32(text_bytes(true)), 0x9dbd988fu);
  auto board = patch_board(true, true);
  EXPECT_EQ(game::pn::apply_rom_patches(*board), 2u);
  std::vector<uint8_t> table(40, 0);
  table[0] = 32;
  table[4] = 2;
  table[8] = 14;
  EXPECT_EQ(pn_test::rom(*board, table_range, 40), table);
  EXPECT_EQ(pn_test::rom(*board, text_range, 9), std::vector<uint8_t>(9, ' '));
  // The patched bytes no longer have the expected CRC-32, so a second run finds nothing to patch
  // and returns 0.
  EXPECT_EQ(game::pn::apply_rom_patches(*board), 0u);  // already applied
  // Undo brings back the forged bytes exactly, and with them the CRC, which is why the patches can
  // be applied once more below.
  game::pn::undo_rom_patches(*board);
  EXPECT_EQ(pn_test::rom(*board, table_range, 40), table_bytes(true));
  EXPECT_EQ(pn_test::rom(*board, text_range, 9), text_bytes(true));
  EXPECT_EQ(game::pn::apply_rom_patches(*board), 2u);  // and again after the undo
}

TEST(pn_rom_patches, unforged_ranges_are_left_alone) {
  struct {
    bool table, text;
    uint32_t applied;
  } const cases[] = {{false, false, 0}, {true, false, 1}, {false, true, 1}};
  // One board serves all the cases, so each round also starts from whatever the undo before it
  // left behind.
  auto board = pn_test::pn_board();
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.table << c.text);
    put_patch_ranges(*board, c.table, c.text);
    EXPECT_EQ(game::pn::apply_rom_patches(*board), c.applied);
    // A forged range must differ from its fixture after patching, and an unforged one must still
    // equal it; comparing the equality with !c.table covers both.
    EXPECT_EQ(pn_test::rom(*board, table_range, 40) == table_bytes(c.table), !c.table);
    EXPECT_EQ(pn_test::rom(*board, text_range, 9) == text_bytes(c.text), !c.text);
    EXPECT_EQ(game::pn::apply_rom_patches(*board), 0u);
    game::pn::undo_rom_patches(*board);
    EXPECT_EQ(pn_test::rom(*board, table_range, 40), table_bytes(c.table));
    EXPECT_EQ(pn_test::rom(*board, text_range, 9), text_bytes(c.text));
  }
  // An image that holds neither range keeps nothing and patches nothing.
  auto short_board = pn_test::pn_board(0xfd0810);
  // This image ends at 0xfd080f, the first byte of the text range, so one of the nine bytes is
  // present and the range must still be refused.
  EXPECT_EQ(game::pn::apply_rom_patches(*short_board), 0u);
  EXPECT_TRUE(pn_test::state(*short_board).kept_rom.empty());
  game::pn::undo_rom_patches(*short_board);
}

// The kept bytes belong to the board that kept them.
TEST(pn_rom_patches, two_boards_keep_their_own_bytes) {
  auto first = patch_board(true, true);
  auto second = patch_board(true, false);
  EXPECT_EQ(game::pn::apply_rom_patches(*first), 2u);
  EXPECT_EQ(game::pn::apply_rom_patches(*second), 1u);
  game::pn::undo_rom_patches(*second);
  EXPECT_EQ(pn_test::rom(*second, text_range, 9), text_bytes(false));
  EXPECT_EQ(pn_test::rom(*second, table_range, 40), table_bytes(true));
  EXPECT_EQ(pn_test::rom(*first, text_range, 9), std::vector<uint8_t>(9, ' '));
  // The first board is destroyed while still patched. The third must then keep and restore its own
  // bytes, untouched by anything the first had kept.
  first.reset();
  auto third = patch_board(false, true);
  EXPECT_EQ(game::pn::apply_rom_patches(*third), 1u);
  game::pn::undo_rom_patches(*third);
  EXPECT_EQ(pn_test::rom(*third, text_range, 9), text_bytes(true));
}

TEST(pn_rom_patches, patch_rom_if_crc_checks_range_length_and_crc) {
  auto board = patch_board(false, true);
  game::pn::gameplay_state& s = pn_test::state(*board);
  const std::vector<uint8_t> nine(9, 'x');
  // One condition fails at a time: the CRC, the length of the replacement (8 for 9 bytes), then
  // the address. In 32 bits 0xffffffff + 9 wraps to 8, which would look like an end inside the
  // image.
  EXPECT_FALSE(s.patch_rom_if_crc(text_range, 9, 0x12345678, nine));
  EXPECT_FALSE(s.patch_rom_if_crc(text_range, 9, 0x9dbd988f, std::vector<uint8_t>(8, 'x')));
  EXPECT_FALSE(s.patch_rom_if_crc(0xffffffff, 9, 0x9dbd988f, nine));
  EXPECT_EQ(pn_test::rom(*board, text_range, 9), text_bytes(true));
  EXPECT_TRUE(s.patch_rom_if_crc(text_range, 9, 0x9dbd988f, nine));
  EXPECT_EQ(pn_test::rom(*board, text_range, 9), nine);
}

// The players' block: the pointer, two records 0x1800 apart, the energy
// maximum and the clock.
constexpr uint32_t players = 0x504000;
// The field lies below the pointer: 0x503fd2 for the first player and 0x5057d2 for the second.
uint32_t energy_at(int p) {
  return players - 0x2e + 0x1800u * static_cast<uint32_t>(p);
}
uint32_t flags_at(int p) {
  return players - 0x80 + 0x1800u * static_cast<uint32_t>(p);
}

// Negative values go through uint16_t, so -5 is stored as 0xfffb, and energy() casts it back to a
// signed number.
void put_players(karvex& board, int16_t maximum, int16_t energy0, int16_t energy1, int16_t clock) {
  put_ram(board, 0x50130c, players, 4);
  put_ram(board, 0x501186, static_cast<uint16_t>(maximum), 2);
  put_ram(board, 0x501285, static_cast<uint16_t>(clock), 2);
  put_ram(board, energy_at(0), static_cast<uint16_t>(energy0), 2);
  put_ram(board, energy_at(1), static_cast<uint16_t>(energy1), 2);
}

int16_t energy(const karvex& board, int p) {
  return static_cast<int16_t>(ram(board, energy_at(p), 2));
}
int16_t game_clock(const karvex& board) {
  return static_cast<int16_t>(ram(board, 0x501285, 2));
}

TEST(pn_cheats, energy_refill_and_low_energy) {
  // Bit 0 of refill fills the first player and bit 1 the second. Low energy brings a player who
  // isn't refilled down to 1, but leaves 0 and -5 as they are, so it never raises anyone. The
  // maximum counts only from 1 to 1000: with 0 or 1001 nothing is written.
  struct {
    int32_t refill;
    bool low;
    int16_t maximum, before0, before1, after0, after1;
  } const cases[] = {
      {3, false, 200, 10, 20, 200, 200}, {1, false, 200, 10, 20, 200, 20},
      {2, true, 200, 10, 20, 1, 200},    {0, true, 200, 1, 50, 1, 1},
      {0, true, 200, 0, -5, 0, -5},      {3, false, 0, 10, 20, 10, 20},
      {3, false, 1001, 10, 20, 10, 20},  {3, false, 1000, 10, 20, 1000, 1000},
      {0, false, 200, 10, 20, 10, 20},
  };
  auto board = pn_test::pn_board(0x100000);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.refill << " " << c.low << " " << c.maximum);
    put_players(*board, c.maximum, c.before0, c.before1, 500);
    game::pn::apply_cheats(*board, c.refill, c.low, false);
    EXPECT_EQ(energy(*board, 0), c.after0);
    EXPECT_EQ(energy(*board, 1), c.after1);
  }
}

TEST(pn_cheats, the_clock_is_held_at_900_until_the_round_ends) {
  auto board = pn_test::pn_board(0x100000);
  game::pn::gameplay_state& s = pn_test::state(*board);
  // {clock before, flag bit 27 of player 2, latch after, clock after}
  struct step {
    int16_t clock;
    bool flag;
    bool latch;
    int16_t after;
  };
  // The steps run in order on one board, because the latch left by one row decides the next. 880
  // is pulled back to 900 only since the row before latched, while 899 in the first row runs on.
  // With the flag set, 870 is cut to 854 and the latch goes.
  const step steps[] = {
      {899, false, false, 899},                           // not latched yet: the clock runs
      {900, false, true, 900},                            // a round starts
      {880, false, true, 900},                            // held
      {901, false, false, 901},                           // above 900: let go
      {900, false, true, 900},  {0, false, false, 0},     // time out lets go
      {900, false, true, 900},  {870, true, false, 854},  // the flag lets go and caps the clock
      {900, true, false, 900},                            // the flag keeps a 900 from latching
  };
  put_players(*board, 200, 10, 10, 0);
  for (const step& st : steps) {
    SCOPED_TRACE(testing::Message() << st.clock << " " << st.flag);
    put_ram(*board, 0x501285, static_cast<uint16_t>(st.clock), 2);
    // Index 1 is the second player's record; the bit is rewritten at each step, so a flag set
    // earlier doesn't linger.
    put_ram(*board, flags_at(1), st.flag ? 1u << 27 : 0u, 4);
    game::pn::apply_cheats(*board, 0, false, true);
    EXPECT_EQ(s.clock_latch, st.latch);
    EXPECT_EQ(game_clock(*board), st.after);
  }
  // Without the clock cheat the latch goes.
  put_ram(*board, 0x501285, 900, 2);
  put_ram(*board, flags_at(1), 0, 4);
  game::pn::apply_cheats(*board, 0, false, true);
  // The latch has to be set here, or the check after the next call would prove nothing.
  ASSERT_TRUE(s.clock_latch);
  game::pn::apply_cheats(*board, 0, false, false);
  EXPECT_FALSE(s.clock_latch);
}

TEST(pn_cheats, the_status_line_is_printed_once_per_stage_and_board) {
  log_capture log;
  log_scope scope(log.record());
  auto board = pn_test::pn_board(0x100000);
  put_ram(*board, 0x50130c, 0x20, 4);  // the records would lie below the RAM
  put_ram(*board, 0x501186, 300, 2);
  put_ram(*board, 0x501285, 77, 2);
  // All the cheats are on, yet the pointer 0x20 leads to no usable records, so only the line is
  // printed. The repeated call must not print it again.
  game::pn::apply_cheats(*board, 3, true, true);
  game::pn::apply_cheats(*board, 3, true, true);
  EXPECT_EQ(energy(*board, 0), 0);
  // With a usable pointer the same board moves to its second stage and prints one more line, even
  // with every cheat off.
  put_players(*board, 300, 40, 50, 77);
  game::pn::apply_cheats(*board, 0, false, false);
  game::pn::apply_cheats(*board, 0, false, false);
  // A second board prints its own lines.
  auto other = pn_test::pn_board(0x100000);
  put_players(*other, 300, 5, 6, 900);
  game::pn::apply_cheats(*other, 0, false, false);
  EXPECT_EQ(log.text(),
            "cheats: players at 000020 (not set yet), energy 0 0 of 300, clock 77\n"
            "cheats: players at 504000, energy 40 50 of 300, clock 77\n"
            "cheats: players at 504000, energy 5 6 of 300, clock 900\n");
  // Records at the RAM's end are outside it.
  auto edge = pn_test::pn_board(0x100000);
  put_players(*edge, 300, 5, 6, 900);
  // This puts the second player's energy word at 0x53ffff, so its first byte is the last one below
  // 0x540000 and its second lies beyond. A check of the start address alone would let it through.
  put_ram(*edge, 0x50130c, 0x540000 - 0x1800 + 0x2e - 1, 4);
  game::pn::apply_cheats(*edge, 3, false, false);
  EXPECT_EQ(pn_test::state(*edge).cheat_lines_printed, 1);
}

}  // namespace
