/*
 * Each cabinet's phase and ready word are compared with the last pair logged for its slot, and a
 * line is written only when one differs. The trace record passed in holds that memory, so the same
 * one must be given on each call.
 */
#include "host/session/session_attract_trace.h"

#include "base/log/log.h"
#include "games/game_host/game_host.h"
#include "machine/karvex.h"

uint32_t game_ready_word(const karvex& machine) {
  const game::profile* profile = machine.profile();
  if (!profile || !profile->ready_word) return 0;
  const std::vector<uint8_t>& ram = machine.work_ram();
  const size_t at = *profile->ready_word;
  // Subtracting after the first test cannot wrap, whereas at + 4 could.
  if (at > ram.size() || ram.size() - at < 4) return 0;
  // Low byte first: 78 56 34 12 reads as 0x12345678. The top byte is widened to unsigned before
  // its shift, since shifting it as an int could overflow.
  return ram[at] | ram[at + 1] << 8 | ram[at + 2] << 16 | uint32_t{ram[at + 3]} << 24;
}

void print_attract_trace(attract_trace& trace, std::span<const cabinet_ref> cabinets) {
  for (const cabinet_ref& c : cabinets) {
    if (c.slot < 0 || c.slot >= static_cast<int>(trace.phase.size())) continue;
    const uint32_t phase = c.host->trace_state(*c.machine)[0];
    const uint32_t ready = game_ready_word(*c.machine);
    const size_t slot = static_cast<size_t>(c.slot);
    if (trace.phase[slot] == phase && trace.ready[slot] == ready) continue;
    log_event("attract", "attract trace: frame=%llu cabinet=%d phase=%02x mode=%u camera=%08x\n",
              static_cast<unsigned long long>(c.machine->frame_counter()), c.slot + 1, phase,
              static_cast<unsigned>(c.machine->read_profile_byte()), ready);
    trace.phase[slot] = phase;
    trace.ready[slot] = ready;
  }
}
