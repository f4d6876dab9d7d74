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
  return std::clamp(volume + 10 * delta, 0, 100);
}

menu_page make_solo_sound_page(const solo_sound_context& context) {
  host_settings& settings = context.settings;
  const auto machine_mix = [&settings, &machine = context.machine] {
    machine.set_sound_volumes(static_cast<float>(settings.music_volume) / 100.0f,
                              static_cast<float>(settings.effects_volume) / 100.0f);
  };
  menu_page page;
  page.title = "Sound";
  page.items.push_back(volume_row(
      "Volume", "The overall volume.", settings.volume,
      [&settings, sound = context.sound, hidden = context.hidden] {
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
