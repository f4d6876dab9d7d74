// The link board: 4096 bytes of RAM shared between linked cabinets, its
// handshake bytes, the V60's window onto them and the per-frame exchange a
// cabinet runs on its own.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>

class karvex;

// The block's state: everything a whole-machine capture keeps of it.
struct link_block_state {
  static constexpr int ram_size = 4096;
  using link_ram = std::array<uint8_t, ram_size>;

  link_ram ram{};
  uint8_t enable = 0;
  uint8_t request = 0;
  uint8_t ready = 0;
  // A link failure is latched here; the link then answers status 255.
  uint8_t pending = 0;
  // Successful exchanges since the game last enabled the link.
  uint64_t counter = 0;
};

// The block the board owns once the host links the cabinet. The V60 sees the
// RAM at 0xb00000-0xb00fff (a 16-bit word has its low byte at the even offset)
// and the flag words at 0xb01000 and 0xb01002.
struct kxcomm : link_block_state {
  using state = link_block_state;

  static constexpr int car_block_size = 452;
  static constexpr int own_car_block = 16;
  static constexpr int first_car_slot = 468;

  // Where the V60 sees the block.
  static constexpr uint32_t ram_base = 0xb00000;
  static constexpr uint32_t ram_end = ram_base + ram_size;  // one past the last byte
  static constexpr uint32_t enable_word = 0xb01000;
  static constexpr uint32_t request_word = 0xb01002;

  // Exchanges the cabinet's RAM with its one partner: gets the board and its
  // own RAM, fills the partner's RAM, returns false when the partner is gone.
  std::function<bool(karvex& board, const link_ram& own, link_ram& partner)> publisher;

  // The exchange at line 384 of a frame. Alone: a master forms a group of one
  // (a slave latches a failure). Otherwise the publisher supplies the
  // partner's RAM and the two cabinets become a group of two.
  void exchange_frame(karvex& board, bool alone);

  // The load of a group of cabinets linked in one process, whose images are
  // their whole link RAMs in cabinet order (the master first): this cabinet
  // takes cabinet id `id` (1-based), the count, every image's car block that
  // is flagged valid, and a slave the master's race parameters. A failure
  // latched earlier answers status 255. Throws std::invalid_argument for a
  // group that is not two to four cabinets, a master followed by slaves, with
  // this cabinet's mode matching its id.
  void join_group(unsigned id, std::span<const link_ram> images);
  // The same load for a relay (mode 0) that watches the group: cabinet id 0.
  // A relay in another mode or a group of other modes is logged and latched
  // as a failure; std::invalid_argument for a group of no or more than four.
  void join_relay(std::span<const link_ram> images);

  // RAM, flags and counter back to zero; the publisher stays.
  void clear();

  // The V60's word at even address `c` of 0xb00000-0xbfffff: RAM words low
  // byte first, the flag words with their unused bits set, 0xffff elsewhere.
  uint32_t read_word(uint32_t c) const;
  // Stores the lanes of `mask`; the flag words take the low lane only.
  void write_word(uint32_t c, uint32_t data, uint32_t mask);
};
