// Made fighters, the book of names, host looks, picks and the slot code
// switch over mutated remix fixture images, cut short at any of the
// places the remix checks: nothing reads or writes outside the images, and
// every call ends.
//
// Input: a flags byte (0x42: the book of names is built as well; its 32768
// fighters take a while), a cut byte (the image's length), then mutations
// and operations of one byte each with their operands, until the data ends.
#include <cstdio>
#include <memory>

#include "support/fuzz_input.h"
#include "tests/games/pn/remix_fixture.h"

namespace {

// Where the mutations land: the cast, its tables and the code sites.
constexpr uint32_t spots[] = {0xfd2e8f, 0xfd2f45, 0xfd3f6f, 0xfd4f99, 0xfd369b, 0xfd510f,
                              0xfc0000, 0xfc0400, 0xfdb820, 0xfd2b33, 0xfda917, 0xfd2f1b,
                              0xfd6000, 0xfd9f00, 0xfe0000, 0xfeab54, 0xffc4b6, 0xff5f6f,
                              0x2d0000, 0xfc7acc, 0xfd2ee7, 0xfd278b};
// Image lengths just short of what a step needs, and the whole image.
constexpr uint32_t cuts[] = {0xfd2ef6, 0xfd2ef7, 0xfd2b7a, 0xfd5000, 0xfdb850, 0xfda966, 0xf80100,
                             0xf81500, 0xf88200, 0xfc0000, 0xff5f97, 0xffc4bc, 0xffc4bd, 0x1000000};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::FILE* quiet = std::freopen("/dev/null", "w", stderr);
  (void)quiet;
  static const pn_test::remix_images fixture = pn_test::remix_fixture();
  kx_test::fuzz_input in{data, size};
  const uint8_t flags = in.byte();
  pn_test::remix_images images = fixture;
  images.main.resize(cuts[in.byte() % std::size(cuts)]);

  // Mutations before the board scans its cast.
  for (int n = in.byte() % 32; n > 0; --n) {
    const uint32_t at = spots[in.byte() % std::size(spots)] + in.value() % 0x800;
    if (at < images.main.size()) images.main[at] = in.byte();
  }
  if (in.byte() & 1) images.polygons.resize(in.value() % images.polygons.size());

  machine_switches switches;
  switches.games.pn_random_funny = (flags & 2) != 0;
  switches.games.pn_short_names = (flags & 4) != 0;
  switches.games.pn_partlog = (flags & 8) != 0;
  switches.games.pn_randlog = (flags & 16) != 0;
  if (flags & 32) switches.games.pn_lean = "fd3811:-2.5,fd3987,fd4f99:x";
  if (flags & 64) switches.games.pn_force_head = (flags & 1) ? "vulkor" : "fd0000";
  const std::unique_ptr<karvex> board = pn_test::remix_board(images, switches);
  game::pn::gameplay_state& s = *game::pn::state_of(*board);
  s.remix_on = (flags & 1) != 0;
  s.remix_moves = true;
  if (flags == 0x42) game::pn::name_book(*board);

  while (!in.empty()) {
    switch (in.byte() % 8) {
      case 0: {  // a ROM byte anywhere near a spot, after the scan
        const uint32_t at = spots[in.byte() % std::size(spots)] + in.value() % 0x800;
        const uint8_t value = in.byte();
        if (at < board->images().maincpu.size()) board->images().maincpu[at] = value;
        break;
      }
      case 1: {  // a fighter from a seed into any record of the cast
        const auto& records = s.read_cast_record().records;
        const uint32_t host = records.empty() ? in.value() : records[in.byte() % records.size()];
        s.seed = in.value() | 1;
        s.make_fighter(host);
        break;
      }
      case 2:
        game::pn::set_host_look(*board, static_cast<int8_t>(in.byte()));
        break;
      case 3:
        game::pn::patch_slot_code(*board, in.byte() & 1);
        break;
      case 4: {  // a pick for a record
        const uint32_t record = (in.byte() & 1) ? game::pn::first_host : game::pn::second_host;
        const int32_t mode = in.byte() % 4;
        const int32_t value = static_cast<int32_t>(in.value() % 40000);
        if (mode != 1 || flags == 0x42) s.set_record_pick(record, mode, value);
        s.head_kind(record);
        break;
      }
      case 5: {  // players in RAM, and their picks
        for (uint32_t p = 0; p < 2; ++p) {
          pn_test::put_ram_byte(*board, 0x407483 + 128 * p, in.byte());
          pn_test::put_ram_byte(*board, 0x4006b5 + 0x1800 * p, in.byte() % 20);
          s.name_mode[p] = (flags == 0x42) ? in.byte() % 4 : 2 + in.byte() % 2;
          s.name_value[p] = in.byte() % 9;
        }
        s.pick_characters();
        break;
      }
      case 6: {
        // A name the book must be asked for only where it is built.
        const char* const names[] = {"", "*", "#3", "#9", " # 1 ", "NOBODY"};
        const size_t choices = flags == 0x42 ? std::size(names) : std::size(names) - 1;
        game::pn::set_fighter_name(*board, in.byte() % 3, names[in.byte() % choices]);
        if (flags == 0x42) s.refresh_fighters();
        s.write_slot_tables();
        s.write_roster_model_table();
        break;
      }
      default:
        s.reset_remix();
        s.restore_moves();
        s.set_look_row(static_cast<int8_t>(in.byte()));
        s.make_extra_head_block(in.value());
        break;
    }
  }
  return 0;
}
