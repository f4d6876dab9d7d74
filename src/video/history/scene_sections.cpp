// Replay-scene streams: building blocks, the reader, the element readers and
// the logic-frame stream.
#include "video/history/scene_sections.h"

#include <algorithm>

namespace history {

namespace {

// The smallest an element of these vectors can be in a stream.
constexpr size_t visibility_bytes = 17;
// 31 bytes: four u32, the matrix flag, the brightness, the box flag, the u64 anchor and the light
// flag, with all three optional parts absent.
constexpr size_t object_record_min_bytes = 4 * 4 + 1 + 4 + 1 + 8 + 1;
// 44 bytes: 32 for the key, 4 each for x and y, then the flag and its 3 padding bytes.
constexpr size_t view_entry_bytes = 8 * 4 + 2 * 4 + 4;

// Copies the value in the machine's own byte order and moves `at` past it. Nothing checks the
// bounds, so the caller's array must hold the whole layout.
template <typename Record>
void place(uint8_t* out, size_t& at, const Record& value) {
  std::memcpy(out + at, &value, sizeof value);
  at += sizeof value;
}

// The mirror of place. memcpy is used because a field in the raw array need not be aligned for its
// type.
template <typename Record>
void fetch(const uint8_t* in, size_t& at, Record& value) {
  std::memcpy(&value, in + at, sizeof value);
  at += sizeof value;
}

}  // namespace

// Records only an offset beside the stream and adds no byte to it, which is why the readers have
// nothing to skip where a section starts.
void mark_section(scene_stream& stream, const char* name) {
  stream.sections.push_back({stream.bytes.size(), name});
}

// An empty vector's data pointer may be null, so a zero length returns before any pointer
// arithmetic.
void put_bytes(scene_stream& stream, const void* data, size_t length) {
  if (length == 0) return;
  const auto* bytes = static_cast<const uint8_t*>(data);
  stream.bytes.insert(stream.bytes.end(), bytes, bytes + length);
}

// The raw layouts of the two padded records, field by field: one list for
// the writer and the reader; padding moves `at` on (written zero).
// A scroll entry: i32 frame, u16 x and y words, four f32, two flag bytes,
// 2 padding bytes, two i32, eight f32, a flag byte and 3 padding bytes.
template <typename Entry, typename Field>
void scroll_entry_layout(Entry& e, Field field, size_t& at) {
  field(e.frame);
  field(e.x_word);
  field(e.y_word);
  field(e.x);
  field(e.y);
  field(e.half_x);
  field(e.half_y);
  field(e.has_half);
  field(e.half_y_usable);
  // The fields so far take 4 + 2 + 2 + 16 + 2 = 26 bytes; the step puts game_x at offset 28. `at`
  // is the same variable the field callback advances, so it must be passed by reference.
  at += 2;
  field(e.game_x);
  field(e.game_y);
  field(e.layer_scroll);
  field(e.layer_scroll_half);
  field(e.has_layer_scroll);
}

// A row-scroll snapshot: i64 frame, the scene byte, 1 padding byte, 384 row
// words, 6 padding bytes.
template <typename Snapshot, typename Field>
void snapshot_layout(Snapshot& s, Field field, size_t& at) {
  field(s.frame);
  field(s.scene);
  // Moves from offset 9 to 10, so the 768 bytes of rows end at 778 and the 6 padding bytes bring
  // the record to 784.
  at += 1;
  field(s.rows);
}

void put_scroll_entry(scene_stream& stream, const scroll_entry& entry) {
  // The zero fill is what gives the padding a fixed value, so equal entries always produce equal
  // bytes and their pieces can be shared.
  std::array<uint8_t, scroll_entry_bytes> raw{};
  size_t at = 0;
  scroll_entry_layout(
      entry, [&](const auto& value) { place(raw.data(), at, value); }, at);
  put_bytes(stream, raw.data(), raw.size());
}

void read_scroll_entry(scene_reader& reader, scroll_entry& entry) {
  std::array<uint8_t, scroll_entry_bytes> raw{};
  // The whole record is taken before any field is set, so a stream that is too short leaves the
  // entry untouched.
  if (!reader.take(raw.data(), raw.size())) return;
  size_t at = 0;
  scroll_entry_layout(
      entry, [&](auto& value) { fetch(raw.data(), at, value); }, at);
}

void put_row_scroll_snapshot(scene_stream& stream, const row_scroll_snapshot& snapshot) {
  std::array<uint8_t, row_scroll_snapshot_bytes> raw{};
  size_t at = 0;
  snapshot_layout(
      snapshot, [&](const auto& value) { place(raw.data(), at, value); }, at);
  put_bytes(stream, raw.data(), raw.size());
}

void read_row_scroll_snapshot(scene_reader& reader, row_scroll_snapshot& snapshot) {
  std::array<uint8_t, row_scroll_snapshot_bytes> raw{};
  if (!reader.take(raw.data(), raw.size())) return;
  size_t at = 0;
  snapshot_layout(
      snapshot, [&](auto& value) { fetch(raw.data(), at, value); }, at);
}

void put_visibility(scene_stream& stream, const std::vector<visibility_record>& records) {
  put<uint64_t>(stream, records.size());
  for (const visibility_record& r : records) {
    put(stream, r.id);
    put_array(stream, r.position);
    put(stream, r.flag);
  }
}

void read_visibility(scene_reader& reader, std::vector<visibility_record>& records) {
  const uint64_t n = reader.count(visibility_bytes);
  // Cleared before the check, so a refused count leaves an empty vector instead of old records.
  records.clear();
  if (!reader.valid) return;
  records.resize(n);
  for (visibility_record& r : records) {
    r.id = reader.get<uint32_t>();
    reader.get_array(r.position);
    r.flag = reader.get<uint8_t>();
    // Stopping here leaves the vector at its full size with the later records still default. The
    // caller has to look at reader.valid before using them.
    if (!reader.valid) return;
  }
}

void put_object_records(scene_stream& stream, const std::vector<object_record>& records) {
  put<uint64_t>(stream, records.size());
  for (const object_record& r : records) {
    put(stream, r.texture);
    put(stream, r.polygon);
    put(stream, r.size);
    put(stream, r.object_number);
    put(stream, r.has_matrix);
    // Each optional part follows its own flag and takes no space when the flag is 0. The reader
    // tests the same byte, so flag and part must stay in this order.
    if (r.has_matrix != 0) put_array(stream, r.matrix);
    put(stream, r.brightness);
    put(stream, r.has_box);
    if (r.has_box != 0) {
      put_array(stream, r.box.centre);
      put_array(stream, r.box.half_extent);
    }
    put(stream, r.anchor);
    put(stream, r.has_light);
    if (r.has_light != 0) put_array(stream, r.light);
  }
}

void read_object_records(scene_reader& reader, std::vector<object_record>& records) {
  const uint64_t n = reader.count(object_record_min_bytes);
  records.clear();
  if (!reader.valid) return;
  // The vector was emptied first, so these are fresh records, and a matrix, box or light the
  // stream leaves out keeps its default instead of an old value.
  records.resize(n);
  for (object_record& r : records) {
    r.texture = reader.get<uint32_t>();
    r.polygon = reader.get<uint32_t>();
    r.size = reader.get<uint32_t>();
    r.object_number = reader.get<uint32_t>();
    r.has_matrix = reader.get<uint8_t>();
    if (r.has_matrix != 0) reader.get_array(r.matrix);
    r.brightness = reader.get<float>();
    r.has_box = reader.get<uint8_t>();
    if (r.has_box != 0) {
      reader.get_array(r.box.centre);
      reader.get_array(r.box.half_extent);
    }
    r.anchor = reader.get<uint64_t>();
    r.has_light = reader.get<uint8_t>();
    if (r.has_light != 0) reader.get_array(r.light);
    if (!reader.valid) return;
  }
}

// Copies all of `length` or nothing. The test subtracts from the size because position + length
// could overflow. A failure is lasting: `valid` stays false and later calls fail at once, so
// callers may read several fields before checking.
bool scene_reader::take(void* out, size_t length) {
  if (!valid || length > bytes.size() - position) {
    valid = false;
    return false;
  }
  if (length != 0) std::memcpy(out, bytes.data() + position, length);
  position += length;
  return true;
}

uint64_t scene_reader::count(size_t element_bytes) {
  const uint64_t n = get<uint64_t>();
  if (!valid) return 0;
  // Bounds the count by what the stream could still hold, before a caller resizes a vector to it:
  // with 100 bytes left and 17-byte elements, 5 passes and 6 fails. Dividing avoids the overflow
  // that multiplying n could cause.
  if (n > remaining() / std::max<size_t>(element_bytes, 1)) {
    valid = false;
    return 0;
  }
  return n;
}

// Writes the slots in two passes, first the geometry of all of them, then their remaining fields.
// read_logic_frame depends on this exact order and these widths, so a change here needs the same
// change there.
void write_logic_frame(scene_stream& stream, const logic_frame& frame) {
  mark_section(stream, "logic-list");
  put_vector(stream, frame.list);

  mark_section(stream, "logic-slots");
  put(stream, frame.hash);
  put(stream, frame.frame);
  put(stream, frame.scroll_x);
  put(stream, frame.scroll_y);
  put<uint64_t>(stream, frame.slots.size());
  for (const logic_slot& slot : frame.slots) {
    // Each slot's geometry opens a section of its own. As pieces are cut per section, a slot whose
    // geometry grows does not shift the piece borders of the next slot's geometry.
    mark_section(stream, "logic-geometry");
    put_vector(stream, slot.identities);
    put_object_records(stream, slot.annotations);
    put_object_records(stream, slot.drawn);
  }

  mark_section(stream, "logic-slots");
  // The count is written a second time for the second pass; the reader compares it with the first
  // to notice a stream that has gone out of step.
  put<uint64_t>(stream, frame.slots.size());
  for (const logic_slot& slot : frame.slots) {
    put_array(stream, slot.pose);
    put_flag(stream, slot.has_visibility);
    if (slot.has_visibility) {
      put(stream, slot.visibility.id);
      put_array(stream, slot.visibility.position);
      // The stored byte comes from visibility_flag, not from visibility.flag; the reader fills
      // both fields from it.
      put<uint8_t>(stream, static_cast<uint8_t>(slot.visibility_flag));
    }
    put_flag(stream, slot.carried);
    put_array(stream, slot.light);
    put_flag(stream, slot.light_set);
    put_flag(stream, slot.special_pass);
    put_flag(stream, slot.centre_match);
    put_flag(stream, slot.is_light);
    put_flag(stream, slot.is_camera);
    put(stream, slot.object_id);
    put(stream, slot.kind);
  }

  mark_section(stream, "logic-motion");
  put<uint64_t>(stream, frame.views.size());
  for (const auto& [key, centre] : frame.views) {
    put_array(stream, key);
    put(stream, centre.x);
    put(stream, centre.y);
    put_flag(stream, centre.unique);
    // Brings the entry to the 44 bytes of view_entry_bytes, which the reader uses to bound the
    // number of views.
    const std::array<uint8_t, 3> padding{};
    put_array(stream, padding);
  }
  put_visibility(stream, frame.visibility);
  put(stream, frame.object_count);
  put_flag(stream, frame.special_pass);
  put(stream, frame.motion);
  put(stream, frame.steady_motion);
  put_flag(stream, frame.steady);
  put_array(stream, frame.camera);
  put_flag(stream, frame.camera_valid);
  put_array(stream, frame.camera_turn);
  put_array(stream, frame.turn_rate);
  put(stream, frame.turn_mode);
  put(stream, frame.turn_hold);
  put_array(stream, frame.measured_turn);
  put_vector(stream, frame.object_motion);

  mark_section(stream, "logic-replay-cameras");
  put_vector(stream, frame.poses);
}

// Reads the fields in the order write_logic_frame put them. The frame is filled in place, so after
// a failure it holds a mix of new, default and old values, and only reader.valid tells whether it
// can be used.
void read_logic_frame(scene_reader& reader, logic_frame& frame) {
  reader.get_vector(frame.list);
  frame.hash = reader.get<uint64_t>();
  frame.frame = reader.get<int32_t>();
  frame.scroll_x = reader.get<uint16_t>();
  frame.scroll_y = reader.get<uint16_t>();
  // A slot's geometry is at least three counts long.
  const uint64_t slots = reader.count(3 * sizeof(uint64_t));
  frame.slots.clear();
  if (!reader.valid) return;
  // The slots are new objects after the clear, so one without visibility keeps the default there.
  frame.slots.resize(slots);
  for (logic_slot& slot : frame.slots) {
    reader.get_vector(slot.identities);
    read_object_records(reader, slot.annotations);
    read_object_records(reader, slot.drawn);
    if (!reader.valid) return;
  }
  // A mismatch only marks the reader invalid. The loop below then returns after its first slot;
  // with no slots, the count of views comes back as 0.
  if (reader.get<uint64_t>() != slots) reader.valid = false;
  for (logic_slot& slot : frame.slots) {
    reader.get_array(slot.pose);
    slot.has_visibility = reader.get_flag();
    if (slot.has_visibility) {
      slot.visibility.id = reader.get<uint32_t>();
      reader.get_array(slot.visibility.position);
      slot.visibility.flag = reader.get<uint8_t>();
      slot.visibility_flag = slot.visibility.flag;
    }
    slot.carried = reader.get_flag();
    reader.get_array(slot.light);
    slot.light_set = reader.get_flag();
    slot.special_pass = reader.get_flag();
    slot.centre_match = reader.get_flag();
    slot.is_light = reader.get_flag();
    slot.is_camera = reader.get_flag();
    slot.object_id = reader.get<int32_t>();
    slot.kind = reader.get<uint8_t>();
    if (!reader.valid) return;
  }

  const uint64_t views = reader.count(view_entry_bytes);
  frame.views.clear();
  for (uint64_t i = 0; i < views && reader.valid; ++i) {
    view_key key{};
    view_centre centre;
    reader.get_array(key);
    centre.x = reader.get<uint32_t>();
    centre.y = reader.get<uint32_t>();
    centre.unique = reader.get_flag();
    std::array<uint8_t, 3> padding{};
    reader.get_array(padding);
    // An entry cut short is not stored. If a key occurs twice, the later entry replaces the
    // earlier one.
    if (reader.valid) frame.views[key] = centre;
  }
  read_visibility(reader, frame.visibility);
  // From here on nothing is checked between fields, because a failed read makes all later ones
  // fail too. Bytes left after the poses are not looked at.
  frame.object_count = reader.get<uint32_t>();
  frame.special_pass = reader.get_flag();
  frame.motion = reader.get<double>();
  frame.steady_motion = reader.get<double>();
  frame.steady = reader.get_flag();
  reader.get_array(frame.camera);
  frame.camera_valid = reader.get_flag();
  reader.get_array(frame.camera_turn);
  reader.get_array(frame.turn_rate);
  frame.turn_mode = reader.get<int32_t>();
  frame.turn_hold = reader.get<int32_t>();
  reader.get_array(frame.measured_turn);
  reader.get_vector(frame.object_motion);
  reader.get_vector(frame.poses);
}

}  // namespace history
