/*
 * Builds the root menu's rows for a live game, its attract or a watched replay, and opens the menu
 * on them. Row actions mostly set a request flag and close the menu, leaving the work to whoever
 * reads the flag. The actions hold references to those flags and to the menu, so both must outlive
 * the pages. The small row builders serve other pages as well, and set_solo_menu_callbacks gives
 * the game its own way to open and replace pages.
 */
#include "host/menu/root_menus.h"

#include <string>
#include <utility>
#include <vector>

#include "board/game/game_context.h"
#include "games/game_host/game_host.h"
#include "games/game_host/race_replay.h"
#include "host/controls/live_inputs.h"
#include "host/menu/menu_ui.h"
#include "machine/karvex.h"

namespace {

constexpr const char* display_help = "Picture, quality, screen filter and colours.";
constexpr const char* sound_help = "The overall, music and effects volumes.";
constexpr const char* controls_help = "Each player's controller, keys and buttons.";

// The replay support is recording a race that is under way.
bool race_running(const replay_support& replay) {
  return replay.race_running();
}

// The replay support is bound to the machine and its completed race's
// recording holds at least one frame.
bool completed_recording_has_frames(const replay_support& replay) {
  return replay.completed_recording_has_frames();
}

// The replay being watched holds the live race's recording, suspended when
// the replay was opened, so the race can go on from where it was left.
bool replay_holds_live_recording(const solo_menu_context& context) {
  // The host may have no replay support, and the shown replay may be missing at either level of
  // pointer. Each case counts as no live recording.
  replay_support* replay = context.host.replay();
  return replay && context.shown_replay && *context.shown_replay &&
         replay->holds_live_recording(**context.shown_replay);
}

bool replay_race_running(game_host& host) {
  replay_support* replay = host.replay();
  return replay != nullptr && race_running(*replay);
}

// A row that opens a page; the page is not built yet while its opener is empty.
void add_all(std::vector<menu_item>& items, std::vector<menu_item> more) {
  // Taking the list by value lets a host's returned rows be moved in one by one, in their order.
  // An empty list adds nothing.
  for (menu_item& item : more) items.push_back(std::move(item));
}

void add_quit(std::vector<menu_item>& items, solo_menu_context& context) {
  // Only clears the flag and leaves the menu open.
  items.push_back(make_quit_item([&running = context.running] { running = false; }));
}

// While a replay is watched: back to it, or out of it to the live game.
std::vector<menu_item> replay_rows(solo_menu_context& context) {
  // A linked game never offers to resume the race from a replay, nor does a host that cannot quick
  // restart. The rows then offer "Exit replay" instead, and Sound is left out.
  const bool resume_race = context.link_role == 0 && replay_holds_live_recording(context) &&
                           context.host.can_quick_restart();
  std::vector<menu_item> items;
  add_replay_exit_rows(items, context.menu, context.resume_request, resume_race);
  add_menu_page_row(items, "Display", display_help, context.open_display_page);
  if (resume_race) add_menu_page_row(items, "Sound", sound_help, context.open_sound_page);
  add_menu_page_row(items, "Controls", controls_help, context.open_controls_page);
  add_quit(items, context);
  return items;
}

// Over the live game or its attract.
std::vector<menu_item> live_rows(solo_menu_context& context) {
  // The ability to quick restart stands for a race being under way, and decides which rows follow.
  const bool race = context.host.can_quick_restart();
  const bool linked = context.link_role != 0;
  // Replays need the game's own support and no link to another cabinet.
  const bool replays_here = context.game.replay && !linked;
  std::vector<menu_item> items;
  if (context.attract_menu) {
    items.push_back(make_menu_row("Close menu", "Close the menu and return to attract mode.",
                                  close_menu_action(context.menu)));
  } else {
    items.push_back(
        make_menu_row(race && replays_here ? "Resume race" : "Resume", "Back to the live game.",
                      [&resume = context.resume_request, &menu = context.menu, replays_here] {
                        // Assigned rather than just set: where replays are not offered the request
                        // becomes false and the row only closes the menu.
                        resume = replays_here;
                        menu.close();
                      }));
  }
  // The availability callback may be empty, and calling an empty std::function throws, so it is
  // tested before the call.
  if (race && replays_here && !context.machine.renderer().cameras.free_camera_on &&
      replay_race_running(context.host) && context.replay_available && context.replay_available()) {
    items.push_back(make_menu_row("Replay", "Watch the recorded race so far.",
                                  menu_request_action(context.replay_request, context.menu)));
  }
  // The two replay rows never appear together: the one above needs a race under way, this one
  // needs none.
  if (!race && completed_race_replay_available(context.host)) {
    items.push_back(make_menu_row("Watch replay", "Watch the completed race from the beginning.",
                                  menu_request_action(context.watch_replay_request, context.menu)));
  }
  add_menu_page_row(items, "Display", display_help, context.open_display_page);
  add_menu_page_row(items, "Sound", sound_help, context.open_sound_page);
  if (race) {
    // No game settings while a race is under way.
    add_menu_page_row(items, "Controls", controls_help, context.open_controls_page);
    add_quit(items, context);
    return items;
  }
  add_menu_page_row(items, "Game",
                    context.host.has_play_style() ? "Play style and reset." : "Reset the game.",
                    context.open_game_page);
  // The host's own rows go between Game and Controls and its tail rows after Controls, so Quit
  // stays last.
  add_all(items, context.host.root_menu_items());
  add_menu_page_row(items, "Controls", controls_help, context.open_controls_page);
  add_all(items, context.host.root_menu_tail_items());
  add_quit(items, context);
  return items;
}

}  // namespace

