// Any sequence of replay session commands at any times: pause, speed,
// direction, rewind, single step, camera, car and updates with any gaps,
// refresh rates and menu states, on a session opened anywhere on a race
// recorded on the synthetic picture game. No crash or sanitizer report, and
// the playback's position and target always lie within 0..N.
//
// Input: a flags byte (bit 0 open at the live end, bit 1 the race running),
// then per command an operation byte and its argument bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "games/qd/replay_session.h"
#include "qd_fuzz_support.h"
#include "qd_race_fixture.h"
#include "support/fuzz_input.h"

namespace {

constexpr double fuzz_refresh_rates[4] = {0.0, 60.0, 120.0, 59.94};

void check_position(const replay_session& session, uint64_t frames) {
  const race_replay::playback_state state = session.playback();
  qd_test::fuzz_check(state.position <= frames && state.target <= frames,
                      "qd replay session fuzz", "the playback left the recording");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::FILE* quiet = std::freopen("/dev/null", "w", stderr);
  (void)quiet;
  static qd_test::recorded_race* race = [] {
    auto* made = new qd_test::recorded_race(synthetic_game::make_picture_regions(), false);
    if (!made->record(80, false).empty()) std::abort();
    return made;
  }();
  kx_test::fuzz_input in{data, size};
  qd_test::recording_support support;
  support.any = true;
  support.recorded = race->recorder.recording;
  const uint64_t frames = support.recorded->frames.size();
  const uint8_t flags = in.byte();
  support.running = (flags & 2) != 0;
  std::shared_ptr<replay_session> session = game::qd::make_replay_session(*race->live, support);
  unsigned long long now = 1000;
  if (!session->start((flags & 1) != 0, now, false, (flags & 4) != 0).empty()) return 0;
  for (int command = 0; command < 64 && !in.empty(); ++command) {
    const uint8_t op = in.byte();
    switch (op % 10) {
      case 0:
        session->pause(now);
        break;
      case 1:
        session->toggle_pause(now);
        break;
      case 2:
        session->change_speed(static_cast<int>(in.byte() % 3) - 1, now);
        break;
      case 3:
        session->set_direction(static_cast<int8_t>(in.byte()), now);
        break;
      case 4:
        session->rewind(now);
        break;
      case 5:
        session->step_forward(now);
        break;
      case 6:
        session->set_camera(in.byte() % 4);
        break;
      case 7:
        session->switch_car((in.byte() & 1) ? 1 : -1);
        break;
      default: {
        // Any gap, now and then a clock that goes back.
        const uint32_t gap = in.value();
        if ((op & 0x80) != 0 && now > gap) {
          now -= gap;
        } else {
          now += gap * uint64_t{64};
        }
        session->update(now, fuzz_refresh_rates[(op >> 4) & 3], (op & 0x40) != 0);
        break;
      }
    }
    check_position(*session, frames);
  }
  session->close();
  return 0;
}
