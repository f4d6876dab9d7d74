// The fighters' strands: chains of points that the game animates, such as
// hair. After a fighter changed, a strand task whose data no longer belongs
// to the player's character is stopped, and a strand whose root jumped is
// laid out again from its data so that it does not whip across the screen.

#include <bit>
#include <cinttypes>
#include <cmath>
#include <string>

#include "base/log/log.h"
#include "games/pn/player_blocks.h"
#include "games/pn/pn.h"
#include "machine/karvex.h"

namespace game::pn {
namespace {

constexpr uint32_t ram_base = 0x400000;
constexpr uint32_t strand_handler = 0xffc577;
constexpr uint32_t chain_handler = 0xffc57b;
constexpr uint32_t disabled_handler = 0xffc49d;
// The last byte of a chain header, at offset 70, is its segment count. The last byte of a segment
// header, at offset 13, is its point count.
constexpr uint32_t chain_header_bytes = 71;
constexpr uint32_t segment_header_bytes = 14;
// In RAM a point starts with its position as three floats, followed at offset 12 by three words
// that are zero when it is at rest. In the ROM data the position is at offset 12.
constexpr uint32_t point_bytes = 24;

}  // namespace

// Scans the RAM for strand tasks by their handler address. Each task is checked against the made
// roster model table, and segments that jumped since the last pass are laid out again. The roots
// seen are kept in strand_rests for the next pass.
void gameplay_state::fix_strands() {
  const std::vector<uint8_t>& ram = board->nvram();
  if (!tables_on || ram.size() != 0x10000) return;
  auto f32 = [&](uint32_t offset) {
    return std::bit_cast<float>(ram_u32(*board, ram_base + offset));
  };
  auto put_f32 = [&](uint32_t offset, float value) {
    const auto bits = std::bit_cast<uint32_t>(value);
    for (uint32_t n = 0; n < 4; ++n)
      write_ram_byte(*board, ram_base + offset + n, static_cast<uint8_t>(bits >> (8 * n)));
  };
  auto put_u32 = [&](uint32_t offset, uint32_t value) {
    for (uint32_t n = 0; n < 4; ++n)
      write_ram_byte(*board, ram_base + offset + n, static_cast<uint8_t>(value >> (8 * n)));
  };
  auto rom_f32 = [&](uint32_t address) { return std::bit_cast<float>(rom_u32(*board, address)); };

  std::map<uint32_t, std::vector<std::array<float, 4>>> rests;
  // Tasks are recognised by value, so every second byte offset is tried. Starting at 0xc8 keeps
  // the fields before the handler, down to t - 0x30, inside the RAM.
  for (uint32_t t = 0xc8;; t += 2) {
    const uint32_t handler = ram_u32(*board, ram_base + t);
    if (handler == strand_handler || handler == chain_handler) {
      const uint32_t data = ram_u32(*board, ram_base + t + 4);
      const uint32_t player = ram_byte(*board, ram_base + t - 0x30) & 1;
      // The address is that of strand_block in slot_tables.cpp. A task on the made copy of that
      // block gets 0 here.
      write_ram_byte(*board, ram_base + t - 0x14, data == 0xfdac50 ? 2 : 0);
      const std::optional<uint32_t> e =
          roster_model_address(ram_byte(*board, player_character_byte + player_stride * player));
      bool disabled = false;
      // A task with this handler is stopped as soon as the character has a block address in the
      // table.
      if (handler == strand_handler && e && *e != 0) disabled = true;
      // A chain task is stopped if its data is not the block now listed for the character, or if
      // it has data while the character has no entry.
      if (handler == chain_handler && ((e && *e != data) || (!e && data != 0))) disabled = true;
      if (disabled) put_u32(t, disabled_handler);

      // Past these tests *e equals the task's own data pointer, because a differing one was
      // disabled above.
      if (!disabled && handler == chain_handler && e && is_own_head(*e) &&
          rom_holds(*board, *e, 0x400)) {
        const uint32_t end = *e + 1024;
        // Stays null for a task not seen on the last pass, so its first appearance is never taken
        // for a jump.
        const std::vector<std::array<float, 4>>* previous = nullptr;
        if (auto found = strand_rests.find(t + 0x4c); found != strand_rests.end())
          previous = &found->second;
        std::vector<std::array<float, 4>>& list = rests[t + 0x4c];
        uint32_t at = *e + 5;
        uint32_t point = t + 0x32;
        size_t segment_index = 0;
        const uint32_t chains = rom_byte(*board, *e + 4);
        for (uint32_t chain = 0; chain < chains; ++chain) {
          if (at + chain_header_bytes > end) break;
          const uint32_t segments = rom_byte(*board, at + 70);
          at += chain_header_bytes;
          for (uint32_t s = 0; s < segments; ++s) {
            if (at + segment_header_bytes > end) break;
            const uint32_t n = rom_byte(*board, at + 13);
            // Ends the whole pass if a segment has no points or would run past the RAM.
            // strand_rests then keeps the roots of the last complete pass.
            if (n == 0 || uint64_t{point} + point_bytes * n > ram.size()) return;
            if (at + segment_header_bytes + point_bytes * n > end) break;
            bool moving = false;
            for (uint32_t k = 0; k < n; ++k)
              for (uint32_t m = 0; m < 3; ++m)
                if (ram_u32(*board, ram_base + point + point_bytes * k + 12 + 4 * m) != 0)
                  moving = true;
            const std::array<float, 3> root{f32(point), f32(point + 4), f32(point + 8)};
            // The fourth number is 1 for a segment at rest and 0 for a moving one, and picks the
            // limit on the next pass.
            list.push_back({root[0], root[1], root[2], moving ? 0.0f : 1.0f});
            if (n > 1 && moving) {
              if (previous != nullptr && segment_index < previous->size()) {
                const std::array<float, 4>& before = (*previous)[segment_index];
                const float dx = root[0] - before[0];
                const float dy = root[1] - before[1];
                const float dz = root[2] - before[2];
                // The limits are squared distances: 1 unit if the segment was moving last time,
                // 0.05 if it was at rest. A root shift of 0.3 gives 0.09, which counts as a jump
                // after rest but not after motion.
                const float limit = before[3] == 0.0f ? 1.0f : 0.0025f;
                if (dx * dx + dy * dy + dz * dz > limit) {
                  // The 14 header bytes plus 12 bytes into the first point give 26. Point k has
                  // its position at at + 26 + 24 * k, and the bounds check above covers the last
                  // one.
                  const uint32_t data_root = at + 26;
                  for (uint32_t k = 1; k < n; ++k) {
                    const uint32_t from = at + 26 + point_bytes * k;
                    float x = rom_f32(from) - rom_f32(data_root);
                    const float y = rom_f32(from + 4) - rom_f32(data_root + 4);
                    float z = rom_f32(from + 8) - rom_f32(data_root + 8);
                    // The second player's layout is turned half round the vertical axis, so x and
                    // z change sign and y stays.
                    if (player != 0) {
                      x = -x;
                      z = -z;
                    }
                    put_f32(point + point_bytes * k, root[0] + x);
                    put_f32(point + point_bytes * k + 4, root[1] + y);
                    put_f32(point + point_bytes * k + 8, root[2] + z);
                  }
                  // The root is included here although its position was not touched. Old motion
                  // left in any point would pull the new layout apart again.
                  for (uint32_t k = 0; k < n; ++k)
                    for (uint32_t m = 0; m < 3; ++m)
                      put_u32(point + point_bytes * k + 12 + 4 * m, 0);
                }
              }
              // A point higher than 0.02 per step below the root is pushed down by taking 0.012
              // from its vertical motion. For k = 3 this applies above root height minus 0.06. It
              // runs for each moving segment, also right after a new layout.
              for (uint32_t k = 1; k < n; ++k) {
                const uint32_t p = point + point_bytes * k;
                if (f32(p + 4) > root[1] - 0.02f * static_cast<float>(k))
                  put_f32(p + 16, f32(p + 16) - 0.012f);
              }
            }
            at += segment_header_bytes + point_bytes * n;
            point += point_bytes * n;
            // Counts across all chains of the task, so the same segment has the same index in the
            // list from the last pass.
            ++segment_index;
          }
        }
      }
    }
    // With 0x10000 bytes of RAM the last offset tried is 0xfdfe, which leaves room for the fixed
    // fields after the handler.
    if (t + 0x202 >= ram.size()) break;
  }
  // Replaces the whole map, so tasks that are gone or were disabled leave no old roots behind.
  strand_rests = std::move(rests);
}

void gameplay_state::log_strands() {
  const std::vector<uint8_t>& ram = board->nvram();
  if (ram.size() <= 0x2c8) return;
  // Takes a full address, unlike the helper of the same name in fix_strands, which adds ram_base
  // itself.
  auto f32 = [&](uint32_t address) { return std::bit_cast<float>(ram_u32(*board, address)); };
  for (uint32_t t = 0xc8;; t += 2) {
    const uint32_t handler = ram_u32(*board, ram_base + t);
    // Disabled tasks are logged too, so a strand that fix_strands stopped can still be followed.
    if (handler == strand_handler || handler == chain_handler || handler == disabled_handler) {
      const uint32_t data = ram_u32(*board, ram_base + t + 4);
      const uint32_t player = ram_byte(*board, ram_base + t - 0x30) & 1;
      char text[256];
      std::snprintf(text, sizeof text,
                    "STRAND f%" PRIu64
                    " task %05x at %06x pl%u data %06x slot %02x rec %06x "
                    "blk50 %.3f len %.3f:",
                    board->frame_counter(), t + 0x4c, handler, player, data,
                    ram_byte(*board, player_character_byte + player_stride * player),
                    ram_u32(*board, 0x4006b0 + player_stride * player),
                    static_cast<double>(f32(0x400750 + player_stride * player)),
                    static_cast<double>(f32(ram_base + t + 12)));
      std::string line = text;
      if (handler == chain_handler && is_own_head(data)) {
        // The largest rise of a point above its segment's root.
        float rise = 0.0f;
        // Stays -1 if no point lies above its root.
        int32_t where = -1;
        uint32_t at = data + 5;
        uint32_t point = ram_base + t + 0x32;
        // The counts are capped because the data is followed here without the end check that
        // fix_strands makes.
        const uint32_t chains = std::min<uint32_t>(rom_byte(*board, data + 4), 8);
        bool ended = false;
        for (uint32_t chain = 0; chain < chains && !ended; ++chain) {
          const uint32_t segments = std::min<uint32_t>(rom_byte(*board, at + 70), 16);
          at += chain_header_bytes;
          for (uint32_t s = 0; s < segments; ++s) {
            const uint32_t n = rom_byte(*board, at + 13);
            if (n < 1 || n > 32) {
              // Later offsets build on this count, so after a bad one both loops must stop.
              ended = true;
              break;
            }
            const float root = f32(point + 4);
            for (uint32_t k = 1; k < n; ++k) {
              const float up = f32(point + point_bytes * k + 4) - root;
              if (up > rise) {
                // With at most 16 segments per chain, each pair has its own number. Chain 2,
                // segment 5 is logged as 37.
                rise = up;
                where = static_cast<int32_t>(16 * chain + s);
              }
            }
            at += segment_header_bytes + point_bytes * n;
            point += point_bytes * n;
          }
        }
        std::snprintf(text, sizeof text, " up %.3f (chain %d)", static_cast<double>(rise), where);
        line += text;
      }
      // The first four point places are printed whatever the data says about the number of points,
      // so with short segments they may run into the next one.
      for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t p = ram_base + t + 0x32 + point_bytes * k;
        bool moving = false;
        for (uint32_t m = 0; m < 3; ++m) moving |= ram_u32(*board, p + 12 + 4 * m) != 0;
        std::snprintf(text, sizeof text, " (%.2f %.2f %.2f%s)", static_cast<double>(f32(p)),
                      static_cast<double>(f32(p + 4)), static_cast<double>(f32(p + 8)),
                      moving ? " m" : "");
        line += text;
      }
      log_event("pn", "%s\n", line.c_str());
    }
    if (t + 0x202 >= ram.size()) break;
  }
}

void gameplay_state::log_strands_if_ram() {
  // log_strands itself only demands a minimum size. This asks for the same exact size as
  // fix_strands.
  if (board->nvram().size() == 0x10000) log_strands();
}

}  // namespace game::pn
