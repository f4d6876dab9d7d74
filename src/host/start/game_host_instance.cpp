#include "host/start/game_host_instance.h"

#include <cstdlib>
#include <string>

#include "base/log/log.h"
#include "board/game/registry.h"
#include "board/romset/romset.h"
#include "games/game_host/game_host.h"

namespace {

game_host_factory& registered_factory() {
  static game_host_factory factory = nullptr;
  return factory;
}

}  // namespace

void set_game_host_factory(game_host_factory factory) {
  if (registered_factory()) {
    log_event("game", "a second game host registered\n");
    std::abort();
  }
  registered_factory() = factory;
}

game_host* game_host_instance() {
  static const std::unique_ptr<game_host> host =
      registered_factory() ? registered_factory()() : nullptr;
  return host.get();
}

std::unique_ptr<game_host> make_game_host() {
  return registered_factory() ? registered_factory()() : nullptr;
}

std::string_view current_game_id() {
  if (game_host* host = game_host_instance()) return host->romset().id;
  return program_game_id;
}

const char* current_game_title() {
  // The profile's title lives as long as the registry; it is kept here as a
  // zero-terminated copy for the C interfaces that show it.
  static const std::string title(game::game_profile(current_game_id()).title);
  return title.c_str();
}
