/*
 * Moves one player's bindings between the record in memory and prefixed settings text, and answers
 * whether a named input is held. A record starts from the game's defaults, read lays the stored
 * settings over it, and write puts the current values out under the same keys. Inputs go by their
 * index in the control layout, and an index without a layout name is skipped in both directions.
 * The queries turn a pad settings name into that index and use it for the key and the pad button
 * alike.
 */
#include "host/controls/player_controls.h"

#include <cstring>
#include <string>

#include "base/log/log.h"
#include "board/game/records.h"
#include "host/controls/input_names.h"

namespace {

// A name's position is the source number kept in `analog`, so "right_x" stands for 2. read and
// write both rely on this order.
constexpr const char* analog_source_names[] = {"left_x",  "left_y",       "right_x",
                                               "right_y", "left_trigger", "right_trigger"};

// The pointer leads into the map's own string, so it holds only as long as that entry does; null
// means the key is missing.
const std::string* find(const std::map<std::string, std::string>& settings,
                        const std::string& key) {
  auto found = settings.find(key);
  return found == settings.end() ? nullptr : &found->second;
}

const char* prefix_of(int player) {
  return player == 0 ? "p1_" : "p2_";
}

int32_t parse_key(const std::string& value) {
  return value == "none" ? 0 : scancode_from_name(value.c_str());
}

int32_t parse_pad(const std::string& value) {
  if (value == "righttrigger") return pad_button::right_trigger;
  if (value == "lefttrigger") return pad_button::left_trigger;
  return pad_button_from_name(value.c_str());
}

// A binding without a name is written as "none", so such a code does not survive a write and a
// later read.
const char* pad_text(int32_t binding) {
  if (binding == -1) return "none";
  if (binding == pad_button::left_trigger) return "lefttrigger";
  if (binding == pad_button::right_trigger) return "righttrigger";
  const char* name = pad_button_name(binding);
  return name ? name : "none";
}

// The first named input whose pad settings name is `name`, or -1.
int find_input(const control_layout& layout, const char* name) {
  // Guards the strcmp below against a null name; the -1 makes both callers answer false.
  if (!name) return -1;
  for (int i = 0; i < control_input_count; ++i) {
    if (layout.names[i] && std::strcmp(input_pad_name(layout, i), name) == 0) return i;
  }
  return -1;
}

}  // namespace

player_controls player_controls::defaults(int player, const game::controls& game_controls) {
  const control_layout& layout = game_controls.layout;
  player_controls record;
  // Every player number but 0 takes the second key set, while the pad buttons are the same for
  // both players.
  record.keys = layout.default_keys[player == 0 ? 0 : 1];
  record.pads = layout.default_pads;
  record.analog = game_controls.analog_default_axis;
  record.pad = "auto";
  record.standard_steering = layout.has_steering_curve;
  return record;
}

