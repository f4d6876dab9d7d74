// What the live input mapping keeps of one player's inputs between frames:
// previous button states for edges, and the Start and Coin pulses under way.
#pragma once

#include <cstdint>

struct held_inputs {
  bool view_was_held = false;  // View (the pad's Back button) was held at the previous call
  bool chord_used = false;     // a View chord fired while View has been held
  bool start_pad_was = false;
  bool menu_pad_was = false;
  bool touchpad_was = false;
  bool sticks_was = false;  // L3 and R3 pressed together
  int32_t coin_frames = 0;  // frames of Coin still to be sent
  // Frames until a Start pulse begins: 0 begins it at the next call, negative
  // none. A fresh record (and one reset when pads come and go) sends none, so
  // plugging or unplugging a pad never presses Start in the game.
  int32_t start_delay = -1;
  int32_t start_frames = 0;  // frames of Start still to be sent after the first
  bool start_key_was = false;
  bool coin_key_was = false;
  bool coin_pad_was = false;
  bool menu_key_was = false;
  bool lb_was = false;
  bool rb_was = false;
  bool r3_was = false;
  uint64_t view_down_at = 0;  // tick count in milliseconds when View went down
};
