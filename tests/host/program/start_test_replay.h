// The test game's race replay (KX_TEST_REPLAY_SESSION=1): a recording of a
// fixed length always held, played by a session on a replay machine of its
// own (the live machine's images), one recorded frame a machine frame at
// 1x, whose picture is the replay colour with a band at the shown frame,
// so that window tests see the replay's picture and where it stands.
#pragma once

#include <cstdint>
#include <memory>

#include "games/game_host/race_replay.h"

class karvex;

namespace start_test_game {

inline constexpr unsigned long long test_replay_frames = 120;
inline constexpr uint32_t test_replay_colour = 0xff2060c0;  // ARGB

// The support for the replays of `live`'s race, or none when the switch is
// off.
std::unique_ptr<replay_support> make_test_replays(karvex*& live);

}  // namespace start_test_game
