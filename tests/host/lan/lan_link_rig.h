// A linked LAN game of two to four computers without a network: each has a
// session in the playing state with the same roster and a board running the
// synthetic game, and carry() hands each computer's last sent block to the
// others, as the transport's bulk packets would. Time is whatever the test
// passes to exchange.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "host/lan/lan_link.h"
#include "host/lan/lan_session.h"
#include "host/lan/lan_ui_state.h"
#include "machine/karvex.h"

namespace lan_link_test {

inline constexpr uint32_t test_generation = 0x5eed0001;
inline uint32_t roster_id(int cabinet) {
  return 0x1000u + static_cast<uint32_t>(cabinet);
}

struct computer {
  std::unique_ptr<lan_session> session;
  lan_ui_state lan;
  lan_link link;
  // One of the program's four boards, lent for the rig's life with a fresh
  // link block (building a board costs more than a whole case).
  karvex* board = nullptr;
  bool cut = false;     // what it sends reaches nobody
  bool frozen = false;  // its board runs no frames
};

class link_rig {
 public:
  explicit link_rig(int count, lan_retire_policy policy = {});

  computer& at(int cabinet) { return *computers_[cabinet - 1]; }
  int count() const { return static_cast<int>(computers_.size()); }

  // The game on a cabinet's board: link enabled in its role, car data
  // flagged, race parameters and car block filled from its number.
  void game_links(int cabinet);
  // Line 384 of one emulated frame of a board that is not frozen, when its
  // peers let it run: the group is loaded and its exchange count moves on.
  void frame(int cabinet);
  // One exchange on a cabinet; false when its game ended.
  bool pass(int cabinet, uint64_t now);
  // Every cabinet's frame, its exchange, then the blocks carried; false when
  // the game ended on a cabinet that is not cut off.
  bool round(uint64_t now);
  // Each computer's last sent block into the others' rosters.
  void carry();
  // The transport marks a computer lost in every other roster.
  void lose(int cabinet);

 private:
  std::vector<std::unique_ptr<computer>> computers_;
};

}  // namespace lan_link_test
