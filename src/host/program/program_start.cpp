#include "host/program/program_start.h"

#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "base/log/log.h"
#include "base/switches/switches.h"
#include "base/threads/game_thread.h"
#include "base/threads/row_pool.h"
#include "board/game/game_context.h"
#include "board/game/registry.h"
#include "board/romset/listing.h"
#include "board/romset/romset.h"
#include "games/game_host/game_host.h"
#include "host/display/background_art.h"
#include "host/display/display_settings.h"
#include "host/display/renderer_choice.h"
#include "host/display/single_cabinet.h"
#include "host/files/atomic_file.h"
#include "host/files/bg_saver.h"
#include "host/loop/machine_reset.h"
#include "host/menu/menu_ui.h"
#include "host/recordings/input_handoff.h"
#include "host/saves/saves.h"
#include "host/session/two_cabinets.h"
#include "host/settings/host_settings.h"
#include "host/start/game_host_instance.h"
#include "host/start/message_box.h"
#include "host/start/native_code.h"
#include "host/start/rom_import.h"
#include "host/start/start_folders.h"
#include "host/start/start_log.h"
#include "host/start/start_messages.h"
#include "host/start/start_options.h"
#include "machine/karvex.h"

namespace fs = std::filesystem;

namespace {

// The play style the game reads through its context: 1 for PC play with free
// play, 0 for arcade play with coins.
uint8_t pc_play_style = 1;

bool folder_exists(const std::string& path) {
  std::error_code error;
  return fs::is_directory(fs::path(path), error);
}

bool path_exists(const std::string& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(fs::path(path), error));
}

// The folders, the log and the import; false ends the run with `exit_code`.
bool find_the_game(game_host& host, const start_options& options, const host_switches& switches,
                   karvex_regions& regions, std::string& data_folder, int& exit_code) {
  const std::string base = app_base_path();
  const char* marker = portable_marker(base);
  const std::string name = app_name();
  const auto text_of = [](const std::optional<std::string>& value) {
    return value ? value->c_str() : nullptr;
  };
  const folder_environment environment{text_of(switches.data), text_of(switches.keep),
                                       text_of(switches.xdg_data_home), text_of(switches.home)};
  // The per-user folder is named, not made: it is made only when it is used
  // (the data folder, or the keep folder when a set is kept there).
  const std::string preference = marker ? std::string() : preference_folder(environment, name);
  const data_folders folders = choose_data_folders(base, marker, preference, environment,
                                                   !base.empty() && folder_exists(base + "roms"));
  if (folders.data.empty()) {
    log_event("start", "no data folder: set KX_DATA, XDG_DATA_HOME or HOME to a folder\n");
    exit_code = 1;
    return false;
  }
  data_folder = folders.data;

  const std::string write_problem = data_folder_write_problem(data_folder);
  if (write_problem.empty() && !::isatty(STDERR_FILENO)) open_log_file(data_folder);
  log_event("start", "%s", first_log_lines(name, marker, data_folder).c_str());
  // Told now rather than after a session whose saves were lost at its end.
  if (!write_problem.empty())
    log_event("start",
              "the data folder %s can't be written (%s): this run keeps no settings.ini, "
              "nvram.sav, EEPROM or game saves, and no copy of a picked set\n",
              data_folder.c_str(), write_problem.c_str());

  // Only the ROM folder is wanted from the file here; the game's keys are read later.
  host_settings early;
  early.read((data_folder + "/settings.ini").c_str(), nullptr);
  const rom_folder_choice rom_folder =
      choose_rom_folder(options.roms, text_of(switches.roms), early.roms_folder, data_folder,
                        home_folder(text_of(switches.home), text_of(switches.user_profile)));
  if (rom_folder.source) {
    log_event("start", "ROM folder (%s): %s\n", rom_folder.source, rom_folder.folder.c_str());
  } else {
    log_event("start", "ROM folder: %s\n", data_rom_folder(data_folder).c_str());
  }

  const import_folders import{data_folder, folders.keep == data_folder ? "" : folders.keep,
                              rom_folder.folder};
  const import_dialogs dialogs = system_import_dialogs(text_of(switches.path));
  switch (import_game_roms(host.romset(), import, regions, dialogs, switches.hidden)) {
    case import_outcome::loaded:
      return true;
    case import_outcome::cancelled:
      exit_code = 0;
      return false;
    case import_outcome::stopped:
      // Nothing but the picked set's copy was made yet, and that is whole or absent.
      log_event("start", "asked to end while asking for the game's ROM set: ending\n");
      exit_code = 0;
      return false;
    case import_outcome::gave_up:
      break;
  }
  exit_code = 1;
  return false;
}

