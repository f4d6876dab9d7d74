// The game registry and the interfaces through which game modules hook into
// the board and the front end.
//
// records.h   game::profile, game::controls, game::presentation and game::registration:
//             the constant records a module describes itself by, and its factories.
// control_layout.h  control_layout, a game's sixteen player inputs with their settings
//             names, port bits or host inputs and default bindings; carried by
//             game::controls; the settings names of an input.
// input_codes.h  the scancode and pad_button numbers default bindings are given in.
// input_frame.h  input_replay::input_frame, one machine frame of inputs with the host
//             inputs apart from the arcade bits.
// registry.h  register_game, find_game and the lookups and factory calls by game id.
// gameplay.h  game::gameplay_callbacks (the board's and renderers' hooks),
//             game::object_hooks (per-object renderer hooks), game::gameplay_state.
// game_host.h game_host, the front end's interface to the running game, with its
//             defaults; a library of its own (kx_game_host) above the board, so not
//             included here.
// game_context.h, menu_item.h, lan_config.h, local_cabinet_link.h: the records and
//             interfaces the game host shares with the front end, which implements them.
// game_page_texts.h  the texts of a game's pages in the cabinets' menus.
// auto_play.h game::auto_play, the interface of scripted-input players.
#pragma once

#include "board/game/auto_play.h"
#include "board/game/game_page_texts.h"
#include "board/game/gameplay.h"
#include "board/game/records.h"
#include "board/game/registry.h"
