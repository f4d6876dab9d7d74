/*
 * Builds the cabinets' root menu page from a snapshot of the session and turns each cabinet's pad
 * command into an action. A pad command goes from two_cabinet_menu_buttons to
 * two_cabinet_open_menu, which decides whether the menu lies over the attract and then has the
 * page built with replay rows or live rows. The rows keep references into the context, so it must
 * outlive the open menu. Most effects are flags in the context, such as `resume_request` or
 * `paused`. `attract_menu` has to be decided before the page is built, since the first row depends
 * on it.
 */
#include "host/menu/cabinet_root_menu.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "base/log/log.h"
#include "board/game/game_page_texts.h"
#include "games/game_host/game_host.h"
#include "games/game_host/race_replay.h"
#include "host/controls/held_inputs.h"
#include "host/controls/live_inputs.h"
#include "host/menu/menu_ui.h"
#include "host/menu/root_menus.h"
#include "host/settings/host_settings.h"
#include "machine/karvex.h"

namespace {

constexpr const char* cabinets_display_help = "Picture, quality, screen filter and colours.";
constexpr const char* cabinets_sound_help = "Overall volume, music and effects.";
constexpr const char* cabinets_controls_help = "Configure each player's controller and keyboard.";

// What the root page's rows depend on, read once per build.
struct cabinets_moment {
  int players = 1;
  bool any_replay = false;  // some player cabinet shows a replay
  bool any_race = false;    // some player cabinet's game runs a race
  bool lan_linked = false;
  bool lan_idle = true;
  bool solo_race = false;  // one player racing alone, replays kept
};

// `more` comes by value, so the list a host returns can be emptied by moving its rows instead of
// copying them.
void add_cabinet_rows(std::vector<menu_item>& items, std::vector<menu_item> more) {
  for (menu_item& item : more) items.push_back(std::move(item));
}

// Clamped to 0..4, so loops over players never reach slot 4, the Live Monitor's: a count of 5
// gives 4, a negative one 0.
int player_count(const cabinets_menu_context& context) {
  return std::max(0, std::min(context.players, cabinet_menu_slot_count - 1));
}

cabinets_moment read_moment(const cabinets_menu_context& context) {
  cabinets_moment moment;
  moment.players = player_count(context);
  for (int i = 0; i < moment.players; ++i) {
    const cabinet_menu_slot& slot = context.slots[static_cast<size_t>(i)];
    // A slot lacking its board or its host adds nothing to the moment, yet it still counts in
    // `players`.
    if (!slot.board || !slot.host) continue;
    moment.any_replay = moment.any_replay || cabinet_in_replay(slot);
    moment.any_race = moment.any_race || slot.host->can_quick_restart();
  }
  moment.lan_linked = context.lan_link_mode != 0;
  moment.lan_idle = context.lan_state == 0;
  const cabinet_menu_slot& first = context.slots[0];
  // `solo_race` can be true only when slot 0 has a host with a replay recorder. cabinets_live_rows
  // relies on this when it follows both pointers without another test.
  const bool replays = first.host && first.host->replay() != nullptr;
  moment.solo_race =
      moment.players == 1 && moment.any_race && !moment.lan_linked && moment.lan_idle && replays;
  return moment;
}

// An unset operation counts as "no"; calling an empty std::function would throw.
bool ask(const std::function<bool()>& test) {
  return test && test();
}

void add_cabinets_quit(std::vector<menu_item>& items, cabinets_menu_context& context) {
  items.push_back(make_quit_item([&running = context.running] { running = false; }));
}

// While a cabinet shows a replay: back to it, or out of it to the live game.
std::vector<menu_item> cabinets_replay_rows(cabinets_menu_context& context) {
  // Asked once, so that the exit rows and the Sound row agree on whether a race can be resumed.
  const bool resume_race = ask(context.quick_restart_available);
  std::vector<menu_item> items;
  add_replay_exit_rows(items, context.menu, context.resume_request, resume_race);
  add_menu_page_row(items, "Display", cabinets_display_help, context.open_display_page);
  if (resume_race) add_menu_page_row(items, "Sound", cabinets_sound_help, context.open_sound_page);
  add_menu_page_row(items, "Controls", cabinets_controls_help, context.open_controls_page);
  add_cabinets_quit(items, context);
  return items;
}

bool every_player_has_completed_race(const cabinets_menu_context& context, int players) {
  // With no players the loop would find nothing against it and answer true, so zero is ruled out
  // first.
  if (players == 0) return false;
  for (int i = 0; i < players; ++i) {
    game_host* host = context.slots[static_cast<size_t>(i)].host;
    if (!host || !completed_race_replay_available(*host)) return false;
  }
  return true;
}

// Both lists are built just to see whether they hold rows; open_player_options_page asks the host
// for them again when the page opens.
bool has_root_rows(game_host& host) {
  return !host.root_menu_tail_items().empty() || !host.root_menu_items().empty();
}

// Over the live cabinets or their attract.
std::vector<menu_item> cabinets_live_rows(cabinets_menu_context& context,
                                          const cabinets_moment& moment) {
  std::vector<menu_item> items;
  if (context.attract_menu) {
    items.push_back(make_menu_row("Close menu", "Close the menu and return to attract mode.",
                                  close_menu_action(context.menu)));
  } else {
    // The Resume row writes this value either way: true for one unlinked player of this game id,
    // otherwise false, which also drops a request left from before. It is captured by value, so it
    // reflects the moment the page was built.
    const bool resumes_race = context.game_id == "qd" && moment.players == 1 && !moment.lan_linked;
    items.push_back(
        make_menu_row(moment.solo_race ? "Resume race" : "Resume", "Return to the live game.",
                      [&resume = context.resume_request, &menu = context.menu, resumes_race] {
                        resume = resumes_race;
                        menu.close();
                      }));
  }
  const cabinet_menu_slot& first = context.slots[0];
  // The order matters: `solo_race` vouches for the host and its replay pointer, the board is
  // tested before use, and the runner is asked last, once all else holds.
  if (moment.solo_race && first.board && !first.board->free_camera_on() &&
      first.host->replay()->race_running() && ask(context.replay_available)) {
    items.push_back(make_menu_row("Replay", "Watch the recorded race so far.",
                                  menu_request_action(context.replay_request, context.menu)));
  }
  if (!moment.any_race && every_player_has_completed_race(context, moment.players)) {
    items.push_back(make_menu_row("Watch replay", "Watch the completed race from the beginning.",
                                  menu_request_action(context.watch_replay_request, context.menu)));
  }
  add_menu_page_row(items, "Display", cabinets_display_help, context.open_display_page);
  add_menu_page_row(items, "Sound", cabinets_sound_help, context.open_sound_page);
  add_menu_page_row(items, "Controls", cabinets_controls_help, context.open_controls_page);
  if (moment.any_race) {
    // No game settings while a race is under way.
    add_cabinets_quit(items, context);
    return items;
  }
  add_menu_page_row(items, "Game", context.page_texts ? context.page_texts->game_item_help : "",
                    context.open_game_page);
  // One player gets the game's own rows directly on the root page. With several, they move to a
  // page per player, so that equal rows of two cabinets can be told apart.
  if (moment.players == 1) {
    if (first.host) {
      add_cabinet_rows(items, first.host->root_menu_tail_items());
      add_cabinet_rows(items, first.host->root_menu_items());
      if (first.host->supports_lan())
        items.push_back(
            make_menu_row("LAN", "Create or find a local-network room. No IP addresses required.",
                          menu_request_action(context.lan_request, context.menu)));
    }
  } else {
    for (int i = 0; i < moment.players; ++i) {
      game_host* host = context.slots[static_cast<size_t>(i)].host;
      // A player without rows of its own gets no entry, but the numbers stay tied to the slots: if
      // slot 0 has none, the first entry is still "Player 2 options".
      if (!host || !has_root_rows(*host)) continue;
      items.push_back(make_menu_row("Player " + std::to_string(i + 1) + " options",
                                    "This player's game-specific options.",
                                    [&context, i] { open_player_options_page(context, i); }));
    }
    if (context.join_enabled) {
      items.push_back(make_menu_row(
          moment.players == 2 ? "Remove Player 2" : "Return to solo play",
          "Save all players' settings and restart in single-player mode. Other players can "
          "join again with Start.",
          menu_request_action(context.solo_request, context.menu)));
    }
  }
  add_cabinets_quit(items, context);
  return items;
}

// Every cabinet slot in use: all five with the Live Monitor's cabinet, else
// the players'.
int cabinet_slots_in_use(const cabinets_menu_context& context) {
  // With the Live Monitor's board present this answers 5 even for two players, so slots 2 and 3
  // are visited as well. Callers must test each slot's board.
  return context.slots[cabinet_menu_slot_count - 1].board ? cabinet_menu_slot_count
                                                          : player_count(context);
}

}  // namespace

