// The root page of the single-cabinet front end's menu, built fresh at every
// open from the moment's state (a replay watched, a race under way, the
// attract, a link), the shared Back and Quit rows, the opener with its title
// rule, and the menu callbacks the front end hands to the game's context.
//
// Root rows never do heavy work: rows that open pages call the front end's
// page openers, rows that change the session set one request flag of the
// front end and close the menu; the front end serves the flag at its next pass.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/menu/menu_page.h"

class game_host;
class karvex;
class menu_ui;
struct game_context;
struct service_menu_assist;
class replay_session;

// What the single-cabinet front end owns for its whole run and the root page
// reads at build time (flags marked "written" are set by the rows' actions).
// Every reference must outlive the menu's pages.
struct solo_menu_context {
  const bool& replay_active;  // a replay is being watched
  const int& link_role;       // 0 when no linked session runs
  menu_ui& menu;
  bool& resume_request;  // written
  // Page openers; an empty one leaves its row out of the root page.
  std::function<void()> open_display_page{};
  std::function<void()> open_sound_page{};
  std::function<void()> open_controls_page{};
  bool& running;  // written (cleared) by Quit
  game_host& host;
  const game_context& game;    // its replay flag: the game host offers race replays
  bool& attract_menu;          // written by the opener: the menu is open over the attract
  const karvex& machine;       // its free-camera mode
  bool& replay_request;        // written
  bool& watch_replay_request;  // written
  std::function<void()> open_game_page{};
  // The host's test that a recorded race is there to be watched; empty counts
  // as false.
  std::function<bool()> replay_available{};
  // The session of the replay being watched (null or empty: none).
  const std::shared_ptr<replay_session>* shown_replay = nullptr;
};

// A row with its label, help and action, as every root page builds them.
menu_item make_menu_row(std::string label, std::string help, std::function<void()> activate);
// An action that closes the menu.
std::function<void()> close_menu_action(menu_ui& menu);
// An action that sets one request flag of the front end, which serves it at
// its next pass, and closes the menu.
std::function<void()> menu_request_action(bool& flag, menu_ui& menu);

// A page's row, left out while the front end has no opener for that page.
void add_menu_page_row(std::vector<menu_item>& items, std::string label, std::string help,
                       const std::function<void()>& opener);
// While a replay is shown: "Back to replay" and the way out of it, "Resume
// race" first when the race can go on, else "Exit replay" after it; both set
// `resume_request`.
void add_replay_exit_rows(std::vector<menu_item>& items, menu_ui& menu, bool& resume_request,
                          bool resume_race);

// "Back": returns to the previous page of `menu`.
menu_item make_back_item(menu_ui& menu);
// The single cabinet's own "Back" on its Display, Sound and Game pages: the
// same step back with the help "Back to the previous page.".
menu_item make_solo_back_item(menu_ui& menu);
// Pushes a page of one player's own rows followed by "Back".
void push_player_page(menu_ui& menu, std::string title, std::vector<menu_item> rows);
// "Quit": runs `action` (the front ends clear their running flag with it).
menu_item make_quit_item(std::function<void()> action);

// The root page for the context's state now.
menu_page make_solo_root_page(solo_menu_context& context);

// The game has a completed race whose replay can be watched from its start.
bool completed_race_replay_available(game_host& host);

// Opens the root page (Esc, a pad's menu button, a bound menu command);
// `paused` is the front end's pause flag. Nothing happens when the menu is
// not usable or already open.
void solo_open_menu(solo_menu_context& context, bool paused);

// Gives the game's context the callbacks through which its own menu rows act
// on the menu: `service_menu` closes the menu, clears `paused` and has the
// Test switch pressed once the machine has booted; `open_menu_page` pushes
// a page and `replace_menu_page` puts one in place of the page shown, with
// its row `select` selected.
void set_solo_menu_callbacks(game_context& context, menu_ui& menu, bool& paused,
                             service_menu_assist& assist);
