// The cabinet session runner's root page, built fresh at every open from
// the moment's state (replays shown, a race under way, the attract, the LAN,
// how many cabinets run), its opener with the title rule, the per-player
// options page, and each cabinet's pad commands (menu, render scale,
// picture shape, free camera, quick restart).
//
// As on the single cabinet's page, root rows never do heavy work: rows that
// open pages call the runner's page openers, rows that change the session
// set one request flag and close the menu; the runner serves the flag at
// its next pass.
#pragma once

#include "host/menu/cabinet_menu_context.h"
#include "host/menu/menu_page.h"

// The root page for the context's state now.
menu_page make_cabinets_root_page(cabinets_menu_context& context);

// Opens the root page (Esc, a pad's menu button, a bound menu command),
// titled "MENU" when every player cabinet shows its attract and nothing
// holds the session, else "PAUSED". Nothing happens when the menu is not
// usable or already open.
void two_cabinet_open_menu(cabinets_menu_context& context);

// Pushes "Player <n> options": the game's own root rows of cabinet `slot`
// and Back.
void open_player_options_page(cabinets_menu_context& context, int slot);

// Every cabinet slot's machine to free camera `on`, the shared flight
// inputs cleared; told in the log.
void set_cabinets_free_camera(cabinets_menu_context& context, bool on);

// Cabinet `slot`'s controls for the next frame, mapped unless the menu is
// open over the attract (and, in a linked LAN game, only while the menu is
// closed and the machine has booted); then its command acted on. The
// command, 0 when the controls were not read.
int two_cabinet_menu_buttons(cabinets_menu_context& context, int slot);
