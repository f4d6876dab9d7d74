// The three capture handlers of the Controls pages.
#include "host/menu/binding_capture.h"

#include <algorithm>
#include <cstdlib>

#include "host/controls/player_controls.h"

namespace {

constexpr int refused_binding_keys[] = {
    SDL_SCANCODE_P,  SDL_SCANCODE_TAB, SDL_SCANCODE_F3,  SDL_SCANCODE_F4,  SDL_SCANCODE_F5,
    SDL_SCANCODE_F6, SDL_SCANCODE_F9,  SDL_SCANCODE_F11, SDL_SCANCODE_F12, SDL_SCANCODE_SPACE,
    SDL_SCANCODE_5,  SDL_SCANCODE_6,   SDL_SCANCODE_F2,  SDL_SCANCODE_9,
};

// The pad's Back button, named View on the pages.
constexpr int view_button = SDL_CONTROLLER_BUTTON_BACK;
// Beyond this a trigger counts as pulled for a pad-button binding; an axis
// binding takes it from this value on.
constexpr int trigger_pull = trigger_press_threshold;
// Trigger codes share the `pads` fields with SDL's button numbers, so they lie well above the
// button range; pad_binding_text shows 100 as "LT" and 101 as "RT".
constexpr int left_trigger_binding = 100;
constexpr int right_trigger_binding = 101;

bool is_key_down(const SDL_Event& event) {
  return event.type == SDL_KEYDOWN;
}

}  // namespace

bool binding_key_refused(int scancode) {
  return std::find(std::begin(refused_binding_keys), std::end(refused_binding_keys), scancode) !=
         std::end(refused_binding_keys);
}

bool binding_clear_key(int scancode) {
  return scancode == SDL_SCANCODE_BACKSPACE || scancode == SDL_SCANCODE_DELETE;
}

bool capture_key(const SDL_Event& event, std::span<player_controls> players, int player, int input,
                 const std::function<void()>& store) {
  if (!is_key_down(event)) return false;
  int scancode = event.key.keysym.scancode;
  if (scancode <= SDL_SCANCODE_UNKNOWN || scancode >= SDL_NUM_SCANCODES) return false;
  // A clearing key turns into 0, the unbound value. As 0 is not among the refused keys it passes
  // the next test, skips the sweep over the other records and is stored like any key.
  if (binding_clear_key(scancode)) scancode = 0;
  if (binding_key_refused(scancode)) return false;
  if (scancode != 0)
    for (player_controls& other : players)
      for (int32_t& key : other.keys)
        if (key == scancode) key = 0;
  // Written after the sweep, which covers this input too: pressing the key it already has zeroes
  // it first and puts it back here.
  players[static_cast<size_t>(player)].keys[static_cast<size_t>(input)] = scancode;
  store();
  return true;
}

bool capture_pad_button(const SDL_Event& event, player_controls& controls, int input,
                        const control_layout& layout, const std::function<void()>& store) {
  // -1 is the unbound value. A clearing key leaves it in place, and the common store at the end
  // writes it.
  int binding = -1;
  bool clearing = false;
  if (is_key_down(event)) {
    if (!binding_clear_key(event.key.keysym.scancode)) return false;
    clearing = true;
  } else if (event.type == SDL_CONTROLLERBUTTONDOWN) {
    binding = event.cbutton.button;
    // Only the buttons SDL names can be kept and written by name.
    if (binding >= SDL_CONTROLLER_BUTTON_MAX) return false;
    // Ends the capture without a store, so the old binding stays. Inputs numbered above
    // start_input go on and take View as a normal button.
    if (binding == view_button && input <= start_input) return true;
  } else if (event.type == SDL_CONTROLLERAXISMOTION) {
    const int axis = event.caxis.axis;
    if (axis != SDL_CONTROLLER_AXIS_TRIGGERLEFT && axis != SDL_CONTROLLER_AXIS_TRIGGERRIGHT)
      return false;
    if (event.caxis.value <= trigger_pull) return false;
    binding =
        axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT ? left_trigger_binding : right_trigger_binding;
  } else {
    return false;
  }
  // The sweep covers the inputs the layout's pad page lists; an input outside that list can keep
  // the same button. Entries are range-checked before they index `pads`.
  if (!clearing)
    for (int32_t other : layout.pad_page_inputs)
      if (other >= 0 && other < control_input_count &&
          controls.pads[static_cast<size_t>(other)] == binding)
        controls.pads[static_cast<size_t>(other)] = -1;
  controls.pads[static_cast<size_t>(input)] = binding;
  store();
  return true;
}

bool capture_axis(const SDL_Event& event, player_controls& controls, int channel,
                  const std::array<bool, 8>& searched, const std::function<void()>& store) {
  if (is_key_down(event)) {
    if (!binding_clear_key(event.key.keysym.scancode)) return false;
    controls.analog[static_cast<size_t>(channel)] = no_analog_source;
    store();
    return true;
  }
  if (event.type != SDL_CONTROLLERAXISMOTION) return false;
  const int axis = event.caxis.axis;
  const int value = event.caxis.value;
  if (axis < 0 || axis > SDL_CONTROLLER_AXIS_TRIGGERRIGHT) return false;
  const bool trigger =
      axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT || axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT;
  // A stick counts in both directions, a trigger only when its value rises. `value` is an int, so
  // even a full -32768 has a valid absolute value. The direction is not kept, just the axis
  // number.
  if (trigger ? value < trigger_pull : std::abs(value) < trigger_pull) return false;
  // This channel is skipped because it is overwritten below. A channel not marked in `searched`
  // may go on sharing the axis.
  for (size_t other = 0; other < controls.analog.size(); ++other)
    if (static_cast<int>(other) != channel && searched[other] && controls.analog[other] == axis)
      controls.analog[other] = no_analog_source;
  controls.analog[static_cast<size_t>(channel)] = static_cast<uint8_t>(axis);
  store();
  return true;
}
