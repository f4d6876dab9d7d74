#include "host/menu/game_pages.h"

#include <utility>

#include "games/game_host/game_host.h"
#include "host/menu/menu_ui.h"
#include "host/menu/root_menus.h"
#include "host/settings/host_settings.h"

namespace {

menu_item play_style_row(const solo_game_context& context) {
  menu_item item;
  item.label = "Play style";
  item.help =
      "PC skips the boot screen and is always free play. Arcade has the boot screen, coins and "
      "credits, like the real cabinet: Start needs a credit, and Coin adds one (set it in "
      "Controls: a key, or a pad button such as View; its coin settings are kept for it). "
      "Changing it restarts the game.";
  host_settings& settings = context.settings;
  item.value = [&settings] { return settings.arcade_mode ? "Arcade" : "PC"; };
  // Any step toggles, so Left, Right and activation all change it.
  item.change = [&settings, &changed = context.settings_changed, byte = context.play_style,
                 &host = context.host, reset = context.reset_machine](int) {
    host.commit_pending_settings();
    const bool was_arcade = settings.arcade_mode;
    if (byte) *byte = was_arcade ? 1 : 0;
    settings.arcade_mode = !was_arcade;
    changed = true;
    host.apply_play_style();
    if (reset) reset(false, false);
  };
  return item;
}

}  // namespace

menu_page make_solo_game_page(const solo_game_context& context) {
  menu_page page;
  page.title = "Game";
  if (context.host.has_play_style()) page.items.push_back(play_style_row(context));
  for (menu_item& item : context.host.game_menu_items()) page.items.push_back(std::move(item));
  menu_item reset;
  reset.label = "Reset game";
  reset.help =
      "Restarts the game, like switching the arcade off and on. Rankings and settings are kept. "
      "(F3)";
  reset.activate = [reset_machine = context.reset_machine] {
    if (reset_machine) reset_machine(true, false);
  };
  page.items.push_back(std::move(reset));
  page.items.push_back(make_solo_back_item(context.menu));
  return page;
}

void open_solo_game_page(const solo_game_context& context) {
  context.menu.push_page(make_solo_game_page(context));
}
