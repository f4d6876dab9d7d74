// The players' side of the session as far as one player goes: the link
// group fitted to the players (one player plays solo and standalone, with
// no link), the reset of every cabinet, and the callbacks a cabinet's game
// context reaches the session by.
#include <string>
#include <utility>
#include <vector>

#include "base/log/log.h"
#include "board/game/game_context.h"
#include "board/game/game_page_texts.h"
#include "games/game_host/game_host.h"
#include "host/menu/menu_ui.h"
#include "host/session/cabinet_files.h"
#include "host/session/cabinet_monitor_window.h"
#include "host/session/cabinet_session.h"
#include "host/session/session_time.h"
#include "machine/karvex.h"

bool cabinet_session::create_local_link() {
  // One player without the Live Monitor: cabinet 0 plays solo, standalone,
  // and no link is made. More players and the Live Monitor's cabinet come
  // with the players joining.
  cabinet& first = *cabinets_[0];
  first.context->link_role = static_cast<int32_t>(cabinet_role::solo);
  first.context->standalone = players_ == 1;
  monitor_window_session monitor;
  monitor.slots = cabinets_;
  monitor.displays = displays_;
  monitor.views = views_;
  monitor.players = players_;
  monitor.on_demand = on_demand_;
  monitor.hidden = hidden_;
  monitor.product = product_;
  monitor.assets = assets_;
  monitor.game_id = game_id_;
  return open_live_monitor_window(monitor);
}

cabinet_files_session cabinet_session::files_session() {
  for (size_t i = 0; i < slot_pointers_.size(); ++i) slot_pointers_[i] = cabinets_[i].get();
  cabinet_files_session files;
  files.slots = slot_pointers_;
  files.players = players_;
  files.data_folder = data_folder_;
  files.max_players = max_players_;
  files.keep_absent_players = on_demand_;
  files.controls = player_controls_;
  files.spare_settings = player_settings_;
  files.saver = saver_.get();
  if (lan_.copy.kept) {
    files.lan_nvram = &lan_.kept_nvram;
    files.lan_eeprom = &lan_.kept_eeprom;
  }
  return files;
}

bool cabinet_session::reset_cabinets(bool back_to_solo) {
  frame_job_->wait();
  const bool keep_saves = quit_after_ < 0 || switches_.host.save;
  if (keep_saves && !save_cabinet_files(files_session())) return false;
  if (back_to_solo) {
    retired_.clear();
    players_ = 1;
  }
  if (!create_local_link()) return false;
  if (!boot_and_prepare("two cabinets: linked reset did not complete\n",
                        "two cabinets: linked settings reboot did not complete\n"))
    return false;
  clear_pad_state();
  if (audio_open_) audio_.clear();
  restart_session_clock(clock_, session_now_ns());
  for (cabinet_view& view : views_) view.next_picture_ns = 0;
  log_event("cabinets", "two cabinets: reset complete, %d cabinet(s) running\n", players_);
  return true;
}

void cabinet_session::install_cabinet_menu_hooks(int slot) {
  cabinet& cab = *cabinets_[static_cast<size_t>(slot)];
  cabinet* self = &cab;
  cab.context->changed = [self] { self->settings_changed = true; };
  // The game's service row: the menu closes, and at the next pass the
  // runner has this cabinet's Test switch pressed once the game has booted.
  cab.context->service_menu = [this, slot] {
    menu_request_slot_ = slot;
    if (menu_) menu_->close();
  };
  // The game's own rows open and replace pages of the session's menu.
  cab.context->open_menu_page = [this](std::string title, std::string help,
                                       std::vector<menu_item> items) {
    if (menu_) menu_->push_page({std::move(title), std::move(help), std::move(items)});
  };
  cab.context->replace_menu_page = [this](std::string title, std::string help,
                                          std::vector<menu_item> items, int select) {
    if (menu_) menu_->replace_page({std::move(title), std::move(help), std::move(items)}, select);
  };
}
