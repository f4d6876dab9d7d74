// Scroll tracking: the tile scroll registers and the game's finer scroll
// variables recorded per frame, the row-scroll tables of row-scrolled layers
// kept over a few frames, and the shifts that put a layer where it would be at
// the time of a blended picture.
#include <algorithm>
#include <cmath>

#include "board/game/gameplay.h"
#include "board/game/records.h"
#include "video/history/frame_history.h"
#include "video/picture/picture_geometry.h"

namespace history {

namespace {

// These are word indices, not byte addresses: word 0x5002 lies 0xa004 bytes into tile RAM, which
// is how note_scroll_write pairs the address 0x70a004 with x_register and 0x70a00c with
// y_register.
constexpr uint32_t x_register = 0x5002;  // tile RAM words of the scroll registers
constexpr uint32_t y_register = 0x5006;
constexpr uint32_t row_table = 0x4000;
constexpr uint32_t scene_byte_address = 0x501138;
constexpr uint32_t work_ram_base = 0x500000;

// Reads the low 16 bits as two's complement, so 0xffff becomes -1; game_scroll gets a signed step
// this way even when one of its variables has wrapped.
int16_t signed16(int32_t v) {
  return static_cast<int16_t>(static_cast<uint16_t>(v));
}

// Brings v to its equivalent within half a period of zero: wrap(500, 512) is -12.
double wrap(double v, double period) {
  return v - std::round(v / period) * period;
}

// The difference a - b in `bits` bits, as a signed number.
int32_t wrapped_difference(int32_t a, int32_t b, int bits) {
  // The mask drops the bits above the period, so whole register words may be passed. With 9 bits,
  // 5 - 510 = -505 masks to 7; results run from -256 to 255.
  const int32_t period = 1 << bits;
  int32_t d = (a - b) & (period - 1);
  if (d >= period / 2) d -= period;
  return d;
}

// A row-scroll layer table entry: scene value, layer, enabled count.
struct row_layer {
  uint32_t scene = 0;
  uint32_t layer = 0;
};

template <typename Each>
void each_row_layer(const game::presentation* rules, Each each) {
  if (rules == nullptr) return;
  for (const game::row_scroll_track& track : rules->row_scroll_tracks) {
    each(row_layer{track.words[0], track.words[1]});
    each(row_layer{track.words[3], track.words[4]});
  }
}

}  // namespace

uint16_t frame_history::work_word(uint32_t address) const {
  return static_cast<uint16_t>(work_byte(address) | work_byte(address + 1) << 8);
}

// An absent RAM or an address outside it reads as 0, which callers cannot tell from a stored zero.
uint8_t frame_history::work_byte(uint32_t address) const {
  if (board.work_ram == nullptr || address < work_ram_base) return 0;
  const uint64_t offset = address - work_ram_base;
  return offset < board.work_ram->size() ? (*board.work_ram)[offset] : 0;
}

uint16_t frame_history::tile_word(uint32_t index) const {
  if (board.tile_ram == nullptr || index >= board.tile_ram->size()) return 0;
  return (*board.tile_ram)[index];
}

// Works out the register words that the game's variables imply (x_word, y_word) and the finer
// position behind them (x, y), for either phase. board.presentation must not be null; both callers
// check it and scroll_source.enabled first.
game_scroll_value frame_history::game_scroll(bool phase) const {
  const game::scroll_source& source = board.presentation->scroll_source;
  const int32_t x = work_word(source.x_address);
  const int32_t y = work_word(source.y_address);
  const int32_t x_step = work_word(source.second_x_address);
  const int32_t y_step = work_word(source.second_y_address);
  game_scroll_value out;
  if (source.format == 1) {
    if (!phase) {
      const uint8_t mode = work_byte(source.select_address);
      out.x_word = static_cast<uint16_t>(x & 0x1ff);
      out.y_word = static_cast<uint16_t>((y & 0x63ff) | ((mode & 4) ? 0x8000 : 0));
      out.x = static_cast<float>(x & 0x1ff);
      out.y = static_cast<float>(y & 0x3ff);
    } else {
      // The sum of the two variables is twice their midpoint, so its lowest bit is half a pixel:
      // 100 and 103 give 203, hence the word 101 and the position 101.5.
      const int32_t sx = (x_step + x) & 0xffff;
      const int32_t sy = (y_step + y) & 0xffff;
      out.x_word = static_cast<uint16_t>(((sx >> 1) & 0x3ff) | (x & 0x8000));
      out.y_word = static_cast<uint16_t>(((sy >> 1) & 0x3ff) | (y & 0xe000));
      out.x = static_cast<float>(out.x_word & 0x1ff) + 0.5f * static_cast<float>(sx & 1);
      out.y = static_cast<float>(out.y_word & 0x3ff) + 0.5f * static_cast<float>(sy & 1);
    }
    return out;
  }
  // Here x counts 1/32 pixels. The phase steps back half the signed difference: x = 3232 and
  // x_step = 3200 give d = 3216, which is 100.5 pixels.
  int32_t d = x;
  if (phase) d = (d - (signed16(d - x_step) >> 1)) & 0xffff;
  // s is twice the vertical position before the 33 is added. With y_step = 100 and y = 104, g is
  // 2: the phase gives s = 202, so 101, and the other case gives s = 206, so 103. That is one
  // quarter and three quarters of the way.
  const int32_t g = signed16(y - y_step) >> 1;
  int32_t e = 0;
  int32_t s = 0;
  if (phase) {
    e = (y - g) & 0xffff;
    s = (y_step + e) & 0xffff;
  } else {
    e = y;
    s = (y_step + ((y - y_step) & 1) + g + y) & 0xffff;
  }
  out.x_word = static_cast<uint16_t>((d >> 5) & 0x3ff);
  out.y_word = static_cast<uint16_t>(((((s & 0xffff) >> 1) + 33) & 0x3ff) | (e & 0xe000));
  out.x = static_cast<float>((d >> 5) & 0x1ff) + static_cast<float>(d & 0x1f) / 32.0f;
  out.y = static_cast<float>(out.y_word & 0x3ff) + 0.5f * static_cast<float>(s & 1);
  return out;
}

// Whole-pixel positions for the scroll entry, taken from the variables alone. Without an enabled
// scroll source the registers stand in, so game_scroll_agrees then finds no difference.
std::array<int32_t, 2> frame_history::game_scroll_words() const {
  const game::presentation* rules = board.presentation;
  if (rules == nullptr || rules->scroll_source.enabled == 0) {
    return {tile_word(x_register) & 0x1ff, tile_word(y_register) & 0x3ff};
  }
  const game::scroll_source& source = rules->scroll_source;
  const int32_t x = work_word(source.x_address);
  const int32_t y = work_word(source.y_address);
  if (source.format == 1) return {x & 0x1ff, y & 0x3ff};
  return {(x >> 5) & 0x1ff, (y + 33) & 0x3ff};
}

void frame_history::note_scroll_write(uint32_t address) {
  const game::presentation* rules = board.presentation;
  if (rules == nullptr || rules->scroll_source.enabled == 0) return;
  if (address != 0x70a004 && address != 0x70a00c) return;
  const game::scroll_source& source = rules->scroll_source;
  // The lowest bit has opposite meanings in the two formats: format 1 is in the half phase when it
  // is clear, the other format when it is set.
  half_phase = (source.format == 1) != ((work_byte(source.extra_address) & 1) != 0);
  const game_scroll_value r = game_scroll(half_phase);
  if (address == 0x70a004) {
    const uint16_t reg = tile_word(x_register);
    // The fraction counts only if the computed word equals the whole register word, upper bits
    // included. Otherwise the variables do not describe what is on screen, and the register's
    // whole pixels are used.
    x_matched = r.x_word == reg;
    scroll_fraction_x = x_matched ? r.x - static_cast<float>(reg & 0x1ff) : 0.0f;
  } else {
    const uint16_t reg = tile_word(y_register);
    y_matched = r.y_word == reg;
    scroll_fraction_y = y_matched ? r.y - static_cast<float>(reg & 0x3ff) : 0.0f;
  }
  scroll_write_frame = static_cast<int64_t>(frame());
}

void frame_history::store_scroll_records() {
  const uint64_t now = frame();
  const game::presentation* rules = board.presentation;
  const game::gameplay_callbacks* hooks = board.gameplay;
  // Frame 35 goes to slot 3 and replaces frame 19. Readers must therefore compare the stored frame
  // number before they use a slot.
  scroll_entry& entry = scroll_ring[now % 16];
  entry = scroll_entry{};
  entry.frame = static_cast<int32_t>(static_cast<uint32_t>(now));
  entry.x_word = tile_word(x_register);
  entry.y_word = tile_word(y_register);
  entry.x = static_cast<float>(entry.x_word & 0x1ff) + scroll_fraction_x;
  entry.y = static_cast<float>(entry.y_word & 0x3ff) + scroll_fraction_y;
  const std::array<int32_t, 2> words = game_scroll_words();
  entry.game_x = words[0];
  entry.game_y = words[1];
  if (hooks != nullptr && hooks->capture_logic_record) {
    const game::logic_record record = hooks->capture_logic_record();
    if (record.valid != 0) {
      entry.has_layer_scroll = 1;
      const auto mod512 = [](float v) { return v - std::floor(v / 512.0f) * 512.0f; };
      for (int i = 0; i < 4; ++i) {
        // The mean is taken before folding to 0..512: 510 and 514 give 512, hence 0, whereas
        // folded first they would be 510 and 2 and give 256.
        const float mid = (record.a[i] + record.b[i]) * 0.5f;
        if (half_phase) {
          entry.layer_scroll[i] = mod512(mid);
          entry.layer_scroll_half[i] = mod512(record.a[i]);
        } else {
          entry.layer_scroll[i] = mod512(record.b[i]);
          entry.layer_scroll_half[i] = mod512(mid);
        }
      }
    }
  }
  if (rules != nullptr && rules->scroll_source.enabled != 0 &&
      scroll_write_frame == static_cast<int64_t>(now) && x_matched && y_matched) {
    // The opposite phase gives the position half a step on, which smoothed_scroll uses to go past
    // the newest entry. It needs both registers matched and a write in this very frame.
    const game_scroll_value r = game_scroll(!half_phase);
    entry.half_x = r.x;
    entry.half_y = r.y;
    entry.has_half = 1;
    entry.half_y_usable = rules->scroll_source.format != 1 ? 1 : 0;
  }

  row_scroll_snapshot& snapshot = row_scroll_ring[now % 16];
  snapshot.frame = static_cast<int64_t>(now);
  snapshot.scene = work_byte(scene_byte_address);
  for (int row = 0; row < row_scroll_rows; ++row) snapshot.rows[row] = tile_word(row_table + row);
}

void frame_history::capture_row_scroll_history() {
  const uint8_t scene = work_byte(scene_byte_address);
  const auto now = static_cast<int32_t>(static_cast<uint32_t>(frame()));
  each_row_layer(board.presentation, [&](const row_layer& entry) {
    // Entries of other scenes keep their old history; smoothed_row_scroll compares the scene again
    // before it uses one.
    if (entry.scene != scene || entry.layer >= row_scroll_history.size()) return;
    // Layers share registers and row table in pairs: layers 2 and 3 both have m = 1, with
    // registers 0x5001 and 0x5005 and rows from 0x4200.
    const uint32_t m = entry.layer / 2;
    row_scroll_record record;
    record.frame = now;
    record.c0 = tile_word(0x5000 + m);
    record.c1 = tile_word(0x5004 + m);
    record.c2 = tile_word(0x5004 + (m & 2));
    record.scene = scene;
    for (int row = 0; row < row_scroll_rows; ++row) {
      record.rows[row] = tile_word(row_table + 512 * m + row);
    }
    std::vector<row_scroll_record>& history = row_scroll_history[entry.layer];
    const bool by_rows =
        (record.c0 & 0x8000) != 0 && (record.c1 & 0x8000) == 0 && (record.c2 & 0x6000) == 0x4000;
    if (!by_rows) {
      history.clear();
      return;
    }
    if (!history.empty()) {
      const row_scroll_record& last = history.back();
      // Unsigned, so a frame number that went backwards becomes a huge gap and starts the history
      // afresh.
      const uint32_t gap = static_cast<uint32_t>(now) - static_cast<uint32_t>(last.frame);
      const bool continues = last.scene == scene && last.c0 == record.c0 && last.c1 == record.c1 &&
                             last.c2 == record.c2 && (gap == 1 || gap == 2);
      if (continues) {
        // An unchanged table is skipped for one frame only. After a record at frame 10 and a skip
        // at 11, frame 12 has gap 2 and is stored even if equal, so the history stays unbroken.
        if (gap == 1 && last.rows == record.rows) return;
        history.push_back(record);
        if (history.size() > 4) history.erase(history.begin());
        return;
      }
    }
    // A fresh history has one record, and smoothed_row_scroll declines until a second one follows.
    history.assign(1, record);
  });
}

// Returns false before touching rows unless the newest record still matches the live scene and
// registers; otherwise fills one blended scroll value per row.
bool frame_history::smoothed_row_scroll(int layer, float* rows) const {
  if (!smoothing() || !smooth_drawing) return false;
  if (board.picture == nullptr || !board.picture->wide_frame) return false;
  if (layer < 0 || layer >= static_cast<int>(row_scroll_history.size())) return false;
  const std::vector<row_scroll_record>& history = row_scroll_history[layer];
  if (history.size() < 2) return false;
  const row_scroll_record& newest = history.back();
  const uint32_t m = static_cast<uint32_t>(layer) / 2;
  if (newest.scene != work_byte(scene_byte_address) || newest.c0 != tile_word(0x5000 + m) ||
      newest.c1 != tile_word(0x5004 + m) || newest.c2 != tile_word(0x5004 + (m & 2))) {
    return false;
  }
  const double t = smooth_time;
  size_t b = history.size() - 1;
  // Finds the first record at or after t. For frames 10, 12, 13 and t = 11 the pair is 10 and 12
  // with f = 0.5; times outside the history clamp to an end.
  for (size_t i = 1; i < history.size(); ++i) {
    if (!(history[i].frame < t)) {
      b = i;
      break;
    }
  }
  const row_scroll_record& from = history[b - 1];
  const row_scroll_record& to = history[b];
  const double span = static_cast<double>(to.frame) - from.frame;
  const double f = span != 0.0 ? std::clamp((t - from.frame) / span, 0.0, 1.0) : 1.0;
  for (int row = 0; row < row_scroll_rows; ++row) {
    const int32_t a = from.rows[row] & 0x1ff;
    const int32_t c = to.rows[row] & 0x1ff;
    // Takes the short way round the 512-pixel period: from 500 to 10 is +22, so halfway is 511.
    // The result is not folded back and may leave 0..511.
    int32_t l = c - a;
    if (l > 256) l -= 512;
    if (l < -256) l += 512;
    // A change in the upper bits or a move over 128 pixels is no smooth motion, so the row shows
    // its newest value.
    const bool upper_changed = ((from.rows[row] ^ to.rows[row]) & ~0x1ff) != 0;
    if (upper_changed || std::abs(l) > 128) {
      rows[row] = static_cast<float>(newest.rows[row] & 0x1ff);
    } else {
      rows[row] = static_cast<float>(a + l * f);
    }
  }
  return true;
}

// Finds where the layer should be at the blended time and returns the shift from the live
// registers. Every early return leaves the shift at zero.
void frame_history::smoothed_scroll(float& dx, float& dy, int layer) const {
  dx = 0.0f;
  dy = 0.0f;
  if (!smooth_drawing) return;
  const double T = smooth_time + 2.0;
  const int64_t N = static_cast<int32_t>(static_cast<uint32_t>(frame() - 1));
  if (N < 0 || scroll_ring[N % 16].frame != N) return;
  const scroll_entry& newest = scroll_ring[N % 16];
  const bool layer_values = layer >= 0 && layer < 4 && newest.has_layer_scroll != 0;

  // The range test comes before the modulo, which would give a negative index for negative j; the
  // stored frame rejects a slot not written for j.
  const auto exists = [&](int64_t j) {
    return j >= 0 && j >= N - 15 && j <= N && scroll_ring[j % 16].frame == j;
  };
  const auto x_value = [&](const scroll_entry& e) {
    return layer_values && e.has_layer_scroll != 0 ? double{e.layer_scroll[layer]} : double{e.x};
  };
  const auto y_value = [](const scroll_entry& e) { return double{e.y}; };

  const auto offset = [&](bool x_axis, double period) -> double {
    const auto value = [&](int64_t j) {
      const scroll_entry& e = scroll_ring[j % 16];
      return x_axis ? x_value(e) : y_value(e);
    };
    const double newest_value = x_axis ? x_value(newest) : y_value(newest);
    // Positions are measured from the newest entry, so D(N) is 0 and a fold does no harm: 510
    // before a newest 2 becomes -4.
    const auto D = [&](int64_t j) { return wrap(value(j) - newest_value, period); };
    // A step up to 24 pixels passes by itself; one up to 160 must be within 24 of the step before.
    // So 100 passes after 90 but not after 20.
    const auto accepted = [](double s, bool has_previous, double p) {
      return std::abs(s) <= 24.0 ||
             (has_previous && std::abs(s) <= 160.0 && std::abs(s - p) <= 24.0);
    };
    const double floor_t = std::floor(T);
    if (!(floor_t >= -1.0)) return 0.0;  // before every entry (or no number)
    // The limit of 1e15 keeps the conversion to an integer defined for a huge time.
    const int64_t k = std::min(static_cast<int64_t>(std::min(floor_t, 1e15)), N);
    if (!exists(k)) return 0.0;
    const double f = T - static_cast<double>(k);
    const double base = D(k);
    if (f <= 0.0) return base;
    const bool has_previous = exists(k - 1);
    const double p = has_previous ? base - D(k - 1) : 0.0;
    if (k < N) {
      if (!exists(k + 1)) return base;
      const double s = D(k + 1) - base;
      return accepted(s, has_previous, p) ? base + s * f : base;
    }
    // Past the newest entry the motion is extended by at most one frame, from the recorded half
    // step if there is one, else by repeating the last step.
    const double g = std::min(1.0, f);
    double half_step = 0.0;
    bool has_half_value = false;
    if (x_axis && newest.has_half != 0) {
      has_half_value = true;
      half_step =
          layer_values
              ? wrap(double{newest.layer_scroll_half[layer]} - newest.layer_scroll[layer], period)
              : wrap(double{newest.half_x} - newest.x, period);
    } else if (!x_axis && newest.half_y_usable != 0) {
      has_half_value = true;
      half_step = wrap(double{newest.half_y} - newest.y, period);
    }
    if (has_half_value) return accepted(half_step, has_previous, p) ? half_step * g : 0.0;
    if (!has_previous) return base;
    const double s = base - D(k - 1);
    if (exists(k - 2) && k != 1) {
      const double before = D(k - 1) - D(k - 2);
      return accepted(s, true, before) ? base + s * g : base;
    }
    return std::abs(s) <= 24.0 ? base + s * g : base;
  };

  const double ox = offset(true, 512.0);
  const double oy = offset(false, 1024.0);
  double target_x = x_value(newest) + ox;
  double target_y = newest.y + oy;
  if (scroll_follows_cut) {
    target_y = newest.game_y;
    if (!layer_values) target_x = newest.game_x;
  }
  // The signs differ by axis: x is register minus target, y is target minus register. Registers
  // 100 and 200 with targets 98.5 and 201 give dx = 1.5 and dy = 1.
  const double sx = wrap(static_cast<double>(tile_word(x_register) & 0x1ff) - target_x, 512.0);
  const double sy = wrap(target_y - static_cast<double>(tile_word(y_register) & 0x3ff), 1024.0);
  if (std::abs(sy) > 160.0 || (!layer_values && std::abs(sx) > 160.0) || !std::isfinite(sx) ||
      !std::isfinite(sy)) {
    return;
  }
  dx = static_cast<float>(sx);
  dy = static_cast<float>(sy);
}

bool frame_history::game_scroll_agrees(const scroll_entry& entry) const {
  // The tolerance widens from 24 to 160 pixels while sky_shown is set.
  const int32_t limit = sky_shown ? 160 : 24;
  const int32_t dx = wrapped_difference(entry.game_x, entry.x_word, 9);
  const int32_t dy = wrapped_difference(entry.game_y, entry.y_word, 10);
  return std::abs(dx) <= limit && std::abs(dy) <= limit;
}

}  // namespace history
