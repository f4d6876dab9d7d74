// The game's 128-byte record near the end of its backup RAM: a magic, a
// checksum, a 40-bit score and four setting bytes. A write reseals the
// checksum and the record's second copy and stores the record into the EEPROM.

#include <cstring>

#include "games/zph/zph.h"
#include "machine/karvex.h"

namespace game::zph {
namespace {

// Reads and writes go through find_score_block, which hands out the record only while its magic
// and checksum hold. The writers change bytes in place and then call seal, without which the next
// lookup would reject the record.
constexpr uint8_t magic[4] = {'S', '3', '2', 'A'};
constexpr size_t checksum_offset = 8;
// The checksum covers bytes 10 to 67, which include the score and the settings but neither the
// magic nor the checksum itself.
constexpr size_t checked_first = 10;
constexpr size_t checked_end = 68;
constexpr size_t score_offset = 15;
constexpr size_t score_bytes = 5;
constexpr int64_t score_limit = int64_t{1} << 40;

// A stored byte is the setting plus bias, and values is how many settings are valid. With {29, 1,
// 5}, settings 0 to 4 are stored as 1 to 5.
struct setting_entry {
  size_t offset;
  int bias;
  int values;
};
constexpr setting_entry settings[4] = {{29, 1, 5}, {30, 1, 5}, {31, 1, 5}, {14, 0, 2}};

// The CRC-16-CCITT table (polynomial 0x1021, most significant bit first),
// shifted into the top half of the 32-bit register.
constexpr std::array<uint32_t, 256> crc_table = [] {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t value = n << 8;
    for (int bit = 0; bit < 8; ++bit) value = (value & 0x8000) ? (value << 1) ^ 0x1021 : value << 1;
    // The loop lets bits run past the 16th, so they are masked off first. Entry 1 ends as 0x11021
    // and is stored as 0x10210000.
    table[n] = (value & 0xffff) << 16;
  }
  return table;
}();

void seal(karvex& board, uint8_t* block) {
  const uint16_t crc = score_block_crc(block + checked_first, checked_end - checked_first);
  block[checksum_offset] = static_cast<uint8_t>(crc);
  block[checksum_offset + 1] = static_cast<uint8_t>(crc >> 8);
  // Copied after the checksum is in place so that the second copy carries it too. Bytes 8 to 67
  // land on 68 to 127.
  std::memmove(block + checked_end, block + checksum_offset, checked_end - checksum_offset);
  if (eeprom_words* words = board.eeprom()) {
    // EEPROM words take the earlier byte as the high half: 'S', '3' becomes 0x5333. The loop ends
    // at the shorter of the two.
    for (size_t i = 0; i < words->size() && 2 * i + 1 < score_block_bytes; ++i)
      (*words)[i] = static_cast<uint16_t>(block[2 * i] << 8 | block[2 * i + 1]);
  } else {
    std::memcpy(board.substitute_eeprom().data(), block, score_block_bytes);
  }
}

}  // namespace

uint16_t score_block_crc(const uint8_t* data, size_t length) {
  uint32_t r = 0xdebdeb00;
  for (size_t n = 0; n < length; ++n) r = (((r & 0xffffff00) | data[n]) << 8) ^ crc_table[r >> 24];
  // Data enters at the bottom of the register, below the 16 bits returned. This extra step lifts
  // the last byte into them; without it that byte would not count.
  r = (r << 8) ^ crc_table[r >> 24];
  return static_cast<uint16_t>(r >> 16);
}

// The pointer leads into the nvram vector itself, so it holds only until that is resized.
uint8_t* find_score_block(karvex& board) {
  if (zph_state(board) == nullptr) return nullptr;
  std::vector<uint8_t>& ram = board.nvram();
  if (ram.size() < score_block_offset + score_block_bytes) return nullptr;
  uint8_t* block = ram.data() + score_block_offset;
  if (std::memcmp(block, magic, sizeof magic) != 0) return nullptr;
  const uint16_t stored =
      static_cast<uint16_t>(block[checksum_offset] | block[checksum_offset + 1] << 8);
  if (stored != score_block_crc(block + checked_first, checked_end - checked_first)) return nullptr;
  return block;
}

int64_t read_score_block(karvex& board) {
  const uint8_t* block = find_score_block(board);
  if (block == nullptr) return -1;
  int64_t score = 0;
  // The highest byte comes first: 0, 0, 1, 0, 0 reads as 65536.
  for (size_t n = 0; n < score_bytes; ++n) score = score << 8 | block[score_offset + n];
  return score;
}

// True means the record changed. An equal score returns false before seal, which spares an EEPROM
// write.
bool write_score_block(karvex& board, int64_t score) {
  uint8_t* block = find_score_block(board);
  if (block == nullptr || score < 0 || score >= score_limit) return false;
  uint8_t bytes[score_bytes];
  for (size_t n = 0; n < score_bytes; ++n)
    bytes[n] = static_cast<uint8_t>(score >> (8 * (score_bytes - 1 - n)));
  if (std::memcmp(block + score_offset, bytes, score_bytes) == 0) return false;
  std::memcpy(block + score_offset, bytes, score_bytes);
  seal(board, block);
  return true;
}

int read_setting(karvex& board, int index) {
  if (index < 0 || index > 3) return -1;
  const uint8_t* block = find_score_block(board);
  if (block == nullptr) return -1;
  const setting_entry& entry = settings[index];
  const int value = block[entry.offset] - entry.bias;
  // A stored byte outside the setting's range reads as -1, the same as a missing record.
  return value >= 0 && value < entry.values ? value : -1;
}

// Unlike write_score_block, this reseals and returns true even when the value is unchanged.
bool write_setting(karvex& board, int index, int value) {
  if (index < 0 || index > 3) return false;
  const setting_entry& entry = settings[index];
  if (value < 0 || value >= entry.values) return false;
  uint8_t* block = find_score_block(board);
  if (block == nullptr) return false;
  block[entry.offset] = static_cast<uint8_t>(value + entry.bias);
  seal(board, block);
  return true;
}

}  // namespace game::zph
