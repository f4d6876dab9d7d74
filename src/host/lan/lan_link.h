// The link of a linked LAN race: each computer runs one racing cabinet, and
// once per pass its link board's data goes to every peer as a "KXLB" block in
// the session's bulk packets. The link takes the peers' newest blocks, keeps
// track of who is still in the game, runs the host's pause and resume
// countdown, and ends the game with a message when it cannot go on. Just
// before line 384 of each frame it loads the board with the four cabinets'
// link RAM images, so the game sees a linked group as in the in-process link.
//
// Times are milliseconds of the host's tick clock, passed in by the caller.
// exchange runs on the main thread; load_group and linked_game_ready on the
// thread that runs the cabinet's frame while the main thread waits for it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "board/devices/link_block.h"

class karvex;
struct lan_ui_state;

inline constexpr size_t lan_link_block_size = 490;
inline constexpr uint8_t lan_link_block_version = 3;
inline constexpr int lan_link_cabinets = 4;

using lan_link_image = kxcomm::link_ram;
using lan_link_block = std::array<uint8_t, lan_link_block_size>;
// From a departed cabinet's last link RAM image, the image that stands in
// for it (the game drives the departed car); may be empty.
using lan_retire_policy = std::function<lan_link_image(const lan_link_image&)>;

// A cabinet's latest accepted block.
struct lan_cabinet_record {
  uint32_t generation = 0;  // what its blocks must carry
  uint32_t last_frame = 0;  // sequence of the last accepted block
  uint8_t number = 0;       // its cabinet number 1..4
  uint8_t pause_state = 0;
  uint8_t mask = 0;
  uint32_t pause_sequence = 0;
  uint32_t board_count = 0;  // the sender's board exchange count
  uint8_t have = 0;          // a block was accepted
  // Its link RAM as this board sees it: its role, car-data flag, race
  // parameters and car block.
  lan_link_image image{};
};

// Pause states: running, paused by the host, then the countdown 3, 2, 1.
enum lan_pause_state : uint8_t {
  lan_running = 0,
  lan_paused = 1,
  lan_resume_3 = 2,
  lan_resume_2 = 3,
  lan_resume_1 = 4,
};

struct lan_link {
  int32_t own_cabinet = 0;  // 1..4, the place in the game roster; 0: no linked game
  int32_t cabinet_count = 0;
  uint32_t generation = 0;
  uint32_t sent_frames = 0;  // sequence of the next block sent
  std::array<uint32_t, lan_link_cabinets> ids{};
  std::array<lan_cabinet_record, lan_link_cabinets> cabinets{};
  std::array<uint64_t, lan_link_cabinets> heard{};     // last accepted block
  std::array<uint64_t, lan_link_cabinets> progress{};  // last seen advancing
  uint8_t board_started = 0;
  uint8_t timing_started = 0;
  uint8_t resume_requested = 0;
  uint8_t pause_state = lan_running;
  uint8_t active_mask = 0;  // bit i: cabinet i + 1 is in the game
  uint32_t pause_sequence = 0;
  uint64_t pause_changed = 0;
  uint64_t next_send = 0;
  uint64_t board_count_sent = ~uint64_t{0};
  lan_retire_policy retire_policy;
  // The images load_group hands the board, kept to spare a frame's 16 KB of stack.
  std::array<lan_link_image, lan_link_cabinets> group{};

  // One pass after the cabinets' frames: takes the peers' blocks, drops the
  // silent and stalled ones (host), follows the host (member), steps the
  // countdown (host) and sends the own block. False when the game has ended,
  // with the reason as the LAN message. `own` is this computer's cabinet.
  bool exchange(lan_ui_state& lan, uint64_t now, karvex* own);
  // Host only: pause, or ask to resume once every cabinet is in step.
  void set_pause(bool pause, uint64_t now);
  // At line 384 of each linked frame, before the line runs: loads the own
  // board with the group's images. Throws std::logic_error when a cabinet
  // departed and there is no retire policy.
  void load_group(karvex& own);
};

// Sets the link up for a new game: the roster ids, records with the
// generation and their numbers, every cabinet active, counters and pause at 0.
void reset_lan_link(lan_link& link, int own_cabinet, std::span<const uint32_t> ids,
                    uint32_t generation, lan_retire_policy policy);

// True when the machine may run its next frame: always without a board that
// takes part, else only when every other active cabinet has sent a block and
// is not behind the machine's own exchange count.
bool linked_game_ready(const lan_link& link, const karvex& machine);

// Accepts a block into the record (true) or leaves the record as it was.
bool parse_lan_link_block(lan_cabinet_record& record, std::span<const uint8_t> block);
// The block the own board sends with the given sequence.
lan_link_block make_lan_link_block(const lan_link& link, const kxcomm& board, uint32_t sequence);
