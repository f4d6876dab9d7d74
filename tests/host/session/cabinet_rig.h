// Cabinets built in their slots on synthetic boards in a temporary data
// folder, with a game whose layout has keys for both players and a host
// that keeps what the build asks of it.
#pragma once

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/log/log_capture.h"
#include "board/game/control_layout.h"
#include "board/game/game_context.h"
#include "board/game/registry.h"
#include "board/romset/romset.h"
#include "games/game_host/game_host.h"
#include "host/session/cabinet.h"
#include "host/session/cabinet_create.h"
#include "host/session/cabinet_slots.h"
#include "machine/karvex.h"
#include "support/temp_folder.h"
#include "tests/machine/synthetic_game.h"

namespace cabinet_rig {

namespace fs = std::filesystem;

// The synthetic program under a game of its own whose layout has keys for
// both players, so that the keys each slot takes can be told apart.
constexpr std::string_view keyed_id = "kxcabkeys";

// Starts from the synthetic game's controls and changes just inputs 2 and 3. The two players' keys
// don't overlap: 80 and 79 for the first, 4 and 7 for the second.
inline game::controls keyed_controls() {
  game::controls c = game::game_controls(synthetic_game::id);
  c.layout.names[2] = "Left";
  c.layout.names[3] = "Right";
  c.layout.default_keys[0][2] = 80;
  c.layout.default_keys[0][3] = 79;
  c.layout.default_keys[1][2] = 4;
  c.layout.default_keys[1][3] = 7;
  // Clears the pad bindings before the one below is set; the other way round would wipe it.
  c.layout.default_pads.fill(-1);
  c.layout.default_pads[2] = 13;
  return c;
}

// Defined above keyed_registered, which hands out the addresses of these three objects: they are
// initialised in this order and last for the whole program.
inline const game::controls keyed = keyed_controls();
inline const game::profile keyed_profile = [] {
  game::profile p = game::game_profile(synthetic_game::id);
  p.id = keyed_id;
  return p;
}();
inline game::presentation keyed_presentation = [] {
  game::presentation p;
  p.frame_rate = 60;
  return p;
}();
// The value is of no interest; initialising it registers the game before a test runs. Being
// inline, it registers once however many test files include this header.
inline const bool keyed_registered = [] {
  game::register_game({.profile = &keyed_profile,
                       .controls = &keyed,
                       .presentation = &keyed_presentation,
                       .create_gameplay = [](karvex& m) {
                         // Gameplay is asked for under the synthetic id, because the keyed game
                         // borrows that game's program.
                         return game::create_game_gameplay(synthetic_game::id, m);
                       }});
  return true;
}();

// Shared by the hosts a rig makes, so the counts are totals over its slots.
struct host_log {
  int attached = 0;
  int started = 0;
  std::map<std::string, std::string> read_from_first;
};

// Answers from public fields that a test sets through rig::prepare, and keeps what it is handed
// for the test to read back.
class cabinet_host final : public game_host {
 public:
  explicit cabinet_host(host_log& log) : log_(log) {}
  const ::romset& romset() const override { return *find_romset(synthetic_game::id); }
  const ::control_layout& control_layout() override { return keyed.layout; }
  std::vector<uint8_t> default_eeprom() const override { return default_image; }
  void attach(game_context& context) override {
    this->context = &context;
    ++log_.attached;
  }
  void on_start() override { ++log_.started; }
  // True claims a change to the EEPROM at each call, whatever the image holds.
  bool prepare_eeprom() override { return always_changes_eeprom; }
  std::map<std::string, std::string> settings_map() const override { return {{"laps", laps}}; }
  // A map without "laps" keeps the present value, so the default "3" survives an empty settings
  // file.
  void read_settings(const std::map<std::string, std::string>& settings) override {
    if (auto it = settings.find("laps"); it != settings.end()) laps = it->second;
  }
  std::string save_file_name() const override { return "race.sav"; }
  void load_save_data(const std::string& data) override { loaded = data; }

  std::vector<uint8_t> default_image;
  bool always_changes_eeprom = false;
  // Null until attach has run.
  game_context* context = nullptr;
  std::string laps = "3";
  std::string loaded;

 private:
  host_log& log_;
};

// The session points into this object (slots, regions, play_style, and this in make_host), so a
// rig must not be copied or moved. The data folder is declared first and so goes last, after the
// cabinets.
struct rig {
  temp_folder data;
  std::array<std::unique_ptr<cabinet>, cabinet_slots> slots;
  karvex_regions regions = synthetic_game::make_regions(keyed_id);
  uint8_t play_style = 1;
  host_log log;
  cabinet_build_session session;
  // Applied to each new host before the build asks anything of it.
  std::function<void(cabinet_host&)> prepare;

  rig() {
    session.slots = slots;
    session.regions = &regions;
    session.data_folder = data.path();
    session.assets_folder = data.path() + "/assets";
    session.pc_play_style = &play_style;
    session.make_host = [this]() -> std::unique_ptr<game_host> {
      auto host = std::make_unique<cabinet_host>(log);
      // Looked up at each build, so a test can set or change prepare between two cabinets.
      if (prepare) prepare(*host);
      return host;
    };
  }
  // The slot must have been built; an empty one is a null pointer here.
  cabinet& at(int slot) { return *slots[slot]; }
  // The cast holds because make_host creates no other kind of host.
  cabinet_host& host_of(int slot) { return static_cast<cabinet_host&>(*slots[slot]->host); }
  // Makes the parent folders first, since a stream won't create them, and writes binary so the
  // bytes land unchanged.
  void write(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
};

// The log of one step, read back.
struct captured {
  log_capture log;
  // Declared after log because it is built from log's record; capturing lasts as long as this
  // object.
  log_scope scope{log.record()};
  bool has(const std::string& words) { return log.text().find(words) != std::string::npos; }
};

// The save file's name depends on whether the board has an EEPROM chip object, so tests ask here
// instead of fixing one name.
inline std::string eeprom_name(const karvex& board) {
  return board.eeprom() ? "eeprom_93c46.sav" : "eeprom.sav";
}

}  // namespace cabinet_rig
