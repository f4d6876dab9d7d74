// The link exchange of a linked LAN race: the block's form, one pass of the
// exchange, the host's pause, the load before line 384 and the frame gate.
#include "host/lan/lan_link.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "base/log/log.h"
#include "host/lan/lan_session.h"
#include "host/lan/lan_ui_state.h"
#include "machine/karvex.h"

namespace {

// Carries one computer's link board to its peers as fixed-size blocks and turns their blocks back
// into link RAM images. After reset_lan_link sets up a game, each exchange pass takes in blocks,
// settles who is active and whether the game is paused, then sends the own block. load_group hands
// the board the images kept in the records, and linked_game_ready holds the machine until active
// peers have caught up. Cabinet 1 decides drops and pauses; the others take both from its blocks.
constexpr int link_mode_byte = 1;
constexpr int link_car_flag_byte = 4;
constexpr int link_parameters = 6;  // race parameters: bytes 6..15
constexpr int link_parameter_count = 10;
constexpr uint64_t silent_ms = 3000;
constexpr uint64_t first_block_ms = 12000;  // more time before a peer's first block
constexpr uint64_t countdown_step_ms = 1000;
constexpr uint64_t send_interval_ms = 16;

// Block offsets.
constexpr size_t block_version = 4;
constexpr size_t block_sender = 5;
constexpr size_t block_car_flag = 6;
constexpr size_t block_pause_state = 7;
constexpr size_t block_generation = 8;
constexpr size_t block_sequence = 12;
constexpr size_t block_pause_sequence = 16;
constexpr size_t block_mask = 20;
constexpr size_t block_reserved = 21;
constexpr size_t block_board_count = 24;
constexpr size_t block_parameters = 28;
constexpr size_t block_car = 38;

// Does no bounds check, so the caller must have checked the block's size first.
uint32_t read_le32(std::span<const uint8_t> bytes, size_t at) {
  return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
         uint32_t{bytes[at + 3]} << 24;
}

void write_le32(lan_link_block& block, size_t at, uint32_t value) {
  for (int k = 0; k < 4; ++k) block[at + k] = static_cast<uint8_t>(value >> (8 * k));
}

// a is after b, in the 32-bit wrap of block sequences and exchange counts.
int32_t sequence_ahead(uint32_t a, uint32_t b) {
  // The unsigned difference read as signed keeps the order across the wrap: a = 2 and b =
  // 0xFFFFFFFF give 3, so 2 counts as later. This holds while the two are less than 2^31 apart.
  return static_cast<int32_t>(a - b);
}

uint8_t role_of(int cabinet) {
  return cabinet == 1 ? 1 : 2;
}

// A board whose link the game has set up for this cabinet's role.
bool board_linked(const kxcomm* board, int cabinet) {
  return board != nullptr && board->enable != 0 && board->pending == 0 &&
         board->ram[link_mode_byte] == role_of(cabinet);
}

bool end_game(lan_ui_state& lan, const char* message) {
  set_lan_message(lan, message);
  return false;
}

constexpr const char* host_gone = "The host disconnected. The linked game has ended.";

}  // namespace

// Starting from a fresh lan_link also puts board_count_sent back to all ones, which makes the
// first linked pass send at once. Ids beyond the fourth are ignored.
void reset_lan_link(lan_link& link, int own_cabinet, std::span<const uint32_t> ids,
                    uint32_t generation, lan_retire_policy policy) {
  link = lan_link{};
  link.own_cabinet = own_cabinet;
  link.cabinet_count = static_cast<int32_t>(std::min<size_t>(ids.size(), lan_link_cabinets));
  link.generation = generation;
  for (int k = 0; k < link.cabinet_count; ++k) {
    link.ids[k] = ids[k];
    link.cabinets[k].generation = generation;
    link.cabinets[k].number = static_cast<uint8_t>(k + 1);
  }
  // One bit per cabinet: three cabinets give (1 << 3) - 1 = 7.
  link.active_mask = static_cast<uint8_t>((1u << link.cabinet_count) - 1);
  link.retire_policy = std::move(policy);
}

