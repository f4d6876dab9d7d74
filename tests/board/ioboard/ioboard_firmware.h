// The test firmware (ioboard_firmware.asm), assembled for either variant at
// build time, and the register-file bytes it serves.
#pragma once

#include <cstdint>
#include <vector>

namespace ioboard_test {

// The firmware for variant 1 (io_board) or 2 (io_board_adv); empty, with a
// test failure, when it was not assembled.
std::vector<uint8_t> firmware(int variant);

// Register-file bytes of the firmware's layout.
inline constexpr int first_analog_byte = 0;
inline constexpr int first_button_byte = 8;
inline constexpr int output_byte = 15;
inline constexpr int command_byte = 32;
inline constexpr int status_byte = 33;
inline constexpr int word_high_byte = 34;
inline constexpr int word_low_byte = 35;
inline constexpr int word_number_byte = 36;
inline constexpr int tick_byte = 64;
inline constexpr uint8_t read_word_command = 2;
inline constexpr uint8_t write_word_command = 3;
inline constexpr uint8_t running_status = 0x40;

}  // namespace ioboard_test
