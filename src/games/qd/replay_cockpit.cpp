// What a replay camera inside a car adds around it: the player sample each
// frame keeps for the replay, and the cockpit (steering wheel, hands and arms,
// dashboard and needle) or a followed rival's four wheels.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "games/qd/game_memory.h"
#include "games/qd/paint.h"
#include "machine/karvex.h"

namespace game::qd {

namespace {

constexpr uint32_t player_steering_address = 0x501060;
constexpr uint32_t racer_mask_address = 0x40d833;

constexpr uint32_t steering_wheel = 0x2e0740;
constexpr uint32_t hand_turned_part = 0x2e91a0;
constexpr uint32_t arm = 0x2e07f0;
constexpr uint32_t dashboard_left = 0x2e0780;
constexpr uint32_t dashboard_right = 0x2e0790;
constexpr uint32_t needle = 0x2e07b0;
constexpr uint32_t hand_models = 0xfd49c1;  // two descriptor words per pair of hand poses
constexpr uint32_t wheel_positions = 0xfd3856;
// In the order of the positions in ROM; the first two entries are the wheels that steer.
constexpr std::array<uint32_t, 4> wheel_parts = {0x2e05d0, 0x2e05f0, 0x2e05c0, 0x2e05e0};
constexpr uint32_t gear_ratios = 0xfd37ba;  // seven floats
constexpr uint32_t gear_limits = 0xfd37f2;  // seven 32-bit limits
constexpr uint32_t steering_near = 0xfd385e;
constexpr uint32_t steering_far = 0xfd3876;
constexpr int last_hand_pose = 12;

// Adds two 16-bit angles with wraparound and keeps ten bits. A sum of 0x10020 wraps to 0x0020 and
// gives 1; 0x8000 gives 0x400, which the mask turns into 0, so angles half a turn apart give the
// same sample.
uint32_t sample_angle(const karvex& machine, uint32_t first, uint32_t second) {
  return ((static_cast<uint32_t>(ram_half(machine, first) + ram_half(machine, second)) & 0xffff) >>
          5) &
         0x3ff;
}

// A computer car's speed; a fault when it is not a number.
float computer_speed(const karvex& machine, uint32_t car) {
  const float v = ram_float(machine, car + 0x44);
  // The fault ends in extra_models, which reports it and returns no models for the car.
  if (!std::isfinite(v)) {
    raise_fault("replay cockpit speed", "QD replay cockpit: non-finite AI speed for car %06x", car);
  }
  return v;
}

// Three sources share one scale: the player's steering word times 128, a racer's signed byte times
// 128 (-16384 to 16256), and for a computer car an angle worked out from its motion and clamped to
// that same range.
int32_t cockpit_steering(const karvex& machine, uint32_t car, bool player, bool racer) {
  if (player) {
    return static_cast<int32_t>(static_cast<uint32_t>(ram_word(machine, player_steering_address))
                                << 7);
  }
  if (racer) return static_cast<int8_t>(ram_byte(machine, car + 0x10e)) * 128;
  const float v = computer_speed(machine, car);
  // A standing car has no steering to derive, and the speed is a divisor below.
  if (v == 0.0f) return 0;
  // Radians per angle unit, 65536 units making a full turn.
  constexpr double k = 2.0 * std::numbers::pi / 65536.0;
  const double lean = static_cast<double>(rom_float(machine, steering_near)) -
                      static_cast<double>(rom_float(machine, steering_far));
  // The 16-bit cast wraps the sum into a signed turn, so 0xffff counts as -1 and not as nearly a
  // full circle.
  const auto turn = static_cast<int16_t>(static_cast<uint16_t>(ram_half(machine, car + 0xe7) +
                                                               ram_half(machine, car + 0x2c) -
                                                               ram_half(machine, car + 0x4e)));
  // The arctangent is brought back to angle units and multiplied by -4. An argument of 0.1 gives
  // about 1040 units and so about -4158; past 22.5 degrees, 4096 units, the clamp below holds the
  // wheel.
  const double wheel = std::atan(k * lean * turn / v) * -4.0 / k;
  // std::clamp lets a NaN through, and rounding one has no defined value, so it is caught first.
  if (!std::isfinite(wheel)) return 0;
  return static_cast<int32_t>(std::lround(std::clamp(wheel, -16384.0, 16256.0)));
}

// The engine value the needle shows, 0..18000.
int32_t engine_value(const karvex& machine, uint32_t car, bool racer) {
  // A racer's value is read from its record. For a computer car the gears are tried from the first
  // until one keeps the value within its limit; if none does, the seventh gear's value stands and
  // the clamp caps it at 18000.
  double r = 0.0;
  if (racer) {
    r = static_cast<int16_t>(ram_half(machine, car + 0x15e));
  } else {
    const double v = std::fabs(computer_speed(machine, car));
    for (uint32_t g = 0; g < 7; ++g) {
      r = static_cast<double>(rom_float(machine, gear_ratios + 4 * g)) * v * 954.93;
      if (r <= static_cast<int32_t>(rom_word(machine, gear_limits + 4 * g))) break;
    }
    // A NaN fails each limit test and would pass through the clamp into the integer conversion, so
    // it becomes 0 here.
    if (!std::isfinite(r)) r = 0.0;
  }
  return static_cast<int32_t>(std::clamp(r, 0.0, 18000.0));
}

// The needle's turn for an engine value: at its rest angle up to 6000.
int32_t needle_angle(int32_t engine) {
  // The value rises from -32768 and is capped at -18773, so the result runs from -114688 at 6000
  // or below to -65706, where the needle stops from 16253 on.
  const auto raised = static_cast<int32_t>(std::trunc(std::max(0, engine - 6000) * 1.365));
  auto q = static_cast<int16_t>(static_cast<uint16_t>(raised + 0x8000));
  q = std::min<int16_t>(q, -18773);
  return 4 * q - q / 2;
}

void add(const karvex& machine, std::vector<game::extra_model>& out, uint32_t descriptor,
         uint32_t car, const pose& placement) {
  game::extra_model model = placed_model(machine, descriptor, car, placement, 0, false);
  model.anchor = 0;
  out.push_back(model);
}

void add_cockpit(const karvex& machine, uint32_t car, bool player,
                 std::vector<game::extra_model>& out) {
  const bool racer = player || car_is_racer(machine, car);
  const int32_t s = cockpit_steering(machine, car, player, racer);
  const uint32_t h = ram_byte(machine, car + 0x1ac);
  // The hand table holds two words for each of seven pairs, poses 0 to 12 halved; a larger pose
  // would read past it.
  if (h > last_hand_pose) {
    raise_fault("replay cockpit hand pose", "QD replay cockpit: invalid hand pose %u for car %06x",
                h, car);
  }
  pose wheel;
  wheel.move(0.0f, 0.39f, 0.9f);
  wheel.turn(0, s);
  add(machine, out, steering_wheel, car, wheel);

  // Starts from the wheel's pose, so the part follows the steering. Pose 0 turns it by 2016, pose
  // 6 by 0 and pose 12 by -2016.
  pose turned = wheel;
  turned.move(0.0f, -0.015f, 0.02f);
  turned.turn(2, 2016 - 336 * static_cast<int32_t>(h));
  add(machine, out, hand_turned_part, car, turned);

  for (int side = 0; side < 2; ++side) {
    const float x = side == 0 ? 0.1f : -0.1f;
    // Neighbouring poses share a pair of hands: pose 5 uses pair 2, at byte 16 for the first side
    // and 20 for the second.
    const uint32_t hand = rom_word(machine, hand_models + 8 * (h / 2) + 4 * side);
    pose grip = wheel;
    grip.move(x, 0.0f, -0.03f);
    add(machine, out, hand, car, grip);
    pose reach = wheel;
    reach.move(x, 0.0f, 0.0f);
    // The sides lean opposite ways, 2048 and -2048, plus a quarter of the steering.
    reach.turn(2, s / 4 + 2048 - 4096 * side);
    reach.turn(1, 23040);
    reach.turn(0, s / 4);
    add(machine, out, arm, car, reach);
  }

  // The dashboard halves and the needle start from fresh poses, so the steering does not turn
  // them.
  pose left;
  left.move(0.0f, 0.397f, 0.97f);
  left.turn(1, -2000);
  add(machine, out, dashboard_left, car, left);
  pose right;
  right.move(0.0f, 0.402f, 0.96f);
  right.turn(1, -2000);
  add(machine, out, dashboard_right, car, right);

  pose dial;
  dial.move(0.0f, 0.4f, 0.95f);
  // The needle's own turn comes before the tilt it shares with the dashboard; turns about
  // different axes cannot be swapped.
  dial.turn(0, needle_angle(engine_value(machine, car, racer)));
  dial.turn(1, -2000);
  add(machine, out, needle, car, dial);
}

void add_rival_wheels(const karvex& machine, uint32_t car, std::vector<game::extra_model>& out) {
  const uint32_t status = ram_word(machine, car);
  const bool may_hide = ram_half(machine, car + 0x191) != 0;
  pose base;
  base.turn(1, -angle_at(machine, car + 0xe5));
  base.turn(0, -angle_at(machine, car + 0xe9));
  const int32_t spin = angle_at(machine, car + 0xb4);
  for (uint32_t i = 0; i < 4; ++i) {
    // Status bits 20 down to 17 hide wheels 0 to 3, but they count only when the halfword at 0x191
    // is nonzero.
    if (may_hide && ((status >> (20 - i)) & 1)) continue;
    pose wheel = base;
    const uint32_t at = wheel_positions + 12 * i;
    wheel.move(rom_float(machine, at), rom_float(machine, at + 4), rom_float(machine, at + 8));
    if (i < 2) {
      // The steering turn goes before the spin, so the two must stay in this order.
      wheel.turn(2, -2 * angle_at(machine, car + 0x162));
      wheel.turn(1, spin);
    } else {
      wheel.turn(1, spin);
      if (!may_hide)
        for (float& value : wheel.rows[0]) value *= 1.2f;
    }
    add(machine, out, wheel_parts[i], car, wheel);
  }
}

}  // namespace

bool car_is_racer(const karvex& machine, uint32_t car) {
  // The mask is one byte, so identities of 8 and above are rejected before the shift. A mask of 5
  // marks identities 0 and 2.
  const uint32_t identity = ram_byte(machine, car + 4);
  return identity < 8 && ((ram_byte(machine, racer_mask_address) >> identity) & 1);
}

void take_player_sample(const karvex& machine, gameplay_state& state) {
  const uint32_t car = ram_word(machine, player_car_address);
  if (car_index(car) < 0) {
    // Marking the sample invalid also makes the next good one start afresh, without the old car as
    // its predecessor.
    state.player_sample_valid = 0;
    return;
  }
  const auto steering = static_cast<float>(sample_angle(machine, car + 0x2c, car + 0x1b8));
  const auto heading = static_cast<float>(sample_angle(machine, car + 0x4e, car + 0x6e));
  const std::array<float, 4> sample = {steering, heading, steering, steering};
  // Must run before player_sample is overwritten. The first sample after a gap is its own
  // predecessor, so nothing blends from stale values.
  state.previous_player_sample = state.player_sample_valid ? state.player_sample : sample;
  state.player_sample = sample;
  state.player_sample_valid = 1;
}

// The samples are copied even when they are not valid, so a reader has to look at `valid` first.
game::logic_record capture_logic_record(const gameplay_state& state) {
  game::logic_record record;
  record.a = state.player_sample;
  record.b = state.previous_player_sample;
  record.valid = state.player_sample_valid;
  return record;
}

std::vector<game::extra_model> extra_models(const karvex& machine, const gameplay_state& state,
                                            const std::function<bool(uint32_t, uint32_t)>& is_car,
                                            uint32_t object, uint32_t polygon) {
  std::vector<game::extra_model> out;
  const auto& o = machine.compositor().replay_override;
  if (!o.valid || !machine.compositor().replay_camera_set) return out;
  const uint32_t player = ram_word(machine, player_car_address);
  const uint32_t followed = o.car == 0 ? player : o.car;
  // A followed rival gets its cockpit or wheels only with the player_rival_cars setting; other
  // cars get nothing.
  if (object != followed || (followed != player && !state.player_rival_cars)) return out;
  // An empty `is_car` is tested before the call, since calling an empty std::function throws.
  if (car_index(object) < 0 || !is_car || !is_car(object, polygon)) return out;
  try {
    if (o.mounted) add_cockpit(machine, object, object == player, out);
    // Not tied to `mounted`: a followed rival gets its wheels from outside views too, and
    // replay_models drops the game's own wheel models for it.
    if (object != player) add_rival_wheels(machine, object, out);
  } catch (const game_data_fault& fault) {
    report_fault(fault);
    // A fault can come halfway through, so the parts already added are discarded rather than drawn
    // as half a cockpit.
    out.clear();
  }
  return out;
}

}  // namespace game::qd
