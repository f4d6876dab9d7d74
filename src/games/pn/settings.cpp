// The fighting game's operator settings in its EEPROM, the small switches of
// its program in the ROM image, two ROM patches that can be undone, and the
// cheats that hold the clock and the fighters' energy. Every entry point
// first checks that the board runs this game.
#include <zlib.h>

#include <algorithm>

#include "base/log/log.h"
#include "base/util/crc16.h"
#include "games/pn/player_blocks.h"
#include "games/pn/pn.h"
#include "machine/karvex.h"

namespace game::pn {

// The functions below look up the board's gameplay state and give up when there is none. An EEPROM
// change fetches the signed words, edits them, seals them with a new CRC and stores them, in that
// order. ROM changes first compare bytes in or around the target with what they expect.
// apply_rom_patches leaves the old bytes in the state for undo_rom_patches, and apply_cheats
// carries its clock latch there from call to call. Each row here gives a word, a shift and the
// lowest and highest value: the first is the high byte of word 24, from 2 to 5.
const std::array<machine_setting_row, 6> machine_settings{{
    {24, 8, 2, 5},
    {24, 0, 2, 5},
    {16, 8, 0, 3},
    {29, 8, 0, 1},
    {27, 0, 0, 1},
    {13, 0, 0, 1},
}};

namespace {

// The EEPROM: "ORVA" in words 0 and 1, the CRC of words 8-63 in word 4 with
// its bytes exchanged, the value word's two bytes in the high bytes of words
// 8 and 10.
constexpr uint16_t signature_high = 'O' << 8 | 'R';
constexpr uint16_t signature_low = 'V' << 8 | 'A';
// The CRC and the signature lie below the first checked word, so writing the CRC does not change
// the sum it records.
constexpr size_t crc_word = 4;
constexpr size_t first_checked_word = 8;

// The EEPROM's words: the I/O board's, changed in place, or on a board without
// one the words of its substitute image (bytes in big-endian word order),
// which `store` writes back.
class eeprom_access {
 public:
  // With an I/O board the copy stays unused. Otherwise each word is put together high byte first,
  // so bytes 0x4f, 0x52 become 0x4f52.
  explicit eeprom_access(karvex& board) : board_(board), in_place_(board.eeprom()) {
    if (in_place_ != nullptr) return;
    const eeprom_image& image = board.substitute_eeprom();
    for (size_t k = 0; k < eeprom_word_count; ++k)
      copy_[k] = static_cast<uint16_t>(image[2 * k] << 8 | image[2 * k + 1]);
  }
  eeprom_words& words() { return in_place_ ? *in_place_ : copy_; }
  // The words when they carry the game's signature, else null.
  eeprom_words* signed_words() {
    eeprom_words& w = words();
    return w[0] == signature_high && w[1] == signature_low ? &w : nullptr;
  }
  // Does nothing when the words were changed in place. On the substitute image, edits are lost
  // with this object unless this is called.
  void store() {
    if (in_place_ != nullptr) return;
    eeprom_image& image = board_.substitute_eeprom();
    for (size_t k = 0; k < eeprom_word_count; ++k) {
      image[2 * k] = static_cast<uint8_t>(copy_[k] >> 8);
      image[2 * k + 1] = static_cast<uint8_t>(copy_[k]);
    }
  }

