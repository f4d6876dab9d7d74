// The scenery of the grid and area scenes beyond the game's own view: the
// cell lists the game keeps in ROM for each row of its view, the lookups that
// turn them into the cells a wider view adds, and the cone of cells ahead.

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

#include "games/zph/game_memory.h"
#include "games/zph/zph.h"

namespace game::zph {
namespace {

// Works out which scenery cells a wider or longer view adds and returns them as object records.
// For the view row in use, the game's cell lists are read along with those of the neighbouring
// rows, and build_scene_lookup turns them into sorted entries plus a cone of cells ahead. The
// lookups are cached by table, row and options. annotate_grid and annotate_area then run as the
// game walks its own cells, use the registers to tell where it is, and give out the matching
// entries a part at a time.
constexpr uint32_t coarse_table = 0xb40ae;  // 16 × 16
constexpr uint32_t fine_table = 0xb0962;    // 32 × 32
// Bounds on what the ROM's lists may make the hooks keep.
constexpr size_t most_list_offsets = 4096;
// Applies to each of the two caches, which are emptied whole when they reach it.
constexpr size_t most_cached_lookups = 256;

float length(const cell_offset& o) {
  return std::sqrt(static_cast<float>(o.x) * static_cast<float>(o.x) +
                   static_cast<float>(o.y) * static_cast<float>(o.y));
}

// An empty list gives 0.
float largest_length(const cell_list& list) {
  float e = 0.0f;
  for (const auto& group : list)
    for (const cell_offset& o : group) e = std::max(e, length(o));
  return e;
}

std::vector<cell_offset> all_offsets(const cell_list& list) {
  std::vector<cell_offset> out;
  for (const auto& group : list) out.insert(out.end(), group.begin(), group.end());
  return out;
}

// The callers pass differences of two arctangents, which lie within one turn either way, so a
// single step is enough.
float wrap_angle(float a) {
  const float pi = std::numbers::pi_v<float>;
  while (a > pi) a -= 2 * pi;
  while (a < -pi) a += 2 * pi;
  return a;
}

int32_t row_value(const karvex& board) {
  return mem16(board, reg_address(board, 20, 26)) & 31;
}

// The neighbour rows v+1, v-1, v+2, v-2, ..., v+15, v-15, v+16.
template <typename Reader>
std::vector<cell_rows> neighbour_blocks(Reader read, int32_t v) {
  std::vector<cell_rows> out;
  // The readers keep only the low five bits of the row, so v = 0 with n = 1 also reads row 31. Row
  // v + 16 is the same as v - 16, which is why the last step adds one block; the 31 blocks cover
  // each row but v once.
  for (int32_t n = 1; n <= 16; ++n) {
    out.push_back(read(static_cast<uint32_t>(v + n)));
    if (n < 16) out.push_back(read(static_cast<uint32_t>(v - n)));
  }
  return out;
}

const scene_lookup& cached_lookup(gameplay_state& state, uint64_t key,
                                  const std::function<scene_lookup()>& build) {
  if (const auto found = state.lookups.find(key); found != state.lookups.end())
    return found->second;
  if (state.lookups.size() >= most_cached_lookups) {
    // lookup points into the cache, so it must be cleared before the entries it refers to are
    // destroyed. annotate_area can trigger this as well, and annotate_grid then finds no current
    // lookup.
    state.lookup = nullptr;
    state.lookups.clear();
  }
  return state.lookups.emplace(key, build()).first->second;
}

const std::vector<cell_offset>& cached_cone(const karvex& board, gameplay_state& state,
                                            uint32_t list) {
  if (const auto found = state.cone_cache.find(list); found != state.cone_cache.end())
    return found->second;
  if (state.cone_cache.size() >= most_cached_lookups) state.cone_cache.clear();
  // Without an exclude set, the cone holds only cells farther out than the list's own farthest
  // one.
  return state.cone_cache
      .emplace(list, cone_offsets(all_offsets(read_cell_list(board, list)), 18, nullptr, 0.0f))
      .first->second;
}

// The grid scene's current registers.
struct grid_view {
  // mask and shift fit the table's size, 15 and 4 for the 16 × 16 one, while cell_shift turns
  // positions into cells.
  uint32_t table, mask, shift, cell_shift;
  int32_t cx, cy;
};

list_object with_bounds(const karvex& board, gameplay_state& state, list_object record) {
  record.model = model_bounds(board, state, record.second_word);
  // A flag the record already carries is kept.
  if (record.cell_flag == 0) record.cell_flag = 1;
  return record;
}

void append_cell_objects(const karvex& board, gameplay_state& state, std::vector<list_object>& out,
                         int32_t x, int32_t y, const grid_entry& cell, float base_angle, float b,
                         float c, uint32_t shift) {
  if (state.bypass) {
    out.push_back(with_bounds(
        board, state,
        make_object_record(cell.first_word, cell.second_word, cell.angle, base_angle, b, c)));
    return;
  }
  // Half a cell: shift 12 gives 2048, so the four fine cells sit 1024 to either side of the coarse
  // cell's position. The cap keeps a wild shift from the registers within the range of a float.
  const float s = std::ldexp(1.0f, static_cast<int>(std::min<uint32_t>(shift, 40)) - 1);
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 2; ++j) {
      const grid_entry sub = read_grid_entry(board, fine_table, 31, 5, 2 * x + i, 2 * y + j);
      if (!sub.present) continue;
      out.push_back(
          with_bounds(board, state,
                      make_object_record(sub.first_word, sub.second_word, sub.angle, base_angle,
                                         b - s / 2 + i * s, c - s / 2 + j * s)));
    }
  }
  ++state.cell_records;
}

}  // namespace

