// The sky list from the game's ROM tables, the backdrop hash, the wide
// decision, the per-frame sky match, host pictures and named backdrops.
#include <algorithm>
#include <unordered_set>

#include "base/log/log.h"
#include "base/util/fnv1a.h"
#include "board/game/gameplay.h"
#include "board/game/records.h"
#include "video/sky/sky.h"
#include "video/tiles/tile_generator.h"

namespace sky {
namespace {

// The unsigned form of -1, because match_sky compares records after casting them to uint32_t.
constexpr uint32_t no_source = 0xffffffff;

// ROM reads in 64 bits: an address past the image reads 0 and never wraps
// back into it.
uint32_t rom_byte(std::span<const uint8_t> rom, uint64_t address) {
  return address < rom.size() ? rom[address] : 0;
}
uint32_t rom_word(std::span<const uint8_t> rom, uint64_t address) {
  // Words are stored low byte first: bytes 34 12 in hexadecimal read as 0x1234.
  return rom_byte(rom, address) | rom_byte(rom, address + 1) << 8;
}
uint32_t rom_long(std::span<const uint8_t> rom, uint64_t address) {
  return rom_word(rom, address) | rom_word(rom, address + 2) << 16;
}

// The header of block b of a panorama table: 20 bits of pointer in the
// table's 1 MB bank.
uint64_t block_header(std::span<const uint8_t> rom, uint32_t table, int b) {
  // Pointers start 8 bytes into the table, 4 bytes apart. For table 0x140000 and block 3 the entry
  // is at 0x140014, and a pointer of 0x23456 leads to 0x123456.
  const uint64_t at = uint64_t{table} + 8 + 4 * static_cast<uint64_t>(b);
  const uint32_t pointer = rom_word(rom, at) | (rom_byte(rom, at + 2) & 0xf) << 16;
  return pointer | (table & 0xfff00000u);
}

int32_t positive_mod(int64_t a, int64_t m) {
  return static_cast<int32_t>(((a % m) + m) % m);
}

}  // namespace

// Row 0 is left out, as it is in tilemap_column_hash. The two must cover the same rows in the same
// order, or no column of the tilemap is ever recognised.
uint64_t column_hash(const uint16_t* column, int32_t rows, int32_t stride) {
  uint64_t h = util::fnv1a64_start;
  for (int32_t r = 1; r < rows; ++r) h = util::fnv1a64_step(h, column[int64_t{r} * stride]);
  return h;
}

uint16_t sky_state::tile(const sky_art& art, int32_t r, int32_t c) const {
  return art.tiles[static_cast<size_t>(r) * panorama_columns + static_cast<size_t>(c)];
}

// Hashes the tile words from 0x2000 to 0x2fff as the override would show them.
uint32_t sky_state::backdrop_hash() const {
  const game::gameplay_callbacks* hooks = inputs.gameplay;
  const bool override_set = hooks != nullptr && hooks->backdrop_tile_override != nullptr;
  uint32_t h = util::fnv1a32_start;
  for (uint32_t i = 0x2000; i < 0x3000; ++i) {
    uint32_t v = inputs.tiles->tile_ram[i];
    if (override_set) {
      const uint32_t replaced = hooks->backdrop_tile_override(i);
      // An override counts only when bits 16 to 23 are not all zero: 0x011234 replaces the word
      // with 0x1234, 0x001234 leaves it.
      if ((replaced & 0xff0000) != 0) v = replaced & 0xffff;
    }
    h = util::fnv1a32_step(h, v);
  }
  return h;
}

// Reads each panorama as eight blocks of 32 columns side by side, then works out its period, its
// recognisable columns and the palettes and characters it uses. A list that has entries is never
// rebuilt, so indices into sky_arts stay valid.
void sky_state::build_sky_list() {
  if (!sky_arts.empty() || inputs.presentation == nullptr) return;
  const std::span<const uint8_t> rom = inputs.rom;
  for (const game::sky_entry& entry : inputs.presentation->sky_entries) {
    std::array<uint64_t, 8> headers{};
    std::array<int32_t, 8> block_rows{};
    int32_t rows = 0;
    for (int b = 0; b < 8; ++b) {
      headers[b] = block_header(rom, entry.table, b);
      const auto r = static_cast<int32_t>(rom_long(rom, headers[b] + 4));
      // A count with its top bit set turns negative in the cast, and the block is then treated as
      // empty.
      block_rows[b] = std::min(r, max_rows);
      rows = std::max(rows, block_rows[b]);
    }
    if (rows <= 0) continue;
    sky_art art;
    art.name = std::string(entry.name);
    art.rows = rows;
    // Starts as zeros, which remain below blocks shorter than the tallest one.
    art.tiles.assign(static_cast<size_t>(rows) * panorama_columns, 0);
    for (int b = 0; b < 8; ++b) {
      if (block_rows[b] <= 0) continue;
      const uint64_t stride = rom_long(rom, headers[b] + 8);
      for (int32_t r = 0; r < block_rows[b]; ++r) {
        // The stride counts words and the tiles begin 12 bytes after the header: with a stride of
        // 32, row 2 begins at 12 + 128 = 140.
        const uint64_t row = headers[b] + 12 + 2 * stride * static_cast<uint64_t>(r);
        for (int k = 0; k < 32; ++k)
          art.tiles[static_cast<size_t>(r) * panorama_columns + 32 * b + k] =
              static_cast<uint16_t>(rom_word(rom, row + 2 * static_cast<uint64_t>(k)));
      }
    }
    // A second table can replace row 0, block by block; blocks without rows in that table keep the
    // row already read.
    if (entry.first_row_table != 0) {
      for (int b = 0; b < 8; ++b) {
        const uint64_t header = block_header(rom, entry.first_row_table, b);
        if (rom_long(rom, header + 4) == 0) continue;
        for (int k = 0; k < 32; ++k)
          art.tiles[32 * b + k] = static_cast<uint16_t>(rom_word(rom, header + 12 + 2 * k));
      }
    }
    // Tries shifts of 128, 64 and so on down to 8, and keeps the smallest one reached before a
    // shift fails to reproduce the panorama.
    for (int32_t p = 128; p >= 8; p /= 2) {
      bool repeats = true;
      for (int32_t r = 0; r < rows && repeats; ++r)
        for (int32_t c = 0; c < panorama_columns && repeats; ++c)
          repeats = tile(art, r, c) == tile(art, r, (c + p) % panorama_columns);
      if (!repeats) break;
      art.period = p;
    }
    // Only columns whose hash occurs once in a period are kept. A repeated column fits several
    // positions and could vote for a wrong offset in match_sky.
    std::unordered_map<uint64_t, int32_t> counts;
    std::vector<uint64_t> hashes(static_cast<size_t>(art.period));
    for (int32_t c = 0; c < art.period; ++c) {
      hashes[c] = column_hash(art.tiles.data() + c, rows, panorama_columns);
      counts[hashes[c]] += 1;
    }
    for (int32_t c = 0; c < art.period; ++c)
      if (counts[hashes[c]] == 1) art.columns.emplace(hashes[c], c);
    // The sets only filter duplicates; the vectors keep the order of first use.
    std::unordered_set<int32_t> palettes, characters;
    for (uint16_t w : art.tiles) {
      const int32_t palette = (w >> 7) & 0xff;
      const int32_t character = w & 0x3fff;
      if (palettes.insert(palette).second) art.palettes.push_back(palette);
      if (characters.insert(character).second) art.characters.push_back(character);
    }
    sky_arts.push_back(std::move(art));
  }
}

// Hashes column j of the live tilemap over the rows where the sky lies. With sky_first_row 2, r =
// 1, j = 5 and tilemap 2 the index is 197 + 8192 = 8389. The mask keeps it below 0x8000, so
// tile_ram must hold that many words.
uint64_t sky_state::tilemap_column_hash(int32_t j, int32_t rows) const {
  const game::presentation& p = *inputs.presentation;
  const std::vector<uint16_t>& ram = inputs.tiles->tile_ram;
  uint64_t h = util::fnv1a64_start;
  for (int32_t r = 1; r < rows; ++r) {
    const int64_t index =
        ((int64_t{p.sky_first_row} + r) * 64 + j) | (int64_t{p.sky_tilemap} * 4096);
    h = util::fnv1a64_step(h, ram[static_cast<size_t>(index & 0x7fff)]);
  }
  return h;
}

// Picks the art with the most recognised columns among the tilemap's 64, wherever they stand.
// Fewer than 4 give -1, and a tie goes to the earlier art.
int32_t sky_state::choose_sky() {
  build_sky_list();
  int32_t best = -1, best_count = 0;
  for (size_t a = 0; a < sky_arts.size(); ++a) {
    const sky_art& art = sky_arts[a];
    int32_t count = 0;
    for (int32_t j = 0; j < 64; ++j)
      count += art.columns.contains(tilemap_column_hash(j, art.rows));
    if (count > best_count) {
      best = static_cast<int32_t>(a);
      best_count = count;
    }
  }
  return best_count >= 4 ? best : -1;
}

// Tests a supposed offset against the columns on screen, including repeated ones that match_sky
// cannot vote with. More than 3 must be comparable and three quarters must agree: of 60, at least
// 45.
bool sky_state::sky_columns_match(const sky_art& art, int32_t sx, int32_t o) const {
  int32_t n = 0, m = 0;
  for (int32_t j = 0; j < 64; ++j) {
    const int32_t x = positive_mod(8 * j - sx, 512);
    // Beyond 488 an 8-pixel column no longer fits into the 496 shown. The second test rejects
    // offsets that do not put tile edges on tile edges, since then no whole columns can be
    // compared.
    if (x > 488 || (x + o) % 8 != 0) continue;
    n += 1;
    const int32_t c = positive_mod((x + o) / 8, panorama_columns);
    m += tilemap_column_hash(j, art.rows) ==
         column_hash(art.tiles.data() + c, art.rows, panorama_columns);
  }
  return n > 3 && 4 * m >= 3 * n;
}

// Finds which art is shown and at what horizontal offset, by votes from recognised columns or,
// when these are too few, by following the scroll from the last known offset. frame_sky stays -1
// when there is no sky or its picture is not ready.
void sky_state::match_sky() {
  frame_sky = -1;
  if (inputs.presentation == nullptr) return;
  const int32_t side = inputs.side_width;
  const size_t at = static_cast<size_t>(192) * (496 + 2 * side) + static_cast<size_t>(side);
  if (at >= backdrop_sources_.size()) return;
  const auto record = static_cast<uint32_t>(backdrop_sources_[at]);
  if (record == no_source || static_cast<int64_t>(record >> 18) != inputs.presentation->sky_tilemap)
    return;
  const int32_t sx = static_cast<int32_t>(record & 0x1ff);
  int32_t best_art = -1, best_offset = 0, best_votes = 0;
  std::vector<int32_t> votes;
  for (size_t a = 0; a < sky_arts.size(); ++a) {
    const sky_art& art = sky_arts[a];
    votes.assign(static_cast<size_t>(8 * art.period), 0);
    for (int32_t j = 0; j < 64; ++j) {
      const int32_t x = positive_mod(8 * j - sx, 512);
      if (x > 488) continue;
      const auto found = art.columns.find(tilemap_column_hash(j, art.rows));
      if (found == art.columns.end()) continue;
      // Each recognised column votes for the offset that would put it where it is: art column 10
      // seen at x = 16 votes for 80 - 16 = 64.
      votes[static_cast<size_t>(positive_mod(8 * found->second - x, 8 * art.period))] += 1;
    }
    for (size_t o = 0; o < votes.size(); ++o) {
      // The strict comparison gives ties to the earlier art and the lower offset.
      if (votes[o] > best_votes) {
        best_votes = votes[o];
        best_art = static_cast<int32_t>(a);
        best_offset = static_cast<int32_t>(o);
      }
    }
  }
  // sky_ready may only start a job and return false. The callers still keep the art and offset, so
  // tracking goes on while the picture is being scaled.
  const auto shown = [this](int32_t a) {
    sky_art& art = sky_arts[static_cast<size_t>(a)];
    const bool pixels = art.from_tiles ? build_sky_pixels(art) : true;
    return pixels && sky_ready(a);
  };
  if (best_votes >= 2) {
    kept_sky = best_art;
    sky_offset = best_offset;
    frame_sky = shown(best_art) ? best_art : -1;
  } else {
    if (kept_sky < 0) return;
    // Adds the scroll change as a signed step from -256 to 255, so wrapping at 512 does no harm:
    // from 510 to 5 the step is 7.
    const int32_t o =
        positive_mod(sky_offset + positive_mod(sx - sky_scroll_x + 256, 512) - 256, 2048);
    if (!sky_columns_match(sky_arts[static_cast<size_t>(kept_sky)], sx, o)) {
      kept_sky = -1;
      return;
    }
    sky_offset = o;
    frame_sky = shown(kept_sky) ? kept_sky : -1;
  }
  // The next frame's scroll step is measured from here, so this is stored even while the picture
  // is not ready.
  sky_scroll_x = sx;
}

// Lists the presentation's entries, including any that build_sky_list left out for having no rows.
std::vector<std::string> sky_state::sky_names() const {
  std::vector<std::string> names;
  if (inputs.presentation == nullptr) return names;
  for (const game::sky_entry& entry : inputs.presentation->sky_entries)
    names.emplace_back(entry.name);
  return names;
}

// On false, pixels has not been moved from and the art keeps its former picture.
bool sky_state::set_sky_picture(std::string_view name, std::vector<uint32_t>&& pixels,
                                int32_t width, int32_t height) {
  build_sky_list();
  if (width < 1 || height < 1 ||
      pixels.size() < static_cast<uint64_t>(width) * static_cast<uint64_t>(height))
    return false;
  if (width > max_picture_side || height > max_picture_side) {
    log_event("sky", "background: %.*s is %dx%d, more than %d pixels on a side: not used\n",
              static_cast<int>(name.size()), name.data(), width, height, max_picture_side);
    return false;
  }
  const auto found = std::find_if(sky_arts.begin(), sky_arts.end(),
                                  [&](const sky_art& art) { return art.name == name; });
  if (found == sky_arts.end()) return false;
  const auto index = static_cast<int32_t>(found - sky_arts.begin());
  // A job or front picture made from the old pixels must not be shown again, so both are given up
  // before the new ones go in.
  if (job_pending() && job_art() == index) drop_job();
  if (shown_sky == index) shown_sky = -1;
  found->pixels = std::make_shared<const std::vector<uint32_t>>(std::move(pixels));
  found->width = width;
  found->height = height;
  // Keeps match_sky from calling build_sky_pixels for this art.
  found->from_tiles = false;
  return true;
}

bool sky_state::load_backdrop_art(std::string_view name, std::vector<uint32_t>&& pixels,
                                  int32_t width, int32_t height) {
  const game::gameplay_callbacks* hooks = inputs.gameplay;
  if (hooks == nullptr || !hooks->find_sky_art || hooks->find_sky_art(name).empty()) return false;
  if (width <= 0 || height <= 0 ||
      pixels.size() < static_cast<uint64_t>(width) * static_cast<uint64_t>(height))
    return false;
  // A picture of the same name is replaced. Erasing can shift the other entries, so side_backdrop
  // is reset below until decide_wide looks it up again.
  std::erase_if(named_backdrops, [&](const named_backdrop& b) { return b.name == name; });
  named_backdrops.push_back({std::string(name), std::move(pixels), width, height});
  side_backdrop = -1;
  return true;
}

// Decides between a wide frame and a 4:3 frame with optional side art. sky_backdrop_on carries the
// answer from frame to frame.
void sky_state::decide_wide(bool& wide) {
  const game::gameplay_callbacks* hooks = inputs.gameplay;
  const bool art_for_backdrop = hooks != nullptr && hooks->sky_art_for_backdrop != nullptr;
  if (inputs.log_backdrop) {
    const uint32_t h = backdrop_hash();
    if (h != last_logged_hash_) {
      const std::vector<uint16_t>& t = inputs.tiles->tile_ram;
      log_event("board", "frame %llu backdrop %08x scroll %04x %04x cam %08x\n",
                static_cast<unsigned long long>(inputs.frame_counter), h, t[0x5002], t[0x5006],
                inputs.backdrop_word);
      last_logged_hash_ = h;
    }
  }
  // Without side columns there is nothing to decide, and the caller's wide is left as it was.
  if (inputs.side_width == 0) {
    side_backdrop = -1;
    return;
  }
  const uint32_t hb = art_for_backdrop ? backdrop_hash() : 0;
  int32_t p = -1;
  if (!named_backdrops.empty() && art_for_backdrop) {
    if (const std::optional<std::string_view> name = hooks->sky_art_for_backdrop(hb)) {
      for (size_t i = 0; i < named_backdrops.size() && p < 0; ++i)
        if (named_backdrops[i].name == *name) p = static_cast<int32_t>(i);
    }
  }
  // The hook is given the previous state and returns the new one, before the cases below are
  // weighed.
  const uint32_t word = inputs.backdrop_word;
  if (hooks != nullptr && hooks->backdrop_is_sky)
    sky_backdrop_on = hooks->backdrop_is_sky(word, sky_backdrop_on);
  bool w = false;
  // With a zero word, a named backdrop wins and the frame stays 4:3; otherwise a sky already on,
  // or one found by choose_sky, makes it wide. Any other word just follows sky_backdrop_on.
  if (word == 0 && p >= 0) {
    sky_backdrop_on = false;
  } else if (word == 0) {
    if (sky_backdrop_on) {
      w = true;
    } else if (choose_sky() >= 0) {
      sky_backdrop_on = true;
      w = true;
    }
  } else {
    w = sky_backdrop_on;
  }
  if (inputs.log_wide && w != last_wide_logged_)
    log_event("board", "frame %llu: %s\n", static_cast<unsigned long long>(inputs.frame_counter),
              w ? "wide" : "4:3");
  last_wide_logged_ = w;
  wide = w;
  // Side art is only for 4:3 frames, so a wide frame clears it and draw_screen_sides returns at
  // once.
  side_backdrop = w ? -1 : p;
}

// A sky marked sky_enlarged_only is wanted only with the filter on at a scale above 1, or while
// the replay camera is active. The list is built only after that test has passed.
bool sky_state::sky_wanted() {
  const game::presentation* p = inputs.presentation;
  if (p == nullptr) return false;
  const bool enlarged = inputs.render_scale > 1 && background_filter_;
  if (p->sky_enlarged_only && !inputs.replay_camera_active && !enlarged) return false;
  build_sky_list();
  return !sky_arts.empty() && inputs.wide_frame;
}

}  // namespace sky
