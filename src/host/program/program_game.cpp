// The game this program is built for: the racing game's host is the program's
// game host. Only the program links this file; test programs bind their own.
#include <memory>

#include "games/game_host/game_host.h"
#include "games/qd/qd.h"
#include "host/start/game_host_instance.h"

namespace {

const bool bound = [] {
  set_game_host_factory([] { return game::qd::make_host(); });
  return true;
}();

}  // namespace