// A list is a group count, then for each group an offset count and that many pairs of signed
// bytes. The bytes 1, 2, 3, 0xff, 0, 4 give one group holding (3, -1) and (0, 4).
cell_list read_cell_list(const karvex& board, uint32_t address) {
  cell_list list;
  size_t total = 0;
  const uint32_t groups = mem8(board, address);
  uint32_t at = address + 1;
  for (uint32_t g = 0; g < groups; ++g) {
    const uint32_t count = mem8(board, at++);
    std::vector<cell_offset> group;
    for (uint32_t n = 0; n < count; ++n, at += 2) {
      // Offsets past the bound are dropped, but the address still moves over them so that the next
      // group's count is read from the right place.
      if (total < most_list_offsets) {
        group.push_back(
            {static_cast<int8_t>(mem8(board, at)), static_cast<int8_t>(mem8(board, at + 1))});
        ++total;
      }
    }
    list.push_back(std::move(group));
  }
  return list;
}

// The four tables lie one after another, 32 pointers or 128 bytes each.
cell_rows read_cell_rows(const karvex& board, uint32_t base, uint32_t i) {
  cell_rows rows;
  for (uint32_t r = 0; r < 4; ++r)
    rows[r] = read_cell_list(board, mem32(board, base + 128 * r + 4 * (i & 31)));
  return rows;
}

// Here base holds four pointers to the tables, so there is one more step than in read_cell_rows.
cell_rows read_cell_columns(const karvex& board, uint32_t base, uint32_t i) {
  cell_rows rows;
  for (uint32_t r = 0; r < 4; ++r)
    rows[r] = read_cell_list(board, mem32(board, mem32(board, base + 4 * r) + 4 * (i & 31)));
  return rows;
}

