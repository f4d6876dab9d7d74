/*
 * Cabinets are reset and then run frame by frame until their hosts report the boot complete or the
 * frame limit is hit. The EEPROM is prepared before the first reset, and the game stays marked as
 * not shown while it boots. A failed joint boot leaves that mark in place, whereas a standalone
 * boot lifts it either way.
 */
#include "host/session/session_boot.h"

#include "base/log/log.h"
#include "games/game_host/game_host.h"
#include "host/controls/board_inputs.h"
#include "host/loop/machine_reset.h"
#include "machine/karvex.h"

namespace {

void reset_cabinet(const cabinet_ref& cabinet, const boot_steps& steps) {
  cabinet.host->before_reset();
  // Inputs are released before the reset, so the boot does not start with a button still held.
  write_input_frame(*cabinet.machine, released_input_frame(*cabinet.machine));
  cabinet.machine->reset();
  if (steps.attach_native) steps.attach_native(*cabinet.machine);
  clear_ready_word(*cabinet.machine);
  cabinet.machine->set_game_shown(false);
}

bool all_booted(std::span<const cabinet_ref> cabinets) {
  for (const cabinet_ref& c : cabinets)
    if (!c.host->boot_complete(*c.machine)) return false;
  return true;
}

// Frames until the boot completes; false after the limit.
bool run_boot_frames(std::span<const cabinet_ref> cabinets, const std::function<void()>& frame) {
  // The check comes before each frame, so cabinets already booted run none, and a boot that
  // completes on frame 900 still counts.
  for (int n = 0; !all_booted(cabinets); ++n) {
    if (n == cabinet_boot_frames) return false;
    frame();
  }
  return true;
}

}  // namespace

bool boot_cabinets(std::span<const cabinet_ref> cabinets, const boot_steps& steps) {
  // All cabinets are reset before the first frame, because one run_frame call advances them
  // together.
  for (const cabinet_ref& c : cabinets) {
    c.host->prepare_eeprom();
    reset_cabinet(c, steps);
  }
  if (run_boot_frames(cabinets, steps.run_frame)) {
    for (const cabinet_ref& c : cabinets) {
      c.machine->set_game_shown(true);
      c.machine->audio_samples().clear();
    }
    return true;
  }
  for (const cabinet_ref& c : cabinets) {
    const std::array<uint32_t, 4> trace = c.host->trace_state(*c.machine);
    log_event("cabinets",
              "two cabinets: cabinet %d boot incomplete (phase=%u role=%u participants=%u)\n",
              c.slot + 1, trace[0], trace[1], trace[2]);
  }
  return false;
}

bool boot_cabinet_standalone(const cabinet_ref& cabinet, const boot_steps& steps) {
  const std::span<const cabinet_ref> one(&cabinet, 1);
  cabinet.host->prepare_eeprom();
  bool booted = false;
  for (int boot = 0; boot < standalone_boots && !booted; ++boot) {
    reset_cabinet(cabinet, steps);
    if (!run_boot_frames(one, steps.run_frame)) break;
    // True from prepare_eeprom means it changed something, so the game must boot again with the
    // new contents. A change after the first boot and none after the second makes two boots.
    booted = !cabinet.host->prepare_eeprom();
  }
  cabinet.machine->set_game_shown(true);
  cabinet.machine->audio_samples().clear();
  if (!booted) {
    log_event("cabinets", "two cabinets: could not initialize cabinet %d standalone\n",
              cabinet.slot + 1);
    return false;
  }
  cabinet.host->prepare_eeprom();
  return true;
}
