// The replay scenes' stream layout: the logic-frame stream's sections and
// bytes, its round trip, and the reader's bound on counts.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "video/history/scene_sections.h"

namespace {

using namespace history;

// Keeps the order of the stream and any repeated names, so a test can compare the whole layout at
// once.
std::vector<std::string> section_names(const scene_stream& stream) {
  std::vector<std::string> names;
  for (const section_mark& mark : stream.sections) names.emplace_back(mark.name);
  return names;
}

// Copies the bytes out because fields in the stream are packed and may lie at unaligned offsets.
// The caller must keep offset + sizeof(Value) within the stream, as nothing here checks it.
template <typename Value>
Value value_at(const scene_stream& stream, size_t offset) {
  Value value{};
  std::memcpy(&value, stream.bytes.data() + offset, sizeof value);
  return value;
}

// Optional parts are filled only when their flag is set and otherwise keep their defaults. The
// matrix elements all differ, so a shifted or swapped read shows.
object_record record(uint32_t polygon, bool matrix, bool box, bool light) {
  object_record r;
  r.texture = 7;
  r.polygon = polygon;
  r.size = 3;
  r.object_number = 11;
  r.has_matrix = matrix ? 1 : 0;
  if (matrix) r.matrix = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  r.brightness = 0.25f;
  r.has_box = box ? 1 : 0;
  if (box) r.box = {{1, 2, 3}, {4, 5, 6}};
  r.anchor = 0x1122334455667788ull;
  r.has_light = light ? 1 : 0;
  if (light) r.light = {0.5f, 0.5f, 0.5f};
  return r;
}

// The three slots take turns: slot 0 has the matrix and is the camera, slot 1 has the box and the
// visibility, slot 2 has the light and is carried. Each optional part is thus written in one slot
// and left out in another, which catches a reader that loses its place after a missing part.
logic_frame populated_frame() {
  logic_frame f;
  f.list.assign(0x8000, 0);
  f.list[5] = 0x1234;
  f.hash = 0xabcdef;
  f.frame = 77;
  f.scroll_x = 3;
  f.scroll_y = 4;
  for (int s = 0; s < 3; ++s) {
    logic_slot slot;
    slot.pose = {1, 0, 0, 0, 1, 0, 0, 0, 1, float(s), 2, 3};
    slot.identities = {0x100u + s, 0x200};
    slot.annotations = {record(9, s == 0, s == 1, s == 2)};
    slot.drawn = {record(10, true, true, true), record(11, false, false, false)};
    slot.has_visibility = s == 1;
    if (slot.has_visibility) {
      slot.visibility = {42, {1, 2, 3}, 5};
      slot.visibility_flag = 5;
    }
    slot.carried = s == 2;
    slot.light = {0.1f, 0.2f, 0.3f};
    slot.light_set = true;
    slot.is_camera = s == 0;
    slot.object_id = 2 + s;
    slot.kind = 1;
    f.slots.push_back(slot);
  }
  f.views[{1, 2, 3, 4, 5, 6, 7, 8}] = {0x3f800000, 0x40000000, false};
  f.visibility = {{1, {4, 5, 6}, 1}};
  f.object_count = 9;
  f.motion = 0.5;
  f.steady = true;
  f.camera[9] = 100.0f;
  f.camera_valid = true;
  f.camera_turn = {1, 0, 0, 0};
  f.turn_mode = 2;
  f.object_motion.resize(2);
  f.object_motion[1].id = 5;
  f.poses.resize(1);
  f.poses[0].bytes[1315] = 0x99;
  return f;
}

TEST(scene_sections, an_empty_logic_frame_writes_each_section_with_zero_counts) {
  scene_stream stream;
  write_logic_frame(stream, logic_frame{});
  EXPECT_EQ(section_names(stream),
            (std::vector<std::string>{"logic-list", "logic-slots", "logic-slots", "logic-motion",
                                      "logic-replay-cameras"}));
  const std::vector<section_mark>& m = stream.sections;
  EXPECT_EQ(m[1].offset, 8u);  // the list's count alone
  // The section takes 24 bytes: 16 bytes of fixed fields and then an eight-byte count, which the
  // loop at the end of this test reads at offset 16.
  EXPECT_EQ(m[2].offset - m[1].offset, 8u + 4 + 2 + 2 + 8);
  EXPECT_EQ(m[3].offset - m[2].offset, 8u);
  // An empty map and vectors, and motion -1.
  const size_t motion = m[3].offset;
  EXPECT_EQ(value_at<uint64_t>(stream, motion), 0u);
  EXPECT_EQ(value_at<uint64_t>(stream, motion + 8), 0u);
  // The offset of 21 is not a multiple of 8, so the double lies unaligned in the stream.
  EXPECT_EQ(value_at<double>(stream, motion + 16 + 4 + 1), -1.0);
  EXPECT_EQ(stream.bytes.size() - m[4].offset, 8u);
  for (size_t offset : {m[0].offset, m[1].offset + 8 + 4 + 4}) {
    EXPECT_EQ(value_at<uint64_t>(stream, offset), 0u);
  }
}

TEST(scene_sections, a_logic_frame_reads_back_as_it_was_written) {
  const logic_frame frame = populated_frame();
  scene_stream stream;
  write_logic_frame(stream, frame);
  // One geometry section per slot.
  EXPECT_EQ(section_names(stream).size(), 5u + 3u);
  logic_frame read;
  scene_reader reader(stream.bytes);
  read_logic_frame(reader, read);
  ASSERT_TRUE(reader.valid);
  // Reading has to end exactly at the last byte; a remainder would mean the reader skipped
  // something the writer put out.
  EXPECT_EQ(reader.remaining(), 0u);
  // Writing the result again and comparing bytes checks the written fields at once, without an
  // equality operator for the frame. A field that was written but not read back would return to
  // its default and change the bytes.
  scene_stream again;
  write_logic_frame(again, read);
  EXPECT_EQ(again.bytes, stream.bytes);
  EXPECT_EQ(read.slots[1].visibility.id, 42u);
  EXPECT_EQ(read.slots[1].visibility_flag, 5u);
  EXPECT_EQ(read.slots[0].annotations[0].matrix[11], 12.0f);
  EXPECT_EQ(read.poses[0].bytes[1315], 0x99);

  // Every cut short of the end clears the flag; nothing reads past the end.
  for (size_t length = 0; length < stream.bytes.size(); length += 97) {
    // The bytes are copied into a vector of just the cut length, so the reader's bound is the cut
    // and not the full stream.
    std::vector<uint8_t> cut(stream.bytes.begin(), stream.bytes.begin() + length);
    logic_frame partial;
    scene_reader short_reader(cut);
    read_logic_frame(short_reader, partial);
    EXPECT_FALSE(short_reader.valid) << length;
  }
}

TEST(scene_sections, a_slot_without_visibility_writes_its_flag_byte_alone) {
  logic_frame with;
  with.slots.resize(1);
  with.slots[0].has_visibility = true;
  logic_frame without;
  without.slots.resize(1);
  scene_stream a;
  scene_stream b;
  write_logic_frame(a, with);
  write_logic_frame(b, without);
  // The 17 bytes are those of one visibility record: 4 for the id, 12 for three floats and 1 for
  // the flag. The has_visibility byte is in both streams and cancels out.
  EXPECT_EQ(a.bytes.size() - b.bytes.size(), 4u + 12 + 1);
}

TEST(scene_sections, counts_beyond_the_bytes_left_clear_the_flag_and_empty_the_vector) {
  // A visibility record takes 17 bytes. Two need 34 and fit exactly, while three need 51 with only
  // 34 left and must be refused before the vector grows.
  struct count_case {
    const char* what;
    uint64_t count;
    size_t following;
    bool valid;
  };
  const count_case cases[] = {
      {"fits", 2, 2 * 17, true},
      {"one visibility record too many", 3, 2 * 17, false},
      {"a count near the top", ~uint64_t{0}, 40, false},
  };
  for (const count_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes(8 + c.following, 0);
    std::memcpy(bytes.data(), &c.count, 8);
    // The vector starts with five elements, so an empty one afterwards shows that the reader
    // cleared it.
    std::vector<visibility_record> records(5);
    scene_reader reader(bytes);
    read_visibility(reader, records);
    EXPECT_EQ(reader.valid, c.valid);
    EXPECT_EQ(records.size(), c.valid ? c.count : 0u);
    std::vector<object_record> objects(3);
    scene_reader object_reader(bytes);
    read_object_records(object_reader, objects);
    // Object records have a layout of their own, so the bytes that fit two visibility records say
    // nothing about them. Only the refused counts are checked here.
    if (!c.valid) {
      EXPECT_TRUE(objects.empty());
    }
  }
  // A reader whose flag is clear reads nothing.
  std::vector<uint8_t> bytes(8, 0);
  scene_reader reader(bytes);
  // The count in the bytes is a valid 0, so what is tested is that a reader already marked as
  // failed still empties the vector.
  reader.valid = false;
  std::vector<visibility_record> records(2);
  read_visibility(reader, records);
  EXPECT_TRUE(records.empty());
}

TEST(scene_sections, padded_records_go_out_with_zero_padding) {
  scroll_entry entry;
  // Filling the whole object with 0xff sets its padding too, so padding copied straight from
  // memory would show in the stream. The cast to void tells the compiler that overwriting a class
  // object this way is intended.
  std::memset(static_cast<void*>(&entry), 0xff, sizeof entry);
  entry.frame = 3;
  row_scroll_snapshot snapshot;
  std::memset(static_cast<void*>(&snapshot), 0xff, sizeof snapshot);
  scene_stream stream;
  put_scroll_entry(stream, entry);
  put_row_scroll_snapshot(stream, snapshot);
  ASSERT_EQ(stream.bytes.size(), 72u + 784u);
  for (size_t padding : {26u, 27u, 69u, 70u, 71u}) EXPECT_EQ(stream.bytes[padding], 0) << padding;
  // The snapshot starts at byte 72, right after the scroll entry, so its padding offsets are
  // counted from there.
  for (size_t padding : {72u + 9, 72u + 778, 72u + 783}) EXPECT_EQ(stream.bytes[padding], 0);
  scene_reader reader(stream.bytes);
  scroll_entry back;
  read_scroll_entry(reader, back);
  EXPECT_EQ(back.frame, 3);
  // The flag comes back as the raw byte 0xff and is not reduced to 1.
  EXPECT_EQ(back.has_layer_scroll, 0xff);
}

}  // namespace
