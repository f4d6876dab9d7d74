// The two display lists, their control and status words, the frame-end
// pre-scan, the object count and the recorded-list choice.
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "video/render3d/render_state.h"

namespace render3d {

float list_reader::real(uint32_t index) const {
  return std::bit_cast<float>(value(index));
}

// Gives the command's length in 16-bit list words, where a 32-bit value takes two. An opcode it
// does not know returns false, which ends the walks in prescan_list and count_list_objects.
bool command_length(const list_reader& list, uint32_t cursor, uint32_t& length) {
  const uint32_t opcode = list.value(cursor);
  switch (opcode) {
    case 0:
      length = 2;
      return true;
    case 1:
    case 10:
    case 65:
      length = 8;
      return true;
    case 2:
      length = inline_polygon_length(list, cursor) - cursor;
      return true;
    case 3:
      length = 16;
      return true;
    case 4:
      // The count field of command 4 is one less than the number of items, so 3 means four items:
      // 6 + 2 * 4 = 14 words. Commands 5 and 6 store the number itself.
      length = 8 + 2 * list.value(cursor + 4);
      return true;
    case 5:
    case 6:
      length = 6 + 2 * list.value(cursor + 4);
      return true;
    case 7:
    case 8:
      length = 4;
      return true;
    case 9:
    case 12:
      length = 6;
      return true;
    case 11:
      length = 26;
      return true;
    default:
      return false;
  }
}

namespace {

// Items k = 0 .. count - 1 land at target word start + k; only those inside
// [0, words) are written. Both the count and the start come from the list, so
// they are widened to 64 bits and cut to the target before the loop.
struct item_span {
  uint64_t first = 0;
  uint64_t end = 0;
};

// Cuts the items to the target and to the remaining budget. With count 10, start -3 and a large
// target, items 3 to 9 are kept; a start past the end gives an empty span.
item_span items_inside(int64_t count, int64_t start, int64_t words, uint64_t& budget) {
  if (count <= 0) return {};
  const int64_t first = std::max<int64_t>(0, -start);
  const int64_t end = std::min<int64_t>(count, words - start);
  if (end <= first) return {};
  // The budget is shared by the whole pre-scan. Once it is spent, later commands write nothing,
  // but the walk goes on over them.
  const uint64_t taken = std::min<uint64_t>(static_cast<uint64_t>(end - first), budget);
  budget -= taken;
  return {static_cast<uint64_t>(first), static_cast<uint64_t>(first) + taken};
}

// Marks the pages of the bytes [first, end) as written.
void mark_pages(std::vector<uint8_t>& marks, size_t first, size_t end) {
  // Also keeps end - 1 from wrapping round when end is 0.
  if (end <= first) return;
  const size_t page = renderer_state::memory_page_bytes;
  const size_t last = std::min((end - 1) / page, marks.size() - 1);
  // The second test matters when marks is empty, as marks.size() - 1 then wraps to a huge number.
  for (size_t i = first / page; i <= last && i < marks.size(); ++i) marks[i] = 1;
}

// Read as signed, so that a count with the top bit set becomes negative and is dropped by
// items_inside.
int64_t signed_value(uint32_t v) {
  return static_cast<int32_t>(v);
}

}  // namespace

void renderer_state::write_texture_items(const list_reader& list, uint32_t cursor,
                                         uint64_t& budget) {
  // The field holds the count less one, so 0 writes one item and 0xffffffff none.
  const int64_t count = signed_value(list.value(cursor + 4)) + 1;
  const int64_t start = signed_value(list.value(cursor + 2)) - texture_base;
  const item_span span = items_inside(count, start, texture_words, budget);
  for (uint64_t k = span.first; k < span.end; ++k) {
    const uint16_t word = list.word(cursor + 6 + 2 * static_cast<uint32_t>(k));
    const size_t at = static_cast<size_t>(start + static_cast<int64_t>(k)) * 2;
    // Stored low byte first, the order in which the polygon code puts the two bytes together
    // again.
    texture_ram[at] = static_cast<uint8_t>(word);
    texture_ram[at + 1] = static_cast<uint8_t>(word >> 8);
  }
  // An empty span gives two equal bounds, even for a negative start, and so marks nothing.
  mark_pages(texture_pages_written,
             static_cast<size_t>(start + static_cast<int64_t>(span.first)) * 2,
             static_cast<size_t>(start + static_cast<int64_t>(span.end)) * 2);
}

// Works as write_texture_items does, but on 32-bit words and with the count taken as it is.
// Objects whose polygon number has the RAM bit set read their models from here.
void renderer_state::write_polygon_items(const list_reader& list, uint32_t cursor,
                                         uint64_t& budget) {
  const int64_t count = signed_value(list.value(cursor + 4));
  const int64_t start = signed_value(list.value(cursor + 2)) - polygon_ram_base;
  const item_span span = items_inside(count, start, polygon_ram_words, budget);
  for (uint64_t k = span.first; k < span.end; ++k) {
    const uint32_t item = list.value(cursor + 6 + 2 * static_cast<uint32_t>(k));
    const size_t at = static_cast<size_t>(start + static_cast<int64_t>(k)) * 4;
    std::memcpy(&polygon_ram[at], &item, 4);
  }
  mark_pages(polygon_pages_written,
             static_cast<size_t>(start + static_cast<int64_t>(span.first)) * 4,
             static_cast<size_t>(start + static_cast<int64_t>(span.end)) * 4);
}

// Fills the view's colour table, from which decode_object takes the diffuse and ambient terms. No
// pages are marked, as the table is not part of either memory.
void renderer_state::load_colour_items(const list_reader& list, uint32_t cursor, uint64_t& budget) {
  const int64_t count = signed_value(list.value(cursor + 4));
  const int64_t start = signed_value(list.value(cursor + 2));
  const item_span span =
      items_inside(count, start, static_cast<int64_t>(view->colours.size()), budget);
  for (uint64_t k = span.first; k < span.end; ++k) {
    const uint32_t item = list.value(cursor + 6 + 2 * static_cast<uint32_t>(k));
    view->colours[static_cast<size_t>(start + static_cast<int64_t>(k))] =
        colour_entry_from_item(item);
  }
}

// Returns whether the opcode was one of the three memory commands; any other leaves all state
// alone.
bool renderer_state::apply_memory_command(const list_reader& list, uint32_t cursor,
                                          uint64_t& budget) {
  switch (list.value(cursor)) {
    case 4:
      write_texture_items(list, cursor, budget);
      return true;
    case 5:
      write_polygon_items(list, cursor, budget);
      return true;
    case 6:
      load_colour_items(list, cursor, budget);
      return true;
    default:
      return false;
  }
}

void renderer_state::allocate() {
  view = std::make_unique<view_t>();
  view->log_windows = switches.from_start.log_viewport;
  view->render_scale = 1.0f;
  polygon_ram = zeroed_array<uint8_t>(polygon_ram_bytes);
  texture_ram = zeroed_array<uint8_t>(texture_ram_bytes);
  // Besides marking the fresh memories as written, this gives the page vectors their size, without
  // which mark_pages would mark nothing.
  mark_memories_written();
  store.allocate();
  list_control[0] = 0;
}

void renderer_state::mark_memories_written() {
  polygon_pages_written.assign(polygon_ram_bytes / memory_page_bytes, 1);
  texture_pages_written.assign(texture_ram_bytes / memory_page_bytes, 1);
}

uint16_t renderer_state::read_list_control(int index) const {
  // The extra ones exist only in the value read; the stored word stays unchanged.
  if (index == 0) return static_cast<uint16_t>(list_control[0] | control_read_ones);
  return list_control[1];
}

uint16_t renderer_state::write_list_control(int index, uint16_t data, uint16_t mask) {
  uint16_t& word = list_control[index == 0 ? 0 : 1];
  // Only bits set in mask change: 0x1234 written with 0xabcd under mask 0x00ff becomes 0x12cd.
  word = static_cast<uint16_t>((data & mask) | (word & ~mask));
  return word;
}

bool renderer_state::list_complete() const {
  return (list_control[1] & status_list_ready) == status_list_ready;
}

// Without the alternate bit the draw bit is copied from the start bit. With it the draw bit stands
// as end_list_frame last left it.
void renderer_state::select_list() {
  uint16_t& control = list_control[0];
  if ((control & control_alternate) == 0) {
    control = static_cast<uint16_t>((control & ~control_draw_list1) |
                                    ((control & control_start_list1) ? control_draw_list1 : 0));
  }
  current_list = (control & control_draw_list1) ? 1 : 0;
}

// True means list 0. Outside alternate mode this read also updates the draw bit and current_list
// through select_list.
bool renderer_state::list_select_bit() {
  if ((list_control[0] & control_alternate) != 0) {
    return (list_control[0] & control_draw_list1) == 0;
  }
  select_list();
  return (list_control[0] & control_start_list1) == 0;
}

void renderer_state::end_list_frame(bool at_vblank) {
  if (!at_vblank) return;
  // Has to come before the flip: the pre-scan chooses its list by the draw bit, so flipping first
  // would scan the other list.
  prescan_list();
  if ((list_control[0] & control_alternate) != 0 && (frame() & 1) != 0) {
    list_control[0] = static_cast<uint16_t>(list_control[0] ^ control_draw_list1);
  }
}

void renderer_state::prescan_list() {
  if (skip_frame || !list_complete()) {
    // The skip lasts for one pre-scan, whether or not a complete list was waiting.
    skip_frame = false;
    return;
  }
  select_list();
  list_scans += 1;
  const list_reader list = current_reader();
  uint32_t cursor = 0;
  uint64_t budget = max_list_items;
  // The limit is needed because a length comes from the list and can wrap to 0: command 5 with
  // count 0xfffffffd gives 6 - 6, and the cursor would stand still.
  for (uint32_t n = 0; n < max_list_commands; ++n) {
    uint32_t length = 0;
    if (!command_length(list, cursor, length)) break;
    apply_memory_command(list, cursor, budget);
    cursor += length;
  }
  skip_frame = false;
}

// Makes the same walk as prescan_list without applying memory commands, and counts opcodes 1 and
// 65.
uint32_t renderer_state::count_list_objects() {
  if (!list_complete()) return 0;
  select_list();
  const list_reader list = current_reader();
  uint32_t cursor = 0;
  uint32_t objects = 0;
  for (uint32_t n = 0; n < max_list_commands; ++n) {
    uint32_t length = 0;
    if (!command_length(list, cursor, length)) break;
    const uint32_t opcode = list.value(cursor);
    if (opcode == 1 || opcode == 65) objects += 1;
    cursor += length;
  }
  return objects;
}

int renderer_state::select_recorded_list() {
  const bool as_selected = switches.from_start.list_as_selected;
  select_list();
  int chosen = current_list;
  if (!as_selected && board.list_written_frame != nullptr) {
    const int64_t now = static_cast<int64_t>(frame());
    const int64_t selected = (*board.list_written_frame)[current_list];
    const int64_t other = (*board.list_written_frame)[current_list ^ 1];
    // At frame 100 a selected list last written in frame 91 is stale and one from 92 is not; the
    // other list must date from frame 98 or later. -1 counts as stale and as not fresh.
    const bool selected_stale = selected == -1 || selected < now - 8;
    const bool other_fresh = other != -1 && other >= now - 2;
    if (selected_stale && other_fresh) chosen = current_list ^ 1;
  }
  // Only recorded_list takes the choice; current_list and the control word stay as select_list set
  // them.
  recorded_list = chosen;
  return chosen;
}

bool renderer_state::list_ready() const {
  if (!list_complete()) return false;
  const uint16_t control = list_control[0];
  // Finds the list by the same rule as select_list, but without changing the control word or
  // current_list.
  const bool list1 = (control & control_alternate) ? (control & control_draw_list1) != 0
                                                   : (control & control_start_list1) != 0;
  const list_objects& observed = observed_lists[list1 ? 1 : 0];
  return observed.camera_seen && observed.poses_captured;
}

}  // namespace render3d
