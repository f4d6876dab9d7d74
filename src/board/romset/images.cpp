#include "board/romset/images.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// Image bytes composed at a time.
constexpr size_t block_size = 64 << 10;
// Room before and after a block for the bytes of pairs that straddle its
// edges; those bytes are laid again with the neighbouring block.
constexpr size_t block_margin = 8;

// How a mode lays a file in: unit u (of `unit_bytes` file bytes) goes to
// start + step * u and the `unit_width` bytes after it.
struct mode_shape {
  uint64_t step, unit_bytes, unit_width;
};

bool shape_of(uint32_t mode, mode_shape& shape) {
  switch (mode) {
    case 0:
      shape = {1, 1, 1};
      return true;
    case 1:
      shape = {2, 1, 1};
      return true;
    case 2:
      shape = {4, 2, 2};
      return true;
    case 3:
      shape = {2, 2, 2};
      return true;
    case 4:
      shape = {4, 1, 1};
      return true;
    default:
      return false;
  }
}

// The number of units laid in, as place_romset_file stops them.
uint64_t unit_limit(uint32_t mode, uint64_t file_size, uint64_t room) {
  switch (mode) {
    case 0:
      return std::min(file_size, room);
    case 1:
      return std::min(file_size, (room + 1) / 2);
    case 2:
      return std::min(file_size / 2, (room + 2) / 4);
    case 3:
      return std::min(file_size / 2, room / 2);
    default:
      return std::min(file_size, (room + 3) / 4);
  }
}

uint64_t ceil_div(uint64_t value, uint64_t by) {
  return (value + by - 1) / by;
}

// A found file laid into an image while its member is unpacked.
struct source {
  std::unique_ptr<zip_member_stream> stream = std::make_unique<zip_member_stream>();
  bool usable = false;  // unpacking has not failed yet
  uint32_t mode = 0;
  mode_shape shape{};
  uint64_t start = 0, units = 0;
  // Unpacked bytes [base, base + held) of the member.
  std::vector<uint8_t> window;
  uint64_t base = 0;
  size_t held = 0;

  // Makes bytes [from, to) of the member available; false when the member
  // ends or fails first.
  bool hold(uint64_t from, uint64_t to) {
    if (from > base) {
      const size_t drop = static_cast<size_t>(std::min<uint64_t>(from - base, held));
      std::memmove(window.data(), window.data() + drop, held - drop);
      held -= drop;
      base += drop;
    }
    while (base + held < to) {
      const size_t count = stream->read(window.data() + held, window.size() - held);
      if (count == 0) return false;
      held += count;
    }
    return true;
  }

  // The units [first, end) with a byte among image bytes [w0, w1); false
  // when there are none.
  bool units_in(uint64_t w0, uint64_t w1, uint64_t& first, uint64_t& end) const {
    if (!usable || w1 <= start) return false;
    const uint64_t reach = shape.unit_width - 1;
    first = w0 > start + reach ? ceil_div(w0 - start - reach, shape.step) : 0;
    end = std::min(units, ceil_div(w1 - start, shape.step));
    return first < end;
  }

  bool touches(uint64_t w0, uint64_t w1) const {
    uint64_t first, end;
    return units_in(w0, w1, first, end);
  }

