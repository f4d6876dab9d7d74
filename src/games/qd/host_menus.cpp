// The racing host's menu rows: the display-quality rows, and the Game rows
// whose edits reach the EEPROM only when the menu closes or settings are
// committed.

#include <functional>
#include <string>
#include <utility>

#include "base/log/log.h"
#include "machine/karvex.h"
#include "board/game/game_context.h"
#include "games/qd/host.h"

namespace game::qd {
namespace {

// A name's position is the number held in settings_edit, and the row looks it up without an upper
// bound check, so each table needs an entry for every value its setting can take.
constexpr const char* car_colors[] = {"Red",   "Blue", "Yellow",   "Green",
                                      "Black", "Pink", "Sky blue", "Orange"};
constexpr const char* race_types[] = {"Normal", "Grand Prix"};
constexpr const char* course_selects[] = {"Majority vote", "Beginner", "Medium", "Expert"};
constexpr const char* difficulties[] = {"Easy", "Normal", "Hard", "Hardest"};
constexpr const char* languages[] = {"Japanese", "English"};
// Indexed by the same setting number as machine_settings, setting_helps and the shown array in
// build_game_menu_items; reordering one means reordering them all.
constexpr const char* const* setting_value_names[machine_setting_count] = {
    car_colors, race_types, course_selects, difficulties};

constexpr const char* setting_helps[machine_setting_count] = {
    "Your car's color in a race, including standalone play. Demo cars keep their arcade colors. "
    "Changing it restarts the game when the menu closes.",
    "The arcade's Normal or Grand Prix race mode for both players. Applies to linked races; solo "
    "races are unchanged. Changing it restarts the game when the menu closes.",
    "Majority vote: you choose the course before each race (linked cabinets take the most "
    "votes). A course here is raced every time, skipping the course choice for the gears only. "
    "Changing it restarts the game when the menu closes.",
    "How fast the arcade's automatic difficulty rises: the more the game is played, the less "
    "starting time races get, from 65 seconds down to 55 (Easy) or 50, sooner on harder "
    "settings. Changing it restarts the game when the menu closes.",
};

// Off, Half or Full as 0, 1, 2.
int tracing_index(bool set, bool on, bool half) {
  // An option that was never set reads as Off even if its on flag is true.
  if (!set || !on) return 0;
  return half ? 1 : 2;
}

// Steps through Off, Half and Full with wrap-around. Adding 3 before the last remainder handles
// negative steps: from Off with delta -1, -1 % 3 is -1, plus 3 gives 2, which is Full.
void step_tracing(bool& set, bool& on, bool& half, int delta) {
  const int next = ((tracing_index(set, on, half) + delta) % 3 + 3) % 3;
  // Set even when the step lands on Off, so a chosen Off differs from an option never touched.
  set = true;
  on = next != 0;
  // Going to Off leaves half as it was; tracing_index ignores it while on is false.
  if (on) half = next == 1;
}

const char* tracing_text(bool set, bool on, bool half) {
  static constexpr const char* texts[] = {"Off", "Half", "Full"};
  return texts[tracing_index(set, on, half)];
}

// A row with a value that changes by steps.
menu_item value_row(std::string label, std::string help, std::function<std::string()> value,
                    std::function<void(int)> change) {
  menu_item item;
  item.label = std::move(label);
  item.help = std::move(help);
  item.value = std::move(value);
  item.change = std::move(change);
  return item;
}

}  // namespace

// These rows act at once, unlike the Game rows, which only change an edit. Their functions hold
// this and references to the host's fields, so the host must outlive the returned items.
std::vector<menu_item> host::display_quality_menu_items() {
  std::vector<menu_item> items;
  // The flag passed in is a field of the host, and the returned function changes that field
  // itself, not a copy. The push argument is the setter that carries the new value to the board.
  auto toggle = [this](bool& flag, void (*push)(karvex&, bool)) {
    return [this, &flag, push](int delta) {
      // An even number of steps ends on the same value, so nothing is pushed or notified. A delta
      // of -1 leaves a remainder of -1, which is not zero, and flips the flag like +1.
      if (delta % 2 == 0) return;
      flag = !flag;
      // Without a machine the choice is still kept in the host and notified; only the push is
      // skipped.
      if (karvex* board = machine()) push(*board, flag);
      notify_changed();
    };
  };
  items.push_back(value_row(
      "Draw distance",
      "Full shows distant scenery and cars in player and Live Monitor views. Arcade "
      "keeps the original visibility limits. Full can substantially lower performance. "
      "Applies to the next display list.",
      [this] { return std::string(draw_distance_extended ? "Full" : "Arcade"); },
      toggle(draw_distance_extended, set_draw_distance)));
  items.push_back(value_row(
      "LOD",
      "Off keeps the highest-detail models within the arcade's visibility range. On "
      "uses the arcade's simpler distant models. Full draw distance adds cars beyond "
      "that range using their distant models. Scenery keeps its full detail in either "
      "mode. Off can lower performance.",
      [this] { return std::string(lod_on ? "On" : "Off"); }, toggle(lod_on, set_lod)));
  items.push_back(value_row(
      "Rival cars",
      "Arcade uses the arcade's simpler rival car models. Player maps each rival's paint "
      "onto the player car's more detailed models by matching nearby body surfaces. "
      "Colour boundaries may differ. Player can lower performance.",
      [this] { return std::string(rival_cars_player ? "Player" : "Arcade"); },
      toggle(rival_cars_player, set_rival_cars)));
  items.push_back(value_row(
      "Ray-traced shadows",
      "Experimental hard shadows. Half traces fewer rays with less detail. Uses the GPU "
      "when supported; the CPU fallback can be very slow. Tunnel lighting also requires "
      "ray-traced reflections.",
      [this] { return std::string(tracing_text(rt_shadows_set, rt_shadows, shadow_half)); },
      [this](int delta) {
        step_tracing(rt_shadows_set, rt_shadows, shadow_half, delta);
        push_settings();
        notify_changed();
      }));
  items.push_back(value_row(
      "Ray-traced reflections",
      "Experimental water and car-paint reflections. Half traces fewer rays with less "
      "detail. Tunnel lighting also requires ray-traced shadows. Uses the GPU when "
      "supported; the CPU fallback can be very slow.",
      [this] {
        return std::string(tracing_text(rt_reflections_set, rt_reflections, reflection_half));
      },
      [this](int delta) {
        step_tracing(rt_reflections_set, rt_reflections, reflection_half, delta);
        push_settings();
        notify_changed();
      }));
  return items;
}

// The flags select which rows are built: shared ones, per-player ones or both. The values are read
// from the machine once and then held as edits, so building the menu again while they are loaded
// keeps what the player has changed.
std::vector<menu_item> host::build_game_menu_items(bool shared, bool per_player) {
  karvex* board = machine();
  std::vector<menu_item> items;
  // Both copies start equal, so a later difference is the player's edit. With no machine they hold
  // -1, which the row shows as a dash and refuses to change.
  if (shared && !language_loaded) {
    language_at_open = board ? language(*board) : -1;
    language_edit = language_at_open;
    language_loaded = true;
  }
  if (shared) {
    items.push_back(value_row(
        "Language",
        "The game's own text for all players and the Live Monitor: Japanese or English. "
        "Changing it restarts the game when the menu closes.",
        [this] { return std::string(language_edit < 0 ? "-" : languages[language_edit & 1]); },
        [this](int delta) {
          // Without this check a step of 1 from -1 would give 0, Japanese, although no language
          // had been read.
          if (language_edit < 0) {
            log_event("qd",
                      "QD: cannot change language before the game initializes its EEPROM "
                      "settings\n");
            return;
          }
          // Only the lowest bit of delta matters, and -1 & 1 is 1, so a step either way switches
          // language: from 1, (1 + 1) & 1 is 0.
          language_edit = (language_edit + (delta & 1)) & 1;
        }));
  }
  // Every setting is loaded, whichever rows are shown, because the shared and the per-player menus
  // work on the same edit array.
  if (!settings_loaded) {
    for (int i = 0; i < machine_setting_count; ++i) {
      settings_at_open[i] = board ? machine_setting(*board, i) : -1;
    }
    settings_edit = settings_at_open;
    settings_loaded = true;
  }
  const bool linked = context && context->link_role != 0;
  // In setting order: car color, race type, course, difficulty. Race type needs a link as well,
  // since it has no effect on solo races.
  const bool shown[machine_setting_count] = {per_player, shared && linked, shared, per_player};
  for (int i = 0; i < machine_setting_count; ++i) {
    if (!shown[i]) continue;
    const machine_setting_entry& entry = machine_settings[i];
    items.push_back(value_row(
        entry.label, setting_helps[i],
        [this, i] {
          const int value = settings_edit[i];
          return std::string(value < 0 ? "-" : setting_value_names[i][value]);
        },
        [this, i](int delta) {
          const machine_setting_entry& setting = machine_settings[i];
          // A negative value means the setting could not be read, so there is nothing to step
          // from.
          if (settings_edit[i] < 0) {
            log_event("qd",
                      "QD: cannot change %s before valid EEPROM settings are "
                      "available\n",
                      setting.label);
            return;
          }
          const int n = setting.values;
          // Wraps both ways. With n = 4, value 0 and delta -1, the inner remainder is -1 and the
          // result 3. Reducing delta first keeps the sum small however large the step is.
          settings_edit[i] = (n + (settings_edit[i] + delta % n) % n) % n;
        }));
  }
  if (per_player) {
    menu_item service;
    service.label = "Service menu";
    service.help =
        "The arcade's own test menu: machine settings, input and sound tests, coin settings and "
        "bookkeeping. Use 9 to move and F2 to select. Choose EXIT to return.";
    service.activate = [this] {
      // Tested when the row is chosen, not when it is built, so the row appears even if no service
      // menu can be opened.
      if (context && context->service_menu) context->service_menu();
    };
    items.push_back(std::move(service));
  }
  return items;
}

}  // namespace game::qd
