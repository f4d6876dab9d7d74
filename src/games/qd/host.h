// The racing game's host: what the front end asks of the game, answered from
// the host's own settings and from the game's EEPROM on the attached machine.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "games/game_host/game_host.h"
#include "games/game_host/race_replay.h"
#include "games/qd/qd.h"
#include "games/qd/race_recording.h"
#include "machine/simulation_state.h"

struct game_context;

namespace game::qd {

class host final : public game_host, public replay_support {
 public:
  const ::romset& romset() const override;
  const ::control_layout& control_layout() override;
  unsigned digital_axis_value(karvex& machine, int channel, unsigned neg_held, int pos_held,
                              unsigned value, int standard_steering) override;
  void read_settings(const std::map<std::string, std::string>& settings) override;
  void write_settings(FILE* file) const override;
  std::map<std::string, std::string> settings_map() const override;
  void attach(game_context& context) override;
  bool prepare_eeprom() override;
  std::string picture_shape_help() const override;
  bool has_play_style() const override { return true; }
  void commit_pending_settings() override;
  std::vector<menu_item> display_quality_menu_items() override;
  std::vector<menu_item> game_menu_items() override { return build_game_menu_items(true, true); }
  std::vector<menu_item> player_game_menu_items() override {
    return build_game_menu_items(false, true);
  }
  std::vector<menu_item> shared_game_menu_items() override {
    return build_game_menu_items(true, false);
  }
  bool sync_shared_settings(karvex& other) override;
  int apply_pending_settings() override;
  void before_frame(input_replay::input_frame& frame) override;
  void after_frame() override;
  replay_support* replay() override { return this; }
  bool can_quick_restart() const override;
  bool has_quick_restart() const override { return true; }
  bool quick_restart() override;
  bool in_attract() const override;
  bool ready_for_lan() const override;
  const ::game_page_texts* game_page_texts() const override;
  std::array<uint32_t, 4> trace_state(const karvex& machine) const override;
  std::unique_ptr<local_cabinet_link> make_local_link(karvex* first, karvex* second,
                                                      karvex* monitor) override {
    return qd::make_local_link(first, second, monitor);
  }
  std::unique_ptr<local_cabinet_link> make_local_link(const std::vector<karvex*>& cabinets,
                                                      karvex* monitor) override {
    return qd::make_local_link(cabinets, monitor);
  }
  bool supports_lan() const override { return true; }
  lan_config lan_identity() const override;
  std::function<link_block(const link_block&)> lan_game_policy() const override;
  std::vector<uint8_t> shared_race_settings() const override;
  bool apply_shared_race_settings(std::span<const unsigned char> settings) override;

  // Race replays (host_replay.cpp).
  bool has_recording() const override;
  bool race_running() const override;
  bool binding_flag() const override;
  std::shared_ptr<replay_session> open_session(unsigned long long now) override;
  void start_recording() override;
  std::shared_ptr<race_replay::race_recording> recording(bool finished) const override;
  void suspend_recording() override;
  void resume_recording() override;
  bool forward_to_recorder(karvex& target) override;
  std::string status_text() const override { return replay_status; }
  bool completed_recording_has_frames() const override;
  bool holds_live_recording(const replay_session& session) const override;

  // The recording dropped after a failure, with its reason.
  void stop_recording(std::string reason);
  // A function that puts a machine into the live machine's present state and
  // racing state; empty when the state cannot be captured.
  std::function<bool(karvex&)> capture_replay_checkpoint();
  // The recording's step after every machine frame.
  void finish_replay_frame();

  steering_filter steering;
  uint64_t last_frame = 0;
  bool has_last_frame = false;
  game_context* context = nullptr;
  bool draw_distance_extended = true;
  bool lod_on = false;
  bool rival_cars_player = false;
  bool rt_shadows = false;
  bool rt_shadows_set = false;
  bool rt_reflections = false;
  bool rt_reflections_set = false;
  bool shadow_half = false;
  bool reflection_half = false;
  bool standalone_colour_pending = false;
  view_cycle_state view_cycle;
  int32_t arcade_coins = -1;  // the coin setting kept for Arcade play; -1 none
  int32_t language_at_open = 0;
  bool language_loaded = false;
  int32_t language_edit = -1;
  std::array<int32_t, machine_setting_count> settings_at_open{};
  bool settings_loaded = false;
  std::array<int32_t, machine_setting_count> settings_edit{};
  // The race start's snapshot and racing state for the quick restart, the
  // race recording's recorder and the recording's states.
  std::optional<karvex::simulation_state> restart_state;
  std::optional<gameplay_state> restart_game_state;
  std::unique_ptr<race_replay::race_recorder> recorder;
  bool replay_finished = false;
  bool replay_stopped = false;
  bool replay_suspended = false;
  uint8_t last_phase = 255;
  std::string replay_status;

 private:
  // The recorder off the machine and freed; the replay states cleared.
  void drop_recorder();
  void reset_replay_state();
  void drop_restart_state();
  // before_frame's replay parts: the look-back flag and the restart checkpoint.
  void replay_before_frame(const input_replay::input_frame& frame);
  karvex* machine() const;
  void notify_changed() const;
  bool pc_play_style() const;
  // Draw distance, LOD and rival cars to the board.
  void push_settings() const;
  // The open edits to the EEPROM, each success told; false when nothing changed.
  bool apply_edits();
  std::vector<menu_item> build_game_menu_items(bool shared, bool per_player);
};

}  // namespace game::qd
