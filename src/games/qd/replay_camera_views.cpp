// The replay camera's views and followed car as a replay session changes
// them: the overrides installed on the replay machine, and the racing
// game's answer to render settings copied onto it.
//
// Views 0-3 are the game's own cameras (1 the in-car view), 4 and 5 exist
// only in replays.

#include <algorithm>
#include <array>

#include "base/log/log.h"
#include "games/qd/game_memory.h"
#include "machine/karvex.h"

namespace game::qd {

namespace {

// Mode 0 runs 0, 3, 4, 5, 2, 1, 0; mode 2 runs the game's own order 0, 3,
// 2, 1, 0 and exchanges 4 and 5.
constexpr std::array<int32_t, 6> full_cycle = {3, 0, 1, 4, 5, 2};
// Both tables are indexed by the current view and hold its successor, so a view must be checked to
// be 0 to 5 before it is used as an index.
constexpr std::array<int32_t, 6> game_cycle = {3, 0, 1, 2, 5, 4};

int32_t game_view(const karvex& machine) {
  return ram_byte(machine, view_mode_address) & 3;
}

void missing_state() {
  log_event("qd", "QD replay camera: missing gameplay state\n");
}

void invalid_view(int32_t view) {
  log_event("qd", "QD replay camera: invalid view index %d\n", view);
}

// Installs view `view` following `car`; view 1 falls back to 0 for a car
// without a cockpit.
bool install(karvex& machine, int32_t view, uint32_t car) {
  // When view 1 is refused, `mounted` is 0 and is also written as the view, so the camera lands on
  // view 0 instead of failing.
  karvex::replay_camera_override o;
  o.view = view;
  o.car = car;
  if (view == 1) {
    o.mounted = car_has_cockpit(machine, car) ? 1 : 0;
    o.view = static_cast<int32_t>(o.mounted);
  }
  o.recorded_view = 1;
  o.valid = 1;
  return machine.set_replay_camera(o);
}

// The pointer leads into the machine's own override, so callers copy the view and car out of it
// before they install a new one.
const karvex::replay_camera_override* active_override(const karvex& machine) {
  const auto& o = machine.compositor().replay_override;
  return o.valid ? &o : nullptr;
}

// 0 stands for the player's car, and is also the answer when no override is active.
uint32_t followed_car(const karvex& machine) {
  const auto* o = active_override(machine);
  return o != nullptr ? o->car : 0;
}

}  // namespace

// The player's car, given as 0 or by its address, has a cockpit as soon as the gameplay state
// exists; another car needs the player_rival_cars setting.
bool car_has_cockpit(karvex& machine, unsigned car) {
  const gameplay_state* state = racing_state(machine);
  if (state == nullptr) {
    missing_state();
    return false;
  }
  if (car == 0 || car == ram_word(machine, player_car_address)) return true;
  return state->player_rival_cars != 0;
}

// Seeds the two remembered views, so the first toggle out of the game's group lands on view 5.
// Missing state skips the seeding but still installs the camera.
bool init_replay_camera(karvex& machine) {
  const int32_t g = game_view(machine);
  if (gameplay_state* state = racing_state(machine)) {
    state->last_game_view = static_cast<uint32_t>(g);
    state->last_replay_view = 5;
  }
  karvex::replay_camera_override o;
  o.view = g;
  o.mounted = g == 1 ? 1 : 0;
  o.car = 0;
  o.recorded_view = 1;
  o.valid = 1;
  return machine.set_replay_camera(o);
}

// Without an override it steps on from the game's own view. A rival without a cockpit goes from 2
// to 0, because install turns the 1 in between into 0, and the next step gives 3.
bool cycle_replay_views(karvex& machine) {
  int32_t view = game_view(machine);
  uint32_t car = 0;
  if (const auto* o = active_override(machine)) {
    if (o->view < 0 || o->view > 5) {
      invalid_view(o->view);
      return false;
    }
    view = o->view;
    car = o->car;
  }
  return install(machine, full_cycle[static_cast<size_t>(view)], car);
}

// Remembers the view being left and returns to the one last used in the other group: from 2 with 5
// remembered it goes to 5, and the next toggle comes back to 2.
bool toggle_replay_view_group(karvex& machine) {
  const std::optional<int> view = replay_view_index(machine);
  if (!view) return false;
  gameplay_state* state = racing_state(machine);
  if (state == nullptr) {
    missing_state();
    return false;
  }
  int32_t next;
  if (*view > 3) {
    state->last_replay_view = *view;
    next = static_cast<int32_t>(state->last_game_view & 3);
  } else {
    state->last_game_view = static_cast<uint32_t>(*view);
    next = state->last_replay_view == 4 ? 4 : 5;
  }
  return install(machine, next, followed_car(machine));
}

bool cycle_view_within_group(karvex& machine) {
  const std::optional<int> view = replay_view_index(machine);
  if (!view) return false;
  return install(machine, game_cycle[static_cast<size_t>(*view)], followed_car(machine));
}

bool switch_replay_car(karvex& machine, int direction) {
  if (direction != 1 && direction != -1) {
    log_event("qd", "QD replay camera: invalid car selection direction %d\n", direction);
    return false;
  }
  std::vector<uint32_t> cars = machine.replay_camera_cars();
  // Captured objects that are not car records are dropped, so the choice below moves among cars.
  std::erase_if(cars, [](uint32_t object) { return car_index(object) < 0; });
  const uint32_t player = ram_word(machine, player_car_address);
  const uint32_t current = followed_car(machine) != 0 ? followed_car(machine) : player;
  if (cars.empty() || (cars.size() == 1 && cars[0] == current)) {
    log_event("qd", "QD replay camera: no other captured car is available\n");
    return false;
  }
  const size_t n = cars.size();
  const auto at = std::find(cars.begin(), cars.end(), current);
  uint32_t next;
  if (at != cars.end()) {
    const size_t i = static_cast<size_t>(at - cars.begin());
    // Wraps at both ends; adding n before subtracting 1 keeps the unsigned index from
    // underflowing. With three cars, going back from index 0 gives (0 + 2) % 3 = 2.
    next = cars[direction > 0 ? (i + 1) % n : (i + n - 1) % n];
  } else {
    next = direction > 0 ? cars.front() : cars.back();
  }
  int32_t view = game_view(machine);
  if (const auto* o = active_override(machine)) {
    if (o->view < 0 || o->view > 5) {
      invalid_view(o->view);
      return false;
    }
    view = o->view;
  }
  // The player's car is stored as 0, the form the rest of the replay code reads as "follow the
  // player".
  return install(machine, view, next == player ? 0 : next);
}

bool accepts_render_settings_from(karvex& machine, const karvex& source) {
  const gameplay_state* from = dynamic_cast<const gameplay_state*>(source.gameplay().state.get());
  gameplay_state* state = racing_state(machine);
  if (from == nullptr || state == nullptr) {
    log_event("qd", "QD replay: incompatible render settings source\n");
    return false;
  }
  bool changed = state->player_rival_cars != from->player_rival_cars;
  state->player_rival_cars = from->player_rival_cars;
  if (state->player_rival_cars == 0) {
    const auto* o = active_override(machine);
    // Turning rival cockpits off while sitting in one must move the camera out: from view 1 the
    // full cycle leads to 0, outside the car.
    if (o != nullptr && o->car != 0 && o->car != ram_word(machine, player_car_address) &&
        o->mounted) {
      // The call stands first so that it runs even when `changed` is already true.
      changed = cycle_replay_views(machine) || changed;
    }
  }
  return changed;
}

}  // namespace game::qd