// Collects the cells that neighbouring rows show and the camera's row does not. Lists 0 and 1 hold
// fine cells and lists 2 and 3 coarse ones, each covering four fine cells, so the result must not
// cover the same ground at both sizes.
std::vector<lookup_entry> cluster_cells(const cell_rows& camera_rows,
                                        const std::vector<cell_rows>& neighbours,
                                        const std::array<float, 4>& largest) {
  std::set<cell_offset> fine_set, coarse_set;
  for (int j = 0; j < 4; ++j) {
    for (const auto& group : camera_rows[j])
      for (const cell_offset& o : group) (j < 2 ? fine_set : coarse_set).insert(o);
  }
  struct key {
    int32_t list, group;
  };
  std::map<cell_offset, key> fine_map, coarse_map;
  for (const cell_rows& block : neighbours) {
    for (int j = 0; j < 4; ++j) {
      for (size_t g = 0; g < block[j].size(); ++g) {
        for (const cell_offset& o : block[j][g]) {
          // A neighbour may fill in directions but not reach farther than the camera's own list.
          // For an offset seen more than once the first block wins, and the blocks come nearest
          // row first.
          if (length(o) > largest[j]) continue;
          if ((j < 2 ? fine_set : coarse_set).count(o)) continue;
          (j < 2 ? fine_map : coarse_map).try_emplace(o, key{j, static_cast<int32_t>(g)});
        }
      }
    }
  }
  std::vector<lookup_entry> entries;
  std::set<cell_offset> fine_given, coarse_given;
  for (const auto& [o, k] : coarse_map) {
    const std::array<cell_offset, 4> fine{{{2 * o.x, 2 * o.y},
                                           {2 * o.x + 1, 2 * o.y},
                                           {2 * o.x, 2 * o.y + 1},
                                           {2 * o.x + 1, 2 * o.y + 1}}};
    const bool touches = std::any_of(fine.begin(), fine.end(),
                                     [&](const cell_offset& f) { return fine_set.count(f) > 0; });
    // A coarse cell that the camera's row already shows in part is split, and only its free fine
    // cells are added. These keep the coarse list's number with kind 0, so kind and list together
    // tell what an entry is.
    if (touches) {
      for (const cell_offset& f : fine) {
        if (fine_set.count(f) || fine_given.count(f)) continue;
        entries.push_back({k.list, k.group, 0, f.x, f.y});
        fine_given.insert(f);
      }
    } else {
      entries.push_back({k.list, k.group, 1, o.x, o.y});
      coarse_given.insert(o);
    }
  }
  for (const auto& [o, k] : fine_map) {
    // The shift rounds down for negative offsets too: fine -3 belongs to coarse -2, which covers
    // -4 and -3, where a division would give -1.
    const cell_offset coarse{o.x >> 1, o.y >> 1};
    if (coarse_set.count(coarse) || coarse_given.count(coarse) || fine_given.count(o)) continue;
    entries.push_back({k.list, k.group, 0, o.x, o.y});
    fine_given.insert(o);
  }
  // annotate_grid walks the entries with a single index and stops at the first one beyond its
  // place, so they must be in list and group order.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const lookup_entry& a, const lookup_entry& b) {
                     return a.list != b.list ? a.list < b.list : a.group < b.group;
                   });
  return entries;
}

// Finds the mean direction of the offsets and how far they spread around it, then keeps the cells
// within radius that lie in that cone.
std::vector<cell_offset> cone_offsets(const std::vector<cell_offset>& offsets, int32_t radius,
                                      const std::set<cell_offset>* exclude, float min_length) {
  float e = 0.0f, sx = 0.0f, sy = 0.0f;
  bool directed = false;
  for (const cell_offset& o : offsets) {
    const float d = length(o);
    e = std::max(e, d);
    // Shorter offsets count towards the reach e but not the direction, which also avoids dividing
    // by 0 for (0, 0). Summing unit vectors gives the right mean across the half turn, where
    // averaging the angles 179 and -179 degrees would give 0.
    if (d >= 2.0f) {
      sx += static_cast<float>(o.x) / d;
      sy += static_cast<float>(o.y) / d;
      directed = true;
    }
  }
  if (!directed) return {};
  const float mean = std::atan2(sy, sx);
  float spread = 0.0f;
  for (const cell_offset& o : offsets) {
    if (length(o) < 2.0f) continue;
    spread = std::max(
        spread,
        std::fabs(wrap_angle(std::atan2(static_cast<float>(o.y), static_cast<float>(o.x)) - mean)));
  }
  std::vector<cell_offset> kept;
  for (int32_t y = -radius; y <= radius; ++y) {
    for (int32_t x = -radius; x <= radius; ++x) {
      const cell_offset point{x, y};
      const float d = length(point);
      // Cells beyond e always qualify; nearer ones need an exclude set that lacks them and a
      // length over min_length. Since e is at least 2 here and min_length is not negative, the
      // cell (0, 0) never gets as far as the division by d.
      bool candidate = d > e;
      if (!candidate)
        candidate = exclude != nullptr && d > min_length && exclude->count(point) == 0;
      if (!candidate || d > static_cast<float>(radius)) continue;
      const float off =
          std::fabs(wrap_angle(std::atan2(static_cast<float>(y), static_cast<float>(x)) - mean));
      // Widens the cone by the angle a disc of radius 0.7 takes up at distance d: about 0.1 radian
      // at d = 7, more for nearer cells.
      if (off <= std::asin(std::min(0.7f / d, 1.0f)) + spread) kept.push_back(point);
    }
  }
  std::stable_sort(kept.begin(), kept.end(), [](const cell_offset& a, const cell_offset& b) {
    return a.x * a.x + a.y * a.y < b.x * b.x + b.y * b.y;
  });
  return kept;
}