// The single-cabinet way: settings, board, saves, the game attached, the
// background saver, the first reset and SDL's video; then the window and the
// main loop, which end with the saves.
int run_single_cabinet(game_host& host, const start_options& options,
                       const program_switches& switches, karvex_regions regions,
                       const std::string& data_folder, const std::string& assets,
                       input_replay::recording replay) {
  std::string_view game_id = current_game_id();
  // The saves go into the data folder, which a run that found its set
  // elsewhere may not have made yet.
  std::error_code folder_error;
  fs::create_directories(fs::path(data_folder), folder_error);
  host_settings settings;
  settings.scale = 2;
  settings.fps = game::game_presentation(game_id).frame_rate;
  // The game's default bindings, which the file then overrides key by key.
  for (int player = 0; player < 2; ++player)
    settings.players[static_cast<size_t>(player)] =
        player_controls::defaults(player, game::game_controls(game_id));
  if (switches.host.steam_deck) {
    settings.fullscreen = true;
    settings.picture_shape = 2;
  }
  settings.read((data_folder + "/settings.ini").c_str(), &host);

  if (options.scale != 0) settings.scale = std::clamp(options.scale, 1, 6);
  if (options.aspect >= 0) settings.picture_shape = options.aspect;
  if (options.fullscreen >= 0) settings.fullscreen = options.fullscreen == 1;
  if (options.arcade) settings.arcade_mode = true;
  // An input replay boots cold in arcade play, 4:3 at 1x and 30 pictures a
  // second, as the recording was made.
  const bool replays = options.replays_inputs();
  if (replays) {
    settings.scale = 1;
    settings.picture_shape = 1;
    settings.arcade_mode = true;
    settings.antialiasing = 1;
    settings.fps = 30;
    log_event("input replay",
              "input replay: cold boot, arcade 4:3 at 1x; saves isolated; manual handoff after "
              "%zu frames\n",
              replay.frames.size());
  }
  pc_play_style = !settings.arcade_mode && !options.preview_credits ? 1 : 0;
  settings.renderer_3d = renderer_3d_under_switch(switches.host, settings.renderer_3d);

  auto machine = std::make_unique<karvex>(std::move(regions), switches.machine);
  machine->create_sound_board();
  // Until the window exists, the shape that fits it counts as 16:9.
  const float ratio = picture_shape_ratio(settings.picture_shape);
  apply_board_display_settings(*machine, settings);
  machine->set_aspect(ratio > 0.0f ? ratio : 16.0f / 9.0f);

  machine_saves saves(*machine, host, data_folder);
  // A replay keeps the files untouched: the power-on NVRAM and the recording's EEPROM.
  saves.load(replays ? &replay.eeprom : nullptr);

  // Unless --interp keeps the interpreter, each scanline's budget runs the
  // game's native code, which is built once the game is attached.
  native_code native;
  native.interpreter = options.interpreter_only;
  native.game_id = std::string(game_id);
  native.switches = switches.machine.chips;
  native.runtime_entries_path =
      runtime_entries_path(data_folder, native.game_id, switches.machine.chips.rec_entries_file);
  if (!native.interpreter) set_native_runner(native, *machine);

  bool settings_changed = false;
  game_context context;
  context.machine = machine.get();
  context.data_folder = data_folder;
  context.assets_folder = assets;
  context.pc_play_style = &pc_play_style;
  context.changed = [&settings_changed] { settings_changed = true; };
  context.replay = host.replay() && options.link_player == 0;
  context.link_player = options.link_player;
  context.replaying = replays ? 1 : 0;
  if (!native.interpreter) context.restart_native = [&native] { restart_native(native); };
  host.attach(context);
  if (!replays) saves.load_game_data();

  bg_saver saver([](const std::string& path, const unsigned char* data, unsigned long long size) {
    return atomic_write_file(path, data, size);
  });

  native.code_map_path = code_map_path(options.recompiler_map, assets, machine->profile());
  if (!start_native_code(native, *machine, current_game_title(), switches.host.hidden))
    context.restart_native = nullptr;

  load_all_background_art(*machine, assets, data_folder, std::string(game_id));

  host.set_picture_ratio(picture_shape_ratio(settings.picture_shape));
  host.on_start();
  host.apply_play_style();
  after_reset_setup(*machine, host, pc_play_style == 1, &native);
  // The recording's EEPROM stays as it is.
  if (!replays && host.prepare_eeprom())
    after_reset_setup(*machine, host, pc_play_style == 1, &native);

#ifdef SDL_HINT_FORCE_RAISEWINDOW
  SDL_SetHint(SDL_HINT_FORCE_RAISEWINDOW, "1");
#endif
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    show_start_error("Couldn't start the video", switches.host.hidden);
    saver.stop();
    SDL_Quit();
    return 1;
  }
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
    log_event("start", "no gamepads: %s\n", SDL_GetError());
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) log_event("start", "no sound: %s\n", SDL_GetError());

  cabinet_run run(*machine, host, settings, saves, saver, settings_changed, data_folder, assets);
  run.hidden = switches.host.hidden;
  run.switches = switches.host;
  run.gpu3d_validate = switches.machine.video.gpu3d_validate;
  run.play_style = context.pc_play_style;
  run.context = &context;
  run.native = &native;
  if (replays) {
    run.input_replay = std::make_unique<input_replay_request>();
    run.input_replay->recording = std::move(replay);
    run.input_replay->first_frames_only = options.replay_until > 0;
    run.input_replay->preview_credits = options.preview_credits;
    run.input_replay->record_path = options.record_inputs;
  }
  const int start_failure = open_cabinet_window(run);
  if (start_failure != 0) {
    close_cabinet_window(run);
    saver.stop();
    SDL_Quit();
    return start_failure;
  }
  const int exit_code = run_single_cabinet_loop(run);
  // The game thread goes before the machine it ran.
  run.thread.reset();
  return exit_code;
}

}  // namespace