// Every check comes before the first write, so a refused block cannot leave the record half
// updated.
bool parse_lan_link_block(lan_cabinet_record& record, std::span<const uint8_t> block) {
  if (block.size() != lan_link_block_size || std::memcmp(block.data(), "KXLB", 4) != 0 ||
      block[block_version] != lan_link_block_version) {
    return false;
  }
  const uint8_t number = block[block_sender];
  const uint8_t mask = block[block_mask];
  // The mask must hold bit 0, as the host is in every running game, and no bit above the four
  // cabinets. The generation check refuses blocks left over from another game.
  if (number < 1 || number > lan_link_cabinets || number != record.number ||
      block[block_pause_state] > lan_resume_1 || (mask & 0x01) == 0 || (mask & 0xF0) != 0 ||
      block[block_reserved] != 0 || block[block_reserved + 1] != 0 ||
      block[block_reserved + 2] != 0 || read_le32(block, block_generation) != record.generation) {
    return false;
  }
  const uint32_t sequence = read_le32(block, block_sequence);
  // Repeated or late blocks are refused. The first block is exempt because senders start at
  // sequence 0, which is not after the record's initial 0.
  if (record.have && sequence_ahead(sequence, record.last_frame) <= 0) return false;
  record.last_frame = sequence;
  record.have = 1;
  record.pause_state = block[block_pause_state];
  record.pause_sequence = read_le32(block, block_pause_sequence);
  record.mask = mask;
  record.board_count = read_le32(block, block_board_count);
  // The role comes from the cabinet number, not from the block, so the image's mode byte always
  // fits the sender's place.
  record.image[link_mode_byte] = role_of(number);
  record.image[link_car_flag_byte] = block[block_car_flag];
  std::memcpy(&record.image[link_parameters], &block[block_parameters], link_parameter_count);
  std::memcpy(&record.image[kxcomm::own_car_block], &block[block_car], kxcomm::car_block_size);
  return true;
}

// Must mirror the offsets parse_lan_link_block reads. Only the low 32 bits of the board's counter
// travel, which is why counts are compared with sequence_ahead.
lan_link_block make_lan_link_block(const lan_link& link, const kxcomm& board, uint32_t sequence) {
  lan_link_block block{};
  std::memcpy(block.data(), "KXLB", 4);
  block[block_version] = lan_link_block_version;
  block[block_sender] = static_cast<uint8_t>(link.own_cabinet);
  block[block_car_flag] = board.ram[link_car_flag_byte];
  block[block_pause_state] = link.pause_state;
  write_le32(block, block_generation, link.generation);
  write_le32(block, block_sequence, sequence);
  write_le32(block, block_pause_sequence, link.pause_sequence);
  block[block_mask] = link.active_mask;
  write_le32(block, block_board_count, static_cast<uint32_t>(board.counter));
  std::memcpy(&block[block_parameters], &board.ram[link_parameters], link_parameter_count);
  std::memcpy(&block[block_car], &board.ram[kxcomm::own_car_block], kxcomm::car_block_size);
  return block;
}