scene_lookup build_scene_lookup(const cell_rows& camera_rows,
                                const std::vector<cell_rows>& neighbours, int32_t rings,
                                bool tracking) {
  scene_lookup lookup;
  for (int r = 0; r < 4; ++r) lookup.largest[r] = largest_length(camera_rows[r]);
  // Must run before the loop below raises largest[3], so the entries stay within the camera row's
  // own reach.
  lookup.entries = cluster_cells(camera_rows, neighbours, lookup.largest);
  for (int r = 0; r < 4; ++r) {
    for (size_t g = 0; g < camera_rows[r].size(); ++g)
      for (const cell_offset& o : camera_rows[r][g])
        lookup.first_group[r].try_emplace(o, static_cast<int32_t>(g));
  }
  // The neighbours come as v+1, v-1, v+2 and so on, so one ring takes v+1 and two rings take the
  // first three.
  const size_t taken =
      std::min<size_t>(neighbours.size(), static_cast<size_t>(std::max(0, 2 * rings - 1)));
  std::vector<cell_offset> cone_source = all_offsets(camera_rows[3]);
  bool empty_list = camera_rows[3].empty() || cone_source.empty();
  float min_length = lookup.largest[3];
  for (size_t b = 0; b < taken; ++b) {
    const std::vector<cell_offset> more = all_offsets(neighbours[b][3]);
    cone_source.insert(cone_source.end(), more.begin(), more.end());
    const float e = largest_length(neighbours[b][3]);
    // If one of the lists used is empty, the cone gets no lower limit on length at all.
    if (more.empty()) empty_list = true;
    min_length = std::min(min_length, e);
    if (tracking) lookup.largest[3] = std::max(lookup.largest[3], e);
  }
  // Coarse cells that the camera's row shows, or that a neighbour shows within reach, are already
  // dealt with and must not come up again in the cone.
  std::set<cell_offset> exclude;
  for (int r = 2; r < 4; ++r) {
    for (const auto& group : camera_rows[r]) exclude.insert(group.begin(), group.end());
  }
  for (const cell_rows& block : neighbours) {
    for (int r = 2; r < 4; ++r) {
      for (const auto& group : block[r])
        for (const cell_offset& o : group)
          if (length(o) <= lookup.largest[r]) exclude.insert(o);
    }
  }
  lookup.cone = cone_offsets(cone_source, 18, &exclude, empty_list ? 0.0f : min_length);
  return lookup;
}

