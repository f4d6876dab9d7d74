// An air-combat board on the space-combat fixture's synthetic images, with
// the game's state and the writers of a player aircraft record.
#pragma once

#include "games/ventrabe/ventrabe.h"
#include "games/zph/zph_fixture.h"

namespace ventrabe = game::ventrabe;

namespace ventrabe_test {

struct air_board : zph_test::space_board {
  air_board() : zph_test::space_board(true, ventrabe::game_id) {}
  ventrabe::gameplay_state& air_state() { return *ventrabe::ventrabe_state(*board); }
};

}  // namespace ventrabe_test
