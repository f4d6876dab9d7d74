// The table of every environment switch of the program: one row each, with
// its kind, its default as the README shows it, what it does, and where its
// value goes in the record.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/switches/switch_record.h"

enum class switch_kind : uint8_t {
  flag,         // on when set at all, whatever the text
  exactly_one,  // on for the text "1"; "0" and "" are off
  integer,      // a decimal whole number
  number,       // a decimal number with or without a fraction
  hex_mask,     // a hexadecimal bit mask
  hex_range,    // "first" or "first-last", hexadecimal
  text,         // any text, read by the part that uses it
  path,         // a file or folder
};

// A switch's value as read from its text, in the form its kind gives.
struct switch_value {
  bool on = false;
  long integer = 0;
  double number = 0.0;
  uint32_t first = 0;
  uint32_t last = 0;
  std::string text;
};

struct switch_row {
  std::string_view name;
  switch_kind kind;
  std::string_view default_text;  // as the README lists it
  std::string_view description;   // one line: what the switch does
  void (*store)(program_switches& record, const switch_value& value);
};

// Every switch, in the README's order.
std::span<const switch_row> switch_table();
// The row of a name, or null.
const switch_row* find_switch(std::string_view name);
// The kind's name as the README shows it ("flag", "integer", …).
std::string_view switch_kind_name(switch_kind kind);
