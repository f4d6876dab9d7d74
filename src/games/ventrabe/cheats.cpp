// The coprocessor rule and the read filter's two cheats: the active player's
// damage readings (bit 0) and a full missile magazine (bit 1).

#include <algorithm>
#include <array>

#include "base/log/log.h"
#include "games/ventrabe/game_memory.h"
#include "games/ventrabe/ventrabe.h"

namespace game::ventrabe {
namespace {

constexpr uint32_t active_record_word = 0x40f32c;

bool active_player_record(const karvex& board, uint32_t record) {
  return (record == 0x40b400 || record == 0x40b800) && record == mem32(board, active_record_word);
}

// Resets the active player's weapon routine to its idle entry and clears the
// fields it leaves behind, when the routine is one of the two hit sequences.
void clear_hit_sequence(karvex& board, uint32_t record) {
  constexpr std::array<uint32_t, 4> first_sequence{0x2a9b5, 0x2a9f7, 0x2aa38, 0x2ab62};
  constexpr std::array<uint32_t, 5> second_sequence{0x2c211, 0x2c24f, 0x2c285, 0x2c2c2, 0x2c382};
  const uint32_t routine = mem32(board, record + 248);
  uint32_t idle = 0;
  if (std::ranges::find(first_sequence, routine) != first_sequence.end()) idle = 0x2a90a;
  if (std::ranges::find(second_sequence, routine) != second_sequence.end()) idle = 0x2c1a4;
  if (idle == 0) return;
  poke32(board, record + 248, idle);
  poke32(board, record + 80, mem32(board, record + 80) & ~(uint32_t{1} << 13));
  for (uint32_t n = 112; n <= 116; ++n) poke8(board, record + n, 0);
  poke16(board, record + 246, 0);
  poke8(board, record + 154, 0);
  poke8(board, record + 155, 0);
}

}  // namespace

uint32_t filter_copro_result(bool keep, unsigned pc, unsigned value) {
  return !keep && pc == 0x2fc8e ? 0x43800000u : value;  // 256.0
}

uint32_t filter_read(karvex& board, gameplay_state& state, uint32_t pc, uint32_t address,
                     uint16_t value) {
  const bool damage = (state.cheat_bits & 1) != 0;
  const bool missiles = (state.cheat_bits & 2) != 0;
  const uint32_t a = reg(board, 0);
  const uint32_t b = reg(board, 24);
  if (pc == 0x1fb9c && damage && address == a + 184 && active_player_record(board, a))
    return static_cast<uint16_t>(value - static_cast<uint16_t>(reg(board, 15)));
  if (pc == 0x1fba1 && damage && address == a + 188 && active_player_record(board, a))
    return static_cast<uint16_t>(value - static_cast<uint16_t>(reg(board, 17)));
  if (pc == 0x1f142 && damage && address >= 0x502b00 && address <= 0x522afe &&
      active_player_record(board, b) && address == 0x502b00 + 2u * mem16(board, b + 76)) {
    poke16(board, address, 0);
    clear_hit_sequence(board, b);
    return 0;
  }
  if (pc == 0x1fd6f && missiles && address == b + 234 && active_player_record(board, b)) {
    const uint32_t magazine = mem32(board, 0x1feb18 + 4u * mem8(board, b + 84));
    const auto size = static_cast<int8_t>(mem8(board, magazine + 2));
    if (size <= 0) {
      // Game data, not a host fault: the read goes on unchanged.
      log_once({"ventrabe", "missile magazine"}, "Ventrabe: invalid missile magazine size %u at %08x\n",
               static_cast<unsigned>(static_cast<uint8_t>(size)), magazine);
      return value;
    }
    poke8(board, address, static_cast<uint8_t>(size));
    return static_cast<uint32_t>(size);
  }
  return value;
}

}  // namespace game::ventrabe
