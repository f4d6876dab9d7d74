// The bodies and parts drawn for the rear view and the replay cameras, the
// captured objects the replay camera treats as cars, the view index it uses
// and the Look back bit of the game's view word.

#include "base/log/log.h"
#include "games/qd/game_memory.h"
#include "games/qd/paint.h"
#include "machine/karvex.h"

namespace game::qd {

namespace {

constexpr uint32_t view_state_address = 0x501a28;  // 2: the game's in-car view
constexpr uint32_t shadow_descriptor = 0x2e06a0;
// The same four wheel descriptors that the cockpit code adds to a followed rival.
constexpr uint32_t kept_parts[] = {0x2e05c0, 0x2e05d0, 0x2e05e0, 0x2e05f0};
constexpr uint32_t seat_hidden_parts = 0xfd4a19;  // 8 descriptor addresses
constexpr uint32_t wheel_models = 0xff13b9;       // 8 descriptor addresses
// This and the next two are offsets in a car record, where the addresses of its body descriptors
// are kept.
constexpr uint32_t cockpit_field = 0xa2;
constexpr uint32_t exterior_field = 0x18;
constexpr uint32_t second_body_field = 0xa8;
constexpr uint32_t car_objects_end = 0x403280;

// The polygon word of a descriptor, or ~0 when it is outside the ROM.
uint32_t descriptor_polygon(const karvex& machine, uint32_t descriptor) {
  // The range test comes first because the read after it does no check of its own.
  return rom_block(machine, descriptor, 8) ? rom_word_unchecked(machine, descriptor) : ~0u;
}

// A descriptor's first word is the polygon and its second the texture; the old model's size does
// not apply to the new one and is cleared.
void replace(const karvex& machine, uint32_t descriptor, uint32_t& texture, uint32_t& polygon,
             uint32_t& size) {
  polygon = rom_word(machine, descriptor);
  texture = rom_word(machine, descriptor + 4);
  size = 0;
}

// Whether the polygon is one of the eight models named from `table`.
bool named_in(const karvex& machine, uint32_t table, uint32_t polygon) {
  // Models are compared by polygon word, since the draw hands over polygons and not descriptor
  // addresses.
  for (uint32_t k = 0; k < 8; ++k) {
    const uint32_t descriptor = rom_word(machine, table + 4 * k);
    if (descriptor_polygon(machine, descriptor) == polygon) return true;
  }
  return false;
}

bool view_state_in_car(const karvex& machine) {
  return ram_word(machine, view_state_address) == 2;
}

// Answers whether the model is drawn, and may swap it for another through the references. Without
// an override, or for an object outside the car range, the model stays as it is.
bool replay_models(karvex& machine, const gameplay_state& state, uint32_t object, uint32_t& texture,
                   uint32_t& polygon, uint32_t& size) {
  const auto& o = machine.compositor().replay_override;
  if (!o.valid) return true;
  if (object < car_records_address || object > car_objects_end) return true;
  const uint32_t player = ram_word(machine, player_car_address);
  if (object != player) {
    // The followed rival's wheel models are dropped because extra_models adds four wheels of its
    // own; keeping both would draw them twice.
    if (state.player_rival_cars && o.car == object && machine.compositor().replay_camera_set)
      return !named_in(machine, wheel_models, polygon);
    return true;
  }
  const uint32_t cockpit = ram_word(machine, player + cockpit_field);
  const uint32_t exterior = ram_word(machine, player + exterior_field);
  // Both descriptors are read just below, so a bad one becomes a fault, which remap_model answers
  // by leaving the model unchanged.
  if (!descriptor_address(cockpit) || !descriptor_address(exterior))
    raise_fault("replay player models", "QD replay camera: invalid player model descriptors");
  const uint32_t cockpit_polygon = rom_word(machine, cockpit);
  const uint32_t exterior_polygon = rom_word(machine, exterior);
  // Seated in the player's car, named by address or by 0: the shadow and the seat-hidden parts go,
  // and the outer body becomes the cockpit.
  if (o.mounted && (o.car == player || o.car == 0)) {
    if (polygon == descriptor_polygon(machine, shadow_descriptor) ||
        named_in(machine, seat_hidden_parts, polygon)) {
      return false;
    }
    if (polygon == exterior_polygon) replace(machine, cockpit, texture, polygon, size);
    return true;
  }
  // Seen from outside, a cockpit the game drew for its in-car view becomes the outer body.
  if (polygon == cockpit_polygon) {
    replace(machine, exterior, texture, polygon, size);
    return true;
  }
  // If the game was not in its in-car view, its models already suit an outside camera and all of
  // them stay.
  if (polygon == exterior_polygon || !view_state_in_car(machine)) return true;
  // With the game in its in-car view, what remains of the player's car is its body and these four
  // wheels; other models are hidden.
  for (uint32_t part : kept_parts)
    if (polygon == descriptor_polygon(machine, part)) return true;
  return false;
}

}  // namespace

// Acts when the game itself is in its in-car view and this is the player's cockpit body. The
// mirror then gets the outer body in its place.
void remap_rear_view_model(karvex& machine, uint32_t object, uint32_t& texture, uint32_t& polygon,
                           uint32_t& size) {
  try {
    if (!view_state_in_car(machine) || car_index(object) < 0 ||
        object != ram_word(machine, player_car_address)) {
      return;
    }
    const uint32_t cockpit = ram_word(machine, object + cockpit_field);
    // An unusable cockpit address just means there is nothing to match, while an unusable outer
    // body below is reported, since it was needed.
    if (!descriptor_address(cockpit) || polygon != rom_word(machine, cockpit)) return;
    const uint32_t exterior = ram_word(machine, object + exterior_field);
    if (!descriptor_address(exterior)) {
      raise_fault("rear view body", "QD rear view: invalid player body descriptor %08x", exterior);
    }
    replace(machine, exterior, texture, polygon, size);
  } catch (const game_data_fault& fault) {
    report_fault(fault);
  }
}

bool remap_model(karvex& machine, const gameplay_state& state, uint32_t object, uint32_t& texture,
                 uint32_t& polygon, uint32_t& size) {
  // Works on copies because a fault may come after the polygon was swapped and before the texture
  // was; the caller's values change only on success.
  uint32_t t = texture, p = polygon, s = size;
  try {
    const bool kept = replay_models(machine, state, object, t, p, s);
    texture = t;
    polygon = p;
    size = s;
    return kept;
  } catch (const game_data_fault& fault) {
    report_fault(fault);
    return true;  // drawn as the game drew it
  }
}

bool is_replay_car(const karvex& machine, uint32_t object, uint32_t polygon) {
  // Bit 31 of the record's first word must be set for the object to count as a car.
  if (car_index(object) < 0 || !(ram_word(machine, object) & 0x80000000u)) return false;
  const bool player = object == ram_word(machine, player_car_address);
  for (uint32_t field : {exterior_field, second_body_field, cockpit_field}) {
    // The cockpit body identifies the player's car alone; rivals are matched by their two outer
    // bodies.
    if (field == cockpit_field && !player) continue;
    const uint32_t descriptor = ram_word(machine, object + field);
    // Fields are checked in turn, so a match on an earlier one returns before a bad later
    // descriptor is looked at.
    if (!descriptor_address(descriptor) || !rom_block(machine, descriptor, 8)) {
      log_once({"qd", "replay car model"}, "QD replay camera: invalid car model descriptor %08x\n",
               descriptor);
      return false;
    }
    if (polygon == rom_word_unchecked(machine, descriptor)) return true;
  }
  return false;
}

// A returned value lies in 0 to 5, which is what lets the view changes index their cycle table
// with it. Without an override it is the game's own view, 0 to 3.
std::optional<int> replay_view_index(const karvex& machine) {
  const auto& o = machine.compositor().replay_override;
  if (!o.valid) return ram_byte(machine, view_mode_address) & 3;
  if (o.view >= 0 && o.view <= 5) return o.view;
  log_once({"qd", "replay view index"}, "QD replay camera: invalid view index %d\n", o.view);
  return std::nullopt;
}

uint32_t look_back_filter(const karvex& machine, uint32_t pc, uint32_t address, uint32_t value) {
  // Flips the bit instead of setting it: 0x0001 becomes 0x8001, and 0x8001 becomes 0x0001.
  if (pc == 0xfe48dc && address == 0x501a2c && machine.look_back() && !machine.free_camera_on())
    return value ^ 0x8000;
  return value;
}

}  // namespace game::qd
