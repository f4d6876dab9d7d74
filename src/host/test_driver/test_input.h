// Input the test switches inject: the menu key names of KX_MENU_KEYS and the
// timelines of KX_EVENTS_AT (both loops) and KX_EVENTS_MS (the cabinet
// session), read by one timeline reader.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <string>
#include <vector>

// The names of a comma-separated list; empty items are dropped, blanks kept.
std::vector<std::string> menu_key_names(const char* text);

// "esc", "up", "down", "left", "right" and "enter" stand for Escape, the
// arrows and Return; any other name is SDL's scancode name.
SDL_Scancode menu_key_scancode(const std::string& name);

struct timed_event {
  long pass = 0;
  // "sleep", "gulp", "stall", "unstall", "reset", "targets", "lose_gpu", "esc" or a key,
  // in the single-cabinet loop with "shift+" before it for the key with Shift held
  std::string action;
};

// One comma-separated item of a timeline as it reads: a decimal number (blanks
// and a sign before it allowed) directly followed by a colon, then a command
// running to the next comma.
struct timeline_item {
  bool numbered = false;  // the number fits a long and the colon follows it
  long number = 0;
  std::string command;  // whole, however long
};

// The timeline's items in text order. A comma that ends the text closes the
// last item; any other empty item is an item that does not read.
std::vector<timeline_item> read_timeline(const char* text);

// The single-cabinet loop's "pass:action" items: items that do not read, or
// have no action, are left out, and an action keeps its first 31 characters.
std::vector<timed_event> read_timed_events(const char* text);

// The cabinet session's timeline: every item must read, with a number that
// fits an int and a command of 1 to 31 characters; otherwise none.
inline constexpr size_t timeline_command_limit = 31;
bool read_session_timeline(const char* text, std::vector<timed_event>& events);

// The session's two timelines, KX_EVENTS_AT (pass numbers) and KX_EVENTS_MS
// (milliseconds). 0 when both read (an unset one has no items); 2, after
// printing "two cabinets: invalid KX_EVENTS_AT timeline\n", when an item of
// either does not, which ends the session with that code.
struct session_timelines {
  std::vector<timed_event> at_passes;
  std::vector<timed_event> at_milliseconds;
};
int read_session_timelines(const char* events_at, const char* events_ms, session_timelines& out);

// What one command of the session's timeline asks for. `number` is the test
// pad (1 to 4) of tap, unplug, and the player of a join request (2 to 4);
// `button` the pad button of a replay or d-pad press, `value` the trigger
// axis value; `x`, `y` a click's place; `text` a text event's words; `code`
// a key's scancode (SDL_SCANCODE_UNKNOWN for a name SDL does not know).
enum class session_command_kind {
  status,
  sleep,
  save,
  autosave,
  close,
  close_monitor,
  join_request,
  replay_trigger_right,
  replay_trigger_left,
  pad_button,
  menu_hold,
  menu_release,
  tap,
  menu_tap,
  menu_combo,
  late_pads,
  tap_pads,
  test_pads,
  four_pads,
  unplug,
  disconnect,
  resize,
  resize_monitor,
  click,
  bad_click,
  text,
  alt_return,
  key_up,
  key_down,
};
struct session_command {
  session_command_kind kind = session_command_kind::key_down;
  int number = 0;
  int button = 0;
  int value = 0;
  int x = 0;
  int y = 0;
  std::string text;
  SDL_Scancode code = SDL_SCANCODE_UNKNOWN;
};
// The session's command table: a command read whole, anything it does not
// name being a key of that name.
session_command read_session_command(const std::string& command);

// A key-down event of the scancode, as the loop's injection sends it.
SDL_Event injected_key_down(SDL_Scancode code);
