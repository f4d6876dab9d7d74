// The racing game's host: its settings keys, the EEPROM it prepares before
// each boot, the key-driven wheel, the view cycler, link play and the race
// settings that linked cabinets share.

#include "games/qd/host.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/log/log.h"
#include "board/game/game_context.h"
#include "board/game/game_page_texts.h"
#include "board/game/registry.h"
#include "board/romset/romset.h"
#include "machine/karvex.h"

namespace game::qd {
namespace {

// One machine frame in seconds, the wheel's time step.
constexpr float frame_seconds = 0.017384f;
// This lies 0x14 bytes into the first car record, which starts at 0x400d00.
constexpr uint32_t car_speed_address = 0x400d14;
constexpr uint32_t initials_word_address = 0x5018fc;
constexpr uint32_t view_byte_address = 0x501d02;
constexpr int initials_phase = 30;

// The pointer refers into the map, so it holds only while that entry exists. Null means the key is
// absent, which callers treat as "keep the current value".
const std::string* find(const std::map<std::string, std::string>& settings, const char* key) {
  auto found = settings.find(key);
  return found == settings.end() ? nullptr : &found->second;
}

// Reads an on/off style key into `flag`: `yes` sets it, `no` clears it.
bool read_choice(const std::string& value, const char* yes, const char* no, bool& flag) {
  if (value == yes) {
    flag = true;
  } else if (value == no) {
    flag = false;
  } else {
    // `flag` is untouched here, so an invalid value in the settings leaves the earlier choice in
    // force.
    return false;
  }
  return true;
}

// Phase 19 counts as in the race here, while cycle_view_button accepts only 18 and 20.
bool in_race(int phase) {
  return phase >= 18 && phase <= 20;
}

const ::game_page_texts page_texts{
    .live_monitor = true,
    .game_item_help = "Race type, course, language, car color, difficulty and service settings.",
    .cabinets_page_help =
        "Language, race type and course selection are shared; player settings are kept "
        "separately.",
    .player_row_help = "Car color, difficulty and the arcade service menu.",
    .waiting_text = "waiting for attract mode or course selection",
    .analog_item_help = "Change this player's steering and pedal axes.",
    .retire_on_disconnect = true,
    .max_players = 4,
};

}  // namespace

std::unique_ptr<game_host> make_host() {
  return std::make_unique<host>();
}

// Null before attach, or when the attached context has no machine. Methods that use the board test
// for this first.
karvex* host::machine() const {
  return context ? context->machine : nullptr;
}

void host::notify_changed() const {
  if (context && context->changed) context->changed();
}

// Counts as PC style when nothing says otherwise. The context holds a pointer to the choice, so a
// change made elsewhere is seen at the next call.
bool host::pc_play_style() const {
  return !context || !context->pc_play_style || *context->pc_play_style == 1;
}

// The return type is a reference, so there is no way to report a missing set to the caller; the
// program stops instead.
const ::romset& host::romset() const {
  const ::romset* set = find_romset(game_id);
  if (!set) {
    log_event("qd", "QD: the racing game's ROM set is not registered\n");
    std::abort();
  }
  return *set;
}

const ::control_layout& host::control_layout() {
  return game::game_controls(game_id).layout;
}

// Turns two held keys into an axis value. Channels other than 0 jump to an end: 0 for the negative
// key, 255 for the positive one, and the incoming `value` when both or neither are held. Channel 0
// is the wheel, which moves over time through `steering` and depends on the car's speed and the
// game's current screen.
unsigned host::digital_axis_value(karvex& board, int channel, unsigned neg_held, int pos_held,
                                  unsigned value, int standard_steering) {
  const bool neg = neg_held != 0;
  const bool pos = pos_held != 0;
  if (channel != 0) {
    if (neg == pos) return value;
    return neg ? 0 : 255;
  }
  int mode = steering_drive;
  // Course selection is tested first and wins. Initials need both phase 30 and a nonzero word.
  if (at_course_select(board)) {
    mode = steering_course_select;
  } else if (race_phase(board) == initials_phase && ram_word(board, initials_word_address) != 0) {
    mode = steering_initials;
  }
  float time_step = frame_seconds;
  // A second call within the same machine frame gets a time step of 0, so polling the wheel twice
  // does not advance it by two frames.
  if (has_last_frame && board.frame_counter() == last_frame) time_step = 0.0f;
  last_frame = board.frame_counter();
  has_last_frame = true;
  const float speed = static_cast<float>(ram_word(board, car_speed_address));
  // The mask keeps the low byte and does not clamp: a result of 256 would come out as 0.
  return static_cast<unsigned>(
             steering.update(mode, neg, pos, value, standard_steering != 0, speed, time_step)) &
         0xff;
}

// Keys that are absent or invalid leave their members alone, so the settings can be read over
// earlier ones. The result is pushed to the machine at the end, which does nothing until one is
// attached.
void host::read_settings(const std::map<std::string, std::string>& settings) {
  if (const std::string* value = find(settings, "lod")) {
    if (!read_choice(*value, "on", "off", lod_on)) {
      log_event("qd", "QD: invalid lod '%s'; expected on or off\n", value->c_str());
    }
  }
  if (const std::string* value = find(settings, "rival_cars")) {
    if (!read_choice(*value, "player", "arcade", rival_cars_player)) {
      log_event("qd", "QD: invalid rival_cars '%s'; expected arcade or player\n", value->c_str());
    }
  }
  if (const std::string* value = find(settings, "raytracing")) {
    // The older combined key wins over the four newer ones.
    if (*value == "off") {
      // "off" leaves the two resolution choices as they were; only "half" and "full" set them.
      rt_shadows = rt_reflections = false;
      rt_shadows_set = rt_reflections_set = true;
    } else if (*value == "half" || *value == "full") {
      rt_shadows = rt_reflections = true;
      shadow_half = reflection_half = *value == "half";
      rt_shadows_set = rt_reflections_set = true;
    } else {
      // The newer keys are skipped whenever this key is present, even with an invalid value,
      // because they are read only in the branch for its absence.
      log_event("qd", "QD: invalid raytracing '%s'; expected off, half or full\n", value->c_str());
    }
  } else {
    // The members are references, so the loop writes straight into the host's own flags.
    struct switch_key {
      const char* key;
      bool& flag;
      bool& decided;
    };
    for (const switch_key& item :
         {switch_key{"raytrace_shadows", rt_shadows, rt_shadows_set},
          switch_key{"raytrace_reflections", rt_reflections, rt_reflections_set}}) {
      const std::string* value = find(settings, item.key);
      if (!value) continue;
      if (read_choice(*value, "on", "off", item.flag)) {
        // Marking the switch as decided lets push_settings override the machine and stops attach
        // from taking over the machine's current state.
        item.decided = true;
      } else {
        log_event("qd", "QD: invalid %s '%s'; expected on or off\n", item.key, value->c_str());
      }
    }
    struct half_key {
      const char* key;
      bool& half;
    };
    for (const half_key& item : {half_key{"shadow_resolution", shadow_half},
                                 half_key{"reflection_resolution", reflection_half}}) {
      const std::string* value = find(settings, item.key);
      if (value && !read_choice(*value, "half", "full", item.half)) {
        log_event("qd", "QD: invalid %s '%s'; expected half or full\n", item.key, value->c_str());
      }
    }
  }
  if (const std::string* value = find(settings, "arcade_coins")) {
    int parsed = 0;
    const char* end = value->data() + value->size();
    const auto [stop, error] = std::from_chars(value->data(), end, parsed);
    // The whole text must be used up: "3x" parses as 3 but stops early and is refused, and an
    // empty value fails with an error.
    if (error == std::errc() && stop == end && parsed >= 0 && parsed < coin_setting_count) {
      arcade_coins = parsed;
    } else {
      log_event("qd", "QD: invalid arcade_coins '%s'; expected 0 through %d\n", value->c_str(),
                coin_setting_count - 1);
    }
  }
  if (const std::string* value = find(settings, "draw_distance")) {
    if (!read_choice(*value, "extended", "arcade", draw_distance_extended)) {
      log_event("qd", "QD: invalid draw_distance '%s'; expected arcade or extended\n",
                value->c_str());
    }
  }
  push_settings();
}

// An undecided ray tracing switch is reported as "off". The combined raytracing key is not among
// the results; its effect shows in the four separate keys.
std::map<std::string, std::string> host::settings_map() const {
  return {
      {"draw_distance", draw_distance_extended ? "extended" : "arcade"},
      {"lod", lod_on ? "on" : "off"},
      {"rival_cars", rival_cars_player ? "player" : "arcade"},
      {"raytrace_shadows", rt_shadows_set && rt_shadows ? "on" : "off"},
      {"shadow_resolution", shadow_half ? "half" : "full"},
      {"raytrace_reflections", rt_reflections_set && rt_reflections ? "on" : "off"},
      {"reflection_resolution", reflection_half ? "half" : "full"},
  };
}

void host::write_settings(FILE* file) const {
  std::map<std::string, std::string> values = settings_map();
  // Every key listed here must also be in settings_map, since operator[] would add a missing one
  // and write an empty value.
  for (const char* key : {"draw_distance", "lod", "rival_cars", "raytrace_shadows",
                          "shadow_resolution", "raytrace_reflections", "reflection_resolution"}) {
    std::fprintf(file, "%s = %s\n", key, values[key].c_str());
  }
  // A negative number means no coin setting has been remembered, and read_settings would refuse it
  // anyway.
  if (arcade_coins >= 0) std::fprintf(file, "arcade_coins = %d\n", arcade_coins);
}

void host::push_settings() const {
  karvex* board = machine();
  if (!board) return;
  set_draw_distance(*board, draw_distance_extended);
  set_lod(*board, lod_on);
  set_rival_cars(*board, rival_cars_player);
  render3d::render_switches& switches = board->renderer().switches;
  // An undecided switch leaves the override as it stands. The resolution flags below have no such
  // state and are written each time.
  if (rt_shadows_set) switches.rt_shadows_override = {static_cast<uint8_t>(rt_shadows), 1};
  if (rt_reflections_set) {
    switches.rt_reflections_override = {static_cast<uint8_t>(rt_reflections), 1};
  }
  switches.shadow_half_res = shadow_half;
  switches.reflection_half_res = reflection_half;
}

void host::attach(game_context& attached) {
  // The context is kept by pointer, so it must outlive its use here. It is stored even when it has
  // no machine yet.
  context = &attached;
  karvex* board = attached.machine;
  if (!board) return;
  // The car color cannot be read from the EEPROM yet, so the change for link role 2 is put off
  // until prepare_eeprom finds a valid value.
  if (attached.link_role == 2 && machine_setting(*board, car_color_setting) < 0) {
    standalone_colour_pending = true;
  }
  // Without the coloured-model tables the game runs without the standalone
  // colour (the setter says so).
  enable_standalone_car_color(*board);
  // An undecided setting starts as the machine draws now (its switches and
  // the game's permission); then the machine draws as the settings say.
  render3d::renderer_state& renderer = board->renderer();
  if (!rt_shadows_set) {
    rt_shadows = renderer.rt_shadows_on();
    rt_shadows_set = true;
  }
  if (!rt_reflections_set) {
    rt_reflections = renderer.rt_reflections_on();
    rt_reflections_set = true;
  }
  // This has to follow the two reads above; pushing first would overwrite the machine's state
  // before it was taken over.
  push_settings();
}

// Clears what belongs to the previous run, then writes the EEPROM values the next boot needs.
// Returns whether any write reported a change. The clearing happens even when there is no machine.
bool host::prepare_eeprom() {
  drop_recorder();
  replay_status.clear();
  drop_restart_state();
  steering = {};
  has_last_frame = false;
  // Edits still open are thrown away here, not applied.
  language_loaded = false;
  settings_loaded = false;
  karvex* board = machine();
  if (!board) return false;

  // `changed |=` always makes the call on its right, while `||` would skip later writes once one
  // had succeeded.
  bool changed = set_monitor_type(*board, 0);
  // A request to clear the link role wins over any role also set.
  if (context->clear_link_role) {
    changed |= clear_link_player(*board);
  } else if (context->link_role == 3) {
    changed |= set_link_relay(*board);
  } else if (context->link_role == 1 || context->link_role == 2) {
    changed |= set_link_player(*board, static_cast<unsigned>(context->link_role));
  }
  if (standalone_colour_pending && machine_setting(*board, car_color_setting) >= 0) {
    const bool coloured = set_machine_setting(*board, car_color_setting, 1);
    // The flag is dropped after one try, whether or not the write succeeded.
    standalone_colour_pending = false;
    if (coloured) notify_changed();
    changed |= coloured;
  }

  const int coins = coin_setting(*board);
  // A negative value means the coin setting cannot be read, so it is left alone and only the
  // earlier changes are reported.
  if (coins < 0) return changed;
  if (!pc_play_style()) {
    // The remembered setting comes first. Without one, a cabinet on free play goes to 0 and any
    // other keeps its own setting.
    const int wanted =
        arcade_coins >= 0 ? arcade_coins : (coins == free_play_coin_setting ? 0 : coins);
    changed |= set_coin_setting(*board, static_cast<unsigned>(wanted));
  } else {
    // The cabinet's coin setting is saved before free play overwrites it. If it is 3 and that is
    // not the free play value, 3 is remembered here and written back at a later boot in arcade
    // style.
    if (coins != free_play_coin_setting && coins != arcade_coins) {
      arcade_coins = coins;
      notify_changed();
    }
    changed |= set_coin_setting(*board, free_play_coin_setting);
  }
  return changed;
}

std::string host::picture_shape_help() const {
  return "Wide shapes widen the view without stretching the HUD; off-center HUD elements follow "
         "the screen edges. ";
}

// Writes only values that differ from those seen when the page was opened, so a setting the user
// did not touch cannot undo a change made elsewhere meanwhile. Returns whether at least one write
// succeeded.
bool host::apply_edits() {
  karvex* board = machine();
  bool any = false;
  if (language_loaded) {
    if (board && language_edit != language_at_open) {
      if (set_language(*board, language_edit)) {
        any = true;
        notify_changed();
      } else {
        log_event("qd", "QD: could not apply language to the game's EEPROM settings\n");
      }
    }
    // Cleared on failure and without a machine too, so a failed edit is dropped and not tried
    // again.
    language_loaded = false;
  }
  if (settings_loaded) {
    for (size_t i = 0; i < settings_edit.size(); ++i) {
      if (!board || settings_edit[i] == settings_at_open[i]) continue;
      if (set_machine_setting(*board, static_cast<int>(i), settings_edit[i])) {
        any = true;
        notify_changed();
      } else {
        log_event("qd", "QD: could not apply machine setting %zu to EEPROM\n", i);
      }
    }
    settings_loaded = false;
  }
  return any;
}

int host::apply_pending_settings() {
  return apply_edits() ? 1 : 0;
}

void host::commit_pending_settings() {
  // The edits go in first, so the coin setting read below already includes them.
  apply_edits();
  karvex* board = machine();
  if (!board) return;
  const int coins = coin_setting(*board);
  // In PC style the EEPROM normally holds free play, which must not replace the remembered arcade
  // setting.
  if (!pc_play_style() && coins >= 0 && coins != arcade_coins) {
    arcade_coins = coins;
    notify_changed();
  }
}

// Copies language, course selection and race type from the other machine to this one. Each is
// handled alone: one that cannot be read is logged and skipped while the others still go over.
bool host::sync_shared_settings(karvex& other) {
  karvex* board = machine();
  if (!board) return false;
  bool changed = false;
  const int other_language = language(other);
  if (other_language < 0) {
    log_event("qd", "QD: cannot synchronize language before valid EEPROM settings are available\n");
  } else {
    changed |= set_language(*board, other_language);
  }
  for (int index : {course_select_setting, race_type_setting}) {
    const int value = machine_setting(other, index);
    if (value < 0) {
      log_event("qd",
                "QD: cannot synchronize shared setting %d before valid EEPROM settings are "
                "available\n",
                index);
      continue;
    }
    changed |= set_machine_setting(*board, index, value);
  }
  if (changed) notify_changed();
  return changed;
}

// The order is language, race type, course, and apply_shared_race_settings reads the bytes by the
// same positions. One unreadable value empties the whole result, so a receiver never gets a
// partial set.
std::vector<uint8_t> host::shared_race_settings() const {
  karvex* board = machine();
  if (!board) return {};
  const int values[3] = {language(*board), machine_setting(*board, race_type_setting),
                         machine_setting(*board, course_select_setting)};
  for (int value : values) {
    if (value < 0) return {};
  }
  return {static_cast<uint8_t>(values[0]), static_cast<uint8_t>(values[1]),
          static_cast<uint8_t>(values[2])};
}

bool host::apply_shared_race_settings(std::span<const unsigned char> settings) {
  karvex* board = machine();
  // The size is tested before the bytes are indexed. Valid values are 0 or 1 for language and race
  // type, and 0 to 3 for the course.
  if (!board || settings.size() != 3 || settings[0] >= 2 || settings[1] >= 2 || settings[2] >= 4) {
    log_event("qd", "QD LAN: invalid shared race settings\n");
    return false;
  }
  set_language(*board, settings[0]);
  set_machine_setting(*board, race_type_setting, settings[1]);
  set_machine_setting(*board, course_select_setting, settings[2]);
  // The setters' results are ignored; reading the values back decides, so settings that already
  // matched also count as success.
  const std::vector<uint8_t> stored = shared_race_settings();
  // The size test matters because std::equal on an empty range is true.
  return stored.size() == 3 && std::equal(stored.begin(), stored.end(), settings.begin());
}

// Turns one press of the camera button into several frames of the cabinet's button for the next
// view. The caller must keep `state` between frames, as it holds the last button position and the
// frames left.
void cycle_view_button(view_cycle_state& state, const karvex& board, bool pressed,
                       std::array<uint8_t, 3>& buttons) {
  const int phase = race_phase(board);
  if (phase != 18 && phase != 20) {
    // The button is still tracked here, so holding it while the race begins does not count as a
    // new press. A press in progress is cancelled.
    state.was_pressed = pressed;
    state.press_frames = 0;
    return;
  }
  if (pressed && !state.was_pressed) {
    // Indexed by the current view, this steps down and wraps: view 0 leads to 3, 3 to 2, 2 to 1
    // and 1 to 0.
    static constexpr int32_t views[4] = {3, 0, 1, 2};
    state.view = views[ram_byte(board, view_byte_address) & 3];
    // The count is used up from this call on, so the button is held for six calls in all. The
    // target view stays fixed meanwhile, even once the game's view byte changes.
    state.press_frames = 6;
  }
  state.was_pressed = pressed;
  if (state.press_frames <= 0) return;
  // The view buttons: QD2, QD1, QD4 and QD3.
  struct button {
    int port;
    uint8_t bit;
  };
  static constexpr button view_buttons[4] = {{0, 0x40}, {0, 0x20}, {1, 0x01}, {0, 0x80}};
  const button& view_button = view_buttons[state.view & 3];
  // Or-ing the bit in keeps the buttons the player is already holding.
  buttons[view_button.port] |= view_button.bit;
  --state.press_frames;
}

void host::before_frame(input_replay::input_frame& frame) {
  karvex* board = machine();
  if (!board) return;
  // The cabinet has no camera or look-back button: the camera presses the
  // view button after the current view; looking back has no arcade button.
  const bool camera = (frame.host_inputs & input_replay::host_input::camera) != 0;
  cycle_view_button(view_cycle, *board, camera, frame.buttons);
  // This comes last so that it gets the frame with the view button already in it.
  replay_before_frame(frame);
}

bool host::can_quick_restart() const {
  karvex* board = machine();
  return board && in_race(race_phase(*board));
}

bool host::in_attract() const {
  karvex* board = machine();
  return board && game::qd::in_attract(*board);
}

// Broader than in_attract: a machine waiting at course selection is ready as well.
bool host::ready_for_lan() const {
  karvex* board = machine();
  return board && (game::qd::in_attract(*board) || at_course_select(*board));
}

const ::game_page_texts* host::game_page_texts() const {
  return &page_texts;
}

std::array<uint32_t, 4> host::trace_state(const karvex& board) const {
  return {static_cast<uint32_t>(race_phase(board)), ram_byte(board, 0x40dc8c),
          ram_byte(board, 0x40d826), 0};
}

lan_config host::lan_identity() const {
  lan_config config;
  config.magic = {'K', 'X', 'Q', 'D'};
  config.variant = 3;
  config.base_port = 19794;
  config.mode = 1;
  // The same limit as max_players in page_texts.
  config.max_members = 4;
  return config;
}

// The function captures nothing, so it stays usable after the host is gone. It changes a copy and
// leaves the block it was given alone.
std::function<link_block(const link_block&)> host::lan_game_policy() const {
  return [](const link_block& block) {
    link_block out = block;
    // Everything from byte 199 to the end is zeroed. The offset is not checked, so a block must
    // hold at least 199 bytes.
    std::fill(out.begin() + 199, out.end(), uint8_t{0});
    out[1] = 2;
    out[4] = 1;
    return out;
  };
}

}  // namespace game::qd