 private:
  karvex& board_;
  // Null means the board has no EEPROM of its own and copy_ is in use.
  eeprom_words* in_place_;
  eeprom_words copy_{};
};

// Must run after the last edit to the checked words and before store. The bytes are fed high byte
// first, and a CRC of 0x1234 is stored as 0x3412.
void seal(eeprom_words& words) {
  std::array<uint8_t, 2 * (eeprom_word_count - first_checked_word)> bytes{};
  for (size_t k = first_checked_word; k < eeprom_word_count; ++k) {
    bytes[2 * (k - first_checked_word)] = static_cast<uint8_t>(words[k] >> 8);
    bytes[2 * (k - first_checked_word) + 1] = static_cast<uint8_t>(words[k]);
  }
  const uint16_t crc = util::crc16(bytes);
  words[crc_word] = static_cast<uint16_t>((crc & 0xff) << 8 | crc >> 8);
}

// Words 0x12ab and 0x34cd give 0x1234. The result is never negative, which leaves -1 free to mean
// failure.
int32_t value_word(const eeprom_words& words) {
  return (words[8] & 0xff00) | (words[10] >> 8);
}

int32_t clamped(const machine_setting_row& row, int32_t value) {
  return std::clamp(value, row.minimum, row.maximum);
}

// The cast keeps one byte: shift 8 selects the high byte of the word and shift 0 the low one.
uint8_t setting_byte(const eeprom_words& words, const machine_setting_row& row) {
  return static_cast<uint8_t>(words[row.word] >> row.shift);
}

// The hold byte, and the bytes the game's own value of its bit 0 comes from.
constexpr uint32_t hold_byte = 0x40e009;
constexpr uint32_t round_byte = 0x40e007;
constexpr uint32_t hold_source_byte = 0x40e008;

// Four speed bytes, guarded by the table that follows them.
constexpr uint32_t quad_bytes = 0xfcc9f6;
constexpr uint32_t quad_guard = 0xfcc9fa;
constexpr std::array<uint8_t, 8> quad_guard_bytes{0xdc, 0x00, 0xc8, 0x00, 0xb4, 0x00, 0xa0, 0x00};
// These are written back when set_quad_bytes is called with 0.
constexpr std::array<uint8_t, 4> quad_defaults{75, 70, 65, 60};

// An opcode byte switched between two forms, guarded by the bytes after it.
constexpr uint32_t switch_byte = 0xfe2190;
constexpr uint32_t switch_guard = 0xfe2191;
constexpr uint32_t switch_guard_word = 0x51f0f5f2;
// Together with the word before it, this byte completes the five bytes checked after the opcode.
constexpr uint32_t switch_guard_end = 0xfe2195;
constexpr uint8_t switch_off = 0xd2;
constexpr uint8_t switch_on = 0xf2;

// The CRC is that of the bytes before patching, and the length must match the replacement array
// built in apply_rom_patches.
struct rom_patch {
  uint32_t address;
  uint32_t length;
  uint32_t expected_crc;
};
constexpr rom_patch table_patch{0x13c01c2, 40, 0x71d41cda};
constexpr rom_patch text_patch{0xfd080f, 9, 0x9dbd988f};

// The inner call with a null pointer is zlib's way to get the starting value.
uint32_t crc32_of(std::span<const uint8_t> bytes) {
  return static_cast<uint32_t>(
      crc32(crc32(0, nullptr, 0), bytes.data(), static_cast<uInt>(bytes.size())));
}

// The players' block and what the cheats read of it.
constexpr uint32_t players_pointer = 0x50130c;
constexpr uint32_t energy_maximum = 0x501186;
constexpr uint32_t clock_address = 0x501285;
constexpr uint32_t record_offset = 0x80;  // a record starts this far below the pointer
constexpr uint32_t energy_offset = 0x52;  // from the record's start
// Only the part of a record up to the end of its two-byte energy is required to lie in RAM.
constexpr uint32_t record_bytes = energy_offset + 2;
constexpr uint32_t clock_held_flag = 1u << 27;
constexpr int16_t clock_start = 900;
constexpr int16_t clock_release = 854;

}  // namespace

// Returns -1 when the board does not run this game or the EEPROM lacks its signature.
int32_t get_eeprom_word(karvex& board) {
  const std::shared_ptr<gameplay_state> state = state_of(board);
  if (!state) return -1;
  eeprom_access eeprom(board);
  const eeprom_words* words = eeprom.signed_words();
  return words ? value_word(*words) : -1;
}

// True means the EEPROM was changed; an equal value returns false and writes nothing. The low
// bytes of words 8 and 10 are kept, as they are not part of the value.
bool set_eeprom_word(karvex& board, int32_t value) {
  const std::shared_ptr<gameplay_state> state = state_of(board);
  if (!state) return false;
  eeprom_access eeprom(board);
  eeprom_words* words = eeprom.signed_words();
  if (words == nullptr || value_word(*words) == value) return false;
  (*words)[8] = static_cast<uint16_t>((value & 0xff00) | ((*words)[8] & 0xff));
  (*words)[10] = static_cast<uint16_t>((value & 0xff) << 8 | ((*words)[10] & 0xff));
  seal(*words);
  eeprom.store();
  return true;
}

int32_t get_machine_setting(karvex& board, uint32_t index) {
  const std::shared_ptr<gameplay_state> state = state_of(board);
  if (!state || index >= machine_settings.size()) return -1;
  eeprom_access eeprom(board);
  const eeprom_words* words = eeprom.signed_words();
  if (words == nullptr) return -1;
  const machine_setting_row& row = machine_settings[index];
  // A stored byte outside the row's range is reported as the nearest limit: 9 in a row of 2 to 5
  // reads as 5.
  return clamped(row, setting_byte(*words, row));
}

bool set_machine_setting(karvex& board, uint32_t index, int32_t value) {
  const std::shared_ptr<gameplay_state> state = state_of(board);
  if (!state || index >= machine_settings.size()) return false;
  eeprom_access eeprom(board);
  eeprom_words* words = eeprom.signed_words();
  if (words == nullptr) return false;
  const machine_setting_row& row = machine_settings[index];
  const int32_t wanted = clamped(row, value);
  // The comparison uses the raw byte, not the clamped one. A stored 9 that reads as 5 is therefore
  // still replaced when 5 is asked for.
  if (wanted == setting_byte(*words, row)) return false;
  uint16_t& word = (*words)[row.word];
  // Only the setting's own byte is replaced, because the other half of the word may hold another
  // setting, as in word 24. Writing 4 at shift 8 turns 0x0305 into 0x0405.
  word = static_cast<uint16_t>((word & ~(0xffu << row.shift)) | static_cast<uint32_t>(wanted)
                                                                    << row.shift);
  seal(*words);
  eeprom.store();
  return true;
}

// Turning the hold on only records it in the state. RAM is written here just once, when a hold
// that was on is turned off.
void set_hold_bit(karvex& board, bool on) {
  const std::shared_ptr<gameplay_state> state = state_of(board);
  if (!state) return;
  const bool was = state->hold_bit;
  state->hold_bit = on;
  if (!was || on) return;
  // Let go: the bit takes the value the game itself would give it.
  const bool set = ram_byte(board, round_byte) > 2 || ram_byte(board, hold_source_byte) != 0;
  // Only bit 0 changes; the other seven bits of the byte are kept.
  write_ram_byte(board, hold_byte,
                 static_cast<uint8_t>((ram_byte(board, hold_byte) & ~1u) | (set ? 1u : 0u)));
}

// All checks come before the first write, so a refusal leaves the ROM as it was. Besides the guard
// table, the four present bytes must each lie between 25 and 250.
bool set_quad_bytes(karvex& board, int32_t value) {
  const std::shared_ptr<gameplay_state> state = state_of(board);
  if (!state) return false;
  const std::span<uint8_t> guard = rom_range(board, quad_guard, quad_guard_bytes.size());
  const std::span<uint8_t> bytes = rom_range(board, quad_bytes, quad_defaults.size());
  if (guard.empty() || bytes.empty() ||
      !std::equal(guard.begin(), guard.end(), quad_guard_bytes.begin()))
    return false;
  if (!std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b >= 25 && b <= 250; }))
    return false;
  // A nonzero value puts the same twentieth in all four bytes, so 1500 writes 75 everywhere.
  for (size_t n = 0; n < bytes.size(); ++n)
    bytes[n] = value != 0 ? static_cast<uint8_t>(value / 20) : quad_defaults[n];
  return true;
}

