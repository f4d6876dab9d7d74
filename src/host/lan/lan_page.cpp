// The LAN page's items, its availability check and its handlers.
#include "host/lan/lan_page.h"

#include <algorithm>
#include <array>
#include <vector>

#include "host/lan/lan_link.h"
#include "host/lan/lan_session.h"
#include "host/lan/lan_ui_state.h"
#include "host/menu/menu_ui.h"
#include "host/menu/root_menus.h"
#include "host/settings/host_settings.h"

namespace {

// Turns the session, the link and the LAN message as they stand into menu rows, and carries out
// the actions bound to those rows. build_lan_page chooses between a room's rows, a join in
// progress and the search rows. Create and Find share open_lan_session; both, like a join, end
// with the refresh hook, so the rows are rebuilt from the new state. Starting a game and leaving
// only raise a flag in the page context, which run_lan_pass serves later. The actions hold the
// context by reference, so it must outlive the built page.
constexpr double lan_toast_seconds = 4;

menu_item information(std::string label, std::string help = {}) {
  menu_item item;
  item.label = std::move(label);
  item.help = std::move(help);
  item.disabled = true;
  return item;
}

// The name is read up to its first zero, so the array must hold one.
std::string name_text(const lan_name& name) {
  return std::string(name.data());
}

// The hook is optional; calling an empty std::function would throw.
void refresh_page(lan_page_context& page) {
  if (page.refresh) page.refresh();
}

// The first steps of Create and Find: the check, the name, the session.
bool open_lan_session(lan_page_context& page) {
  lan_ui_state& lan = *page.lan;
  if (!lan_action_available(page)) return false;
  // The name comes before the session because lan_create is given settings->lan_name just below.
  if (!ensure_lan_name(lan, page.store, page.two_player)) return false;
  // An open session is reused, with its message and pump_started left as they are.
  if (lan.session != nullptr) return true;
  lan.session =
      lan_create(lan.config, page.store.settings->lan_name.c_str(), 1, page.broadcast_address);
  if (lan.session == nullptr) {
    set_lan_message(lan, "Cannot open the local network. Check network access permissions.");
    return false;
  }
  set_lan_message(lan, "");
  lan.pump_started = false;
  return true;
}

// The first match wins: a member that is not alive shows "(waiting)" even with ready 1, and the
// player's own row does not show the ready state. An alive member "Ann" with ready 0 becomes "Ann
// (busy)".
std::string member_label(const lan_peer_info& member) {
  std::string label = name_text(member.name);
  if (member.is_self) return label + " (you)";
  if (!member.alive) return label + " (waiting)";
  return label + (member.ready == 1 ? " (ready)" : " (busy)");
}

void add_room_items(lan_page_context& page, std::vector<menu_item>& items) {
  const lan_session* session = page.lan->session;
  const bool linked = page.link != nullptr && page.link->own_cabinet != 0;
  // Sized for the largest room, since lan_room_members gets no length to stop at.
  std::array<lan_peer_info, lan_max_members> members{};
  const int count = lan_room_members(session, members.data());
  for (int k = 0; k < count; ++k) items.push_back(information(member_label(members[k])));
  // During a linked game neither the start row nor the waiting row appears, so only the members
  // and "Leave room" are left.
  if (!linked && lan_is_host(session)) {
    items.push_back(make_menu_row(
        page.two_player ? "Start linked game" : "Start linked race",
        page.two_player
            ? "Two players, both ready. Start the linked session, then press Start to play."
            : "Two to four racers, all ready. Start the linked session, then use Start to race.",
        [&page] { page.start_request = true; }));
  } else if (!linked) {
    items.push_back(information("Waiting for host to start"));
  }
  items.push_back(make_menu_row("Leave room",
                                page.two_player ? "End the linked game and return to solo play."
                                                : "End the linked race and return to solo play.",
                                [&page] { page.leave_request = true; }));
}

void add_search_items(lan_page_context& page, std::vector<menu_item>& items) {
  lan_ui_state& lan = *page.lan;
  items.push_back(make_menu_row("Create room",
                                "Other computers on this network can find your room automatically.",
                                [&page] { lan_create_room(page); }));
  items.push_back(make_menu_row("Find rooms", "Search this local network. No IP address is needed.",
                                [&page] { lan_find_rooms(page); }));
  if (lan_state(lan.session) == lan_browsing) {
    std::vector<lan_room> rooms(lan_max_rooms);
    // The vector starts at full size as room for lan_rooms to write, then shrinks to the returned
    // count. A negative count becomes 0 first, because the cast to size_t would make it huge.
    rooms.resize(static_cast<size_t>(std::max(lan_rooms(lan.session, rooms.data()), 0)));
    // pump_browsing fills a dropped room's slot with the last room, so the raw order jumps: ids 3,
    // 5, 8 become 8, 5 when 3 goes silent. Sorting keeps the rows steady under the player's
    // cursor.
    std::sort(rooms.begin(), rooms.end(),
              [](const lan_room& a, const lan_room& b) { return a.id < b.id; });
    for (const lan_room& room : rooms) {
      // The room is captured by value because `rooms` is gone when this function returns, long
      // before the row is chosen.
      menu_item item = make_menu_row(name_text(room.name), "Join this room.",
                                     [&page, room] { lan_join(page, room); });
      const std::string seats =
          std::to_string(room.members) + "/" + std::to_string(page.player_limit);
      item.value = [seats] { return seats; };
      items.push_back(std::move(item));
    }
    if (rooms.empty()) items.push_back(information("Searching for rooms..."));
    items.push_back(make_menu_row("Stop searching", "", [&page] {
      lan_destroy(page.lan->session);
      // Cleared before the refresh, which would otherwise read the destroyed session.
      page.lan->session = nullptr;
      page.lan->pump_started = false;
      refresh_page(page);
    }));
  }
  items.push_back(lan_name_item(*page.editor, *page.store.settings, [&page] {
    begin_lan_name_entry(*page.menu, *page.editor, *page.lan, page.store, page.refresh);
  }));
}

}  // namespace