  // Lays the units that touch image bytes [w0, w1) into `block`, which holds
  // those bytes after `block_margin` bytes of room.
  void lay(uint8_t* block, uint64_t w0, uint64_t w1) {
    uint64_t first, end;
    if (!units_in(w0, w1, first, end)) return;
    if (!hold(first * shape.unit_bytes, end * shape.unit_bytes)) {
      usable = false;
      return;
    }
    // The first unit may begin up to unit_width - 1 bytes before the block.
    const int64_t at = static_cast<int64_t>(start + shape.step * first) - static_cast<int64_t>(w0) +
                       static_cast<int64_t>(block_margin);
    uint8_t* out = block + at;
    const uint8_t* in = window.data() + (first * shape.unit_bytes - base);
    const uint64_t count = end - first;
    switch (mode) {
      case 0:
        std::memcpy(out, in, count);
        break;
      case 1:
        for (uint64_t i = 0; i < count; ++i) out[2 * i] = in[i];
        break;
      case 2:
        for (uint64_t k = 0; k < count; ++k) {
          out[4 * k] = in[2 * k];
          out[4 * k + 1] = in[2 * k + 1];
        }
        break;
      case 3:
        for (uint64_t k = 0; k < count; ++k) {
          out[2 * k] = in[2 * k + 1];
          out[2 * k + 1] = in[2 * k];
        }
        break;
      default:
        for (uint64_t i = 0; i < count; ++i) out[4 * i] = in[i];
        break;
    }
  }
};

// Unpacks the rest of a member; true when the member was whole.
bool drain(zip_member_stream& stream, std::vector<uint8_t>& scratch) {
  while (stream.read(scratch.data(), scratch.size()) != 0) {
  }
  return stream.finish();
}

bool is_kept(size_t region) {
  return region != region_required_a && region != region_required_b;
}

}  // namespace

size_t build_romset_images(const std::array<romset_region_layout, region_count>& layout,
                           const std::vector<romset_found_file>& found,
                           std::array<std::vector<uint8_t>, region_count>& images) {
  std::vector<bool> damaged(found.size(), false);
  std::vector<bool> laid(found.size(), false);
  std::vector<uint8_t> scratch(block_size);
  std::vector<uint8_t> block(block_size + 2 * block_margin);

  for (size_t region = 0; region < region_count; ++region) {
    if (!is_kept(region)) continue;
    const uint64_t size = layout[region].size;
    const uint8_t fill = layout[region].fill;
    std::vector<source> sources;
    std::vector<size_t> source_files;
    for (size_t i = 0; i < found.size(); ++i) {
      const romset_file& placement = found[i].placement;
      mode_shape shape;
      if (placement.region != region || placement.offset >= size ||
          !shape_of(placement.mode, shape))
        continue;
      laid[i] = true;
      source& s = sources.emplace_back();
      source_files.push_back(i);
      s.mode = placement.mode;
      s.shape = shape;
      s.start = placement.offset;
      s.units = unit_limit(placement.mode, found[i].member->size, size - s.start);
      s.usable = s.stream->open(*found[i].archive, *found[i].member) && s.stream->begin();
      if (s.usable) s.window.resize(2 * block_size + 2 * block_margin);
    }

    std::vector<uint8_t>& image = images[region];
    image.clear();
    image.reserve(size);
    for (uint64_t w0 = 0; w0 < size; w0 += block_size) {
      const uint64_t w1 = std::min<uint64_t>(size, w0 + block_size);
      const size_t length = static_cast<size_t>(w1 - w0);
      bool touched = false;
      for (const source& s : sources) touched = touched || s.touches(w0, w1);
      if (!touched) {
        image.insert(image.end(), length, fill);
        continue;
      }
      std::memset(block.data(), fill, block.size());
      for (source& s : sources) s.lay(block.data(), w0, w1);
      image.insert(image.end(), block.begin() + block_margin,
                   block.begin() + block_margin + static_cast<ptrdiff_t>(length));
    }
    for (size_t n = 0; n < sources.size(); ++n) {
      source& s = sources[n];
      // A member that could not be opened, or failed while laid in, is damaged.
      const bool whole = s.usable && drain(*s.stream, scratch);
      damaged[source_files[n]] = !whole;
    }
  }

  // The files laid into no kept image are unpacked only to be checked.
  for (size_t i = 0; i < found.size(); ++i) {
    if (laid[i]) continue;
    zip_member_stream stream;
    damaged[i] = !(stream.open(*found[i].archive, *found[i].member) && stream.begin() &&
                   drain(stream, scratch));
  }
  for (size_t i = 0; i < found.size(); ++i)
    if (damaged[i]) return i;
  return found.size();
}