std::vector<list_object> annotate_grid(karvex& board, gameplay_state& state) {
  const uint32_t r28 = reg(board, 28);
  const uint32_t k = r28 - 0x99be0;
  // The subtraction is unsigned, so an r28 below 0x99be0 wraps to a large number and is refused as
  // well. What remains is four rows of 64 bytes, row_key 0 to 3.
  if (k >= 256) return {};
  const int32_t row_key = static_cast<int32_t>(k >> 6);
  const uint32_t cell_shift = reg(board, 6);
  const grid_view grid{reg(board, 10),
                       reg(board, 4),
                       reg(board, 7),
                       cell_shift,
                       shift_right(static_cast<int32_t>(reg(board, 0)), cell_shift),
                       shift_right(static_cast<int32_t>(reg(board, 1)), cell_shift)};
  const grid_entry current =
      read_grid_entry(board, grid.table, grid.mask, grid.shift, grid.cx, grid.cy);
  const auto& geometry = board.compositor().geometry;
  const bool is_wide = geometry.wide_frame && geometry.side_width > 0;
  const int32_t rings = (is_wide ? extra_columns(geometry.side_width) : 0) + state.tracking;
  const int32_t r13 = static_cast<int32_t>(reg(board, 13));
  const int32_t r14 = static_cast<int32_t>(reg(board, 14));
  const uint32_t rows_base = mem32(board, reg_address(board, 18, static_cast<uint32_t>(-4)));
  const int32_t v = row_value(board);
  std::vector<list_object> out;

  if (rings < 1) {
    state.lookup = nullptr;
    state.lookup_key = row_key;
  } else {
    const uint64_t now = board.frame_counter();
    // A row key lower than the last, or more than four frames since the walk began, means a new
    // walk over the scene, so the lookup is fetched again and its entries start from the first.
    if (row_key < state.lookup_key || state.lookup_frame + 4 < now) {
      const uint32_t base = rows_base - 128 * static_cast<uint32_t>(row_key);
      // The table address sits above bit 16, the row from bit 8, and the rings and the tracking
      // bit below that. rings is at most 5, so its doubled value stays clear of the row.
      const uint64_t key = uint64_t{base} << 16 | static_cast<uint64_t>(rings) * 2 |
                           state.tracking | static_cast<uint64_t>(v) << 8;
      state.lookup = &cached_lookup(state, key, [&] {
        const auto read = [&](uint32_t i) { return read_cell_rows(board, base, i); };
        return build_scene_lookup(read(static_cast<uint32_t>(v)), neighbour_blocks(read, v), rings,
                                  state.tracking != 0);
      });
      state.lookup_uses = 0;
      state.lookup_frame = now;
    }
    state.lookup_key = row_key;
  }

  // The difference is taken in 64 bits. Fine cell 5 at shift 11 is 10240, and camera cell 2 at
  // shift 12 is 8192, so the position is 2048.
  const auto position = [&](int32_t cell, uint32_t shift, int32_t camera) {
    return static_cast<float>(static_cast<int64_t>(shift_left(cell, shift)) -
                              shift_left(camera, grid.cell_shift));
  };
  if (state.lookup != nullptr && current.present && current.angle == 0.0f) {
    const scene_lookup& lookup = *state.lookup;
    const auto found = lookup.first_group[row_key].find({minus(grid.cx, r13), minus(grid.cy, r14)});
    if (found != lookup.first_group[row_key].end()) {
      const int32_t b = found->second;
      const int32_t cx = row_key <= 1 ? r13 >> 1 : r13;
      const int32_t cy = row_key <= 1 ? r14 >> 1 : r14;
      // The index lives in the state, so the next call goes on where this one stopped and an entry
      // is given out once per walk. Entries of a later list or group wait for the game to get
      // there, except on row 3, which takes the rest.
      for (; state.lookup_uses < lookup.entries.size(); ++state.lookup_uses, ++state.lookup_rows) {
        const lookup_entry& entry = lookup.entries[state.lookup_uses];
        if (row_key < 3 && (entry.list > row_key || (entry.list == row_key && entry.group > b)))
          break;
        if (entry.kind == 1) {
          const int32_t x = plus(entry.x, cx), y = plus(entry.y, cy);
          const grid_entry cell = read_grid_entry(board, coarse_table, 15, 4, x, y);
          if (cell.present)
            append_cell_objects(board, state, out, x, y, cell, 0.0f, position(x, 12, grid.cx),
                                position(y, 12, grid.cy), 12);
        } else {
          const int32_t x = plus(entry.x, plus(cx, cx)), y = plus(entry.y, plus(cy, cy));
          const grid_entry cell = read_grid_entry(board, fine_table, 31, 5, x, y);
          if (cell.present)
            out.push_back(with_bounds(
                board, state,
                make_object_record(cell.first_word, cell.second_word, cell.angle, 0.0f,
                                   position(x, 11, grid.cx), position(y, 11, grid.cy))));
        }
      }
    }
  }

  if (r28 > 0x99c5f) {
    const auto own_cell = [&] {
      if (!state.bypass && current.present)
        append_cell_objects(board, state, out, grid.cx, grid.cy, current, current.angle, 0.0f, 0.0f,
                            grid.cell_shift);
    };
    // Row 2 clears the flag and row 3 sets it, so the cone is added once per walk, at the first
    // row 3 cell that is present with angle 0.
    if (r28 <= 0x99c9f) {
      state.grid_flag = 0;
      own_cell();
    } else {
      own_cell();
      const bool wanted = state.bypass ? state.tracking != 0 : state.tracking == 1;
      if (wanted && !state.grid_flag && current.present && current.angle == 0.0f) {
        state.grid_flag = 1;
        // Without a current lookup, the cone is made from the camera row's list alone.
        const std::vector<cell_offset>& cone =
            state.lookup != nullptr
                ? state.lookup->cone
                : cached_cone(board, state, mem32(board, rows_base + 4 * static_cast<uint32_t>(v)));
        for (const cell_offset& o : cone) {
          const int32_t x = plus(r13, o.x), y = plus(r14, o.y);
          const grid_entry cell = read_grid_entry(board, grid.table, grid.mask, grid.shift, x, y);
          if (!cell.present) continue;
          append_cell_objects(board, state, out, x, y, cell, 0.0f,
                              static_cast<float>(shift_left(minus(x, grid.cx), grid.cell_shift)),
                              static_cast<float>(shift_left(minus(y, grid.cy), grid.cell_shift)),
                              grid.cell_shift);
          ++state.grid_records;
        }
      }
    }
  }
  return out;
}

