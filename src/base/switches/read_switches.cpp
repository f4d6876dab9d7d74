/*
 * Turns the texts of environment variables into a program_switches record. read_switches starts
 * from a record of defaults and walks the switch table; for each variable that is set,
 * parse_switch reads the text by the row's kind and the row's store function puts the value in its
 * member. A text that cannot be read leaves the default alone and goes to the warning function.
 * The lookup and the warning are parameters, so the same path works without the real environment.
 */
#include "base/switches/read_switches.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// strtol and friends, taking the whole text: leading blanks are allowed
// (as atoi allows them), trailing ones are not.
bool read_long(const char* text, int base, long& out) {
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
  // otherwise reject a good number.
  errno = 0;
  const long v = std::strtol(text, &end, base);
  // Rejects a text without digits, one with anything after the number and one too large for long:
  // "12" passes, "12 " and "0x10" in base 10 do not.
  if (end == text || *end != '\0' || errno == ERANGE) return false;
  out = v;
  return true;
}

// A hexadecimal word that starts at once with its digits (no blanks, no sign).
bool read_unsigned(const char* text, const char*& end, uint32_t& out) {
  // strtoull would itself skip blanks and take a sign, turning "-1" into a huge value. The first
  // character is checked here to keep both out; a 0x prefix still passes, since it starts with a
  // digit.
  if (!std::isxdigit(static_cast<unsigned char>(*text))) return false;
  char* stop = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(text, &stop, 16);
  // The value is read in a wider type so that one past 32 bits is refused, not cut: "FFFFFFFF"
  // passes, "100000000" does not.
  if (stop == text || errno == ERANGE || v > std::numeric_limits<uint32_t>::max()) return false;
  out = static_cast<uint32_t>(v);
  end = stop;
  return true;
}

}  // namespace

// Expects a text that is not null. The value is reset first and on is set for every kind, so a
// flag is on whatever its text says, even "0" or nothing. After a false return the value may be
// partly filled and must not be stored.
bool parse_switch(switch_kind kind, const char* text, switch_value& out) {
  out = switch_value{};
  out.on = true;
  out.text = text;
  switch (kind) {
    case switch_kind::flag:
    case switch_kind::text:
    case switch_kind::path:
      return true;
    case switch_kind::exactly_one:
      out.on = std::strcmp(text, "1") == 0;
      // Off is a valid answer too: "1" gives on, "0" and an empty text give off, and "yes" is
      // refused.
      return out.on || std::strcmp(text, "0") == 0 || *text == '\0';
    case switch_kind::integer:
      return read_long(text, 10, out.integer);
    case switch_kind::number: {
      char* end = nullptr;
      out.number = std::strtod(text, &end);
      return end != text && *end == '\0';
    }
    case switch_kind::hex_mask: {
      const char* end = nullptr;
      uint32_t mask = 0;
      if (!read_unsigned(text, end, mask) || *end != '\0') return false;
      out.integer = mask;
      return true;
    }
    case switch_kind::hex_range: {
      const char* end = nullptr;
      if (!read_unsigned(text, end, out.first)) return false;
      // A single word is a range of one: "1F0" gives first and last 0x1F0, while "1F0-1FF"
      // replaces last. The order of the two ends is not checked here.
      out.last = out.first;
      if (*end == '-') {
        // Digits must follow the dash at once, so "1F0-" and "1F0- 1FF" are refused.
        if (!read_unsigned(end + 1, end, out.last)) return false;
      }
      return *end == '\0';
    }
  }
  return false;
}

program_switches read_switches(const switch_lookup& lookup, const switch_warning& warn) {
  program_switches record;
  for (const switch_row& row : switch_table()) {
    const std::string name(row.name);
    const char* text = lookup(name.c_str());
    // Null means not set and keeps the default silently. An empty text is a set variable and goes
    // on to be parsed.
    if (text == nullptr) continue;
    switch_value value;
    if (parse_switch(row.kind, text, value)) {
      row.store(record, value);
    } else if (warn) {
      // For KX_THREADS=four the line is: switches: KX_THREADS="four" is no integer; the default
      // (from the processors) holds. An empty warning function drops the line.
      warn("switches: " + name + "=\"" + text + "\" is no " +
           std::string(switch_kind_name(row.kind)) + "; the default (" +
           std::string(row.default_text) + ") holds");
    }
  }
  return record;
}

// Warnings go straight to stderr, outside any log record, so they are neither counted nor held
// back by a message limit.
program_switches read_switches() {
  return read_switches([](const char* name) { return std::getenv(name); },
                       [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
}