void set_cabinets_free_camera(cabinets_menu_context& context, bool on) {
  for (int i = 0; i < cabinet_slots_in_use(context); ++i)
    if (karvex* board = context.slots[static_cast<size_t>(i)].board)
      board->set_free_camera_mode(on);
  if (context.clear_flight_inputs) context.clear_flight_inputs();
  log_event("cabinets", "two cabinets: free camera %s\n", on ? "on" : "off");
}

bool cabinet_in_replay(const cabinet_menu_slot& slot) {
  return slot.board && slot.replay_open && *slot.replay_open;
}

// The page is returned without a title; the opener hands the menu a flag along with it that tells
// attract from pause.
menu_page make_cabinets_root_page(cabinets_menu_context& context) {
  const cabinets_moment moment = read_moment(context);
  menu_page page;
  page.items =
      moment.any_replay ? cabinets_replay_rows(context) : cabinets_live_rows(context, moment);
  return page;
}

void two_cabinet_open_menu(cabinets_menu_context& context) {
  // Leaves before any flag changes, so a second open cannot drop a pending replay request or alter
  // `attract_menu` under an open page.
  if (!context.menu.ready() || context.menu.is_open()) return;
  // A Replay request not served yet is dropped.
  context.replay_request = false;
  // Over every player's attract the cabinets keep running under the menu.
  context.attract_menu = !context.paused && context.lan_link_mode == 0 && context.lan_state == 0;
  // One cabinet in a replay or out of its attract is enough to make this a pausing menu. Slots
  // without a board or host have no say.
  for (int i = 0; i < player_count(context); ++i) {
    const cabinet_menu_slot& slot = context.slots[static_cast<size_t>(i)];
    if (!slot.board || !slot.host) continue;
    context.attract_menu =
        context.attract_menu && !cabinet_in_replay(slot) && slot.host->in_attract();
  }
  context.menu.open(make_cabinets_root_page(context), !context.attract_menu);
  // A linked game is marked and paused here, whoever opened the menu. Without a link the pause for
  // a pad command is set in two_cabinet_menu_buttons.
  if (context.lan_link_mode == 1) {
    if (context.mark_lan_paused) context.mark_lan_paused();
    context.paused = true;
  }
}

