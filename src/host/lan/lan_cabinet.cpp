// The linked start's steps on the local cabinet, and the way back.
#include "host/lan/lan_cabinet.h"

#include "base/log/log.h"
#include "host/lan/lan_page.h"
#include "host/lan/lan_session.h"
#include "host/lan/lan_ui_state.h"
#include "machine/karvex.h"

namespace {

// The most frames a rebooted cabinet is run while waiting for its game to become joinable.
constexpr int standalone_frames = 120;

bool fail_start(lan_ui_state& lan, const char* message) {
  set_lan_message(lan, message);
  return false;
}

}  // namespace

// The packet, the local game, the NVRAM range and the roster are checked before the machine itself
// is touched. From keep_lan_cabinet on, a failure leaves the kept bytes in `copy` for
// lan_open_room to put back.
bool start_lan_cabinet(lan_page_context& page, lan_link& link, lan_cabinet_copy& copy,
                       const lan_cabinet_hooks& hooks, std::span<const uint8_t> packet) {
  lan_ui_state& lan = *page.lan;
  const std::optional<lan_start_packet> start =
      check_lan_start_packet(lan, packet, hooks.fingerprint);
  if (!start) return false;
  if (!lan_action_available(page))
    return fail_start(lan, "Cannot start LAN while a local game is in progress.");
  karvex& machine = *hooks.machine;
  const auto [offset, length] = hooks.nvram_range;
  if (!lan_nvram_range_fits(offset, length, machine.nvram().size()))
    return fail_start(lan, "Invalid LAN NVRAM settings range.");
  if (!check_lan_roster(link, lan, start->generation, hooks.policy, page.player_limit))
    return false;
  // Copied before the race settings and the role are applied, so that the copy holds the cabinet's
  // own bytes and not the shared ones.
  keep_lan_cabinet(copy, machine, hooks.nvram_range);
  if (!hooks.apply_settings || !hooks.apply_settings(start->settings))
    return fail_start(lan, "Incompatible LAN race settings.");
  // Cabinet 1 becomes the master; any other number becomes a slave.
  if (hooks.set_role) hooks.set_role(link.own_cabinet == 1 ? 1 : 2);
  // A fresh link board that only the LAN link exchanges.
  machine.detach_link_block();
  machine.attach_link_block();
  machine.set_external_link_exchange(true);
  if (hooks.reset_linked) hooks.reset_linked();
  log_event("LAN", "LAN: preparing cabinet %d, generation %u\n", link.own_cabinet, link.generation);
  return true;
}

bool lan_open_room(lan_page_context& page, lan_link& link, lan_cabinet_copy& copy,
                   const lan_cabinet_hooks& hooks, bool close) {
  lan_ui_state& lan = *page.lan;
  page.start_request = false;
  page.leave_request = false;
  // Read now because own_cabinet is cleared just below, while the reboot further down still
  // depends on it.
  const bool was_linked = link.own_cabinet != 0;
  if (was_linked) {
    karvex& machine = *hooks.machine;
    if (machine.gameplay().observe_link_source) machine.gameplay().observe_link_source(nullptr);
    machine.detach_link_block();
    machine.set_external_link_exchange(false);
    link.own_cabinet = 0;
    link.board_started = 0;
    // The kept bytes go back before the reboot, so that the cabinet starts on its own with its own
    // settings.
    put_back_lan_cabinet(copy, machine);
    if (hooks.set_role) hooks.set_role(0);
  }
  if (close) {
    lan_destroy(lan.session);
    // Cleared so that a later call with close false finds no session and reports it instead of
    // using a destroyed one.
    lan.session = nullptr;
    lan.pump_started = false;
  } else if (lan.session == nullptr) {
    set_lan_message(lan, "LAN is not open.");
    return false;
  } else {
    lan.interrupted = false;
    if (!lan_host_room(lan.session)) {
      set_lan_message(lan, "Cannot create the LAN room.");
      return false;
    }
  }
  if (was_linked) {
    if (!hooks.reboot_standalone || !hooks.reboot_standalone()) return false;
    bool ready = false;
    for (int frame = 0; frame < standalone_frames; ++frame) {
      // Asked before each frame, so a game that is ready at once runs none. A hook that isn't set
      // counts as not ready.
      ready = hooks.ready_for_lan && hooks.ready_for_lan();
      if (ready) break;
      if (hooks.run_frame) hooks.run_frame();
    }
    if (!ready) {
      log_event("LAN", "LAN: standalone reset did not reach a joinable phase\n");
      return false;
    }
  }
  if (hooks.show_lan_page) hooks.show_lan_page();
  return true;
}