// True means the opcode byte was changed. Asking for the form already there returns false, just
// like a failed guard.
bool set_rom_switch(karvex& board, bool on) {
  const std::shared_ptr<gameplay_state> state = state_of(board);
  if (!state) return false;
  // The six bytes are the opcode, the guard word and the end byte. The range test comes first
  // because the reads after it depend on it.
  if (!rom_holds(board, switch_byte, 6) || rom_u32(board, switch_guard) != switch_guard_word ||
      rom_byte(board, switch_guard_end) != 0xff)
    return false;
  uint8_t& opcode = board.images().maincpu[switch_byte];
  // Only the two known forms are exchanged; an opcode with another value is left alone.
  if (on && opcode == switch_off) {
    opcode = switch_on;
    return true;
  }
  if (!on && opcode == switch_on) {
    opcode = switch_off;
    return true;
  }
  return false;
}

// The length test keeps the copy inside the range. The CRC test limits the patch to the expected
// bytes, so a second call with the same patch normally finds a different sum and does nothing.
bool gameplay_state::patch_rom_if_crc(uint32_t address, uint32_t length, uint32_t expected,
                                      std::span<const uint8_t> bytes) {
  const std::span<uint8_t> range = rom_range(*board, address, length);
  if (range.empty() || bytes.size() != length || crc32_of(range) != expected) return false;
  std::copy(bytes.begin(), bytes.end(), range.begin());
  return true;
}