void open_player_options_page(cabinets_menu_context& context, int slot) {
  if (slot < 0 || slot >= player_count(context)) return;
  menu_page page;
  page.title = "Player " + std::to_string(slot + 1) + " options";
  if (game_host* host = context.slots[static_cast<size_t>(slot)].host) {
    add_cabinet_rows(page.items, host->root_menu_tail_items());
    add_cabinet_rows(page.items, host->root_menu_items());
  }
  page.items.push_back(make_back_item(context.menu));
  context.menu.push_page(std::move(page));
}

int two_cabinet_menu_buttons(cabinets_menu_context& context, int slot) {
  if (slot < 0 || slot >= player_count(context)) return menu_command_none;
  cabinet_menu_slot& cab = context.slots[static_cast<size_t>(slot)];
  if (!cab.board || !cab.host) return menu_command_none;
  const bool lan_game = context.lan_link_mode != 0;
  // Without a link, controls are read unless the menu lies over the attract. With one, the menu
  // must be closed and this cabinet's machine booted as well.
  const bool read = !context.attract_menu &&
                    (!lan_game || (!context.menu.is_open() && cab.host->boot_complete(*cab.board)));
  int command = menu_command_none;
  if (read && context.map_cabinet_controls) command = context.map_cabinet_controls(slot);
  // The arcade's own test menu cannot be entered during a linked game.
  if (lan_game && cab.assist) *cab.assist = idle_service_menu_assist();
  if (!read) {
    // Controls that are not read must not leave earlier input in force, so the camera, the held
    // inputs and the service assist are put back to rest.
    cab.board->reset_free_camera();
    if (cab.held) {
      *cab.held = held_inputs{};
      cab.held->start_delay = -1;  // no Start pulse follows
    }
    if (cab.assist) *cab.assist = idle_service_menu_assist();
    return menu_command_none;
  }
  switch (command) {
    case menu_command_open_menu:
      two_cabinet_open_menu(context);
      // Tested after the opener has run, because the opener has just decided `attract_menu`.
      if (!lan_game && !context.attract_menu) context.paused = true;
      log_event("cabinets", "two cabinets: opened settings from cabinet %d\n", slot + 1);
      break;
    case menu_command_render_scale:
      for (int i = 0; i < player_count(context); ++i) {
        host_settings* settings = context.slots[static_cast<size_t>(i)].settings;
        // Steps through 1..6 and wraps: 3 gives 4, and 6 gives 6 % 6 + 1 = 1. Each cabinet steps
        // from its own value, so differing scales stay different.
        if (settings) settings->scale = settings->scale % 6 + 1;
      }
      if (context.apply_cabinet_display_settings) context.apply_cabinet_display_settings();
      break;
    case menu_command_picture_shape: {
      const host_settings* first = context.slots[0].settings;
      // Slot 0 decides the next shape for all cabinets, in the range 0..5: 5 gives 6 % 6 = 0.
      // Without settings it counts as 0, so the next is 1.
      const int next = ((first ? first->picture_shape : 0) + 1) % 6;
      if (context.set_cabinet_picture_shape && context.set_cabinet_picture_shape(next))
        context.shape_accepted = true;
      break;
    }
    case menu_command_free_camera:
      // The pressing cabinet's new mode, on every cabinet.
      set_cabinets_free_camera(context, cab.board->free_camera_on());
      break;
    case menu_command_quick_restart:
      // Just the request is noted here; the restart itself is left to the runner.
      context.quick_restart_request = true;
      break;
    default:
      break;
  }
  return command;
}
