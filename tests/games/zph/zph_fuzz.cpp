// Any registers, program counters of the game's listed instructions, RAM and
// ROM: every hook and entry point of the space-combat game runs without a
// crash, an access outside the images or undefined behaviour, in bounded time.
//
// Input: a flags byte (bits 0-1 bypass and tracking, bits 2-3 the side
// width, bits 4-5 the mask of the random tables, bit 6 a wholly random RAM),
// a seed for the ROM tables and RAM, 32 register choices (a kind byte and a
// value each), then operations until the input ends: an op byte, a choice
// byte and a value, with RAM writes among them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "games/zph/zph.h"
#include "machine/karvex.h"
#include "support/fuzz_input.h"
#include "support/test_sample.h"

namespace zph = game::zph;

namespace {

constexpr uint32_t copro_pcs[] = {0xcdfd8, 0xd1d38, 0xe7fd3, 0xdded0, 0xddf87, 0xdde54,
                                  0xde017, 0xde0a7, 0xdb278, 0xdb3c6, 0xdb574, 0xdb672,
                                  0xdb927, 0xdbf96, 0xeae2d, 0xeae31, 0xeae35, 0x100};
constexpr uint32_t read_pcs[] = {0xdb1dd, 0xdb46d, 0xdb85b, 0xdbe87, 0xdbee0,
                                 0xdc336, 0xdc341, 0xdce68, 0xc18af, 0xc18aa};
constexpr uint32_t list_pcs[] = {0xc18c1, 0xeadae, 0xd5525, 0xc191b, 0xeb1eb, 0xc1995,
                                 0xc1a12, 0xc1ae6, 0xc1a63, 0xc19b4, 0xc1a88, 0x1234};
// The ROM the hooks read: the grid and cell tables, part lists, descriptor
// tables and pointers.
constexpr std::array<std::pair<uint32_t, uint32_t>, 4> rom_windows{
    {{0x30000, 0x50000}, {0x99000, 0xb5000}, {0xdc000, 0xe0000}, {0x23b000, 0x23d000}}};

template <typename T, size_t N>
T pick(const T (&list)[N], uint8_t choice) {
  return list[choice % N];
}

karvex& shared_board() {
  static std::unique_ptr<karvex> board = [] {
    karvex::regions regions;
    regions.maincpu.assign(0x300000, 0);
    regions.polygons.assign(0x40000, 0);
    regions.ioboard = {0};
    regions.game = "zph";
    return std::make_unique<karvex>(std::move(regions));
  }();
  return *board;
}

uint32_t next(uint32_t& x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

// Random bytes under a mask: small masks make table kinds, offsets and
// counts the hooks take, so that their deeper paths run too.
void fill(std::vector<uint8_t>& bytes, size_t first, size_t end, uint32_t& x, uint8_t mask) {
  for (size_t n = first; n < end && n < bytes.size(); ++n) bytes[n] = next(x) & mask;
}

// Some words of the RAM become floats of the sizes positions have, and
// some the object classes and list markers the hooks look for.
void sprinkle_words(std::vector<uint8_t>& bytes, uint32_t& x) {
  constexpr uint32_t classes[] = {0xdb502, 0xdb200, 0xdb88c, 0xdd612, 0xdbedc, 0xc57d6};
  for (size_t n = 0; n + 4 <= bytes.size(); n += 4) {
    const uint32_t roll = next(x) & 7;
    if (roll == 0) {
      const float f = static_cast<float>(static_cast<int32_t>(next(x) % 600000) - 300000);
      std::memcpy(&bytes[n], &f, 4);
    } else if (roll == 1) {
      const uint32_t word = classes[next(x) % std::size(classes)];
      std::memcpy(&bytes[n], &word, 4);
    }
  }
}

uint32_t register_value(uint8_t kind, uint32_t value) {
  switch (kind % 8) {
    case 0:
      return value;
    case 1:
      return 0x400000 | (value & 0xffff);
    case 2:
      return value % 0x300000;
    case 3:
      return 0x600000 | (value & 0x1ffff);
    case 4:
      return value & 0x3f;
    case 5:
      return 0x99be0 + (value & 0xff);  // the scene rows
    case 6:
      return value & 3;
    default:
      return 0x400000 | (value & 0xfffc);  // an object
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kx_test::fuzz_input in{data, size};
  karvex& board = shared_board();
  board.gameplay() = zph::create_gameplay(board);
  const uint8_t flags = in.byte();
  zph::set_bypass(board, flags & 1);
  zph::set_tracking(board, flags & 2);
  const int32_t sides[] = {0, 40, 207, 1};
  board.compositor().geometry.side_width = sides[(flags >> 2) & 3];
  board.compositor().geometry.wide_frame = (flags >> 2) & 3;
  uint32_t x = in.value() | 1;
  const uint8_t masks[] = {0xff, 0x0f, 0x03, 0x01};
  const uint8_t mask = masks[(flags >> 4) & 3];
  for (const auto& [first, end] : rom_windows) fill(board.images().maincpu, first, end, x, mask);
  fill(board.images().polygons, 0, board.images().polygons.size(), x, 0xff);
  fill(board.nvram(), 0, board.nvram().size(), x, (flags & 0x40) ? 0xff : mask);
  sprinkle_words(board.nvram(), x);
  for (uint16_t& word : board.display_lists()[0])
    word = static_cast<uint16_t>(x = x * 1103515245 + 12345);
  for (uint16_t& word : board.tiles().tile_ram)
    word = static_cast<uint16_t>(x = x * 1103515245 + 12345);
  for (int n = 0; n < 32; ++n) {
    const uint8_t kind = in.byte();
    board.cpu().m_reg[n] = register_value(kind, in.value());
  }
  game::gameplay_callbacks& hooks = board.gameplay();
  std::vector<uint32_t> layer(size_t(2 * 40 + 496) * 48, 0);
  const uint32_t layer_colours[] = {0xff000000, 0x102030, 0x405060};

  // The input's operations, then more drawn from the seed, so that even a
  // short input walks the hooks' deeper paths.
  // Fewer under the sanitizers, which run the harness several times slower.
  const int most_ops = kx_test::sample_step > 1 ? 48 : 160;
  for (int ops = 0; ops < most_ops; ++ops) {
    const bool given = !in.empty();
    const uint8_t op = given ? in.byte() : static_cast<uint8_t>(next(x));
    const uint8_t choice = given ? in.byte() : static_cast<uint8_t>(next(x));
    const uint32_t value = given ? in.value() : next(x);
    uint32_t& pc = board.cpu().m_reg[v60_reg::pc];
    switch (op % 15) {
      case 0:
        hooks.filter_copro_read(pick(copro_pcs, choice), value);
        break;
      case 1:
        hooks.filter_copro_write(0, choice & 1 ? 49 : value);
        break;
      case 2:
        pc = pick(read_pcs, choice);
        hooks.filter_read32(pc, register_value(choice >> 4, value), value);
        board.read32(0x400000 | (value & 0xfffc));
        break;
      case 3:
        pc = pick(read_pcs, choice);
        hooks.filter_read(pc, choice & 0x80 ? board.cpu().m_reg[choice & 31] : value,
                          static_cast<uint16_t>(value));
        break;
      case 4:
      case 5: {
        pc = pick(list_pcs, choice);
        if (op & 0x80) {
          // A grid or area scene's registers: a table in the ROM's windows,
          // small masks, shifts and sizes, the camera cell and the row lists.
          uint32_t* r = board.cpu().m_reg;
          pc = choice & 1 ? 0xeadae : 0xeb1eb;
          r[28] = 0x99be0 + (value & 0xfc);
          r[10] = 0x30000 + (next(x) & 0xfffe);
          r[4] = 31;
          r[7] = next(x) & 7;
          r[6] = next(x) & 15;
          r[8] = r[9] = next(x) & 63;
          r[0] = next(x) & 0xfffff;
          r[1] = next(x) & 0xfffff;
          r[13] = next(x) & 31;
          r[14] = next(x) & 31;
          r[18] = 0x400100 | (next(x) & 0xfffc);
          const uint32_t rows = 0x30000 + (next(x) & 0xfffc);
          std::memcpy(&board.nvram()[r[18] - 4 - 0x400000], &rows, 4);
          r[20] = 0x400000 | (next(x) & 0xfff0);
        }
        uint32_t index =
            choice & 0x40 ? ((board.cpu().m_reg[11] - 0x44) >> 1 & 0x7fff) + 1 : value & 0x7fff;
        hooks.annotate_list_word(index);
        if (index > 0x7fff) std::abort();
        break;
      }
      case 6:
        hooks.draw_object(0, 0, value & 0x7fffff, 0, nullptr);
        break;
      case 7: {
        for (size_t n = 0; n < layer.size(); ++n)
          layer[n] = pick(layer_colours, (value >> (n % 29)) & 7);
        hooks.fill_layer_sides(choice & 1 ? 3 : choice & 7, layer.data(), 2 * 40 + 496, 48, 40);
        zph::measure_rows(layer.data(), 2 * 40 + 496, 48, 40);
        break;
      }
      case 8:
        hooks.tile_layer_key(choice & 7);
        hooks.tile_layer_reuse(choice & 7, true);
        hooks.backdrop_is_sky(value, choice & 1);
        break;
      case 9:
        (choice & 1 ? hooks.on_frame_begin : hooks.on_reset)();
        board.set_frame_counter(board.frame_counter() + (choice >> 1));
        break;
      case 10:
        board.cpu().m_reg[choice & 31] = register_value(choice >> 5, value);
        break;
      case 11:
        board.nvram()[value & 0xffff] = choice;
        board.nvram()[(value >> 16) & 0xffff] = static_cast<uint8_t>(value);
        break;
      case 12:
        zph::write_score_block(board, static_cast<int64_t>(value) << (choice & 15));
        zph::write_setting(board, choice & 7, static_cast<int>(value & 7) - 1);
        zph::read_score_block(board);
        zph::read_setting(board, choice & 3);
        break;
      case 13: {
        // A camera command in the list: the camera object's word, the index
        // of its second word, and the pending records emitted there.
        const uint32_t r11 = 0x600000 | ((value & 0x1fffc) + 0x80);
        board.cpu().m_reg[11] = r11;
        const uint32_t l = r11 - 16 - 0x34;
        if (choice & 3) {
          // An object noted in the same list first, and the special scene.
          const uint32_t r25 = 0x400000 | (next(x) & 0x7ffc);
          board.cpu().m_reg[25] = r25;
          board.cpu().m_reg[20] = 0x400000 | (next(x) & 0xff00);
          std::memcpy(&board.nvram()[r25 + 0x7068 - 0x400000], &l, 4);
          hooks.filter_copro_read(0xdb278, 0x80000001);
          if (choice & 2) {
            board.nvram()[0xf008] = 3;
            board.nvram()[0xf009] = 2;
            board.nvram()[r25 + 0x7770 - 0x400000] = 1;
            hooks.on_frame_begin();
          }
        }
        const uint32_t word = ((r11 - 8 - 0x600000) & 0xffff) >> 1;
        std::vector<uint16_t>& list = board.display_lists()[(r11 >> 16) & 1];
        list[word] = 0x46a4;
        list[(word + 1) & 0x7fff] = 0x1f;
        pc = 0xc18c1;
        uint32_t index = (((r11 - 16 - 0x34) >> 1) & 0x7fff) + 1;
        hooks.annotate_list_word(index);
        break;
      }
      default:
        zph::set_bypass(board, choice & 1);
        zph::set_tracking(board, choice & 2);
        zph::set_side_fill(board, choice & 4);
        break;
    }
  }
  return 0;
}
