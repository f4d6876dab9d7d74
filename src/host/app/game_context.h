// What a front end hands to the game host when it attaches the game to a machine.
#pragma once

#include <functional>

class karvex;

struct game_context {
  karvex* machine = nullptr;
  // Restarts the recompiled code after a reset (only set when the game runs natively).
  std::function<void()> restart_native;
};
