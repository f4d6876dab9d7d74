// The in-game menu and its overlay.
//
// menu_page.h          menu_page: a page's title, help and rows (menu_item)
// menu_ui.h            menu_ui: the page stack, navigation by keys, pad and
//                      mouse, captures, the overlay (frame rate, notice,
//                      replay bar, toast) and drawing; menu_listener
// menu_markup.h        escape_rml and the markup of rows, breadcrumb and note
// root_menus.h         solo_menu_context, make_solo_root_page and
//                      solo_open_menu: the single-cabinet root page and its
//                      opener; make_back_item, make_quit_item;
//                      completed_race_replay_available; set_solo_menu_callbacks
// display_menu.h       display_menu_actions and make_display_menu: the Display
//                      pages of both front ends, their shared value texts
//                      and step rules
// display_fan_out.h    cabinet_display_context and make_cabinet_display_actions:
//                      the cabinet session's Display pages reaching every cabinet
// sound_pages.h        the Sound pages of the single cabinet and the session
// game_pages.h         the Game pages of the single cabinet and the session
// controls_pages.h     the Controls pages of both front ends, the binding
//                      value texts, player_label, solo_reopen_gamepads
// binding_capture.h    the captures of new keys, pad buttons and axes
// pad_choice.h         each player's controller choice and the pad swap
// ui_document.h        ui_document: a document's element tree edited by id,
//                      with the edits (ui_edit) a view follows in place
// ui_view.h            ui_view: a document laid out by litehtml, changed in
//                      place where the edits allow, and drawn
// document_container.h document_container: litehtml's drawing side over the
//                      SDL renderer, text drawn as cached runs;
//                      resolve_dp_lengths
// font_library.h       font_library: FreeType faces, sized fonts and glyphs
//
// The documents and style sheets are assets/ui; the build copies them and
// the fonts to assets/ beside its programs.
#pragma once

#include "host/menu/binding_capture.h"
#include "host/menu/controls_pages.h"
#include "host/menu/display_fan_out.h"
#include "host/menu/display_menu.h"
#include "host/menu/game_pages.h"
#include "host/menu/menu_markup.h"
#include "host/menu/menu_page.h"
#include "host/menu/menu_ui.h"
#include "host/menu/pad_choice.h"
#include "host/menu/root_menus.h"
#include "host/menu/sound_pages.h"
