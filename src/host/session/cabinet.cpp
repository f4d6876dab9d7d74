#include "host/session/cabinet.h"

#include "games/game_host/game_host.h"
#include "host/compositor/gpu_compositor.h"
#include "machine/karvex.h"

cabinet::cabinet() = default;

cabinet::~cabinet() {
  // A replay that holds the host's live recording gives it back on closing:
  // it closes while the host is there.
  if (replay.session) replay.session->close();
  replay = cabinet_replay{};
  // What the compositor made on the renderer went with release_cabinet_textures
  // while the renderer was there.
  compositor.reset();
  if (own_board) own_board->renderer().gpu.backend.reset();
  backend.reset();
  context.reset();
  own_host.reset();
  // The board's V60 counts its own cycles again before the board goes.
  if (own_board) own_board->native_run = nullptr;
  native.runtime.reset();
  own_board.reset();
}

void clear_cabinet_pad_state(cabinet_pad_state& state) {
  state.menu_button_down = false;
  state.menu_button_used = false;
  state.join_block = {};
  state.hold_ms = 0;
  state.start_mark = -1;
}
