// Playing the air-combat game without a player: the scenario players. The
// scripted runs hold the stick centred and the throttle low and, when strict,
// check that the board boots the real game: an I/O board that answers, the
// coprocessor's own program at low level, and geometry submitted frame after
// frame, up to the boot checkpoint at frame 700 and, for the attract run,
// through to frame 7200. The recorded scenarios play an input recording back.
#include <memory>
#include <string>

#include "games/ventrabe/ventrabe.h"
#include "machine/input_replay/recorded_play.h"
#include "machine/karvex.h"

namespace game::ventrabe {
namespace {

constexpr int checkpoint_frame = 700;
constexpr int attract_frames = 7200;
constexpr int sustained_frames = 100;

class play : public game::auto_play {
 public:
  play(bool boot, bool strict) : boot_(boot), strict_(strict) {}

  input_replay::input_frame script_inputs(int) override {
    input_replay::input_frame frame;
    frame.analog[0] = 128;
    frame.analog[1] = 128;
    frame.analog[2] = 1;
    return frame;
  }

  std::string check_frame(int b, karvex& board) override {
    if (!strict_) return {};
    last_frame_ = b;
    const ::io_window& io = board.io_window();
    if (!io.ioboard && !io.ioboard2) return "Ventrabe script requires the Advanced I/O board ROM";
    const bool low_level = board.coprocessor().low_level != nullptr;
    if (!low_level) return "Ventrabe script requires the real XGU program";
    if (board.unhandled_xgu_call()) return "Ventrabe script encountered an unhandled XGU call";
    if (board.geometry_submitted() > 0) {
      geometry_frames_ += 1;
      if (b > checkpoint_frame) late_geometry_frames_ += 1;
    }
    if (b != checkpoint_frame) return {};
    if (!board.io_signature_present()) return "Ventrabe boot did not complete the I/O board handshake";
    if (io.ioboard2 && board.io_handshake_complete() && geometry_frames_ >= sustained_frames) {
      reached_ = true;
      return {};
    }
    return "Ventrabe boot did not reach sustained geometry submission";
  }

  std::string verdict() override {
    if (!strict_) return {};
    if (reached_) {
      if (boot_ && last_frame_ >= checkpoint_frame) return {};
      if (!boot_ && last_frame_ > attract_frames - 1) {
        if (late_geometry_frames_ >= sustained_frames) return {};
        return "Ventrabe attract run did not sustain geometry submission";
      }
    }
    return "Ventrabe script ended before its boot/attract checkpoint";
  }

  int frame_limit() override {
    if (!strict_) return 0;
    return boot_ ? checkpoint_frame : attract_frames;
  }

 private:
  bool boot_;
  bool strict_;
  bool reached_ = false;
  int last_frame_ = 0;
  int geometry_frames_ = 0;
  int late_geometry_frames_ = 0;
};

}  // namespace

std::unique_ptr<game::auto_play> create_auto_play(const std::string_view& scenario, int,
                                                  bool strict) {
  if (scenario.empty() || scenario == "attract") return std::make_unique<play>(false, strict);
  if (scenario == "boot") return std::make_unique<play>(true, strict);
  if (scenario == "complete") {
    return input_replay::make_recorded_play(
        "tests/games/ventrabe/recordings/manual-complete-game.inputs", game_id, "Ventrabe");
  }
  if (scenario == "recording") {
    return input_replay::make_recorded_play(
        "tests/games/ventrabe/recordings/manual-playthrough.inputs", game_id, "Ventrabe");
  }
  return nullptr;
}

}  // namespace game::ventrabe
