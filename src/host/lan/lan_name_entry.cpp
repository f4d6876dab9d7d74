// The LAN name's editor, its row and the default name.
#include "host/lan/lan_name_entry.h"

#include <random>
#include <utility>

#include "host/lan/lan_session.h"
#include "host/lan/lan_ui_state.h"
#include "host/menu/menu_ui.h"
#include "host/settings/host_settings.h"

namespace {

// Edits the LAN name in a buffer of its own and touches the settings only on a save.
// begin_lan_name_entry fills the buffer and opens the menu's text capture, whose events pass
// through lan_name_event to typing, backspace or saving. A refused edit sets error_shown, which
// blocks saving until a later edit is accepted. Both ways of setting a name, by hand or by
// default, put the old value back when the settings file cannot be written.
constexpr const char* name_rule_error = "Use up to 10 letters, numbers, spaces, dots or hyphens.";
constexpr const char* name_blank_error = "Enter a name without leading or trailing spaces.";
constexpr const char* name_write_error = "Could not save your LAN name. Check the settings folder.";

bool allowed_in_name(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' || c == '.';
}

void show_name_error(lan_name_editor& editor, const char* text) {
  editor.error = text;
  editor.error_shown = true;
}

void clear_name_error(lan_name_editor& editor) {
  editor.error.clear();
  editor.error_shown = false;
}

// Editing ends: by a save, a cancel or the capture's own end.
void end_name_editing(lan_name_editor& editor) {
  editor.editing = false;
  clear_name_error(editor);
}

}  // namespace

// Works on a copy, so a refused text leaves both the buffer and the replace flag as they were.
// With 8 characters in the buffer, a pasted "ABC" fails at its third character and adds none of
// them.
void lan_name_type(lan_name_editor& editor, std::string_view text) {
  std::string name = editor.replace ? std::string() : editor.buffer;
  for (char c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!allowed_in_name(c) || name.size() >= lan_name_length) {
      show_name_error(editor, name_rule_error);
      return;
    }
    name.push_back(c);
  }
  editor.buffer = std::move(name);
  editor.replace = false;
  clear_name_error(editor);
}

void lan_name_backspace(lan_name_editor& editor) {
  if (editor.replace) {
    editor.buffer.clear();
  } else if (!editor.buffer.empty()) {
    editor.buffer.pop_back();
  }
  editor.replace = false;
  clear_name_error(editor);
}

bool lan_name_save(lan_name_editor& editor, lan_ui_state& lan, const lan_name_store& store) {
  // The buffer is still valid after a refused edit, but saving it now would store a name other
  // than the one the player tried to type.
  if (editor.error_shown) return false;
  if (!valid_lan_name(editor.buffer)) {
    show_name_error(editor, name_blank_error);
    return false;
  }
  host_settings& settings = *store.settings;
  std::string previous = settings.lan_name;
  settings.lan_name = editor.buffer;
  // The write takes the name from the settings, so it is set first and put back on failure. A
  // store without a write function counts as a failed write.
  if (!store.write || !store.write()) {
    settings.lan_name = std::move(previous);
    set_lan_message(lan, name_write_error);
    return false;
  }
  // A session that is searching for rooms was started under the old name, so it is ended here. In
  // other states it is kept, and saving an unchanged name does not disturb the search.
  if (settings.lan_name != previous && lan_state(lan.session) == lan_browsing) {
    lan_destroy(lan.session);
    lan.session = nullptr;
    lan.pump_started = false;
  }
  set_lan_message(lan, "");
  end_name_editing(editor);
  return true;
}

bool lan_name_event(lan_name_editor& editor, lan_ui_state& lan, const lan_name_store& store,
                    const SDL_Event& event, const std::function<void()>& refresh) {
  bool done = false;
  switch (event.type) {
    case SDL_TEXTINPUT:
      lan_name_type(editor, event.text.text);
      break;
    case SDL_KEYDOWN:
      if (event.key.keysym.scancode == SDL_SCANCODE_BACKSPACE) {
        lan_name_backspace(editor);
      } else if ((event.key.keysym.scancode == SDL_SCANCODE_RETURN ||
                  event.key.keysym.scancode == SDL_SCANCODE_KP_ENTER) &&
                 event.key.repeat == 0) {
        done = lan_name_save(editor, lan, store);
      }
      break;
    case SDL_CONTROLLERBUTTONDOWN:
      if (event.cbutton.button == SDL_CONTROLLER_BUTTON_A) {
        done = lan_name_save(editor, lan, store);
      } else if (event.cbutton.button == SDL_CONTROLLER_BUTTON_B) {
        end_name_editing(editor);
        done = true;
      }
      break;
    default:
      break;
  }
  if (refresh) refresh();
  return done;
}

// The callbacks hold editor and lan by reference, so both must outlive the text capture; the store
// and refresh are copied.
void begin_lan_name_entry(menu_ui& menu, lan_name_editor& editor, lan_ui_state& lan,
                          const lan_name_store& store, std::function<void()> refresh) {
  editor.buffer = store.settings->lan_name;
  // The first typed text replaces the whole name and a first backspace empties it, while Enter
  // straight away saves it unchanged.
  editor.replace = true;
  clear_name_error(editor);
  editor.editing = true;
  const bool started = menu.begin_text_entry(
      "Typing replaces the name. Enter saves, Esc cancels. A-Z, 0-9, space, . and - (10 "
      "characters).",
      [&editor, &lan, store, refresh](const SDL_Event& event) {
        return lan_name_event(editor, lan, store, event, refresh);
      },
      [&editor, refresh] {
        end_name_editing(editor);
        if (refresh) refresh();
      });
  if (!started) {
    editor.editing = false;
    editor.error = "Cannot open text input. Check your keyboard settings.";
  }
}

menu_item lan_name_item(const lan_name_editor& editor, const host_settings& settings,
                        std::function<void()> begin) {
  menu_item item;
  item.label = "Your name";
  item.help =
      "Up to 10 letters, numbers, spaces, dots or hyphens. Changing it stops a room search.";
  // Read each time the row is shown, so editor and settings must outlive the item. The bar stands
  // for the cursor while editing.
  item.value = [&editor, &settings] {
    return editor.editing ? editor.buffer + "|" : settings.lan_name;
  };
  item.error = [&editor] { return editor.error; };
  item.activate = std::move(begin);
  return item;
}

std::string lan_default_name(bool two_player, unsigned number) {
  // The remainder keeps the name within the limit: 12345 gives "RACER-2345", exactly 10
  // characters. Small numbers are not padded, so 7 gives "RACER-7".
  return (two_player ? "PILOT-" : "RACER-") + std::to_string(number % 10000);
}

bool ensure_lan_name(lan_ui_state& lan, const lan_name_store& store, bool two_player) {
  host_settings& settings = *store.settings;
  if (!settings.lan_name.empty()) return true;
  std::random_device device;
  std::uniform_int_distribution<unsigned> number(0, 9999);
  settings.lan_name = lan_default_name(two_player, number(device));
  if (store.write && store.write()) return true;
  // Emptied again so that the next attempt does not take the unsaved name for a stored one.
  settings.lan_name.clear();
  set_lan_message(lan, name_write_error);
  return false;
}
