// The LAN work of one pass, step by step.
#include "host/lan/lan_pass.h"

#include <array>
#include <bit>

#include "base/log/log.h"
#include "host/lan/lan_link.h"
#include "host/lan/lan_page.h"
#include "host/lan/lan_session.h"
#include "host/lan/lan_start.h"
#include "host/lan/lan_ticks.h"
#include "host/lan/lan_ui_state.h"
#include "host/lan/lan_wire.h"

namespace {

// Moves the LAN forward by one pass and passes the outcome to the runner's hooks. The steps share
// the page context, the LAN UI state and the link through the runner's pointers, which must be set
// before run_lan_pass is called; the hooks may be empty. Each step works on what the earlier ones
// left, so their order matters. When a linked cabinet cannot start or go on, open_room is the
// fallback, and the pass returns 1 only when that fails too or a requested leave cannot be carried
// out.
constexpr uint64_t page_refresh_ms = 250;
constexpr double departure_toast_seconds = 8;

bool linked_game_runs(const lan_link& link) {
  return link.own_cabinet != 0;
}

// The host's start request: the packet to the session, or the reason not.
void request_start(lan_runner& runner) {
  lan_page_context& page = *runner.page;
  lan_ui_state& lan = *page.lan;
  const std::vector<uint8_t> settings =
      runner.shared_settings ? runner.shared_settings() : std::vector<uint8_t>{};
  const std::vector<uint8_t> packet = lan_start_request(
      lan, lan_roster_copy(lan.session, false), settings, page.player_limit, page.two_player,
      runner.fingerprint, runner.generation ? runner.generation() : 0);
  lan_send_start(lan, packet);
}

void show_notice(lan_runner& runner) {
  const lan_page_context& page = *runner.page;
  const lan_ui_state& lan = *page.lan;
  const lan_link& link = *runner.link;
  lan_notice_inputs inputs;
  inputs.linked_game = linked_game_runs(link);
  inputs.board_linked = link.board_started != 0;
  inputs.pause_state = link.pause_state;
  inputs.two_player = page.two_player;
  inputs.boot_complete = runner.boot_complete && runner.boot_complete();
  inputs.room_active = lan_room_active(lan.session);
  const std::string text = lan_notice_text(inputs, lan.message);
  // runner.notice keeps the last text between passes, so this can run each pass without repeating
  // a toast.
  const lan_notice_change change =
      update_lan_notice(runner.notice, text, inputs.linked_game, !lan.message.empty());
  if (change.log) log_event("LAN", "%s\n", text.c_str());
  if (change.toast_seconds > 0 && runner.toast) runner.toast(text, change.toast_seconds);
}

}  // namespace

int run_lan_pass(lan_runner& runner, uint64_t now_ms, uint64_t tick_ms) {
  lan_page_context& page = *runner.page;
  lan_ui_state& lan = *page.lan;
  lan_link& link = *runner.link;
  if (lan.session != nullptr) {
    // A running linked game makes the byte 0 without asking the hook; a missing hook also counts
    // as not ready.
    const bool ready = !linked_game_runs(link) && runner.ready_for_lan && runner.ready_for_lan();
    lan_set_join_byte(lan.session, ready ? 1 : 0);
    lan_run_ticks(lan, tick_ms);
    if (const char* word = lan_take_status(lan.session))
      set_lan_message(lan, std::string("LAN: ") + word);
  }
  if (page.leave_request) {
    // Cleared before the hook runs, so one press is served once even if the hook fails.
    page.leave_request = false;
    if (!runner.open_room || !runner.open_room(true)) return 1;
  }
  if (page.start_request) {
    page.start_request = false;
    request_start(runner);
  }
  std::array<uint8_t, lan_start_capacity> start{};
  size_t start_length = 0;
  uint32_t first_seat = 0;
  if (lan_take_start(lan.session, start.data(), &start_length, &first_seat)) {
    // The span points into the local array, so start_cabinet must copy what it keeps.
    const std::span<const uint8_t> packet(start.data(), start_length);
    if (!(runner.start_cabinet && runner.start_cabinet(packet)) &&
        !(runner.open_room && runner.open_room(false))) {
      return 1;
    }
  }
  if (linked_game_runs(link)) {
    karvex* machine = runner.machine ? runner.machine() : nullptr;
    if (!link.exchange(lan, now_ms, machine) && !(runner.open_room && runner.open_room(false)))
      return 1;
    // The link is tested again because open_room may just have ended the linked game; the count is
    // then 0. Otherwise each set bit is a cabinet: a mask of binary 1011 gives 3.
    const auto active =
        static_cast<uint32_t>(linked_game_runs(link) ? std::popcount(link.active_mask) : 0);
    if (const std::optional<std::string> toast = lan_participants_toast(runner.notice, active);
        toast && runner.toast) {
      runner.toast(*toast, departure_toast_seconds);
    }
  }
  // Runs after the exchange, so the notice is made from the link as this pass leaves it.
  show_notice(runner);
  if (now_ms >= runner.next_page_refresh) {
    // Counted from this pass and not from the missed due time: due at 1250 but run at 1300, the
    // next refresh is at 1550, so a slow pass causes no burst.
    runner.next_page_refresh = now_ms + page_refresh_ms;
    if (runner.refresh_page) runner.refresh_page();
  }
  return 0;
}
