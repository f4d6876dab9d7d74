// Any program ROM and RAM bytes where the fighting game's hooks and entry
// points look, any tile words, pictures and script lines: nothing crashes,
// undoing the ROM patches gives back the bytes they replaced, and a script
// command appends whole frames.
//
// Input: a flags byte (bit 0: the board with the short ROM image), then
// operations of one byte each followed by their operands, until the data ends.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "board/game/registry.h"
#include "support/fuzz_input.h"
#include "tests/games/pn/pn_test_board.h"

namespace {

// The ROM addresses the module reads, and the RAM addresses.
constexpr uint32_t rom_spots[] = {0xfcc9f6, 0xfcc9fa, 0xfe2190, 0xfe2191, 0x13c01c2, 0xfd080f};
constexpr uint32_t ram_spots[] = {0x40e007, 0x40e009, 0x50130c, 0x501186, 0x501285,
                                  0x503fd0, 0x505800, 0x53fff0, 0x40fff0};

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stdout, "pn fuzz: %s\n", what);
    std::abort();
  }
}

// A script line from the input's text; numbers are kept short, since a count
// is a number of frames the line appends.
std::string script_line(kx_test::fuzz_input& in) {
  static const char* const words[] = {"mash", "brawl", "fight", "hold", "Mash"};
  std::string line = words[in.byte() % 5];
  int digits = 0;
  for (int n = in.byte() % 24; n > 0 && !in.empty(); --n) {
    const char c = static_cast<char>(in.byte());
    digits = (c >= '0' && c <= '9') ? digits + 1 : 0;
    if (digits <= 4 && c != '\n') line += c;
  }
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::FILE* quiet = std::freopen("/dev/null", "w", stderr);
  (void)quiet;
  static std::unique_ptr<karvex> full = pn_test::pn_board();
  static std::unique_ptr<karvex> short_rom = pn_test::pn_board(0xfd0812);
  kx_test::fuzz_input in{data, size};
  karvex& board = (in.byte() & 1) ? *short_rom : *full;
  const game::gameplay_callbacks& hooks = board.gameplay();

  while (!in.empty()) {
    switch (in.byte() % 9) {
      case 0: {  // ROM bytes near a spot the module reads
        const uint32_t at = rom_spots[in.byte() % std::size(rom_spots)] + in.byte() % 48;
        const uint8_t value = in.byte();
        if (at < board.images().maincpu.size()) board.images().maincpu[at] = value;
        break;
      }
      case 1: {  // RAM bytes near a spot, or anywhere in the RAMs
        const uint32_t at = (in.byte() & 1)
                                ? ram_spots[in.byte() % std::size(ram_spots)] + in.byte()
                                : 0x400000 + in.value() % 0x140000;
        const uint8_t value = in.byte();
        if (at < 0x410000) {
          board.nvram()[at - 0x400000] = value;
        } else if (at >= 0x500000 && at < 0x540000) {
          board.work_ram()[at - 0x500000] = value;
        }
        break;
      }
      case 2: {  // a name box, or a tile word
        const uint32_t at = in.value() % 0x8000;
        if (in.byte() & 1) {
          if (at <= 0x3dff) pn_test::draw_name_box(board, at);
        } else {
          board.tiles().write_tile_ram(at, in.value() & 0xffff, 0xffff);
        }
        break;
      }
      case 3:
        hooks.on_frame_begin();
        hooks.on_frame_end();
        hooks.backdrop_tile_override(in.value());
        hooks.backdrop_is_sky(in.value(), in.byte() & 1);
        hooks.sky_art_for_backdrop(in.value());
        game::pn::state_of(board)->name_box_visible();
        game::pn::backdrop_art_names(board);
        game::pn::load_backdrop_art(board, (in.byte() & 1) ? "title" : "night", {1, 2, 3, 4},
                                    static_cast<int8_t>(in.byte()), static_cast<int8_t>(in.byte()));
        break;
      case 4: {  // a picture of a few colours, or none
        const uint32_t colours = in.byte() % 20 + 1;
        std::vector<uint32_t> pixels(56 * 64);
        const uint32_t step = in.value() | 1;
        for (size_t n = 0; n < pixels.size(); ++n)
          pixels[n] = (static_cast<uint32_t>(n) * step) % colours * 0x050301u;
        game::pn::set_name_picture(board, (in.byte() & 3) ? pixels.data() : nullptr);
        break;
      }
      case 5: {
        const uint32_t index = in.byte() % 8;
        const int32_t value = static_cast<int32_t>(in.value());
        game::pn::get_machine_setting(board, index);
        game::pn::set_machine_setting(board, index, value);
        game::pn::get_eeprom_word(board);
        game::pn::set_eeprom_word(board, value);
        if (in.byte() & 1) (*board.eeprom())[in.byte() % 64] = static_cast<uint16_t>(in.value());
        break;
      }
      case 6: {
        game::pn::set_hold_bit(board, in.byte() & 1);
        game::pn::set_quad_bytes(board, static_cast<int32_t>(in.value()));
        game::pn::set_rom_switch(board, in.byte() & 1);
        game::pn::apply_cheats(board, static_cast<int32_t>(in.value()), in.byte() & 1,
                               in.byte() & 1);
        break;
      }
      case 7: {  // the patches, undone: the ranges are as they were
        const auto ranges = [&board] {
          std::vector<uint8_t> bytes;
          for (const auto& [at, length] : {std::pair{0x13c01c2u, 40u}, std::pair{0xfd080fu, 9u}}) {
            const std::span<uint8_t> range = game::pn::rom_range(board, at, length);
            bytes.insert(bytes.end(), range.begin(), range.end());
          }
          return bytes;
        };
        const std::vector<uint8_t> before = ranges();
        game::pn::apply_rom_patches(board);
        game::pn::undo_rom_patches(board);
        check(ranges() == before, "undo changed the ROM");
        break;
      }
      default: {
        const std::string line = script_line(in);
        std::istringstream text(line);
        std::string word;
        text >> word;
        game::script_frames frames;
        const bool known = game::parse_game_script_command("pn", word, text, frames);
        check(known == (word == "mash" || word == "brawl" || word == "fight"), "command word");
        check(frames.size() <= 9999, "frames beyond the line's count");
        const std::unique_ptr<game::auto_play> player =
            game::pn::create_auto_play("", static_cast<int>(in.value()), false);
        for (int n = in.byte(); n > 0; --n) player->script_inputs(static_cast<int>(in.value()));
        break;
      }
    }
  }
  return 0;
}
