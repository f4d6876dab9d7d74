/*
 * Does the bookkeeping and the sound after a session frame. It first settles whether the boot wait
 * ends, which decides if the clock restarts or just takes a frame, then mixes the players'
 * samples, offers them to the stream and empties the buffers for the next frame. Totals build up
 * in the state across passes, while the context describes one pass.
 */
#include "host/session/session_pass.h"

#include "base/log/log.h"
#include "games/game_host/game_host.h"
#include "host/session/session_clock.h"
#include "host/session/session_mix.h"
#include "host/session/session_time.h"
#include "machine/karvex.h"

bool run_cabinet_pass(cabinet_pass_state& state, const cabinet_pass_context& context,
                      bool in_boot_wait, uint64_t cpu_ns) {
  // The caller's in_boot_wait does not change when boot_wait is cleared below, so the frame that
  // ends the wait still counts as a boot frame and stays unheard.
  if (in_boot_wait) ++state.boot_frames;
  bool boot_ended = false;
  if (state.boot_wait && !context.players.empty() &&
      context.players[0].host->boot_complete(*context.players[0].machine)) {
    state.boot_wait = false;
    boot_ended = true;
    context.players[0].machine->set_game_shown(true);
    if (context.boot_shown) context.boot_shown();
    log_event("LAN", "LAN: cabinet %d boot complete; showing game (%.2fs, %llu frames)\n",
              context.lan_cabinet,
              static_cast<double>(context.now_ns - state.boot_wait_start_ns) / 1e9,
              static_cast<unsigned long long>(state.boot_frames));
  }
  if (context.live_monitor) context.live_monitor->audio_samples().clear();
  if (state.frame_timings) note_frame_time(state.stats, cpu_ns);
  ++state.frames_run;
  if (boot_ended)
    restart_session_clock(*context.clock, context.now_ns);
  else
    take_session_frame(*context.clock);

  if (context.players.empty()) {
    state.mix.clear();
    return true;
  }
  std::vector<cabinet_sound> sounds;
  sounds.reserve(context.players.size());
  for (const cabinet_ref& c : context.players) {
    c.host->after_frame();
    sounds.push_back({c.machine->audio_samples(), c.volume});
  }
  mix_cabinet_sound(sounds, state.mix);

  const uint64_t sound_start = state.frame_timings ? session_now_ns() : 0;
  if (context.queue && !in_boot_wait && !context.sound_held && !state.mix.empty()) {
    const std::string error = context.queue(state.mix);
    if (!error.empty()) {
      log_event("cabinets", "two cabinets: audio queue: %s\n", error.c_str());
      return false;
    }
    state.bytes_queued += state.mix.size() * sizeof(int16_t);
  }
  // Cleared after the mix, which reads these buffers through spans, and also when nothing was
  // queued, so that held sound does not pile up and play late.
  for (const cabinet_ref& c : context.players) c.machine->audio_samples().clear();
  if (state.frame_timings) {
    state.sound_ns += session_now_ns() - sound_start;
    ++state.sound_passes;
  }
  return true;
}
