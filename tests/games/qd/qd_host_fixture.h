// A racing host attached to a board with a synthetic ROM, through a context
// that counts the host's calls back.
#pragma once

#include <memory>

#include "games/qd/host.h"
#include "board/game/game_context.h"
#include "qd_test_board.h"

namespace qd_test {

struct attached_host {
  explicit attached_host(int link_role = 0, bool signed_eeprom = true) : board(racing_board()) {
    if (signed_eeprom) put_image(*board, signed_image());
    context.machine = board.get();
    context.pc_play_style = &play_style;
    context.changed = [this] { ++changes; };
    context.service_menu = [this] { ++service_calls; };
    context.link_role = link_role;
    host_object = game::qd::make_host();
    host = static_cast<game::qd::host*>(host_object.get());
    host->attach(context);
  }
  attached_host(const attached_host&) = delete;
  attached_host& operator=(const attached_host&) = delete;

  std::unique_ptr<karvex> board;
  game_context context;
  uint8_t play_style = 1;
  int changes = 0;
  int service_calls = 0;
  std::unique_ptr<game_host> host_object;
  game::qd::host* host = nullptr;
};

}  // namespace qd_test
