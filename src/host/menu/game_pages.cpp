/*
 * Builds the game pages of the menu, for a single game and for a session of up to four cabinets.
 * Rows are closures that run long after the page is built, so they capture what they need from the
 * context, and the objects they refer to must outlive the page. General rows are made here, while
 * the game host supplies its own. In the cabinet session, changes and resets only raise request
 * flags and close the menu, whereas the single game calls its reset function directly.
 */
#include "host/menu/game_pages.h"

#include <algorithm>
#include <string>
#include <utility>

#include "board/game/game_page_texts.h"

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
  // The function is copied into the row, and an empty one makes the row do nothing. The first
  // argument is true here but false for a play style change.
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

namespace {

// Bounds each loop over the slots: a count of 6 gives 4, and a negative one gives none.
int cabinets_in(const cabinets_game_context& context) {
  return std::clamp(context.players, 0, 4);
}

// The play style of every player cabinet: their games' pending settings
// first, then the one byte and each cabinet's own setting (marked for
// saving) with its game told; the session restarts the active cabinets.
void change_cabinets_play_style(const cabinets_game_context& context) {
  const int players = cabinets_in(context);
  // A loop of its own, so that every game has committed before the shared byte changes for any of
  // them.
  for (int i = 0; i < players; ++i)
    if (game_host* host = context.slots[static_cast<size_t>(i)].host) host->commit_pending_settings();
  // The target comes from the shared byte, not from each cabinet's setting, so cabinets that
  // differed end up alike. From 0 (Arcade) the byte becomes 1 and arcade_mode false everywhere.
  const bool pc = context.play_style == 0;
  context.play_style = pc ? 1 : 0;
  for (int i = 0; i < players; ++i) {
    const cabinet_display_slot& slot = context.slots[static_cast<size_t>(i)];
    // Unused slots are skipped before `settings` is followed, which is not checked for null. The
    // dirty flag and the host are optional.
    if (!slot.used()) continue;
    slot.settings->arcade_mode = !pc;
    if (slot.settings_dirty) *slot.settings_dirty = true;
    if (slot.host) slot.host->apply_play_style();
  }
  context.restart_request = true;
  context.settings_changed = true;
  context.menu.close();
}

}  // namespace

menu_page make_cabinets_game_page(const cabinets_game_context& context) {
  const int players = cabinets_in(context);
  // The first cabinet's host answers for the whole session: its texts, whether there is a play
  // style, and the shared rows.
  game_host* first = context.slots[0].host;
  const ::game_page_texts* texts = first ? first->game_page_texts() : nullptr;
  menu_page page;
  page.title = "Game";
  if (players > 1 && texts) page.help = texts->cabinets_page_help;
  // In these two states the page offers only the way back, and this help replaces the one set
  // above.
  if (context.lan_state && (*context.lan_state == 3 || *context.lan_state == 4)) {
    page.help = "Leave the LAN room before changing game or service settings.";
    page.items.push_back(make_back_item(context.menu));
    return page;
  }
  if (first && first->has_play_style()) {
    menu_item style;
    style.label = "Play style";
    style.help =
        "PC skips the boot screen and uses free play. Arcade shows the boot screen and uses "
        "coins. Changing this restarts all active players together, keeping the local session.";
    style.value = [&byte = context.play_style] { return byte != 0 ? "PC" : "Arcade"; };
    // The context is captured by copy, because the reference passed in may be gone when the row is
    // used.
    style.change = [context](int) { change_cabinets_play_style(context); };
    page.items.push_back(std::move(style));
  }
  // A lone player gets the game's rows directly on this page. With several, each gets a row
  // leading to a page of their own, followed by the rows they share.
  if (players == 1 && first) {
    for (menu_item& item : first->game_menu_items()) page.items.push_back(std::move(item));
  } else if (players > 1) {
    for (int i = 0; i < players; ++i) {
      menu_item row;
      row.label = "Player " + std::to_string(i + 1);
      row.help = texts ? texts->player_row_help : "";
      row.activate = [context, i] { open_player_game_page(context, i); };
      page.items.push_back(std::move(row));
    }
    if (first)
      for (menu_item& item : first->shared_game_menu_items()) page.items.push_back(std::move(item));
  }
  menu_item reset;
  reset.label = "Reset game";
  reset.help = "Restart the active cabinets, keeping all players and their settings.";
  // Unlike a play style change, this leaves settings_changed alone, as no setting was touched.
  reset.activate = [&restart = context.restart_request, &menu = context.menu] {
    restart = true;
    menu.close();
  };
  page.items.push_back(std::move(reset));
  page.items.push_back(make_back_item(context.menu));
  return page;
}

// Cabinets count from 0 and titles from 1, so cabinet 1 opens "Player 2 game". Out-of-range
// numbers are ignored before the slot is read, and a slot without a host still opens a page, with
// no game rows.
void open_player_game_page(const cabinets_game_context& context, int cabinet) {
  if (cabinet < 0 || cabinet >= cabinets_in(context)) return;
  game_host* host = context.slots[static_cast<size_t>(cabinet)].host;
  push_player_page(context.menu, "Player " + std::to_string(cabinet + 1) + " game",
                   host ? host->player_game_menu_items() : std::vector<menu_item>{});
}