// The order matters: blocks are taken in before anyone is judged silent, drops come before the
// pause step so it sees the new mask, and sending is last so peers get this pass's mask and pause
// state.
bool lan_link::exchange(lan_ui_state& lan, uint64_t now, karvex* own) {
  if (own_cabinet == 0) return true;
  kxcomm* board = own != nullptr ? own->link_block() : nullptr;
  const uint64_t own_count = board != nullptr ? board->counter : 0;
  if (own_count > 0) board_started = 1;

  std::array<lan_peer_info, lan_max_members> roster{};
  const int roster_count = lan_game_roster(lan.session, roster.data());
  // Reads and clears the flag in one step, so one interruption ends one game and not the next as
  // well.
  const bool interrupted = std::exchange(lan.interrupted, false);
  if (roster_count != cabinet_count || interrupted)
    return end_game(lan, "LAN session interrupted. The linked game has ended.");
  // Ids are compared place by place, because a cabinet's number is its place in the roster; the
  // same players in another order would also end the game.
  for (int k = 0; k < cabinet_count; ++k) {
    if (roster[k].id != ids[k])
      return end_game(lan, "The player roster changed. The linked game has ended.");
  }
  // The silence limits count from the first pass. Left at 0, the times would make every peer look
  // long silent at once.
  if (!timing_started) {
    timing_started = 1;
    heard.fill(now);
    progress.fill(now);
  }

  const int self = own_cabinet - 1;
  std::array<uint8_t, lan_bulk_capacity> received;
  for (int k = 0; k < cabinet_count; ++k) {
    // A dropped cabinet's blocks are no longer read, so its record keeps the last image for the
    // retire policy.
    if (k == self || !(active_mask & (1u << k))) continue;
    const size_t length = lan_receive_block(lan.session, k, received.data());
    lan_cabinet_record& record = cabinets[k];
    const bool had = record.have != 0;
    const uint32_t count_before = record.board_count;
    if (length == 0 || !parse_lan_link_block(
                           record, std::span(received.data(), std::min(length, received.size()))))
      continue;
    heard[k] = now;
    // Hearing from a peer and seeing its board advance are timed apart: a computer can go on
    // sending blocks while its board stands still.
    if (!had || record.board_count != count_before) progress[k] = now;
  }
  // A pause stops the boards on purpose, so the progress times are moved along with it and nobody
  // counts as stalled during or just after it.
  const bool held = board_started && pause_state != lan_running;
  if (held) progress.fill(now);

  if (own_cabinet == 1) {
    bool dropped = false;
    for (int k = 1; k < cabinet_count; ++k) {
      if (!(active_mask & (1u << k))) continue;
      const lan_cabinet_record& record = cabinets[k];
      // A peer that has sent a block may be silent for 3000 ms; one that has not gets 3000 + 12000
      // = 15000 ms.
      const uint64_t allowed = silent_ms + (record.have ? 0 : first_block_ms);
      // Only a board behind the own one can be stalled. With the own count at 500, a peer stuck at
      // 499 for over 3000 ms is dropped, while one at 500 is kept, since it may itself be waiting
      // for another cabinet.
      const bool stalled = !held && board != nullptr && progress[k] + silent_ms < now &&
                           sequence_ahead(record.board_count, static_cast<uint32_t>(own_count)) < 0;
      if (!roster[k].gone && heard[k] + allowed >= now && !stalled) continue;
      active_mask = static_cast<uint8_t>(active_mask & ~(1u << k));
      log_event("LAN",
                "LAN: cabinet %d disconnected; %d players remain (gone=%d data=%d frame=%u/%llu)\n",
                k + 1, std::popcount(active_mask), roster[k].gone, record.have, record.board_count,
                static_cast<unsigned long long>(own_count));
      dropped = true;
    }
    // Every board waits for the slowest, so the cabinets that stay waited for
    // the one dropped: their boards move again from now on, and until they
    // hear of the drop they count as one frame behind, not as stalled.
    if (dropped) progress.fill(now);
  } else {
    const lan_cabinet_record& host = cabinets[0];
    if (roster[0].gone) return end_game(lan, host_gone);
    if (host.have) {
      if (heard[0] + silent_ms < now) return end_game(lan, host_gone);
      // Bits are only ever cleared here, so an older host block cannot bring a cabinet back.
      active_mask &= host.mask;
      // The copied state and sequence go out again in this member's next block, which is how the
      // host learns that it has followed.
      pause_state = host.pause_state;
      pause_sequence = host.pause_sequence;
    } else if (heard[0] + silent_ms + first_block_ms < now) {
      return end_game(lan, host_gone);
    }
    if (!(active_mask & (1u << self)))
      return end_game(lan, "The host lost this player's connection. The linked game has ended.");
  }

  const uint8_t all = static_cast<uint8_t>((1u << cabinet_count) - 1);
  if (std::popcount(active_mask) < 2)
    return end_game(lan, "Fewer than two players remain. The linked game has ended.");
  // Without a policy nothing can stand in for the missing cabinet; ending here keeps load_group
  // from reaching its throw.
  if (active_mask != all && !retire_policy)
    return end_game(lan, "A cabinet disconnected. This game cannot continue without it.");

  // The host moves the pause on only when every active member has echoed the current sequence,
  // state and mask, so no computer can miss a countdown step.
  if (own_cabinet == 1 && board_started && pause_state != lan_running) {
    bool in_step = true;
    for (int k = 1; k < cabinet_count; ++k) {
      if (!(active_mask & (1u << k))) continue;
      const lan_cabinet_record& record = cabinets[k];
      in_step = in_step && record.have && record.pause_sequence == pause_sequence &&
                record.pause_state == pause_state && record.mask == active_mask;
    }
    if (in_step && pause_state == lan_paused && resume_requested) {
      ++pause_sequence;
      pause_state = lan_resume_3;
      pause_changed = now;
    } else if (in_step && pause_state >= lan_resume_3 && now - pause_changed >= countdown_step_ms) {
      // Each step lasts at least 1000 ms and longer if a member's echo is late. The states go 2,
      // 3, 4 and then 0, which is running again.
      pause_changed = now;
      ++pause_sequence;
      pause_state = static_cast<uint8_t>(pause_state == lan_resume_1 ? 0 : pause_state + 1);
    }
  }

  if (board_linked(board, own_cabinet)) {
    // A new board count is sent at once, since peers may be waiting for it to run their next
    // frame; otherwise the block is repeated every 16 ms.
    if (now >= next_send || own_count != board_count_sent) {
      // All ones means no block has been sent yet, so the log line appears once per game.
      if (board_count_sent == ~uint64_t{0}) {
        log_event("LAN", "LAN: cabinet %d board ready (role=%d)\n", own_cabinet,
                  role_of(own_cabinet));
      }
      const lan_link_block block = make_lan_link_block(*this, *board, sent_frames++);
      lan_send_block(lan.session, block.data(), block.size());
      next_send = now + send_interval_ms;
      board_count_sent = own_count;
    }
  } else if (now >= next_send) {
    lan_send_block(lan.session, nullptr, 0);
    next_send = now + send_interval_ms;
  }
  return true;
}