// Sets only these three fields, leaving the others at menu_item's defaults for callers such as
// make_quit_item to change.
menu_item make_menu_row(std::string label, std::string help, std::function<void()> activate) {
  menu_item item;
  item.label = std::move(label);
  item.help = std::move(help);
  item.activate = std::move(activate);
  return item;
}

std::function<void()> close_menu_action(menu_ui& menu) {
  return [&menu] { menu.close(); };
}

// The flag is set before the menu closes, so anything that runs on closing already sees the
// request. Both references must stay valid as long as the row can be activated.
std::function<void()> menu_request_action(bool& flag, menu_ui& menu) {
  return [&flag, &menu] {
    flag = true;
    menu.close();
  };
}

// An empty opener adds no row, so a front end leaves a page out by not setting its opener.
void add_menu_page_row(std::vector<menu_item>& items, std::string label, std::string help,
                       const std::function<void()>& opener) {
  if (opener) items.push_back(make_menu_row(std::move(label), std::move(help), opener));
}

// Both forms set the same request and differ in label and order: "Resume race" comes first when
// there is a race to go on with, otherwise "Back to replay" does.
void add_replay_exit_rows(std::vector<menu_item>& items, menu_ui& menu, bool& resume_request,
                          bool resume_race) {
  const char* leave_help = "Exit replay and return to the live game.";
  menu_item back = make_menu_row("Back to replay", "Close the menu and return to replay.",
                                 close_menu_action(menu));
  if (resume_race) {
    items.push_back(
        make_menu_row("Resume race", leave_help, menu_request_action(resume_request, menu)));
    items.push_back(std::move(back));
  } else {
    items.push_back(std::move(back));
    items.push_back(
        make_menu_row("Exit replay", leave_help, menu_request_action(resume_request, menu)));
  }
}

menu_item make_back_item(menu_ui& menu) {
  return make_menu_row("Back", "Return to the previous menu.", [&menu] { menu.back(); });
}

menu_item make_solo_back_item(menu_ui& menu) {
  return make_menu_row("Back", "Back to the previous page.", [&menu] { menu.back(); });
}

// Adds the Back row itself, so callers pass only their own rows, and even an empty list gives a
// page that can be left.
void push_player_page(menu_ui& menu, std::string title, std::vector<menu_item> rows) {
  menu_page page;
  page.title = std::move(title);
  page.items = std::move(rows);
  page.items.push_back(make_back_item(menu));
  menu.push_page(std::move(page));
}

menu_item make_quit_item(std::function<void()> action) {
  menu_item item = make_menu_row("Quit", "Save and close the game.", std::move(action));
  item.separated = true;
  return item;
}

// The conditions are read once, while the rows are built. A page already open does not follow
// later changes until it is built again.
menu_page make_solo_root_page(solo_menu_context& context) {
  menu_page page;
  page.items = context.replay_active ? replay_rows(context) : live_rows(context);
  return page;
}

bool completed_race_replay_available(game_host& host) {
  replay_support* replay = host.replay();
  return replay != nullptr && completed_recording_has_frames(*replay);
}

// Does nothing while the menu is already open or its documents are not ready, so a repeated call
// cannot reset the page stack.
void solo_open_menu(solo_menu_context& context, bool paused) {
  if (!context.menu.ready() || context.menu.is_open()) return;
  // A Replay request not served yet is dropped.
  context.replay_request = false;
  // Over the attract the game keeps running under the menu.
  context.attract_menu =
      !paused && !context.replay_active && context.link_role == 0 && context.host.in_attract();
  // The menu opens paused in every case but the attract, even when the paused argument is false:
  // over a live race attract_menu is false, so this passes true.
  context.menu.open(make_solo_root_page(context), !context.attract_menu);
}

// The callbacks keep references to the menu, the pause flag and the assist, so all three must
// outlive their use by the game.
void set_solo_menu_callbacks(game_context& context, menu_ui& menu, bool& paused,
                             service_menu_assist& assist) {
  // Closes the menu and lifts the pause before asking for the test press. The press is not made
  // here, only requested through the assist.
  context.service_menu = [&menu, &paused, &assist] {
    menu.close();
    paused = false;
    assist.press_test_when_ready = true;
  };
  context.open_menu_page = [&menu](std::string title, std::string help,
                                   std::vector<menu_item> items) {
    // The braces rely on menu_page taking title, help and items in this order.
    menu.push_page({std::move(title), std::move(help), std::move(items)});
  };
  context.replace_menu_page = [&menu](std::string title, std::string help,
                                      std::vector<menu_item> items, int select) {
    menu.replace_page({std::move(title), std::move(help), std::move(items)}, select);
  };
}
