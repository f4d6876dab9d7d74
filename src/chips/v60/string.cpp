// Character strings of bytes (group 58) and halfwords (group 5A): compare, move,
// search and skip. Lengths count elements, comparisons are unsigned, and R26's
// low byte or halfword is the fill and stop character; R28 and R27 receive the
// progress. Memory is touched one element at a time, in order, through the bus.
#include <algorithm>

#include "chips/v60/opcode_rows.h"
#include "chips/v60/operand_format.h"

using namespace v60_detail;

namespace {

enum compare_kind { compare_plain, compare_filled, compare_stopped };
enum move_kind { move_plain, move_filled, move_stopped };

template <typename T>
uint32_t element(uint32_t base, uint64_t index) {
  return base + static_cast<uint32_t>(index * sizeof(T));
}

template <typename T>
T string_character(const v60_cpu& cpu) {
  return static_cast<T>(cpu.m_reg[26]);
}

template <typename T>
void fill(v60_cpu& cpu, uint32_t base, uint64_t from, uint64_t to) {
  for (uint64_t i = from; i < to; ++i) {
    write_memory<T>(cpu, element<T>(base, i), string_character<T>(cpu));
  }
}

}  // namespace

// CMPC.x str1, len1, str2, len2 (and CMPCF, which first pads the shorter string
// with the fill character, and CMPCS, which stops at the stop character)
template <typename T, int Kind>
uint32_t v60_cpu::op_cmpc() {
  decode_string_operands(size_code<T>);
  uint32_t length1 = m_op1_len, length2 = m_op2_len;
  if constexpr (Kind == compare_filled) {
    if (length1 < length2) fill<T>(*this, m_op1, length1, length2);
    if (length2 < length1) fill<T>(*this, m_op2, length2, length1);
  }
  m_z = 0;
  m_s = 0;
  if constexpr (Kind == compare_stopped) m_cy = 1;
  uint32_t shorter = std::min(length1, length2);
  uint32_t i = 0;
  for (; i < shorter; ++i) {
    T c1 = read_memory<T>(*this, element<T>(m_op1, i));
    T c2 = read_memory<T>(*this, element<T>(m_op2, i));
    if (c1 > c2) {
      m_s = 1;
      break;
    }
    if (c2 > c1) {
      m_s = 0;
      break;
    }
    if (Kind == compare_stopped && c1 == string_character<T>(*this)) {
      m_cy = 0;
      break;
    }
  }
  m_reg[28] = length1 + i * static_cast<uint32_t>(sizeof(T));
  m_reg[27] = length2 + i * static_cast<uint32_t>(sizeof(T));
  if (i == shorter) {
    if (length1 > length2) m_s = 1;
    if (length2 > length1) m_s = 0;
    if (length1 == length2) m_z = 1;
  }
  return string_length();
}

// MOVCU.x src, len1, dst, len2 (and MOVCFU, which fills the rest of a longer
// destination, and MOVCS, which stops after copying the stop character)
template <typename T, int Kind>
uint32_t v60_cpu::op_movc_up() {
  decode_string_operands(size_code<T>);
  uint32_t shorter = std::min(m_op1_len, m_op2_len);
  uint32_t i = 0;
  for (; i < shorter; ++i) {
    T value = read_memory<T>(*this, element<T>(m_op1, i));
    write_memory<T>(*this, element<T>(m_op2, i), value);
    if (Kind == move_stopped && value == string_character<T>(*this)) break;
  }
  m_reg[28] = element<T>(m_op1, i);
  m_reg[27] = element<T>(m_op2, i);
  if (Kind == move_filled && m_op1_len < m_op2_len) {
    fill<T>(*this, m_op2, i, m_op2_len);
    m_reg[27] = element<T>(m_op2, m_op2_len);
  }
  return string_length();
}

// MOVCD.x src, len1, dst, len2 (and MOVCFD): the elements MOVCU copies, highest
// first. The fill of MOVCFD goes above the copied elements, from the top down,
// for both element sizes.
template <typename T, bool Fill>
uint32_t v60_cpu::op_movc_down() {
  decode_string_operands(size_code<T>);
  uint32_t shorter = std::min(m_op1_len, m_op2_len);
  uint32_t i = 0;
  for (; i < shorter; ++i) {
    uint32_t k = shorter - 1 - i;
    write_memory<T>(*this, element<T>(m_op2, k), read_memory<T>(*this, element<T>(m_op1, k)));
  }
  m_reg[28] = m_op1 + (m_op1_len - 1 - i) * static_cast<uint32_t>(sizeof(T));
  m_reg[27] = m_op2 + (m_op2_len - 1 - i) * static_cast<uint32_t>(sizeof(T));
  if (Fill && m_op1_len < m_op2_len) {
    for (uint64_t j = i; j < m_op2_len; ++j) {
      write_memory<T>(*this, element<T>(m_op2, shorter + (m_op2_len - 1 - j)),
                      string_character<T>(*this));
    }
    m_reg[27] = m_op2 - static_cast<uint32_t>(sizeof(T));
  }
  return string_length();
}

