/*
 * Builds the menu pages on which volumes are stepped, one form for the single cabinet and one for
 * a cabinet session. A row shows the setting as it stands; a change stores the stepped value,
 * marks the settings and then runs an apply step. The single cabinet applies to the output gain or
 * the machine's mix, while the session copies cabinet 0's new value to the used player cabinets.
 * The rows run after the builders return, so the settings, flags and menu they refer to must
 * outlive the pages.
 */
#include "host/menu/sound_pages.h"

#include <algorithm>
#include <string>
#include <utility>

#include "games/game_host/game_host.h"
#include "host/menu/menu_ui.h"
#include "host/menu/root_menus.h"
#include "host/settings/host_settings.h"
#include "host/sound/sound_output.h"
#include "machine/karvex.h"

namespace {

// Both lambdas hold `volume` by reference, so the row shows a value changed elsewhere too. The new
// value is stored before `apply` runs, because the apply steps read the setting and take no
// argument.
menu_item volume_row(const char* label, const char* help, int& volume,
                     std::function<void()> apply, bool& settings_changed) {
  menu_item item;
  item.label = label;
  item.help = help;
  item.value = [&volume] { return std::to_string(volume) + "%"; };
  item.change = [&volume, &settings_changed, apply = std::move(apply)](int delta) {
    volume = stepped_volume(volume, delta);
    settings_changed = true;
    apply();
  };
  return item;
}

}  // namespace

int stepped_volume(int volume, int delta) {
  // A step past either end stops there: 95 with delta 1 gives 105, kept to 100, and the next step
  // down gives 90.
  return std::clamp(volume + 10 * delta, 0, 100);
}

menu_page make_solo_sound_page(const solo_sound_context& context) {
  host_settings& settings = context.settings;
  // Captures the settings and the machine themselves rather than `context`, which the rows may
  // outlive. Music and effects go to the machine together, so either row sends both, as fractions:
  // 70 becomes 0.7.
  const auto machine_mix = [&settings, &machine = context.machine] {
    machine.set_sound_volumes(static_cast<float>(settings.music_volume) / 100.0f,
                              static_cast<float>(settings.effects_volume) / 100.0f);
  };
  menu_page page;
  page.title = "Sound";
  page.items.push_back(volume_row(
      "Volume", "The overall volume.", settings.volume,
      [&settings, sound = context.sound, hidden = context.hidden] {
        // Without an output, or in a hidden run, the setting is still stepped and marked; just the
        // gain stays as it was.
        if (sound && !hidden)
          sound->set_gain(static_cast<float>(settings.volume) / 100.0f);
      },
      context.settings_changed));
  page.items.push_back(volume_row("Music", "The music's volume, within the overall volume.",
                                  settings.music_volume, machine_mix, context.settings_changed));
  page.items.push_back(volume_row("Effects and voices",
                                  "Hits, voices and the announcer, within the overall volume.",
                                  settings.effects_volume, machine_mix, context.settings_changed));
  for (menu_item& item : context.host.sound_menu_items()) page.items.push_back(std::move(item));
  page.items.push_back(make_solo_back_item(context.menu));
  return page;
}

namespace {

// Cabinet 0's volume stepped and written to every player cabinet, each
// marked; then the session's apply step.
menu_item cabinets_volume_row(const cabinets_sound_context& context, const char* label,
                              const char* help, int host_settings::*volume) {
  // `volume` is a pointer to member that picks the setting, so the same code serves the three
  // volume rows.
  menu_item item;
  item.label = label;
  item.help = help;
  const cabinet_display_slot first = context.slots[0];
  item.value = [first, volume] { return std::to_string(first.settings->*volume) + "%"; };
  // The context is copied, so the slots and the player count are those of the moment the page was
  // built.
  item.change = [context, volume](int delta) {
    // Computed once, before the loop writes cabinet 0 itself. Cabinets at 50 and 80 both go to 60
    // on a step up.
    const int next = stepped_volume(context.slots[0].settings->*volume, delta);
    for (int i = 0; i < std::clamp(context.players, 0, 4); ++i) {
      const cabinet_display_slot& slot = context.slots[static_cast<size_t>(i)];
      if (!slot.used()) continue;
      slot.settings->*volume = next;
      if (slot.settings_dirty) *slot.settings_dirty = true;
    }
    // Runs once, after the loop, so it finds the new volume in every cabinet written.
    if (context.apply_display_settings) context.apply_display_settings();
  };
  return item;
}

}  // namespace

menu_page make_cabinets_sound_page(const cabinets_sound_context& context) {
  menu_page page;
  page.title = "Sound";
  if (context.live_monitor_on) page.help = "Live Monitor is always muted. Only player audio is mixed.";
  // The volume rows read slot 0's settings, so without that cabinet the page holds just "Back".
  if (!context.slots[0].used()) {
    page.items.push_back(make_back_item(context.menu));
    return page;
  }
  page.items.push_back(
      cabinets_volume_row(context, "Volume", "Overall game volume.", &host_settings::volume));
  page.items.push_back(cabinets_volume_row(context, "Music",
                                           "Music volume; only one cabinet supplies music.",
                                           &host_settings::music_volume));
  page.items.push_back(cabinets_volume_row(context, "Effects and voices",
                                           "Volume for effects and voices from all players.",
                                           &host_settings::effects_volume));
  const int players = std::clamp(context.players, 0, 4);
  // A lone player's game rows go straight onto this page. With a count of 0 the other branch runs
  // and its loop adds nothing.
  if (players == 1) {
    if (game_host* host = context.slots[0].host)
      for (menu_item& item : host->sound_menu_items()) page.items.push_back(std::move(item));
  } else {
    for (int i = 0; i < players; ++i) {
      game_host* host = context.slots[static_cast<size_t>(i)].host;
      if (!host || host->sound_menu_items().empty()) continue;
      menu_item row;
      row.label = "Player " + std::to_string(i + 1);
      row.help = "This player's sound settings.";
      // Captures copies, since the row is activated after this function has returned; the game's
      // rows are asked for again when the page opens.
      row.activate = [context, i] { open_player_sound_page(context, i); };
      page.items.push_back(std::move(row));
    }
  }
  page.items.push_back(make_back_item(context.menu));
  return page;
}

void open_player_sound_page(const cabinets_sound_context& context, int cabinet) {
  // `cabinet` counts from 0, and an index outside the player cabinets pushes no page.
  if (cabinet < 0 || cabinet >= std::clamp(context.players, 0, 4)) return;
  game_host* host = context.slots[static_cast<size_t>(cabinet)].host;
  // A cabinet without a host still gets its page, with no rows but the "Back" that
  // push_player_page adds.
  push_player_page(context.menu, "Player " + std::to_string(cabinet + 1) + " sound",
                   host ? host->sound_menu_items() : std::vector<menu_item>{});
}