void player_controls::read(const std::map<std::string, std::string>& settings, int player,
                           const control_layout& layout) {
  const std::string prefix = prefix_of(player);
  for (int i = 0; i < control_input_count; ++i) {
    if (!layout.names[i]) continue;
    if (const std::string* value = find(settings, prefix + "key_" + input_key_name(layout, i))) {
      keys[i] = parse_key(*value);
    } else {
      // Old key names count only when the current one is missing. They are tried in the layout's
      // order, and the first one present in the settings ends the search.
      for (const control_key_alias& alias : layout.key_aliases) {
        if (alias.input != i || !alias.old_name) continue;
        const std::string* old = find(settings, prefix + "key_" + alias.old_name);
        if (!old) continue;
        const int32_t code = parse_key(*old);
        // A stored key equal to the old default is taken as unchanged by the player and moves to
        // the new default. With old_default 4 and new_default 7, a stored 4 becomes 7 and a stored
        // 9 stays 9.
        keys[i] = code == alias.old_default ? alias.new_default : code;
        break;
      }
    }
    if (const std::string* value = find(settings, prefix + "pad_" + input_pad_name(layout, i))) {
      pads[i] = parse_pad(*value);
    }
  }
  for (size_t n = 0; n < analog.size(); ++n) {
    const std::string* value = find(settings, prefix + "analog_" + std::to_string(n));
    if (!value) continue;
    // Cleared before the search, so "none" or an unknown name unbinds the channel, whereas a
    // missing key has left it alone above.
    analog[n] = no_analog_source;
    for (size_t source = 0; source < std::size(analog_source_names); ++source) {
      if (*value == analog_source_names[source]) analog[n] = static_cast<uint8_t>(source);
    }
  }
  if (const std::string* value = find(settings, prefix + "pad")) pad = *value;
  if (layout.has_steering_curve) {
    if (const std::string* value = find(settings, prefix + "steering_curve")) {
      // "linear" and "exponential" are accepted as second spellings, but write puts out only
      // "arcade" and "standard". Any other value is logged and leaves the curve as it was.
      if (*value == "arcade" || *value == "linear") {
        standard_steering = false;
      } else if (*value == "standard" || *value == "exponential") {
        standard_steering = true;
      } else {
        log_event("controls",
                  "controls: invalid %ssteering_curve '%s'; expected arcade or standard\n",
                  prefix.c_str(), value->c_str());
      }
    }
  }
}

void player_controls::write(FILE* file, int player, const control_layout& layout) const {
  const char* prefix = prefix_of(player);
  std::fprintf(file, "%spad = %s\n", prefix, pad.c_str());
  if (layout.has_steering_curve) {
    std::fprintf(file, "%ssteering_curve = %s\n", prefix,
                 standard_steering ? "standard" : "arcade");
  }
  for (int i = 0; i < control_input_count; ++i) {
    if (!layout.names[i]) continue;
    std::fprintf(file, "%skey_%s = %s\n", prefix, input_key_name(layout, i),
                 keys[i] == 0 ? "none" : scancode_name(keys[i]));
  }
  for (int i = 0; i < control_input_count; ++i) {
    if (!layout.names[i]) continue;
    std::fprintf(file, "%spad_%s = %s\n", prefix, input_pad_name(layout, i), pad_text(pads[i]));
  }
  for (size_t n = 0; n < analog.size(); ++n) {
    // The bound check covers no_analog_source (255) and any other number past the six names.
    const char* source =
        analog[n] < std::size(analog_source_names) ? analog_source_names[analog[n]] : "none";
    std::fprintf(file, "%sanalog_%zu = %s\n", prefix, n, source);
  }
}

bool pad_binding_down(const pad_snapshot* pad, int binding) {
  if (!pad || binding < 0) return false;
  if (binding == pad_button::left_trigger) return pad->left_trigger > trigger_press_threshold;
  if (binding == pad_button::right_trigger) return pad->right_trigger > trigger_press_threshold;
  // The trigger codes lie beyond the 32 buttons, so they have to be answered before this check,
  // which would call them not pressed.
  if (static_cast<size_t>(binding) >= pad->buttons.size()) return false;
  return pad->buttons[static_cast<size_t>(binding)];
}

bool input_down(const control_layout& layout, const player_controls& controls,
                std::span<const uint8_t> keyboard, const pad_snapshot* pad, const char* name) {
  const int input = find_input(layout, name);
  if (input < 0) return false;
  const int32_t key = controls.keys[input];
  // Key 0 is the unbound value and must not be looked up; the size check keeps a scancode within
  // the keyboard state. A key that is up still leaves the pad binding to decide.
  if (key > 0 && static_cast<size_t>(key) < keyboard.size() && keyboard[key] != 0) return true;
  return pad_binding_down(pad, controls.pads[input]);
}

bool input_bound_to(const control_layout& layout, const int32_t* bindings, int code,
                    const char* name) {
  const int input = find_input(layout, name);
  return input >= 0 && code != 0 && bindings[input] == code;
}
