/*
 * Builds the actions behind the Display page when several cabinets share one session. Values shown
 * come from the first cabinet, and a change is computed once, usually from that cabinet's value,
 * then written to a set of slots chosen by fan_out, which are marked dirty before an optional
 * session callback applies the result. Some rows reach the player cabinets alone, others also the
 * Live Monitor's cabinet. The callbacks share one heap copy of the context, so they outlive the
 * call that built them, but the settings, boards, hosts and menu it points to must live as long as
 * the page.
 */
#include "host/menu/display_fan_out.h"

#include <SDL.h>

#include <algorithm>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "board/game/game_page_texts.h"
#include "games/game_host/game_host.h"
#include "host/menu/menu_ui.h"
#include "host/menu/root_menus.h"
#include "host/settings/host_settings.h"
#include "machine/karvex.h"

namespace {

using fan_context = std::shared_ptr<const cabinet_display_context>;

// The ratio each picture shape gives the game (0: the window's own shape).
constexpr float fan_out_shape_ratios[6] = {0.0f,         4.0f / 3.0f,   1.6f,
                                           16.0f / 9.0f, 64.0f / 27.0f, 32.0f / 9.0f};

const cabinet_display_slot& first_cabinet(const cabinet_display_context& c) {
  return c.slots[0];
}

// The player cabinets, or every cabinet when the Live Monitor's slot holds
// one (empty slots skipped).
std::vector<const cabinet_display_slot*> fan_out(const cabinet_display_context& c, bool every) {
  // Slot 4 is the Live Monitor's. With two players and a monitor, every=true gives slots 0, 1 and
  // 4, while every=false, or an unused slot 4, gives 0 and 1. The clamp keeps a bad player count
  // from running into slot 4 or past the array.
  std::vector<const cabinet_display_slot*> out;
  const int players = std::clamp(c.players, 0, 4);
  const bool all = every && c.slots[4].used();
  for (int i = 0; i < (all ? 5 : players); ++i)
    if (c.slots[static_cast<size_t>(i)].used()) out.push_back(&c.slots[static_cast<size_t>(i)]);
  return out;
}

// A slot may have no dirty flag, in which case its change is written without being marked.
void mark_cabinet(const cabinet_display_slot& slot) {
  if (slot.settings_dirty) *slot.settings_dirty = true;
}

// Session callbacks are optional; calling an empty std::function would throw, so it is skipped
// here.
void run_session_step(const std::function<void()>& f) {
  if (f) f();
}

// One value written into a setting of every cabinet of the set, each marked.
template <typename value_type>
void write_every_cabinet(const cabinet_display_context& c, bool every,
                         value_type host_settings::*field, value_type value) {
  // The value was taken by copy before this loop, so overwriting the first cabinet's field, often
  // the source of the value, cannot alter what the later cabinets receive.
  for (const cabinet_display_slot* slot : fan_out(c, every)) {
    slot->settings->*field = value;
    mark_cabinet(*slot);
  }
}

// Either the session's own flag or the window's state counts. SDL's desktop fullscreen flag
// contains the SDL_WINDOW_FULLSCREEN bit, so this mask matches both kinds of fullscreen.
bool first_fullscreen(const cabinet_display_context& c) {
  const cabinet_display_slot& first = first_cabinet(c);
  return (first.fullscreen && *first.fullscreen) ||
         (first.window && (SDL_GetWindowFlags(first.window) & SDL_WINDOW_FULLSCREEN) != 0);
}

// True only when the callback reports giving up and the settings ask for something other than
// neutral colours; with neutral values there is nothing that fails to show.
bool first_colours_not_shown(const cabinet_display_context& c) {
  const cabinet_display_slot& first = first_cabinet(c);
  const host_settings& s = *first.settings;
  return first.colours_gave_up && first.colours_gave_up() &&
         !display_texts::neutral_colours(s.crt_colours, s.brightness, s.gamma);
}

// The test is a plain function pointer, so callers can pass only lambdas without captures. The
// Live Monitor's slot is not asked.
bool any_player_cabinet(const cabinet_display_context& c,
                        bool (*test)(const cabinet_display_slot&)) {
  for (const cabinet_display_slot* slot : fan_out(c, false))
    if (test(*slot)) return true;
  return false;
}

// The four-player text hides the stored choice without changing it. Otherwise the clamp keeps an
// out-of-range setting inside the three names.
std::string live_monitor_text(const cabinet_display_context& c) {
  if (c.players == 4) return "Unavailable with 4 players";
  constexpr const char* names[3] = {"Off", "Above players", "Spectator window"};
  return names[std::clamp(first_cabinet(c).settings->live_monitor, 0, 2)];
}

// Both refusals come before any write, so a refused step leaves the setting and the flags
// untouched. An accepted one is stored in the first cabinet alone, and live_monitor_changed is
// raised for the session to act on.
void change_live_monitor(const cabinet_display_context& c, int delta) {
  if (c.players == 4) {
    c.menu.show_toast("Live Monitor is unavailable with four players.", 4.0, 0);
    return;
  }
  if (c.lan_state && *c.lan_state != 0) {
    c.menu.show_toast("Leave LAN before enabling the Live Monitor.", 4.0, 0);
    return;
  }
  host_settings& first = *first_cabinet(c).settings;
  first.live_monitor = display_steps::wrapped(first.live_monitor, delta, 3);
  mark_cabinet(first_cabinet(c));
  c.live_monitor_changed = true;
}

menu_item live_monitor_row(const fan_context& c) {
  menu_item item;
  item.label = "Live Monitor";
  item.help =
      "Off, above the players, or a spectator window. Works with up to three players; with "
      "three, the shared monitor is top left. Enabling/disabling restarts the linked session. "
      "Player audio only; the monitor is muted and has no controls.";
  item.value = [c] { return live_monitor_text(*c); };
  item.change = [c](int delta) { change_live_monitor(*c, delta); };
  return item;
}

// The game's own rows change the first cabinet's game; its settings then
// reach every other cabinet's game.
std::vector<menu_item> wrapped_game_rows(const fan_context& c, std::vector<menu_item> rows) {
  // Rows without a change callback pass through as they are. For the rest, the original callback
  // is moved into the wrapper before the wrapper takes its place in the row.
  for (menu_item& row : rows) {
    if (!row.change) continue;
    row.change = [c, own = std::move(row.change)](int delta) {
      own(delta);
      const cabinet_display_slot& first = first_cabinet(*c);
      // Read after the row's own change has run, so the map already holds the new value. The first
      // cabinet must have a host, which the builder checks before wrapping rows.
      const std::map<std::string, std::string> settings = first.host->settings_map();
      for (const cabinet_display_slot* slot : fan_out(*c, true)) {
        // fan_out returns addresses within the same slots, so comparing pointers is enough to
        // recognise the first cabinet, whose game already has the change.
        if (slot == &first) continue;
        if (slot->host) slot->host->read_settings(settings);
        mark_cabinet(*slot);
      }
      run_session_step(c->clear_pacing);
    };
  }
  return rows;
}

void fill_cabinet_values(display_menu_actions& a, const fan_context& c) {
  // Capturing this reference by reference binds to the settings object itself, not to the local
  // name, so the callbacks stay valid after the function returns and read the current values at
  // each call.
  const host_settings& s = *first_cabinet(*c).settings;
  a.scale_value = [&s] { return display_texts::scale(s.scale); };
  a.antialiasing_value = [&s] { return display_texts::cabinet_antialiasing(s.antialiasing); };
  a.renderer_3d_value = [c] {
    return c->renderer_3d_value ? c->renderer_3d_value() : std::string("CPU");
  };
  a.graphics_value = [&s] {
    return std::string(s.graphics == 0 ? "Vulkan first" : "The default device first");
  };
  a.picture_shape_value = [&s] { return display_texts::picture_shape(s.picture_shape, false); };
  a.fps_value = [&s] { return display_texts::frame_rate(s.fps, false); };
  a.fullscreen_value = [c] { return display_texts::on_off(first_fullscreen(*c)); };
  a.background_filter_value = [&s] {
    return display_texts::background_filter(s.background_filter);
  };
  a.screen_filter_value = [&s] { return display_texts::screen_filter(s.screen_filter); };
  a.crt_colours_value = [c, &s] {
    return display_texts::crt_colours(s.crt_colours, first_colours_not_shown(*c));
  };
  a.brightness_value = [c, &s] {
    return display_texts::percent(s.brightness, first_colours_not_shown(*c));
  };
  a.gamma_value = [c, &s] { return display_texts::percent(s.gamma, first_colours_not_shown(*c)); };
  a.show_fps_value = [&s] { return display_texts::on_off(s.show_fps); };
  a.free_camera_value = [c] {
    return display_texts::on_off(first_cabinet(*c).board->free_camera_on());
  };
}

void fill_player_changes(display_menu_actions& a, const fan_context& c) {
  const host_settings& s = *first_cabinet(*c).settings;
  a.scale_change = [c](int delta) {
    // Each cabinet from its own scale, so that scales that differ keep
    // their difference.
    for (const cabinet_display_slot* slot : fan_out(*c, false)) {
      // The limits can remove a difference: scales 5 and 6 stepped up both become 6, and a step
      // down then gives 5 and 5.
      slot->settings->scale = std::clamp(slot->settings->scale + delta, 1, 6);
      mark_cabinet(*slot);
    }
    run_session_step(c->apply_display_settings);
  };
  a.antialiasing_change = [c, &s](int delta) {
    // The step starts from the first cabinet's value and the result goes to all players, so
    // cabinets that differed become equal, unlike with the scale.
    write_every_cabinet(*c, false, &host_settings::antialiasing,
                        display_steps::antialiasing(s.antialiasing, delta, true));
    run_session_step(c->apply_display_settings);
  };
  a.fps_change = [c, &s](int delta) {
    write_every_cabinet(*c, false, &host_settings::fps, display_steps::frame_rate(s.fps, delta));
    run_session_step(c->apply_display_settings);
  };
  a.fullscreen_change = [c](int) {
    const bool on = !first_fullscreen(*c);
    // The session switches the windows first. If there is no callback or it reports failure, no
    // setting is written and the saved state still matches the screen.
    if (!c->change_fullscreen || !c->change_fullscreen(on)) return;
    write_every_cabinet(*c, false, &host_settings::fullscreen, on);
    run_session_step(c->clear_pacing);
  };
  a.background_filter_change = [c, &s](int) {
    write_every_cabinet(*c, false, &host_settings::background_filter, !s.background_filter);
    run_session_step(c->apply_display_settings);
  };
  a.show_fps_change = [c, &s](int) {
    // Kept in a local because the write below flips s.show_fps itself; testing the setting
    // afterwards would give the opposite answer.
    const bool on = !s.show_fps;
    write_every_cabinet(*c, false, &host_settings::show_fps, on);
    // Clears the last text, which would otherwise stay in the menu once the counter is off.
    if (!on) c->menu.set_fps_text("");
    run_session_step(c->apply_display_settings);
  };
}

void fill_every_cabinet_changes(display_menu_actions& a, const fan_context& c) {
  const host_settings& s = *first_cabinet(*c).settings;
  // The callback makes the actual change; this code only marks all cabinets and clears the pacing.
  a.renderer_3d_change = [c](int delta) {
    if (c->change_renderer_3d) c->change_renderer_3d(delta);
    for (const cabinet_display_slot* slot : fan_out(*c, true)) mark_cabinet(*slot);
    run_session_step(c->clear_pacing);
  };
  a.graphics_change = [c](int) {
    run_session_step(c->change_graphics_driver);
    for (const cabinet_display_slot* slot : fan_out(*c, true)) mark_cabinet(*slot);
    c->menu.show_toast("Graphics driver change takes effect on the next launch.", 4.0, 0);
  };
  a.picture_shape_change = [c, &s](int delta) {
    // Computed before the loop, since s is the first cabinet's settings and the loop overwrites
    // it. The count of 6 must match the ratio table, which this value indexes: shape 3 gives 16:9.
    const int shape = display_steps::wrapped(s.picture_shape, delta, 6);
    bool accepted = false;
    for (const cabinet_display_slot* slot : fan_out(*c, true)) {
      slot->settings->picture_shape = shape;
      mark_cabinet(*slot);
      // The host is called before accepted is looked at, so one acceptance does not stop the later
      // cabinets from getting the ratio. A single acceptance is enough to raise shape_accepted,
      // which is not cleared here.
      if (slot->host && slot->host->set_picture_ratio(fan_out_shape_ratios[shape])) accepted = true;
    }
    if (accepted) c->shape_accepted = true;
    run_session_step(c->apply_display_settings);
  };
  a.screen_filter_change = [c, &s](int delta) {
    // The filter and colour rows, monitor included, are only stored and marked; no session step
    // follows.
    write_every_cabinet(*c, true, &host_settings::screen_filter,
                        display_steps::wrapped(s.screen_filter, delta, 3));
  };
  a.crt_colours_change = [c, &s](int delta) {
    write_every_cabinet(*c, true, &host_settings::crt_colours,
                        display_steps::wrapped(s.crt_colours, delta, 6));
  };
  a.brightness_change = [c, &s](int delta) {
    write_every_cabinet(*c, true, &host_settings::brightness,
                        display_steps::brightness(s.brightness, delta));
  };
  a.gamma_change = [c, &s](int delta) {
    write_every_cabinet(*c, true, &host_settings::gamma, display_steps::gamma(s.gamma, delta));
  };
  a.free_camera_change = [c](int) {
    // Taken once from the first board, so cabinets whose cameras differed end in the same state.
    // This is a mode of the boards, not a setting, so nothing is marked dirty. Each used slot
    // needs a board.
    const bool on = !first_cabinet(*c).board->free_camera_on();
    for (const cabinet_display_slot* slot : fan_out(*c, true))
      slot->board->set_free_camera_mode(on);
    run_session_step(c->clear_pacing);
    c->menu.refresh();
  };
}

}  // namespace

