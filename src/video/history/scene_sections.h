// The byte layout of replay-scene streams: the writer's building blocks
// (little-endian numbers, a 64-bit count before each vector, a flag byte
// before each optional block, named sections), the reader with its validity
// flag, the element readers, and the logic-frame stream written and read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>
#include <vector>

#include "video/history/records.h"
#include "video/history/scene_chunks.h"

namespace history {

// The in-memory records that go into a stream byte for byte.
inline constexpr size_t scroll_entry_bytes = 72;
inline constexpr size_t row_scroll_snapshot_bytes = 784;
static_assert(sizeof(row_scroll_record) == 780);
static_assert(sizeof(object_motion_record) == 68);
static_assert(sizeof(pose_record) == 1316);
static_assert(std::is_trivially_copyable_v<row_scroll_record> &&
              std::is_trivially_copyable_v<object_motion_record> &&
              std::is_trivially_copyable_v<pose_record>);

// ---- Writing ----
void mark_section(scene_stream& stream, const char* name);
void put_bytes(scene_stream& stream, const void* data, size_t length);
template <typename Value>
void put(scene_stream& stream, Value value) {
  static_assert(std::is_arithmetic_v<Value>);
  put_bytes(stream, &value, sizeof value);
}
inline void put_flag(scene_stream& stream, bool on) {
  put<uint8_t>(stream, on ? 1 : 0);
}
template <typename Value, size_t n>
void put_array(scene_stream& stream, const std::array<Value, n>& values) {
  put_bytes(stream, values.data(), sizeof(Value) * n);
}
// A u64 count, then the elements as they lie in memory (no padding in them).
template <typename Value>
void put_vector(scene_stream& stream, const std::vector<Value>& values) {
  static_assert(std::is_trivially_copyable_v<Value>);
  put<uint64_t>(stream, values.size());
  put_bytes(stream, values.data(), values.size() * sizeof(Value));
}
void put_scroll_entry(scene_stream& stream, const scroll_entry& entry);
void put_row_scroll_snapshot(scene_stream& stream, const row_scroll_snapshot& snapshot);
void put_visibility(scene_stream& stream, const std::vector<visibility_record>& records);
void put_object_records(scene_stream& stream, const std::vector<object_record>& records);

// ---- Reading ----
// Once a read runs past the end, or a count is larger than what can follow,
// the flag clears and every later read does nothing.
struct scene_reader {
  bool valid = true;
  std::span<const uint8_t> bytes;
  uint64_t position = 0;

  explicit scene_reader(std::span<const uint8_t> source) : bytes(source) {}
  size_t remaining() const { return valid ? bytes.size() - position : 0; }
  bool take(void* out, size_t length);
  template <typename Value>
  Value get() {
    static_assert(std::is_arithmetic_v<Value>);
    Value value{};
    take(&value, sizeof value);
    return value;
  }
  bool get_flag() { return get<uint8_t>() != 0; }
  template <typename Value, size_t n>
  void get_array(std::array<Value, n>& values) {
    take(values.data(), sizeof(Value) * n);
  }
  // A vector's count; 0 with the flag cleared when more elements of at
  // least `element_bytes` each would follow than there are bytes left.
  uint64_t count(size_t element_bytes);
  // A vector written by put_vector.
  template <typename Value>
  void get_vector(std::vector<Value>& values) {
    static_assert(std::is_trivially_copyable_v<Value>);
    const uint64_t n = count(sizeof(Value));
    values.clear();
    if (!valid) return;
    values.resize(n);
    take(values.data(), n * sizeof(Value));
  }
};

void read_scroll_entry(scene_reader& reader, scroll_entry& entry);
void read_row_scroll_snapshot(scene_reader& reader, row_scroll_snapshot& snapshot);
void read_visibility(scene_reader& reader, std::vector<visibility_record>& records);
void read_object_records(scene_reader& reader, std::vector<object_record>& records);

// ---- The logic-frame stream ----
void write_logic_frame(scene_stream& stream, const logic_frame& frame);
// Reads what write_logic_frame wrote; the flag tells whether it held.
void read_logic_frame(scene_reader& reader, logic_frame& frame);

}  // namespace history
