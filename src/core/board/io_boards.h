// The two I/O board variants the board can drive. Each runs its own Z80
// firmware, shares the board's I/O register file and answers the I/O window
// in place of the built-in input substitute.
//
// Their Z80 emulation is not part of this build yet: make_io_board and
// make_io_board_adv make no board, so the built-in input substitute answers
// the I/O window; the records here are what the board drives once they exist.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// What an I/O board emulation shares with the main board: its input bytes,
// copied in before every step, and its output byte, copied out after.
struct io_board_ports {
  std::array<uint8_t, 3> buttons{0xff, 0xff, 0xff};
  std::array<uint8_t, 8> analog{};
  uint8_t output = 0;
};

// Both variants until their emulations exist: firmware and register file
// kept, reset and run do nothing.
class io_board_standin : public io_board_ports {
 public:
  io_board_standin(std::vector<uint8_t>& firmware, std::array<uint8_t, 2048>& register_file)
      : firmware_(firmware), register_file_(register_file) {}
  void reset() {}
  void run(double /*microseconds*/) {}

 private:
  std::vector<uint8_t>& firmware_;
  std::array<uint8_t, 2048>& register_file_;
};

// The first variant.
class io_board : public io_board_standin {
 public:
  using io_board_standin::io_board_standin;
};

// The second, advanced variant.
class io_board_adv : public io_board_standin {
 public:
  using io_board_standin::io_board_standin;
};

// The emulations for a firmware image; none yet (see above).
std::unique_ptr<io_board> make_io_board(std::vector<uint8_t>& firmware,
                                        std::array<uint8_t, 2048>& register_file);
std::unique_ptr<io_board_adv> make_io_board_adv(std::vector<uint8_t>& firmware,
                                                std::array<uint8_t, 2048>& register_file);
