#include "host/session/cabinet.h"

#include "games/game_host/game_host.h"
#include "machine/karvex.h"

cabinet::cabinet() = default;

cabinet::~cabinet() {
  if (own_board) own_board->renderer().gpu.backend.reset();
  backend.reset();
  context.reset();
  own_host.reset();
  own_board.reset();
}