std::vector<list_object> annotate_area(karvex& board, gameplay_state& state) {
  const uint32_t k = reg(board, 28) - 0x99be0;
  if (k >= 256) return {};
  const int32_t part = static_cast<int32_t>(k / 64);
  const uint64_t now = board.frame_counter();
  // The same or a later part within one frame continues the walk, and a part already done gives
  // nothing more. An earlier part or a new frame starts over.
  if (part >= state.area_part && state.area_frame == now) {
    if (state.area_done & (1u << part)) return {};
  } else {
    state.area_done = 0;
    state.area_frame = now;
  }
  state.area_part = part;

  const uint32_t table = reg(board, 10), shift = reg(board, 7), cell_shift = reg(board, 6);
  const auto width = static_cast<int32_t>(reg(board, 8));
  const auto height = static_cast<int32_t>(reg(board, 9));
  const int32_t cx = shift_right(static_cast<int32_t>(reg(board, 0)), cell_shift);
  const int32_t cy = shift_right(static_cast<int32_t>(reg(board, 1)), cell_shift);
  const grid_entry current = read_cell_entry(board, table, shift, width, height, cx, cy);
  if (!current.present) return {};
  // Set only after the current cell proved present, so an empty cell leaves the part open for the
  // next call.
  state.area_done |= 1u << part;

  const auto& geometry = board.compositor().geometry;
  const bool is_wide = geometry.wide_frame && geometry.side_width > 0;
  const int32_t rings = (is_wide ? extra_columns(geometry.side_width) : 0) + state.tracking;
  const int32_t v = row_value(board);
  const scene_lookup* lookup = nullptr;
  if (rings >= 1) {
    // r18 stands one pointer past the current part's, so stepping back over part + 1 pointers
    // gives the start of the four that read_cell_columns expects.
    const uint32_t base = reg(board, 18) - 4 * static_cast<uint32_t>(part) - 4;
    const uint64_t key = uint64_t{base} << 16 | state.tracking | static_cast<uint64_t>(v) << 8 |
                         static_cast<uint64_t>(rings) * 2;
    lookup = &cached_lookup(state, key, [&] {
      const auto read = [&](uint32_t i) { return read_cell_columns(board, base, i); };
      return build_scene_lookup(read(static_cast<uint32_t>(v)), neighbour_blocks(read, v), rings,
                                state.tracking != 0);
    });
  }

  std::vector<list_object> out;
  const auto add_cell = [&](int32_t x, int32_t y) {
    const grid_entry cell = read_cell_entry(board, table, shift, width, height, x, y);
    if (!cell.present) return false;
    list_object record =
        make_object_record(cell.first_word, cell.second_word, cell.angle, current.angle,
                           static_cast<float>(shift_left(minus(x, cx), cell_shift)),
                           static_cast<float>(shift_left(minus(y, cy), cell_shift)));
    // Heights are relative to the cell the game is drawing, as are the other two coordinates.
    record.position[1] = static_cast<float>(cell.height - current.height);
    out.push_back(with_bounds(board, state, record));
    return true;
  };
  const int32_t r13 = static_cast<int32_t>(reg(board, 13));
  const int32_t r14 = static_cast<int32_t>(reg(board, 14));
  if (lookup != nullptr) {
    for (const lookup_entry& entry : lookup->entries) {
      // Part 0 takes the fine cells of list 0, and part 1 the other fine ones, including those
      // split from coarse cells of lists 2 and 3. Whole coarse cells go with the part of their own
      // list.
      const int32_t entry_part = entry.kind == 0 && entry.list >= 1 ? 1 : entry.list;
      if (entry_part == part && add_cell(plus(r13, entry.x), plus(r14, entry.y)))
        ++state.lookup_rows;
    }
    if (state.tracking && part == 3) {
      for (const cell_offset& o : lookup->cone)
        if (add_cell(plus(r13, o.x), plus(r14, o.y))) ++state.area_records;
    }
  } else if (state.tracking && part == 3) {
    const uint32_t list =
        mem32(board, mem32(board, reg_address(board, 18, static_cast<uint32_t>(-4))) +
                         4 * static_cast<uint32_t>(v));
    for (const cell_offset& o : cached_cone(board, state, list))
      if (add_cell(plus(r13, o.x), plus(r14, o.y))) ++state.area_records;
  }
  return out;
}

}  // namespace game::zph
