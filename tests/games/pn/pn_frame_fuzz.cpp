// The fighting game's frames over any RAM, tile words and ranking text on
// the remix fixture: the frame hooks, the remix switch and the ranking text
// neither crash nor read or write outside the RAMs, the tile map and the
// images, and the ranking text read back gives itself.
//
// Input: a flags byte, then operations of one byte each with their
// operands, until the data ends.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "support/fuzz_input.h"
#include "tests/games/pn/remix_fixture.h"

namespace {

// The RAM the frames read: players' records, moves and blocks, the ranking.
constexpr uint32_t ram_spots[] = {0x4006b0, 0x4006c8, 0x401eb0, 0x401ec8, 0x407483,
                                  0x40749c, 0x407503, 0x40751c, 0x40e009, 0x40f800};
// RAM lengths at the guards of the frame steps.
constexpr size_t ram_lengths[] = {0x1eb4, 0x1eb5, 0x1eff, 0x1f00, 0x7483, 0x75ff, 0x7600,
                                  0x7601, 0xe009, 0xe00a, 0xf8b3, 0xf8b4, 0x10000};
// Tile words the frame end looks for: the name box, digits, letters, spaces, blanks.
constexpr uint16_t tile_words[] = {0xb080, 0xb081, 0xb087, 0x84e0, 0x84e6, 0x8546,
                                   0x8547, 0x85e3, 0x0020, 0x9800, 0x0900, 0x1a80};
constexpr uint32_t records[] = {
    game::pn::first_host, game::pn::second_host, 0xfd2f45, 0xfd369b, 0xfd510f, 0x2d0000, 0};

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stdout, "pn frame fuzz: %s\n", what);
    std::abort();
  }
}

std::string ranking_text(kx_test::fuzz_input& in) {
  static const char alphabet[] = "0123456789abcdefABCXYZ? \n\r-";
  std::string text;
  for (int n = in.byte() % 200; n > 0 && !in.empty(); --n) {
    const uint8_t b = in.byte();
    if (b >= 0xf0) {
      // A well-formed line for a record the RAM may hold.
      char line[48];
      std::snprintf(line, sizeof line, "%08x%08x%04x %s\n", in.value(), in.value(),
                    in.value() & 0xffff, (b & 1) ? "NAME" : "ABCDEFGHIJKL");
      text += line;
    } else {
      text += alphabet[b % (sizeof alphabet - 1)];
    }
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::FILE* quiet = std::freopen("/dev/null", "w", stderr);
  (void)quiet;
  static const pn_test::remix_images fixture = pn_test::remix_fixture();
  kx_test::fuzz_input in{data, size};
  const uint8_t flags = in.byte();
  machine_switches switches;
  switches.games.pn_randlog = (flags & 1) != 0;
  switches.games.pn_lean_by_move = (flags & 2) != 0;
  switches.games.pn_strandlog = (flags & 4) != 0;
  switches.games.pn_no_build = (flags & 8) != 0;
  const std::unique_ptr<karvex> board = pn_test::remix_board(fixture, switches);
  game::pn::gameplay_state& s = *game::pn::state_of(*board);
  s.name_book_made = true;  // made names from single fighters: no book of 32768
  uint64_t frame = 0;

  while (!in.empty()) {
    switch (in.byte() % 9) {
      case 0: {
        const std::string text = ranking_text(in);
        game::pn::set_ranking_names_text(*board, text);
        const std::string saved = game::pn::ranking_names_text(*board);
        game::pn::set_ranking_names_text(*board, saved);
        check(game::pn::ranking_names_text(*board) == saved, "ranking text round trip");
        break;
      }
      case 1: {  // RAM bytes near the spots
        const uint32_t at = ram_spots[in.byte() % std::size(ram_spots)] + in.byte() % 0xb8;
        const uint8_t value = in.byte();
        if (at - 0x400000 < board->nvram().size()) board->nvram()[at - 0x400000] = value;
        break;
      }
      case 2: {  // a player's record word
        const uint32_t p = in.byte() & 1;
        const uint32_t record = records[in.byte() % std::size(records)] + (in.byte() & 3);
        const uint32_t at = 0x6b0 + 0x1800 * p;
        for (uint32_t n = 0; n < 4; ++n)
          if (at + n < board->nvram().size())
            board->nvram()[at + n] = static_cast<uint8_t>(record >> (8 * n));
        break;
      }
      case 3: {  // tile words, or the name box
        const uint32_t at = in.value() % tile_generator::tile_ram_words;
        if (in.byte() & 1) {
          if (at + 7 * 64 + 7 < tile_generator::tile_ram_words) pn_test::draw_name_box(*board, at);
        } else {
          board->tiles().write_tile_ram(at, tile_words[in.byte() % std::size(tile_words)], 0xffff);
        }
        break;
      }
      case 4: {  // frames as the board runs them
        for (int n = 1 + in.byte() % 8; n > 0; --n) {
          frame += 1 + (in.byte() & 0x80 ? 100 : 0);
          board->set_frame_counter(frame);
          board->gameplay().on_frame_begin();
          board->gameplay().on_frame_end();
        }
        break;
      }
      case 5: {
        const uint8_t b = in.byte();
        game::pn::set_remix(*board, b & 1, b & 2, b & 4);
        break;
      }
      case 6:
        for (uint32_t p = 0; p < 2; ++p) {
          s.name_mode[p] = in.byte() % 4;
          s.name_value[p] = static_cast<int32_t>(in.value() % 40000);
        }
        s.host_look = in.byte() % 8;
        s.hold_bit = in.byte() & 1;
        break;
      case 7:
        board->nvram().resize(ram_lengths[in.byte() % std::size(ram_lengths)]);
        break;
      default:
        if (in.byte() & 1) {
          s.reset_remix();
        } else {
          s.fighter_names[records[in.byte() % 2]] = std::string(in.byte() % 14, 'K');
        }
        break;
    }
  }
  return 0;
}
