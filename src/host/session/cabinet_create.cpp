/*
 * Builds one cabinet in its slot, from board and game host to a machine that is ready to run.
 * Settings are settled in layers, then the board's saves are loaded, the game is attached with its
 * context, and the game's own save follows. Cabinets after the first copy display and sound
 * choices from slot 0, so slot 0 has to be built before them. With several players the board is
 * also booted here as if it stood alone. A failed step returns false and leaves the partly built
 * cabinet in its slot.
 */
#include "host/session/cabinet_create.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/log/log.h"
#include "board/game/registry.h"
#include "games/game_host/game_host.h"
#include "host/display/background_art.h"
#include "host/display/display_settings.h"
#include "host/saves/saves.h"
#include "host/session/cabinet.h"
#include "host/session/cabinet_display_settings.h"
#include "host/session/cabinet_log.h"
#include "host/session/cabinet_saves.h"
#include "host/session/cabinet_slots.h"
#include "host/session/session_boot.h"
#include "host/session/session_native.h"
#include "machine/karvex.h"

namespace fs = std::filesystem;

namespace {

using cabinet_log::say;

// The display and sound of players 2 to 4 and the Live Monitor follow player 1.
void follow_first_cabinet(cabinet& cab, const cabinet& first) {
  // The game host's own settings travel as a map, the shared ones field by field below. Player
  // controls are not among those fields, so each cabinet keeps its own.
  cab.host->read_settings(first.host->settings_map());
  host_settings& to = cab.settings;
  const host_settings& from = first.settings;
  to.scale = from.scale;
  to.picture_shape = from.picture_shape;
  to.fps = from.fps;
  to.antialiasing = from.antialiasing;
  to.background_filter = from.background_filter;
  to.screen_filter = from.screen_filter;
  to.crt_colours = from.crt_colours;
  to.brightness = from.brightness;
  to.gamma = from.gamma;
  to.renderer_3d = from.renderer_3d;
  to.graphics = from.graphics;
  to.arcade_mode = from.arcade_mode;
  to.volume = from.volume;
  to.music_volume = from.music_volume;
  to.effects_volume = from.effects_volume;
  to.show_fps = from.show_fps;
  to.frame_timings = from.frame_timings;
  to.fullscreen = from.fullscreen;
  cab.pending = first.pending;
}

player_controls no_pad_controls() {
  player_controls controls;
  controls.pad = "none";
  return controls;
}

bool load_board_saves(cabinet& cab, const cabinet_build_session& session, int slot) {
  cabinet_save_source source;
  source.folder = cab.folder;
  // Only player 1 has an older folder to take saves from.
  if (slot == 0) source.older_folder = older_player1_folder(session.data_folder);
  source.slot = slot;
  game_host& host = *cab.host;
  source.default_eeprom = [&host] { return host.default_eeprom(); };
  if (!load_cabinet_save(source, "nvram.sav", cab.board->nvram(), false)) return false;
  // Serves only for its EEPROM path and its access to the board's EEPROM; its own load isn't
  // called, since the files come through load_cabinet_save.
  machine_saves saves(*cab.board, host, cab.folder);
  eeprom_image image = saves.eeprom();
  const std::string name = fs::path(saves.eeprom_path()).filename().string();
  if (!load_cabinet_save(source, name, image, true)) return false;
  // The image reaches the board only after its load succeeded.
  saves.set_eeprom(image);
  return true;
}

// Stricter than machine_saves::load_game_data: a missing file is fine, but one that can't be
// inspected, opened or read whole stops the cabinet from being built.
bool load_game_save(cabinet& cab) {
  const std::string name = cab.host->save_file_name();
  if (name.empty()) return true;
  // Set before the file is looked for, so a game without a save yet still has its path.
  cab.save_path = cab.folder + "/" + name;
  std::error_code error;
  const fs::file_status status = fs::status(cab.save_path, error);
  if (error && error != std::errc::no_such_file_or_directory) {
    say("two cabinets: cannot inspect save %s: %s\n", cab.save_path.c_str(),
        error.message().c_str());
    return false;
  }
  if (!fs::exists(status)) return true;
  std::string data;
  switch (read_game_save_file(cab.save_path, data)) {
    case game_save_read::read:
      cab.host->load_save_data(data);
      return true;
    // The file can vanish between the status test and the opening; that counts as no save.
    case game_save_read::missing:
      return true;
    case game_save_read::unopenable:
      say("two cabinets: cannot read save %s\n", cab.save_path.c_str());
      return false;
    case game_save_read::read_error:
    case game_save_read::too_large:
      break;
  }
  say("two cabinets: error reading save %s\n", cab.save_path.c_str());
  return false;
}

void attach_game(cabinet& cab, const cabinet_build_session& session, int slot) {
  cab.context = std::make_unique<game_context>();
  game_context& context = *cab.context;
  context.machine = cab.board;
  context.data_folder = cab.folder;
  context.assets_folder = session.assets_folder;
  context.pc_play_style = session.pc_play_style;
  // The callback keeps this pointer, so the cabinet must stay at its address; it lives on the
  // heap, owned by its slot, and can't be copied.
  cabinet* self = &cab;
  context.changed = [self] { self->settings_changed = true; };
  context.replay = cab.host->replay() != nullptr;
  context.link_role = static_cast<int32_t>(cabinet_role_of(slot, session.players));
  context.standalone = session.players == 1;
  cab.host->attach(context);
}

}  // namespace

