// The racing game's replay session: one recorded race watched on a replay
// machine of its own (a copy of the live machine's ROM regions, isolated
// playback, no sound board), played in scene mode at a chosen speed and
// direction by a clock that turns wall-clock time into replay frames.
#pragma once

#include <memory>

#include "games/game_host/race_replay.h"

class karvex;

namespace game::qd {

// A session for the race the support recorded on the live machine.
std::shared_ptr<replay_session> make_replay_session(karvex& live, replay_support& support);

// How far a session opened during a race starts before its live end.
inline constexpr unsigned long long live_replay_lead_frames = 1725;

}  // namespace game::qd
