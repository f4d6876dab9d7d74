// One player's bindings: keyboard scancodes, gamepad buttons and analog
// sources per input, the chosen gamepad and the steering curve; their
// settings-file keys (prefixed p1_ or p2_) and the queries on them.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <span>
#include <string>

#include "board/game/control_layout.h"

namespace game {
struct controls;
}

// Analog sources: 0 left x, 1 left y, 2 right x, 3 right y, 4 left trigger,
// 5 right trigger.
inline constexpr uint8_t no_analog_source = 255;
// A trigger bound as a button counts as pressed beyond this.
inline constexpr int trigger_press_threshold = 16000;

// A new record binds nothing: no key, no pad button, no analog source.
struct player_controls {
  std::array<int32_t, control_input_count> keys{};                 // SDL scancode; 0 none
  std::array<int32_t, control_input_count> pads = unbound_pads();  // -1 none, 100/101 triggers
  std::array<uint8_t, 8> analog = unbound_analog();                // analog source per channel
  std::string pad = "auto";        // "auto", "none" or a gamepad GUID
  bool standard_steering = false;  // the game's Standard curve, else Arcade

  // Player 0's or 1's defaults from the game's controls: its layout's keys
  // and pad buttons and its analog channels' axes.
  static player_controls defaults(int player, const game::controls& game_controls);

  // Updates the record from the settings map; missing keys leave fields alone.
  void read(const std::map<std::string, std::string>& settings, int player,
            const control_layout& layout);
  // The player's lines, each beginning with the player's prefix.
  void write(FILE* file, int player, const control_layout& layout) const;

  static constexpr std::array<int32_t, control_input_count> unbound_pads() {
    std::array<int32_t, control_input_count> pads{};
    pads.fill(-1);
    return pads;
  }
  static constexpr std::array<uint8_t, 8> unbound_analog() {
    std::array<uint8_t, 8> analog{};
    analog.fill(no_analog_source);
    return analog;
  }
};

// What the queries see of a gamepad: its buttons and its two trigger axes.
struct pad_snapshot {
  std::array<bool, 32> buttons{};
  int left_trigger = 0;  // 0..32767
  int right_trigger = 0;
};

// Whether one pad binding is pressed: false without a pad or for -1.
bool pad_binding_down(const pad_snapshot* pad, int binding);
// The first named input whose pad settings name is `name` is held, by the
// player's key (in `keyboard`, indexed by scancode) or pad binding; false when
// no named input carries the name.
bool input_down(const control_layout& layout, const player_controls& controls,
                std::span<const uint8_t> keyboard, const pad_snapshot* pad, const char* name);
// The named input is bound to `code` in `bindings` (16 entries); false for code 0.
bool input_bound_to(const control_layout& layout, const int32_t* bindings, int code,
                    const char* name);
