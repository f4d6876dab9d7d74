// A game module made for the tests: it registers four games from static
// initialisers that nothing else references, as real modules do. Only the
// fighting game's stand-in offers factories. The stand-ins of the games that
// have modules of their own take ids of their own, so that a program linking
// this module beside a real one registers no id twice.
#include <memory>
#include <sstream>

#include "board/game/auto_play.h"
#include "board/game/registry.h"

namespace {

// The four registrations below share this one object by address, so it needs static storage, as
// the profiles and presentations do.
const game::controls no_controls{};

class counting_player : public game::auto_play {
 public:
  explicit counting_player(int number) : number_(number) {}
  input_replay::input_frame script_inputs(int frame) override {
    input_replay::input_frame inputs;
    // The sum tells players and frames apart: player 2 gives 5 at frame 3. The cast keeps the low
    // byte, so the same player gives 1 at frame 255.
    inputs.buttons[0] = static_cast<uint8_t>(frame + number_);
    return inputs;
  }

 private:
  int number_;
};

struct pn_state : game::gameplay_state {};

std::pair<std::function<void()>, std::function<void()>> pn_xgu_hle(karvex&) {
  // Both callbacks hold the same counter, which lives until the last of them is gone. Each call of
  // the function makes a new one, so two boards share no count.
  auto calls = std::make_shared<int>(0);
  return {[calls] { ++*calls; }, [calls] { *calls = 0; }};
}

game::gameplay_callbacks pn_gameplay(karvex&) {
  game::gameplay_callbacks hooks;
  hooks.supported_cheats = 0x5;
  hooks.state = std::make_shared<pn_state>();
  hooks.watch_address = 0x500100;
  hooks.on_frame_end = [] {};
  return hooks;
}

std::unique_ptr<game::auto_play> pn_auto_play(const std::string_view& mode, int number, bool) {
  // Any mode but "demo" gives null, and the last argument plays no part.
  if (mode != "demo") return nullptr;
  return std::make_unique<counting_player>(number);
}

bool pn_script_command(std::string_view word, std::istringstream& rest,
                       game::script_frames& frames) {
  // Another word is refused before `rest` is touched, so its arguments are still there to read.
  if (word != "press") return false;
  int count = 0;
  // A missing or unreadable number leaves 0, so the command counts as handled but adds no frames;
  // "press 3" adds three.
  rest >> count;
  for (int i = 0; i < count; ++i) frames.push_back({0x10, 0, 0});
  return true;
}

const game::profile pn_profile{.id = "pn_stand_in",
                               .title = "Pugnara",
                               .romset_name = "pn",
                               .ready_word = 0x17f0,
                               .mode_byte = 0x503002,
                               .busy_mode = 3};
game::presentation pn_presentation{};

const game::profile qd_profile{.id = "qd",
                               .title = "Quendrive",
                               .romset_name = "qd",
                               .code_map_path = "games/qd/qd_map.txt",
                               .ready_word = 0x17f0,
                               .mode_byte = 0x503002,
                               .busy_mode = 18,
                               .cycles_per_instruction = 4.5};
game::presentation qd_presentation{};
const game::profile ventrabe_profile{.id = "ventrabe_stand_in", .title = "Ventrabe"};
game::presentation ventrabe_presentation{};
const game::profile zph_profile{.id = "zph_stand_in", .title = "Zephrun"};
game::presentation zph_presentation{};

// The constant exists for its initialiser, which runs the registrations. It stays below the
// objects it points to, since a file's variables are initialised in the order of their
// definitions.
const bool registered = [] {
  game::register_game(
      {.profile = &zph_profile, .controls = &no_controls, .presentation = &zph_presentation});
  game::register_game(
      {.profile = &qd_profile, .controls = &no_controls, .presentation = &qd_presentation});
  // Without member names the order counts: three pointers, then the four functions as the
  // registry's struct declares them.
  game::register_game({&pn_profile, &no_controls, &pn_presentation, pn_xgu_hle, pn_gameplay,
                       pn_auto_play, pn_script_command});
  game::register_game({.profile = &ventrabe_profile,
                       .controls = &no_controls,
                       .presentation = &ventrabe_presentation});
  return true;
}();

}  // namespace
