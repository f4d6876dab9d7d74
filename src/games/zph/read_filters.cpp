// Values on their way into the game's program: words read from the
// coprocessor's output, words pushed into its input, and reads of the game's
// RAM. Each rule is tied to one instruction of the game (its program counter)
// and one address relative to a register.

#include <bit>
#include <cmath>

#include "games/zph/game_memory.h"
#include "games/zph/zph.h"

namespace game::zph {
namespace {

// Replaces chosen values as the game reads or writes them and notes what the scene hooks need on
// the way. filter_copro_read zeroes, clamps or rescales results and records objects,
// filter_copro_write follows one command word by word, and the two read filters swap pointers and
// flag bytes. The hit flag set by filter_read decides later whether filter_copro_read records
// reduced-detail objects. The rule functions at the end work from their arguments alone and touch
// no state.
constexpr uint32_t negative_one = 0xbf800000;  // -1.0f

bool is_zeroing_pc(uint32_t pc) {
  return pc == 0xcdfd8 || pc == 0xd1d38 || pc == 0xe7fd3;
}

// Only results that were not already 0 are counted.
uint32_t zeroed(gameplay_state& state, uint32_t value) {
  if (value == 0) return 0;
  ++state.zeroed_results;
  return 0;
}

// Values above 0x6fff pass; the zeroing instructions get 0.
uint32_t pass_or_zero(gameplay_state& state, uint32_t pc, uint32_t value) {
  if (value > 0x6fff) return value;
  return is_zeroing_pc(pc) ? zeroed(state, value) : value;
}

bool reduced_detail_objects_shown(const karvex& board, const gameplay_state& state) {
  return (state.hit_flag || state.special_frame) &&
         mem8(board, reg_address(board, 25, 0x7009)) <= 3;
}

}  // namespace

uint32_t filter_copro_read(karvex& board, gameplay_state& state, uint32_t pc, uint32_t value) {
  if (!state.tracking) {
    if (state.bypass) return value;
    if (pc == 0xdded0) return value > 0x13fff ? value : zeroed(state, value);
    return pass_or_zero(state, pc, value);
  }
  if (pc == 0xdded0) {
    // With tracking on, bypass caps the value at 0x13fff, while without bypass the result is 0
    // whatever was read.
    const uint32_t clamped = value > 0x13fff ? 0x13fff : value;
    return state.bypass ? clamped : zeroed(state, clamped);
  }
  // The test is on the float, so -0.0 is replaced too, while negative values and NaN go on to the
  // checks below.
  if ((pc == 0xddf87 || pc == 0xdde54 || pc == 0xde017 || pc == 0xde0a7) &&
      std::bit_cast<float>(value) >= 0.0f) {
    return negative_one;
  }
  if (value & 0x80000000u) {
    if (pc == 0xdb278 || pc == 0xdb3c6 || pc == 0xdb574 || pc == 0xdb672 || pc == 0xdb927) {
      record_object(board, state, reg(board, 20), false);
      return value;
    }
    if (pc == 0xdbf96) {
      if (reduced_detail_objects_shown(board, state))
        record_object(board, state, reg(board, 18), true);
      return value;
    }
  }
  if (pc == 0xeae2d || pc == 0xeae31 || pc == 0xeae35) {
    const int component = pc == 0xeae2d ? 0 : pc == 0xeae31 ? 1 : 2;
    const uint32_t r28 = reg(board, 28);
    // Outside this range r28 - 4 is not taken as the address of a scale.
    if (r28 < 0x99be4 || r28 > 0x99ce3) return value;
    const float scale = mem_float(board, r28 - 4);
    if (scale >= 0.45f) {
      // Each component is remembered divided by its scale, so a later scale under 0.45 can be
      // raised to 0.45. A value of 1.8 at scale 0.9 stores 2.0; at scale 0.3 the game then gets
      // 0.9. scale_valid waits for the third component, so the memory is complete before it is
      // used.
      state.scale_memory[component] = std::bit_cast<float>(value) / scale;
      if (component == 2) state.scale_valid = 1;
      return value;
    }
    if (!state.scale_valid) return value;
    if (component == 2) ++state.clamped_scales;
    return std::bit_cast<uint32_t>(0.45f * state.scale_memory[component]);
  }
  if (state.bypass) return value;
  return pass_or_zero(state, pc, value);
}

uint32_t filter_copro_write(karvex& board, gameplay_state& state, uint32_t word) {
  // Word 49 restarts the count even in the middle of a command; the six words after it have
  // indices 0 to 5, and then the index falls back to -1.
  if (word == 49) {
    state.copro_word_index = 0;
    return word;
  }
  if (state.copro_word_index < 0) return word;
  const auto& geometry = board.compositor().geometry;
  const int32_t side = geometry.wide_frame ? geometry.side_width : 0;
  const uint32_t widened = copro_write_rule(state.copro_word_index, word, side);
  // Only indices 2 and 3 can be widened, so a plain increment cannot step past the last index, 5.
  if (widened != word) {
    ++state.copro_word_index;
    return widened;
  }
  state.copro_word_index = state.copro_word_index == 5 ? -1 : state.copro_word_index + 1;
  return word;
}

uint32_t filter_read32(karvex& board, gameplay_state& state, uint32_t pc, uint32_t address,
                       uint32_t value) {
  if (state.bypass) return value;
  if (pc == 0xc18af && address == reg_address(board, 20, 2)) {
    // Matches 0x23b68e, 0x23b692 and 0x23b696, which become 0x23b682, 0x23b686 and 0x23b68a.
    if (value >= 0x23b68e && value <= 0x23b696 && (value - 0x23b68e) % 4 == 0) return value - 12;
    if (value == 0x23c016 || value == 0x23c01a) {
      ++state.substitutions;
      state.pointer_replaced = 1;
      return 0x23c01e;
    }
    return value;
  }
  if (pc == 0xc18aa && address == reg_address(board, 20, 6)) {
    switch (value) {
      case 0x451a8:
        return 0x44f9f;
      case 0x45224:
        return 0x450da;
      case 0x452a0:
        return 0x451a7;
      case 0x5360f:
      case 0x53698:
        return 0x536ad;
      default:
        return value;
    }
  }
  return value;
}

uint32_t filter_read(karvex& board, gameplay_state& state, uint32_t pc, uint32_t address,
                     uint16_t value) {
  address &= 0xffffff;
  if ((pc == 0xdb1dd || pc == 0xdb46d) && address == reg_address(board, 4, 0)) {
    // The k-th 28-byte descriptor of the table at 0xdf38a is read at its byte 26.
    if (address >= 0xdf3a4 && (address - 0xdf3a4) % 28 == 0 && (address - 0xdf3a4) / 28 <= 37)
      state.descriptor_objects[address - 26] = reg(board, 11);
  } else if (pc == 0xdb85b && address == reg_address(board, 4, 0)) {
    // These five 20-byte descriptors start at 0xdf7b2, right where the 38 descriptors of 28 bytes
    // end, and are read at byte 16. The key is the descriptor's start, as in the branch above.
    if (address >= 0xdf7c2 && (address - 0xdf7c2) % 20 == 0 && (address - 0xdf7c2) / 20 <= 4)
      state.descriptor_objects[address - 16] = reg(board, 11);
    return value;
  } else if (pc == 0xdbe87 && address == reg_address(board, 4, 0)) {
    // A new pass starts here, so the shadow records and the hit flag of the last one must go
    // before 0xdbee0 sets the flag again.
    state.hit_flag = 0;
    state.descriptor_base = reg(board, 20);
    state.shadow_objects.clear();
    state.shadow_parts.clear();
    return value;
  } else if (pc == 0xdbee0 && address == reg_address(board, 25, 0x77c4)) {
    state.hit_flag = (reg(board, 0) & value) != 0 ? 1 : 0;
    return value;
  }
  // The records above are kept under bypass too; only the substitutions below are switched off.
  if (state.bypass) return value;
  if (pc == 0xdc336 && address == reg_address(board, 20, 0x3a)) {
    // The high byte is dropped, so a word such as 0x1234 becomes 0xff and counts as a
    // substitution.
    const uint32_t result = (value & 0xff) == 0x7f ? 0x7f : 0xff;
    if (result != value) ++state.substitutions;
    return result;
  }
  if (pc == 0xdc341 && address == reg_address(board, 25, 0x7009)) return value == 2 ? 0 : value;
  if (pc == 0xdce68 && address == reg_address(board, 20, 0x44)) {
    if (mem8(board, reg_address(board, 20, 0x3a)) != 0xff) return 0xffffffff;
    if (mem8(board, reg_address(board, 25, 0x7009)) == 2) return 0xffffffff;
  }
  return value;
}

// Gives the same results as filter_copro_read with tracking off, but counts nothing.
uint32_t copro_read_rule(bool bypass, uint32_t pc, uint32_t value) {
  if (bypass) return value;
  if (pc == 0xdded0) return value > 0x13fff ? value : 0;
  if (value > 0x6fff) return value;
  return is_zeroing_pc(pc) ? 0 : value;
}

uint32_t copro_write_rule(int32_t index, uint32_t word, int32_t side) {
  if (side <= 0 || (index != 2 && index != 3)) return word;
  const float value = std::bit_cast<float>(word);
  // Only exactly 248 or -248 is widened, and the sign is kept: with a side of 128, -248 becomes
  // -376.
  if (std::fabs(value) != 248.0f) return word;
  return std::bit_cast<uint32_t>(std::copysign(static_cast<float>(side) + 248.0f, value));
}

uint32_t flag_byte_rule(bool bypass, uint32_t value) {
  if (bypass || (value & 0xff) == 0x7f) return value;
  return 0xffffffff;
}

int32_t extra_columns(int32_t side) {
  if (side <= 0) return 0;
  // 0.8921338 is the arctangent of 1.24, the angle at side 0, and 0.19634955 is a sixteenth of pi.
  // A side of 248 gives atan(2.48), about 1.1875, which is 1.5 steps further and rounds up to 2.
  // An arctangent stays below a quarter turn, so the result never exceeds 4.
  const float angle = std::atan((static_cast<float>(side) + 248.0f) * 1.24f / 248.0f);
  return static_cast<int32_t>(std::ceil((angle - 0.8921338f) / 0.19634955f));
}

}  // namespace game::zph
