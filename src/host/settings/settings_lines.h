// The settings file's lines: "key = value", one a line. A key is 1 to 63
// lower-case letters, digits and underscores after optional blanks; blanks
// around the equals sign are optional; the value runs to the end of the line
// and is 1 to 1023 bytes, blanks inside and at its end kept. Other lines
// (comments starting with "#" among them) count for nothing.
#pragma once

#include <istream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// The longest line the reader takes; a longer one is ignored whole.
inline constexpr size_t settings_line_limit = 1099;

// The key and value of one line (without its line end), or nothing.
std::optional<std::pair<std::string, std::string>> parse_settings_line(std::string_view line);

// Every counted line of a stream into one map; of repeated keys the last wins.
std::map<std::string, std::string> read_settings_lines(std::istream& in);

// A value read as atoi reads it (leading blanks, a sign, digits; anything else
// gives 0), saturating instead of overflowing.
int settings_int(const std::string& text);

// When the key is present, `value` becomes its number clamped to [lo, hi];
// otherwise it is left unchanged.
void read_int_setting(const std::map<std::string, std::string>& settings, const char* key,
                      int& value, int lo, int hi);
