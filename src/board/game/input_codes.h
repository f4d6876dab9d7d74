// The keyboard scancodes and gamepad buttons by which games give their
// default bindings: the numbers SDL uses, so that a game module names them
// without the input library.
#pragma once

#include <cstdint>

namespace pad_button {
inline constexpr int32_t south = 0;  // A
inline constexpr int32_t east = 1;   // B
inline constexpr int32_t west = 2;   // X
inline constexpr int32_t north = 3;  // Y
inline constexpr int32_t back = 4;
inline constexpr int32_t guide = 5;
inline constexpr int32_t start = 6;
inline constexpr int32_t left_stick = 7;
inline constexpr int32_t right_stick = 8;
inline constexpr int32_t left_shoulder = 9;
inline constexpr int32_t right_shoulder = 10;
inline constexpr int32_t dpad_up = 11;
inline constexpr int32_t dpad_down = 12;
inline constexpr int32_t dpad_left = 13;
inline constexpr int32_t dpad_right = 14;
inline constexpr int32_t left_trigger = 100;  // pressed beyond 16000
inline constexpr int32_t right_trigger = 101;
}  // namespace pad_button

// USB usage numbers, as SDL has them.
namespace scancode {
inline constexpr int32_t a = 4;
inline constexpr int32_t c = 6;
inline constexpr int32_t i = 12;
inline constexpr int32_t j = 13;
inline constexpr int32_t k = 14;
inline constexpr int32_t l = 15;
inline constexpr int32_t o = 18;
inline constexpr int32_t q = 20;
inline constexpr int32_t u = 24;
inline constexpr int32_t v = 25;
inline constexpr int32_t x = 27;
inline constexpr int32_t z = 29;
inline constexpr int32_t digit_1 = 30;
inline constexpr int32_t digit_2 = 31;
inline constexpr int32_t right = 79;
inline constexpr int32_t left = 80;
inline constexpr int32_t down = 81;
inline constexpr int32_t up = 82;
}  // namespace scancode