float cabinet_board_aspect(int picture_shape) {
  const float ratio = picture_shape_ratio(picture_shape);
  // A shape without a positive ratio gets 4:3 on the board, while the host is given the raw ratio
  // in create_cabinet.
  return ratio > 0.0f ? ratio : 4.0f / 3.0f;
}

bool create_cabinet(const cabinet_build_session& session, int slot) {
  auto made = std::make_unique<cabinet>();
  // Copied because the board takes its regions by move and the session's set must remain for the
  // other cabinets. The game's id is copied out before that move.
  karvex_regions images = *session.regions;
  const std::string game_id(images.game);
  made->own_board = std::make_unique<karvex>(std::move(images), session.switches);
  made->board = made->own_board.get();
  if (session.make_host) made->own_host = session.make_host();
  made->host = made->own_host.get();
  session.slots[slot] = std::move(made);
  cabinet& cab = *session.slots[slot];
  if (!cab.host) {
    say("two cabinets: no game host for cabinet %d\n", slot + 1);
    return false;
  }

  cab.folder = cabinet_folder(session.data_folder, slot);
  std::error_code error;
  fs::create_directories(cab.folder, error);
  if (error) {
    say("two cabinets: cannot create %s: %s\n", cab.folder.c_str(), error.message().c_str());
    return false;
  }

  host_settings& settings = cab.settings;
  const game::controls& controls = game::game_controls(game_id);
  // Everything set from here to the read is a default that the settings file can override. Slot 1
  // starts with the second player's controls, the others with the first's; slots 2 and up then
  // lose their keys, so they don't start with player 1's.
  settings.players[0] = player_controls::defaults(slot == 1 ? 1 : 0, controls);
  if (slot >= 2) settings.players[0].keys.fill(0);
  settings.players[1] = player_controls::defaults(1, controls);
  settings.fps = game::game_presentation(game_id).frame_rate;
  if (session.steam_deck) {
    settings.fullscreen = true;
    settings.picture_shape = 2;
  }
  cab.settings_file = cab.folder + "/settings.ini";
  settings.read(cab.settings_file.c_str(), cab.host);
  // Comes after the cabinet's own file is read, so player 1's values win over it.
  if (slot != 0 && session.slots[0] && session.slots[0]->host)
    follow_first_cabinet(cab, *session.slots[0]);
  // Done after the read, so a saved file can't give this cabinet a second pad.
  settings.players[1] = no_pad_controls();
  if (slot == live_monitor_slot) settings.players[0] = no_pad_controls();
  if (slot == 0 && session.pc_play_style) *session.pc_play_style = settings.arcade_mode ? 0 : 1;
  // The session's overrides come last and beat both file and player 1. A negative fullscreen or
  // shape and a scale of 0 mean no override; other scales are clamped, so 9 becomes 6.
  if (session.fullscreen >= 0) settings.fullscreen = session.fullscreen == 1;
  if (session.scale != 0) settings.scale = std::clamp(session.scale, 1, 6);
  if (session.picture_shape >= 0) settings.picture_shape = session.picture_shape;

  karvex& board = *cab.board;
  board.set_aspect(cabinet_board_aspect(settings.picture_shape));
  board.create_sound_board();
  apply_cabinet_board_settings(cab, slot);

  if (!load_board_saves(cab, session, slot)) return false;
  attach_game(cab, session, slot);
  if (!load_game_save(cab)) return false;
  cab.host->set_picture_ratio(picture_shape_ratio(settings.picture_shape));
  cab.host->on_start();
  cab.host->apply_play_style();
  load_all_background_art(board, session.assets_folder, cab.folder, game_id);
  if (session.code) start_cabinet_native(cab, slot, *session.code);

  // A lone cabinet isn't booted here, and its context stays standalone as attach_game set it.
  if (slot == 0 && session.players == 1) return true;
  // The flag is raised only for the boot and cleared once that succeeds.
  cab.context->standalone = true;
  const cabinet_ref ref{cab.board, cab.host, slot, settings.volume};
  boot_steps steps;
  steps.run_frame = [&board] { board.run_frame(); };
  steps.attach_native = [&cab](karvex&) { attach_cabinet_native(cab); };
  if (!boot_cabinet_standalone(ref, steps)) return false;
  cab.context->standalone = false;
  return true;
}
