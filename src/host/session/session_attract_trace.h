// The attract trace (KX_ATTRACT_TRACE): one line per cabinet whenever its
// game's phase or ready word changes, to follow the cabinets through their
// attract modes and boots.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "host/session/cabinet_ref.h"

class karvex;

struct attract_trace {
  std::array<int64_t, 5> phase{-1, -1, -1, -1, -1};  // per slot; -1: none traced yet
  std::array<uint32_t, 5> ready{};
};

// The ready word the game's profile names; 0 when it names none.
uint32_t game_ready_word(const karvex& machine);

void print_attract_trace(attract_trace& trace, std::span<const cabinet_ref> cabinets);
