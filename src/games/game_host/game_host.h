// The front end's interface to the running game: identity, settings keys,
// menus, replays, link play and local multiplayer. The racing game's host
// implements it; what a host does not override keeps the defaults below.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "board/game/input_frame.h"
#include "board/game/lan_config.h"
#include "board/game/local_cabinet_link.h"
#include "board/game/menu_item.h"

class karvex;
struct romset;
struct control_layout;
struct game_context;
struct game_page_texts;
struct run_statistics;
class replay_support;

// A 4096-byte link block as the LAN exchanges it.
using link_block = std::array<uint8_t, 4096>;

class game_host {
 public:
  virtual ~game_host() = default;
  // The running game's ROM-set descriptor.
  virtual const ::romset& romset() const = 0;
  // The game's player inputs: the layout of its registered controls record.
  virtual const ::control_layout& control_layout() = 0;
  // An analog channel driven by two held controls: 0 for the first alone,
  // 255 for the second alone, else the value unchanged.
  virtual unsigned digital_axis_value(karvex& machine, int channel, unsigned first_held,
                                      int second_held, unsigned value, int standard_steering);
  virtual void read_settings(const std::map<std::string, std::string>& settings);
  virtual void write_settings(FILE* file) const;
  virtual std::map<std::string, std::string> settings_map() const;
  virtual std::vector<uint8_t> default_eeprom() const;  // empty: no default image
  virtual void attach(game_context& context);
  virtual void on_start();
  virtual bool needs_recompile();
  virtual bool prepare_eeprom();  // true when it changed the EEPROM
  virtual void after_fast_boot();
  virtual bool set_picture_ratio(float ratio);  // true when the game takes the ratio itself
  virtual bool forces_standard_shape() const;
  virtual std::string picture_shape_help() const;
  virtual bool has_play_style() const;
  virtual void commit_pending_settings();
  virtual void apply_play_style();
  virtual std::vector<menu_item> display_menu_items();
  virtual std::vector<menu_item> display_quality_menu_items();
  virtual std::vector<menu_item> sound_menu_items();
  virtual std::vector<menu_item> game_menu_items();
  virtual std::vector<menu_item> player_game_menu_items();  // default: game_menu_items()
  virtual std::vector<menu_item> shared_game_menu_items();
  virtual bool sync_shared_settings(karvex& machine);
  virtual std::vector<menu_item> root_menu_items();
  virtual std::vector<menu_item> root_menu_tail_items();
  virtual int apply_pending_settings();  // 0 nothing, 1 reset, 2 reset with recompilation
  // Once per machine frame, after the players' inputs are mapped and before
  // they are written to the board: the game turns host inputs into arcade
  // buttons in the frame (the board itself is not written here).
  virtual void before_frame(input_replay::input_frame& frame);
  virtual void after_frame();
  virtual replay_support* replay();  // null: no race replays
  virtual bool can_quick_restart() const;
  virtual bool in_attract() const;
  virtual bool has_quick_restart() const;
  virtual bool quick_restart();
  virtual bool uses_picture_filter() const;
  virtual bool ready_for_lan() const;
  virtual const ::game_page_texts* game_page_texts() const;  // null: no local multiplayer
  virtual std::unique_ptr<local_cabinet_link> make_local_link(karvex* first, karvex* second,
                                                              karvex* monitor);
  // One or two cabinets go to the three-machine form; any other count is refused.
  virtual std::unique_ptr<local_cabinet_link> make_local_link(const std::vector<karvex*>& cabinets,
                                                              karvex* monitor);
  virtual std::array<uint32_t, 4> trace_state(const karvex& machine) const;
  virtual void before_reset();
  virtual bool boot_complete(const karvex& machine) const;  // default: the board's ready test
  virtual bool supports_lan() const;
  virtual lan_config lan_identity() const;  // all zeros: no LAN identity
  virtual std::function<link_block(const link_block&)> lan_game_policy() const;
  virtual std::vector<uint8_t> shared_race_settings() const;
  virtual bool apply_shared_race_settings(std::span<const unsigned char> settings);
  virtual std::pair<uint32_t, uint32_t> lan_nvram_range() const;
  virtual std::string save_file_name() const;  // empty: no save file
  virtual std::string save_data() const;
  virtual void load_save_data(const std::string& data);
  virtual uint64_t save_generation() const;
  virtual void run_statistics(::run_statistics& statistics) const;
};