uint32_t apply_rom_patches(karvex& board) {
  const std::shared_ptr<gameplay_state> state = state_of(board);
  // Kept bytes mean the patches were already handled. Saving again would replace the originals
  // with patched bytes.
  if (!state || !state->kept_rom.empty()) return 0;
  // Both ranges are saved before either is patched, whether or not their CRC will match.
  for (const rom_patch& patch : {table_patch, text_patch}) {
    const std::span<uint8_t> range = rom_range(board, patch.address, patch.length);
    if (!range.empty()) state->kept_rom.push_back({patch.address, {range.begin(), range.end()}});
  }
  std::array<uint8_t, 40> table{};
  // The first bytes of the first three four-byte words become 32, 2 and 14. The other 37 bytes are
  // zero.
  for (const auto& [word, value] : {std::pair{0, 32}, std::pair{1, 2}, std::pair{2, 14}})
    table[static_cast<size_t>(4 * word)] = static_cast<uint8_t>(value);
  std::array<uint8_t, 9> spaces{};
  spaces.fill(' ');
  uint32_t applied = 0;
  if (state->patch_rom_if_crc(table_patch.address, table_patch.length, table_patch.expected_crc,
                              table))
    applied += 1;
  if (state->patch_rom_if_crc(text_patch.address, text_patch.length, text_patch.expected_crc,
                              spaces))
    applied += 1;
  return applied;
}

// Writes back each saved range, including one whose patch was refused, so later changes to those
// bytes are lost as well.
void undo_rom_patches(karvex& board) {
  const std::shared_ptr<gameplay_state> state = state_of(board);
  if (!state) return;
  for (const kept_rom_range& kept : state->kept_rom) {
    const std::span<uint8_t> range =
        rom_range(board, kept.address, static_cast<uint32_t>(kept.bytes.size()));
    std::copy(kept.bytes.begin(), kept.bytes.end(), range.begin());
  }
  // Emptying the list is what allows apply_rom_patches to run again.
  state->kept_rom.clear();
}

// Bit p of refill belongs to player p. The clock can only be held if this is called again and
// again, as each call makes one correction.
void apply_cheats(karvex& board, int32_t refill, bool low, bool hold_clock) {
  const std::shared_ptr<gameplay_state> state = state_of(board);
  if (!state) return;
  const uint32_t players = ram_u32(board, players_pointer);
  const int16_t maximum = ram_i16(board, energy_maximum);
  int16_t clock = ram_i16(board, clock_address);
  std::array<uint32_t, 2> records{};
  bool placed = true;
  for (uint32_t p = 0; p < 2; ++p) {
    records[p] = players - record_offset + player_stride * p;
    placed = placed && ram_holds(records[p], record_bytes);
  }
  const char* line = "cheats: players at %06x%s, energy %d %d of %d, clock %d\n";
  // Until both records lie in RAM nothing is written. The counter allows one line for this wait
  // and one more when the records are first found.
  if (!placed) {
    if (state->cheat_lines_printed == 0) {
      log_event("pn", line, players, " (not set yet)", 0, 0, maximum, clock);
      state->cheat_lines_printed = 1;
    }
    return;
  }
  std::array<int16_t, 2> energy{};
  for (size_t p = 0; p < 2; ++p) energy[p] = ram_i16(board, records[p] + energy_offset);
  if (state->cheat_lines_printed < 2) {
    log_event("pn", line, players, "", energy[0], energy[1], maximum, clock);
    state->cheat_lines_printed = 2;
  }

  if (hold_clock) {
    // The flag in either player's first word is enough to count the clock as held.
    const bool held =
        ((ram_u32(board, records[0]) | ram_u32(board, records[1])) & clock_held_flag) != 0;
    // The hold begins only when the clock is seen at exactly 900 and not held, so switching the
    // cheat on in mid-round waits for the next such moment.
    if (clock == clock_start && !held) {
      state->clock_latch = true;
    } else if (state->clock_latch) {
      if (clock > 0 && !held) {
        if (clock > clock_start) {
          state->clock_latch = false;
        } else if (clock < clock_start) {
          // While latched, a clock of 899 is put back to 900 on the next call. A clock above 900
          // ends the latch instead.
          write_ram_i16(board, clock_address, clock_start);
        }
      } else {
        state->clock_latch = false;
        // When the flag ends the latch, a clock still above 854 is lowered to 854. A clock that
        // has reached zero is not touched.
        if (held && clock > clock_release) write_ram_i16(board, clock_address, clock_release);
      }
    }
  } else {
    state->clock_latch = false;
  }

  // A maximum outside 1 to 1000 is not taken as an energy value, so neither cheat writes anything
  // then.
  if ((refill != 0 || low) && maximum >= 1 && maximum <= 1000) {
    for (uint32_t p = 0; p < 2; ++p) {
      const uint32_t address = records[p] + energy_offset;
      // Refill wins over low for the same player: with refill 1 and low set, player 0 gets the
      // maximum and player 1 drops to 1. Energy of 0 is not raised to 1.
      if ((refill >> p) & 1) {
        write_ram_i16(board, address, maximum);
      } else if (low && energy[p] > 1) {
        write_ram_i16(board, address, 1);
      }
    }
  }
}

}  // namespace game::pn
