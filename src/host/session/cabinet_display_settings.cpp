/*
 * Carries changed settings from the cabinets' stored values out to their boards, games and sound.
 * The picture shape call first stores the shape and tells the game hosts the ratio, then runs the
 * general pass over the same slots. That pass brings the Live Monitor into line with player 1,
 * applies board settings and gains, marks the settings changed, and ends with one sound restart.
 */
#include "host/session/cabinet_display_settings.h"

#include <algorithm>

#include "games/game_host/game_host.h"
#include "host/display/display_settings.h"
#include "host/session/cabinet.h"
#include "host/session/cabinet_slots.h"
#include "machine/karvex.h"

namespace {

int slots_in_use(std::span<const std::unique_ptr<cabinet>> slots, int players) {
  // The size is tested before the index, so a span too short to hold the monitor's slot counts as
  // having no monitor.
  const bool monitor =
      slots.size() > static_cast<size_t>(live_monitor_slot) && slots[live_monitor_slot] != nullptr;
  return std::min(cabinet_loop_count(monitor, players), static_cast<int>(slots.size()));
}

}  // namespace

void apply_cabinet_board_settings(cabinet& cab, int slot) {
  apply_board_display_settings(*cab.board, cab.settings);
  const cabinet_gains gains = cabinet_sound_gains(slot, cab.settings);
  cab.board->set_sound_volumes(gains.music, gains.effects);
}

void apply_cabinet_display_settings(std::span<const std::unique_ptr<cabinet>> slots, int players,
                                    const std::function<void()>& restart_sound) {
  const int count = slots_in_use(slots, players);
  for (int slot = 0; slot < count; ++slot) {
    cabinet* cab = slots[slot].get();
    if (!cab || !cab->board) continue;
    // Copied before the apply below, so the monitor's board takes player 1's values in this same
    // pass rather than at the next change.
    if (slot == live_monitor_slot && slots[0]) {
      const host_settings& first = slots[0]->settings;
      cab->settings.scale = first.scale;
      cab->settings.antialiasing = first.antialiasing;
      cab->settings.fps = first.fps;
      cab->settings.background_filter = first.background_filter;
      cab->settings.screen_filter = first.screen_filter;
    }
    apply_cabinet_board_settings(*cab, slot);
    cab->settings_changed = true;
  }
  if (restart_sound) restart_sound();
}

bool set_cabinet_picture_shape(std::span<const std::unique_ptr<cabinet>> slots, int players,
                               int shape, const std::function<void()>& restart_sound) {
  bool game_shapes = false;
  const int count = slots_in_use(slots, players);
  for (int slot = 0; slot < count; ++slot) {
    cabinet* cab = slots[slot].get();
    if (!cab || !cab->host) continue;
    cab->settings.picture_shape = shape;
    // One game answering true is enough for the result, but the loop goes on so that the remaining
    // hosts hear the ratio too.
    if (cab->host->set_picture_ratio(picture_shape_ratio(shape))) game_shapes = true;
  }
  apply_cabinet_display_settings(slots, players, restart_sound);
  return game_shapes;
}