int SDL_main(int argc, char* argv[]) {
  // Started again to show SDL's message box apart: that is all it does.
  if (const std::optional<int> box = run_as_message_box(argc, argv)) return *box;
  // The environment's switches, the only reading of it; each floor gets its part.
  const program_switches switches = read_switches();
  row_pool::start_shared(switches.host.threads);
  if (switches.host.hidden) SDL_SetHint("SDL_MAC_BACKGROUND_APP", "1");

  game_host* host = game_host_instance();
  // Without a game module the registry's lookup says which game is missing and ends the run.
  if (!host) game::find_game(program_game_id);
  const std::string_view game_id = current_game_id();

  start_options defaults;
  defaults.development_folder = default_development_folder(game_id, app_base_path());
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  start_facts facts;
  facts.game_id = game_id;
  facts.local_multiplayer = host->game_page_texts() != nullptr;
  facts.script_set = switches.host.script_set;
  facts.folder_exists = folder_exists;
  facts.path_exists = path_exists;
  facts.read_recording = [game_id](const std::string& path, input_replay::recording& out) {
    return input_replay::read_file(path, game_id, out);
  };
  const std::string assets = assets_folder();
  facts.credits_recording = test_recording_path(assets);
  start_decision decision = read_start_options(arguments, facts, std::move(defaults));
  if (decision.exit_code != 0) {
    log_event("start", "%s\n", decision.message.c_str());
    if (decision.error_box)
      show_message(SDL_MESSAGEBOX_ERROR, current_game_title(), decision.message.c_str(),
                   switches.host.hidden);
    return decision.exit_code;
  }
  const start_options& options = decision.options;

  set_romset_assets_folder(assets);
  karvex_regions regions;
  regions.game = game_id;
  std::string data_folder;
  if (holds_extracted_images(options.development_folder)) {
    std::optional<karvex_regions> loaded = load_regions(options.development_folder, game_id);
    if (!loaded) {
      SDL_Quit();
      return 1;
    }
    regions = std::move(*loaded);
    data_folder = options.development_folder;
  } else {
    int exit_code = 0;
    if (!find_the_game(*host, options, switches.host, regions, data_folder, exit_code)) {
      SDL_Quit();
      return exit_code;
    }
  }

  // Normal play and the two-cabinet modes run in the cabinet session runner;
  // the starts that ask for one cabinet take the single-cabinet way.
  if (decision.hand_off)
    return run_two_cabinets(
        std::move(regions), data_folder, assets, options.scale, options.aspect,
        options.interpreter_only,
        options.layout == 2 ? cabinet_layout::top_bottom : cabinet_layout::side_by_side,
        options.fullscreen, switches);
  return run_single_cabinet(*host, options, switches, std::move(regions), data_folder, assets,
                            std::move(decision.replay));
}
