// The 93C46 serial EEPROM: 64 words of 16 bits, driven by the I/O board's
// firmware over chip select (CS), clock (CLK), data in (DI) and data out (DO).
//
// The chip's protocol state is a plain record; the words live beside it in
// the I/O board so that the host can save and load them as the EEPROM image.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

inline constexpr size_t eeprom_word_count = 64;
using eeprom_words = std::array<uint16_t, eeprom_word_count>;

// The 128-byte image the host saves and loads: the words in order, each low
// byte first.
inline constexpr size_t eeprom_image_bytes = 2 * eeprom_word_count;
using eeprom_image = std::array<uint8_t, eeprom_image_bytes>;

// What differs between the two I/O boards' chips: the programming times in
// the board's Z80 T-states (about 1 ms, 1.75 ms and 8 ms), and whether READ
// goes on through the array while CS stays high.
struct eeprom_93c46_model {
  uint32_t erase_time;
  uint32_t write_time;
  uint32_t all_time;  // ERAL and WRAL
  bool sequential_read;
};

// The protocol state. Times are in the owner's T-state count.
struct eeprom_93c46 {
  enum : uint8_t { idle, selected, command, reading, writing, programming };

  uint8_t ee_state = idle;
  uint8_t ee_cs = 0;  // the sampled lines, 0 or 1
  uint8_t ee_clk = 0;
  uint8_t ee_di = 0;
  uint16_t ee_command = 0;  // the eight bits after the start bit: opcode, then address
  uint32_t ee_data = 0;     // data shift register; bit 31 is the DO bit while reading
  int32_t ee_count = 0;     // bit counter; -1 before the first sequential-read bit
  uint8_t ee_all = 0;       // the write in progress is WRAL
  uint8_t ee_address = 0;   // 0-63
  uint8_t ee_locked = 1;    // writes disabled until EWEN
  uint64_t ee_busy_until = 0;
  uint64_t ee_select_time = 0;

  // Applies the lines written at `time`: DI is stored, then CS (its rising
  // edge selects the chip, its falling edge ends any command), then CLK,
  // whose rising edge clocks the chip.
  void set_lines(eeprom_words& words, const eeprom_93c46_model& model, int di, int cs, int clk,
                 uint64_t time);
  // The DO line at `time`: ready/busy while selected, the data bit while
  // reading, else 1.
  int data_out(const eeprom_93c46_model& model, uint64_t time) const;

 private:
  void clock(eeprom_words& words, const eeprom_93c46_model& model, uint64_t time);
  void start_command(eeprom_words& words, const eeprom_93c46_model& model, uint64_t time);
};

// Every word 0xffff, as the chip comes from the factory.
inline constexpr eeprom_words blank_eeprom() {
  eeprom_words words{};
  words.fill(0xffff);
  return words;
}

// The host's image of the words, and the words of an image.
eeprom_image save_eeprom_image(const eeprom_words& words);
void load_eeprom_image(eeprom_words& words, std::span<const uint8_t, eeprom_image_bytes> image);
