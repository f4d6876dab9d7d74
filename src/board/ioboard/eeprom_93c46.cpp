/*
 * Models the serial chip as a state machine driven by line changes. set_lines turns a CS edge into
 * selection or idle and a CLK rising edge into a call of clock, which gathers the start bit and
 * eight command bits, passes them to start_command, then shifts data in or out. Programming
 * changes the words at once; only ee_busy_until represents the time it takes, and data_out
 * compares it with the caller's time. Times must therefore come from one clock that doesn't run
 * backwards.
 */
#include "board/ioboard/eeprom_93c46.h"

namespace {

// The two opcode bits after the start bit; opcode 0 takes its sub-command
// from the two address bits below them.
constexpr int opcode_write = 1;
constexpr int opcode_read = 2;
constexpr int opcode_erase = 3;
constexpr int sub_wral = 1;
constexpr int sub_eral = 2;
constexpr int sub_ewen = 3;

constexpr int command_bits = 8;
constexpr int word_bits = 16;

}  // namespace

void eeprom_93c46::set_lines(eeprom_words& words, const eeprom_93c46_model& model, int di, int cs,
                             int clk, uint64_t time) {
  ee_di = di ? 1 : 0;
  const uint8_t new_cs = cs ? 1 : 0;
  if (new_cs != ee_cs) {
    ee_cs = new_cs;
    if (new_cs) {
      ee_select_time = time;
      // A finished or refused command leaves the chip idle or programming with CS high, where
      // clocks do nothing, so CS must fall and rise again before the next start bit.
      if (ee_state == idle) ee_state = selected;
    } else {
      // ee_busy_until is left alone, so programming goes on after CS falls and the next select can
      // poll for its end.
      ee_state = idle;
    }
  }
  const uint8_t new_clk = clk ? 1 : 0;
  // Only a change counts: rewriting the same level clocks nothing. With DI and CS already stored,
  // one write that raises CLK and changes DI shifts in the new bit.
  if (new_clk != ee_clk) {
    ee_clk = new_clk;
    if (new_clk) clock(words, model, time);
  }
}

int eeprom_93c46::data_out(const eeprom_93c46_model& model, uint64_t time) const {
  switch (ee_state) {
    case selected:
      return time >= ee_busy_until ? 1 : 0;
    case reading:
      // The word is already loaded at this point, so the leading dummy 0 has to be forced.
      if (model.sequential_read && ee_count < 0) return 0;
      return static_cast<int>(ee_data >> 31);
    default:
      return 1;
  }
}

void eeprom_93c46::clock(eeprom_words& words, const eeprom_93c46_model& model, uint64_t time) {
  switch (ee_state) {
    case selected:
      // The start bit: DI high on a clock that comes after the select, while
      // the chip is not programming. A start bit while busy is lost.
      if (ee_di && time >= ee_busy_until && ee_select_time < time) {
        ee_command = 0;
        ee_count = 0;
        ee_state = command;
      }
      break;
    case command:
      ee_command = static_cast<uint16_t>(((ee_command << 1) | ee_di) & 0xff);
      if (++ee_count == command_bits) {
        ee_count = 0;
        start_command(words, model, time);
      }
      break;
    case reading:
      if (model.sequential_read) {
        // The first clock shows bit 15; after bit 0 the next word follows.
        if (ee_count < 0) {
          ee_count = 0;
        } else if (++ee_count == word_bits) {
          // Wraps from word 63 to word 0; the next word follows with no dummy bit between.
          ee_address = static_cast<uint8_t>((ee_address + 1) % eeprom_word_count);
          ee_data = static_cast<uint32_t>(words[ee_address]) << 16;
          ee_count = 0;
        } else {
          ee_data <<= 1;
        }
      } else {
        // A dummy 0 before the first clock, then the word, then ones: the
        // low half starts as ones so that they follow the word's bit 0
        // straight away rather than after sixteen zeros.
        if (ee_count == 0) {
          ee_data = static_cast<uint32_t>(words[ee_address]) << 16 | 0xffff;
          ee_count = 1;
        } else {
          ee_data = (ee_data << 1) | 1;
        }
      }
      break;
    case writing:
      ee_data = (ee_data << 1) | ee_di;
      if (++ee_count == word_bits) {
        // The lock is tested only after all sixteen data bits, so a locked write takes its data
        // and changes nothing, whereas the erase commands are refused at once.
        if (ee_locked) {
          ee_state = idle;
          break;
        }
        const auto value = static_cast<uint16_t>(ee_data);
        if (ee_all) {
          // Programming can only clear bits.
          for (uint16_t& word : words) word &= value;
          ee_busy_until = time + model.all_time;
        } else {
          // A single write replaces the word whatever it held, without a prior erase.
          words[ee_address] = value;
          ee_busy_until = time + model.write_time;
        }
        ee_state = programming;
      }
      break;
    default:
      break;
  }
}

void eeprom_93c46::start_command(eeprom_words& words, const eeprom_93c46_model& model,
                                 uint64_t time) {
  // For example, command 0x85 is binary 10 000101: opcode 2, a read, of word 5.
  const int opcode = ee_command >> 6;
  const auto word_address = static_cast<uint8_t>(ee_command & 0x3f);
  switch (opcode) {
    case opcode_read:
      ee_address = word_address;
      ee_state = reading;
      if (model.sequential_read) {
        ee_data = static_cast<uint32_t>(words[ee_address]) << 16;
        ee_count = -1;
      } else {
        // clock has just zeroed ee_count, which makes the first read clock load the word; until
        // then bit 31 gives the dummy 0.
        ee_data = 0;
      }
      return;
    case opcode_write:
      ee_address = word_address;
      ee_all = 0;
      ee_data = 0;
      ee_state = writing;
      return;
    case opcode_erase:
      if (ee_locked) {
        ee_state = idle;
        return;
      }
      words[word_address] = 0xffff;
      ee_busy_until = time + model.erase_time;
      ee_state = programming;
      return;
    default:
      break;
  }
  // Only the upper two address bits matter: command 0x30 gives 3, EWEN, and 0x20 gives 2, ERAL.
  // The lower four are ignored.
  switch (word_address >> 4) {
    case sub_ewen:
      ee_locked = 0;
      ee_state = idle;
      return;
    case sub_eral:
      if (ee_locked) {
        ee_state = idle;
        return;
      }
      words.fill(0xffff);
      ee_busy_until = time + model.all_time;
      ee_state = programming;
      return;
    case sub_wral:
      ee_all = 1;
      ee_data = 0;
      ee_state = writing;
      return;
    default:  // EWDS
      ee_locked = 1;
      ee_state = idle;
      return;
  }
}

eeprom_image save_eeprom_image(const eeprom_words& words) {
  eeprom_image image{};
  for (size_t k = 0; k < eeprom_word_count; ++k) {
    // Word 1 holding 0x1234 becomes image[2] = 0x34 and image[3] = 0x12, whatever the host's byte
    // order.
    image[2 * k] = static_cast<uint8_t>(words[k]);
    image[2 * k + 1] = static_cast<uint8_t>(words[k] >> 8);
  }
  return image;
}

void load_eeprom_image(eeprom_words& words, std::span<const uint8_t, eeprom_image_bytes> image) {
  for (size_t k = 0; k < eeprom_word_count; ++k) {
    words[k] = static_cast<uint16_t>(image[2 * k] | image[2 * k + 1] << 8);
  }
}