// Pausing during the countdown returns to paused under a new sequence, while pausing when already
// paused only withdraws a resume request. Resuming just records the wish; exchange starts the
// countdown once all are in step.
void lan_link::set_pause(bool pause, uint64_t now) {
  if (own_cabinet != 1) return;
  if (pause) {
    resume_requested = 0;
    if (pause_state != lan_paused) {
      ++pause_sequence;
      pause_state = lan_paused;
      pause_changed = now;
    }
  } else if (pause_state != lan_running) {
    resume_requested = 1;
  }
}

void lan_link::load_group(karvex& own) {
  kxcomm* board = own.link_block();
  if (own_cabinet == 0 || !board_linked(board, own_cabinet)) return;
  for (int k = 0; k < cabinet_count; ++k) {
    const lan_cabinet_record& record = cabinets[k];
    if (k == own_cabinet - 1) {
      group[k] = board->ram;
    } else if (active_mask & (1u << k)) {
      // Leaves before join_group, so the board never gets a group with an active cabinet's image
      // missing.
      if (!record.have) return;
      group[k] = record.image;
    } else {
      if (!retire_policy)
        throw std::logic_error("LAN session cannot retire a cabinet without a game policy");
      // The policy runs on the record's last accepted image, which is still all defaults if the
      // cabinet left before sending a block.
      group[k] = retire_policy(record.image);
    }
  }
  board->join_group(static_cast<unsigned>(own_cabinet),
                    std::span(group.data(), static_cast<size_t>(cabinet_count)));
  board_started = 1;
}

bool linked_game_ready(const lan_link& link, const karvex& machine) {
  const kxcomm* board = machine.link_block();
  if (board == nullptr || board->enable == 0 || board->pending != 0) return true;
  const uint8_t mode = board->ram[link_mode_byte];
  // A board in another mode, or set up for a role other than this cabinet's, is not held back by
  // the peers.
  if (mode > 2 || link.own_cabinet == 0 || link.cabinet_count == 0 ||
      mode != role_of(link.own_cabinet)) {
    return true;
  }
  const auto own_count = static_cast<uint32_t>(board->counter);
  for (int k = 0; k < link.cabinet_count; ++k) {
    if (k == link.own_cabinet - 1 || !(link.active_mask & (1u << k))) continue;
    const lan_cabinet_record& record = link.cabinets[k];
    // With the own count at 100, a peer at 99 gives -1 and holds the frame; 100 or more lets it
    // run. Dropped cabinets were skipped above, so they cannot block the machine.
    if (!record.have || sequence_ahead(record.board_count, own_count) < 0) return false;
  }
  return true;
}
