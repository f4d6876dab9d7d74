// Booting the session's cabinets: all of them together, their frames run as
// one session frame until every game says it has booted, and one cabinet on
// its own (standalone) before it joins the others, booted again while the
// game keeps changing its EEPROM.
#pragma once

#include <functional>
#include <span>

#include "host/session/cabinet_ref.h"

class karvex;

inline constexpr int cabinet_boot_frames = 900;
inline constexpr int standalone_boots = 3;

struct boot_steps {
  // One session frame of every cabinet (the link's, or the one machine's);
  // for a standalone boot, the cabinet's own machine frame.
  std::function<void()> run_frame;
  // Native code attached again after a reset; empty on the interpreter.
  std::function<void(karvex&)> attach_native;
};

// Every cabinet reset with its inputs released and its game no longer
// shown, then session frames until each game's boot is complete, at most
// 900. False, with a line per cabinet naming its trace state, when a boot
// did not complete; when all did, every game is shown and the sound of the
// boot frames is dropped.
bool boot_cabinets(std::span<const cabinet_ref> cabinets, const boot_steps& steps);

// Up to three boots of one cabinet on its own, again while
// the game's EEPROM preparation changes something. False when a boot did not
// complete or the EEPROM was still changing after the last (told); either
// way the game is shown and the boot frames' sound is dropped.
bool boot_cabinet_standalone(const cabinet_ref& cabinet, const boot_steps& steps);
