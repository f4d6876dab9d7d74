// The link board: 4096 bytes of RAM shared between linked cabinets, its
// handshake bytes and the per-frame exchange a cabinet runs on its own.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

class karvex;

// The block the board owns once the host links the cabinet. The V60 sees the
// RAM at 0xb00000-0xb00fff (a 16-bit word has its low byte at the even offset)
// and the flag words at 0xb01000 and 0xb01002.
struct kxcomm {
  static constexpr int ram_size = 4096;
  static constexpr int car_block_size = 452;
  static constexpr int own_car_block = 16;
  static constexpr int first_car_slot = 468;

  using link_ram = std::array<uint8_t, ram_size>;

  // Exchanges the cabinet's RAM with its one partner: gets the board and its
  // own RAM, fills the partner's RAM, returns false when the partner is gone.
  std::function<bool(karvex& board, const link_ram& own, link_ram& partner)> publisher;
  link_ram ram{};
  uint8_t enable = 0;
  uint8_t request = 0;
  uint8_t ready = 0;
  // A link failure is latched here; the link then answers status 255.
  uint8_t pending = 0;
  // Successful exchanges since the game last enabled the link.
  uint64_t counter = 0;

  // The exchange at line 384 of a frame. Alone: a master forms a group of one
  // (a slave latches a failure). Otherwise the publisher supplies the
  // partner's RAM and the two cabinets become a group of two.
  void exchange_frame(karvex& board, bool alone);

  // RAM, flags and counter back to zero; the publisher stays.
  void clear();
};