// SCHCU.x str, len, char (and SKPCU, which stops at the first other character)
template <typename T, bool Skip>
uint32_t v60_cpu::op_search_up() {
  decode_counted_operands(by_address, size_code<T>, by_value, size_code<T>);
  T wanted = static_cast<T>(m_op2);
  uint32_t i = 0;
  bool stopped = false;
  for (; i < m_op1_len; ++i) {
    T value = read_memory<T>(*this, element<T>(m_op1, i));
    if ((value == wanted) != Skip) {
      stopped = true;
      break;
    }
  }
  m_reg[28] = element<T>(m_op1, i);
  m_reg[27] = i;
  m_z = !stopped;
  return counted_length();
}

// SCHCD.x str, len, char (and SKPCD): from the last element down; the index is
// -1 when nothing stopped the scan
template <typename T, bool Skip>
uint32_t v60_cpu::op_search_down() {
  decode_counted_operands(by_address, size_code<T>, by_value, size_code<T>);
  T wanted = static_cast<T>(m_op2);
  int64_t i = static_cast<int64_t>(m_op1_len) - 1;
  bool stopped = false;
  for (; i >= 0; --i) {
    T value = read_memory<T>(*this, element<T>(m_op1, static_cast<uint64_t>(i)));
    if ((value == wanted) != Skip) {
      stopped = true;
      break;
    }
  }
  uint32_t index = static_cast<uint32_t>(i);
  m_reg[28] = m_op1 + index * static_cast<uint32_t>(sizeof(T));
  m_reg[27] = index;
  m_z = !stopped;
  return counted_length();
}

namespace {

using c = v60_cpu;

template <typename T>
constexpr uint8_t group_of = sizeof(T) == 1 ? 0x58 : 0x5a;

template <typename T>
constexpr std::array<v60_group_row, 12> string_rows(const char* const (&names)[12]) {
  constexpr uint8_t g = group_of<T>;
  return {{
      {g, 0x00, &c::op_cmpc<T, compare_plain>, names[0]},
      {g, 0x01, &c::op_cmpc<T, compare_filled>, names[1]},
      {g, 0x02, &c::op_cmpc<T, compare_stopped>, names[2]},
      {g, 0x08, &c::op_movc_up<T, move_plain>, names[3]},
      {g, 0x09, &c::op_movc_down<T, false>, names[4]},
      {g, 0x0a, &c::op_movc_up<T, move_filled>, names[5]},
      {g, 0x0b, &c::op_movc_down<T, true>, names[6]},
      {g, 0x0c, &c::op_movc_up<T, move_stopped>, names[7]},
      {g, 0x18, &c::op_search_up<T, false>, names[8]},
      {g, 0x19, &c::op_search_down<T, false>, names[9]},
      {g, 0x1a, &c::op_search_up<T, true>, names[10]},
      {g, 0x1b, &c::op_search_down<T, true>, names[11]},
  }};
}

}  // namespace

v60_rows v60_string_rows() {
  static constexpr const char* byte_names[12] = {"cmpc.b",  "cmpcf.b",  "cmpcs.b",  "movcu.b",
                                                 "movcd.b", "movcfu.b", "movcfd.b", "movcs.b",
                                                 "schcu.b", "schcd.b",  "skpcu.b",  "skpcd.b"};
  static constexpr const char* half_names[12] = {"cmpc.h",  "cmpcf.h",  "cmpcs.h",  "movcu.h",
                                                 "movcd.h", "movcfu.h", "movcfd.h", "movcs.h",
                                                 "schcu.h", "schcd.h",  "skpcu.h",  "skpcd.h"};

  static constexpr auto group_rows = [] {
    std::array<v60_group_row, 24> all{};
    auto bytes = string_rows<uint8_t>(byte_names);
    auto halves = string_rows<uint16_t>(half_names);
    for (std::size_t i = 0; i < 12; ++i) {
      all[i] = bytes[i];
      all[12 + i] = halves[i];
    }
    return all;
  }();
  return {{}, group_rows, {}};
}
