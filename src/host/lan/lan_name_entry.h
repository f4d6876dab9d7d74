// The player's LAN name: its editor on the LAN page (typed in place with the
// keyboard, saved with Enter or the gamepad's south button), the page's
// "Your name" row, and the default name given before the first room is made
// or searched for. The name is the settings file's lan_name, the only thing
// the LAN keeps.
#pragma once

#include <SDL.h>

#include <functional>
#include <string>
#include <string_view>

#include "board/game/menu_item.h"

class menu_ui;
struct host_settings;
struct lan_ui_state;

inline constexpr size_t lan_name_length = 10;

// The editor's state, held by the session runner with the LAN page.
struct lan_name_editor {
  bool editing = false;
  std::string buffer;
  bool replace = false;  // the next typed text replaces the buffer
  std::string error;
  bool error_shown = false;
};

// Where the name is kept: the runner's settings and the write of the
// settings file (true when the file is in place).
struct lan_name_store {
  host_settings* settings = nullptr;
  std::function<bool()> write;
};

// Typed text: each character upper-cased and checked; the whole text is
// refused when one is not allowed or the name would pass 10 characters.
void lan_name_type(lan_name_editor& editor, std::string_view text);
// Empties a buffer about to be replaced, else removes its last character.
void lan_name_backspace(lan_name_editor& editor);
// Saves a valid buffer as the name (true, editing ends), or says why not.
bool lan_name_save(lan_name_editor& editor, lan_ui_state& lan, const lan_name_store& store);

// One event of the editor's text capture; true when the capture ends.
// `refresh` runs after every event.
bool lan_name_event(lan_name_editor& editor, lan_ui_state& lan, const lan_name_store& store,
                    const SDL_Event& event, const std::function<void()>& refresh);
// Starts editing the saved name in the menu's text capture.
void begin_lan_name_entry(menu_ui& menu, lan_name_editor& editor, lan_ui_state& lan,
                          const lan_name_store& store, std::function<void()> refresh);

// The LAN page's "Your name" row; its action begins editing.
menu_item lan_name_item(const lan_name_editor& editor, const host_settings& settings,
                        std::function<void()> begin);

// Before a room is made or searched for: an empty name becomes "RACER-"
// ("PILOT-" with the two-player wording) and a random number 0..9999, saved
// at once. False, the name empty again and the LAN message set, when the
// settings file cannot be written.
bool ensure_lan_name(lan_ui_state& lan, const lan_name_store& store, bool two_player);
// The default name with a given number.
std::string lan_default_name(bool two_player, unsigned number);