bool lan_action_available(lan_page_context& page) {
  // Without the hook the defaults stand, all false, and the action is refused.
  const lan_availability now = page.availability ? page.availability() : lan_availability{};
  const char* refusal = nullptr;
  // The cabinet setup is checked before the game, so one refusal is told at a time: with the setup
  // right but game_ready false, the player reads "Finish the current game before joining a LAN
  // room."
  if (!now.pc_play || !now.one_cabinet || now.monitor_cabinet || now.join_waiting) {
    refusal = now.live_monitor_setting ? "LAN needs PC play, one local player and Live Monitor off."
                                       : "LAN needs PC play and one local player.";
  } else if (!now.game_ready) {
    refusal = "Finish the current game before joining a LAN room.";
  }
  if (refusal != nullptr && page.toast) page.toast(refusal, lan_toast_seconds);
  return refusal == nullptr;
}

void lan_create_room(lan_page_context& page) {
  lan_ui_state& lan = *page.lan;
  if (open_lan_session(page)) {
    // A reused session may still show an older message; it is cleared before hosting so that a
    // failure below can set its own.
    set_lan_message(lan, "");
    lan.interrupted = false;
    if (!lan_host_room(lan.session)) set_lan_message(lan, "Cannot create the LAN room.");
  }
  refresh_page(page);
}

void lan_find_rooms(lan_page_context& page) {
  lan_ui_state& lan = *page.lan;
  if (open_lan_session(page)) {
    lan_browse(lan.session);
    // The result of lan_browse is judged by the state it leaves.
    if (lan_state(lan.session) != lan_browsing)
      set_lan_message(lan, "Cannot search for rooms. Check network permissions.");
  }
  refresh_page(page);
}

void lan_join(lan_page_context& page, const lan_room& room) {
  lan_ui_state& lan = *page.lan;
  if (lan_action_available(page)) {
    // No session is opened here: a room row comes from a browsing session, which may have closed
    // since the row was built.
    if (lan.session == nullptr) {
      set_lan_message(lan, "LAN is not open.");
    } else if (!lan_join_room(lan.session, room)) {
      set_lan_message(lan, "Cannot join this room. Search again.");
    }
  }
  refresh_page(page);
}

menu_page build_lan_page(lan_page_context& page) {
  const lan_ui_state& lan = *page.lan;
  menu_page out;
  out.title = "LAN";
  out.help = page.two_player
                 ? "Two computers on the same local network; one player on each."
                 : "Two to four computers on the same local network; one racer on each.";
  if (!lan.message.empty()) out.items.push_back(information(lan.message));
  if (page.link != nullptr && page.link->own_cabinet != 0) {
    const char* linked = page.two_player ? "Linked game" : "Linked race";
    out.items.push_back(information(page.link->board_started ? linked : "Preparing linked cabinets",
                                    "Only the host can pause. Resume counts down 3, 2, 1."));
  }
  if (lan_room_active(lan.session)) {
    add_room_items(page, out.items);
  } else if (lan_state(lan.session) == lan_joining) {
    out.items.push_back(information("Joining room..."));
    out.items.push_back(make_menu_row("Cancel", "", [&page] { page.leave_request = true; }));
  } else {
    add_search_items(page, out.items);
  }
  if (page.menu != nullptr) out.items.push_back(make_back_item(*page.menu));
  return out;
}
