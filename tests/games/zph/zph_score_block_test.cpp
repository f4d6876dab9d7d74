/*
 * Covers the 128-byte score block in backup RAM: its checksum, the score and settings inside it,
 * and what a write leaves behind. Reads and writes first look for a block whose magic and checksum
 * are right, and refuse without one. A successful write seals the block, which means a new
 * checksum, a second copy of the checked bytes, and the whole block stored in the EEPROM or its
 * substitute. The tests plant blocks directly in backup RAM and compare the game's checksum with a
 * separate bitwise version. The last test makes sure that the same calls do nothing on another
 * game's board.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "board/ioboard/eeprom_93c46.h"
#include "games/qd/qd.h"
#include "zph_fixture.h"

namespace {

using zph_test::space_board;

using block = std::array<uint8_t, 128>;
// The bus address of the block; the same bytes lie at offset 0xfc80 of the nvram vector.
constexpr uint32_t block_address = 0x40fc80;

// The checksum with the table entries worked out bit by bit: the 32-bit
// register takes each byte into its low byte and shifts it up, folding the
// byte that leaves the top back in, from 0xdebdeb00, with one final step;
// the result is the register's top half.
uint16_t reference_crc(const uint8_t* data, size_t length) {
  // The CRC-16-CCITT reduction of one byte, bit by bit.
  const auto reduce = [](uint32_t top) {
    // The byte starts in bits 8 to 15, so eight shifts bring each of its bits to the 0x8000 test
    // once. Bits that move above 16 are masked off at the end, and the remainder goes into the
    // register's upper half.
    uint32_t t = top << 8;
    for (int bit = 0; bit < 8; ++bit) t = (t & 0x8000) ? (t << 1) ^ 0x1021 : t << 1;
    return (t & 0xffff) << 16;
  };
  uint32_t r = 0xdebdeb00;
  for (size_t n = 0; n < length; ++n) {
    const uint32_t top = r >> 24;
    r = (((r & 0xffffff00) | data[n]) << 8) ^ reduce(top);
  }
  // The last step folds in one more top byte without new data. For empty input it is the only step
  // and gives 0x9758.
  r = (r << 8) ^ reduce(r >> 24);
  return static_cast<uint16_t>(r >> 16);
}

// A block the game accepts: the magic, a score of 0x0102030405, settings 1,
// 2, 3 and 1, and its checksum.
block valid_block() {
  block b{};
  std::memcpy(b.data(), "S32A", 4);
  // Fills the 58 checked bytes, 10 to 67, with a changing pattern before the real fields overwrite
  // their places. The checksum has to be computed last. Bytes 68 to 127, where a write puts the
  // copy, stay zero, and the block is accepted all the same.
  for (size_t n = 10; n < 68; ++n) b[n] = static_cast<uint8_t>(n * 3);
  const uint8_t score[5] = {1, 2, 3, 4, 5};
  std::memcpy(&b[15], score, 5);
  // Settings 0 to 2 are stored plus one, so 2, 3 and 4 here read back as 1, 2 and 3. Setting 3, in
  // byte 14, is stored as it is.
  b[29] = 2;
  b[30] = 3;
  b[31] = 4;
  b[14] = 1;
  const uint16_t crc = reference_crc(&b[10], 58);
  b[8] = static_cast<uint8_t>(crc);
  b[9] = static_cast<uint8_t>(crc >> 8);
  return b;
}

void put_block(space_board& s, const block& b) {
  std::memcpy(s.machine().nvram().data() + 0xfc80, b.data(), b.size());
}

block stored(space_board& s) {
  block b{};
  std::memcpy(b.data(), s.machine().nvram().data() + 0xfc80, b.size());
  return b;
}

TEST(zph_score_block, the_checksum_matches_its_check_values) {
  const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(zph::score_block_crc(digits, 9), 0x36b6);
  EXPECT_EQ(zph::score_block_crc(nullptr, 0), 0x9758);
  EXPECT_EQ(reference_crc(digits, 9), 0x36b6);
  const block b = valid_block();
  // The checksum starts at byte 10 and so leaves out the magic and its own two bytes at 8 and 9.
  EXPECT_EQ(zph::score_block_crc(&b[10], 58), reference_crc(&b[10], 58));
}

TEST(zph_score_block, reads_the_score_and_settings_of_a_valid_block) {
  space_board s;
  EXPECT_EQ(zph::find_score_block(s.machine()), nullptr);
  EXPECT_EQ(zph::read_score_block(s.machine()), -1);
  put_block(s, valid_block());
  EXPECT_EQ(zph::find_score_block(s.machine()), s.machine().nvram().data() + 0xfc80);
  EXPECT_EQ(zph::read_score_block(s.machine()), 0x0102030405);
  EXPECT_EQ(zph::read_setting(s.machine(), 0), 1);
  EXPECT_EQ(zph::read_setting(s.machine(), 1), 2);
  EXPECT_EQ(zph::read_setting(s.machine(), 2), 3);
  EXPECT_EQ(zph::read_setting(s.machine(), 3), 1);
  EXPECT_EQ(zph::read_setting(s.machine(), 4), -1);
  EXPECT_EQ(zph::read_setting(s.machine(), -1), -1);
  s.put8(block_address + 14, 2);  // setting 3 holds 0 or 1
  s.put8(block_address + 29, 0);  // setting 0 is stored plus one
  const block b = stored(s);
  // The block is sealed again after the edits. With the old checksum the reads would give -1 for
  // the whole block, and the range rules of the two settings would go untested.
  const uint16_t crc = reference_crc(&b[10], 58);
  s.put16(block_address + 8, crc);
  EXPECT_EQ(zph::read_setting(s.machine(), 3), -1);
  EXPECT_EQ(zph::read_setting(s.machine(), 0), -1);
}

TEST(zph_score_block, a_wrong_checksum_or_magic_is_refused) {
  // One flipped bit each in the checksum, the magic and the checked bytes.
  for (size_t broken : {size_t{8}, size_t{0}, size_t{40}}) {
    space_board s;
    block b = valid_block();
    b[broken] ^= 0x10;
    put_block(s, b);
    // The fill value is a marker: any word that differs afterwards was written by a call that
    // should have refused.
    s.machine().eeprom()->fill(0xabcd);
    EXPECT_EQ(zph::read_score_block(s.machine()), -1) << broken;
    EXPECT_FALSE(zph::write_score_block(s.machine(), 7)) << broken;
    EXPECT_FALSE(zph::write_setting(s.machine(), 0, 1)) << broken;
    EXPECT_EQ(zph::read_setting(s.machine(), 0), -1) << broken;
    EXPECT_EQ(stored(s), b) << broken;
    for (uint16_t word : *s.machine().eeprom()) EXPECT_EQ(word, 0xabcd);
  }
}

TEST(zph_score_block, a_write_seals_the_block_into_its_copy_and_the_eeprom) {
  space_board s;
  put_block(s, valid_block());
  s.machine().eeprom()->fill(0xabcd);
  EXPECT_FALSE(zph::write_score_block(s.machine(), 0x0102030405));  // already stored
  for (uint16_t word : *s.machine().eeprom()) EXPECT_EQ(word, 0xabcd);
  EXPECT_FALSE(zph::write_score_block(s.machine(), int64_t{1} << 40));
  EXPECT_FALSE(zph::write_score_block(s.machine(), -1));
  // The score has five bytes, so 2^40 - 1 is the largest value that fits and stores as five bytes
  // of 0xff.
  EXPECT_TRUE(zph::write_score_block(s.machine(), (int64_t{1} << 40) - 1));
  EXPECT_EQ(zph::read_score_block(s.machine()), (int64_t{1} << 40) - 1);
  const block b = stored(s);
  for (size_t n = 15; n < 20; ++n) EXPECT_EQ(b[n], 0xff);
  EXPECT_EQ(b[8] | b[9] << 8, reference_crc(&b[10], 58));
  // The second copy holds the checksum and the checked bytes, 8 to 67: 60 bytes that fill the
  // block from 68 to its end.
  EXPECT_TRUE(std::equal(&b[68], &b[128], &b[8]));
  const eeprom_words& words = *s.machine().eeprom();
  // Each EEPROM word takes the earlier byte as its high half, while the checksum inside the block
  // is stored low byte first.
  for (size_t i = 0; i < 64; ++i) EXPECT_EQ(words[i], b[2 * i] << 8 | b[2 * i + 1]) << i;

  // A setting write seals even when the byte stays as it was.
  s.machine().eeprom()->fill(0);
  EXPECT_TRUE(zph::write_setting(s.machine(), 2, 3));
  // words is a reference to the live EEPROM, so it shows the new seal over the zeros just filled
  // in.
  EXPECT_EQ(words[0], 'S' << 8 | '3');
  EXPECT_TRUE(zph::write_setting(s.machine(), 0, 4));
  EXPECT_EQ(stored(s)[29], 5);
  EXPECT_TRUE(zph::write_setting(s.machine(), 3, 0));
  EXPECT_EQ(stored(s)[14], 0);
  EXPECT_FALSE(zph::write_setting(s.machine(), 0, 5));
  EXPECT_FALSE(zph::write_setting(s.machine(), 3, 2));
  EXPECT_FALSE(zph::write_setting(s.machine(), 1, -1));
  EXPECT_FALSE(zph::write_setting(s.machine(), 4, 0));
  // Setting 0 takes 4 but not 5, and the refused writes above left the 4 in place.
  EXPECT_EQ(zph::read_setting(s.machine(), 0), 4);
}

TEST(zph_score_block, without_an_io_board_the_substitute_eeprom_keeps_the_sealed_block) {
  space_board s(false);
  ASSERT_EQ(s.machine().eeprom(), nullptr);
  put_block(s, valid_block());
  EXPECT_TRUE(zph::write_score_block(s.machine(), 99));
  // The substitute holds the block as plain bytes in the same order, so it compares with the
  // stored block directly.
  EXPECT_EQ(s.machine().substitute_eeprom(), stored(s));
}

TEST(zph_entry_points, another_games_board_is_left_alone) {
  // A racing board whose backup RAM happens to hold a valid block.
  space_board racing(true, game::qd::game_id);
  ASSERT_EQ(zph::zph_state(racing.machine()), nullptr);
  // The valid block matters here: without it the refusals below could come from missing data and
  // would not show that the game was told apart.
  put_block(racing, valid_block());
  racing.machine().eeprom()->fill(0x1234);
  const std::vector<uint8_t> nvram = racing.machine().nvram();
  const auto state = racing.machine().gameplay().state;
  zph::set_bypass(racing.machine(), false);
  zph::set_side_fill(racing.machine(), false);
  zph::set_tracking(racing.machine(), false);
  EXPECT_EQ(zph::find_score_block(racing.machine()), nullptr);
  EXPECT_EQ(zph::read_score_block(racing.machine()), -1);
  EXPECT_FALSE(zph::write_score_block(racing.machine(), 5));
  EXPECT_EQ(zph::read_setting(racing.machine(), 0), -1);
  EXPECT_FALSE(zph::write_setting(racing.machine(), 0, 2));
  EXPECT_EQ(racing.machine().nvram(), nvram);
  for (uint16_t word : *racing.machine().eeprom()) EXPECT_EQ(word, 0x1234);
  // Comparing the held pointer shows that the state object was not replaced, and the cast below
  // that it still belongs to the other game.
  EXPECT_EQ(racing.machine().gameplay().state, state);
  EXPECT_NE(dynamic_cast<game::qd::gameplay_state*>(state.get()), nullptr);
}

}  // namespace