display_menu_actions cabinet_display_actions(const cabinet_display_context& context) {
  // The caller's context may be gone when a row is used, so the callbacks hold this copy instead.
  const fan_context c = std::make_shared<const cabinet_display_context>(context);
  display_menu_actions a;
  menu_ui& menu = c->menu;
  a.open_page = [&menu](menu_page page) { menu.push_page(std::move(page)); };
  a.back_item = [&menu] { return make_back_item(menu); };
  const cabinet_display_slot& first = first_cabinet(*c);
  // With an empty first slot the page can still open and go back, but gets no values or changes,
  // as these dereference that slot's settings and board.
  if (!first.used()) return a;
  if (first.host) a.picture_shape_help = first.host->picture_shape_help();
  fill_cabinet_values(a, c);
  fill_player_changes(a, c);
  fill_every_cabinet_changes(a, c);
  a.show_graphics = true;
  a.show_fps_item = true;
  // Offered only if the first cabinet's board names at least one sky.
  a.show_background_filter = !first.board->sky_names().empty();
  const bool replay_open =
      any_player_cabinet(*c, [](const cabinet_display_slot& slot) { return slot.replay_open; });
  // One open replay hides the row for everyone, because its change would switch the camera in all
  // cabinets.
  a.show_free_camera = !replay_open;
  const bool race = any_player_cabinet(*c, [](const cabinet_display_slot& slot) {
    return slot.host && slot.host->can_quick_restart();
  });
  // The Live Monitor is offered by the game, and not while a race or a
  // replay runs in any player cabinet.
  const ::game_page_texts* texts = first.host ? first.host->game_page_texts() : nullptr;
  if (texts && texts->live_monitor && !race && !replay_open)
    a.extra_picture_item = live_monitor_row(c);
  if (first.host) {
    a.picture_items = wrapped_game_rows(c, first.host->display_menu_items());
    a.quality_items = wrapped_game_rows(c, first.host->display_quality_menu_items());
  }
  return a;
}

menu_page make_cabinet_display_actions(const cabinet_display_context& context) {
  return make_display_menu(cabinet_display_actions(context));
}
