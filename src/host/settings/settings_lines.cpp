#include "host/settings/settings_lines.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace {

// The blanks that the reader skips (those of the C locale's isspace).
bool is_blank(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

bool is_key_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

constexpr size_t key_limit = 63;
constexpr size_t value_limit = 1023;

}  // namespace

std::optional<std::pair<std::string, std::string>> parse_settings_line(std::string_view line) {
  // A text line ends at a NUL byte as far as its reader is concerned.
  line = line.substr(0, line.find('\0'));
  size_t at = 0;
  while (at < line.size() && is_blank(line[at])) ++at;
  size_t key_start = at;
  while (at < line.size() && is_key_char(line[at])) ++at;
  size_t key_size = at - key_start;
  if (key_size == 0 || key_size > key_limit) return std::nullopt;
  while (at < line.size() && is_blank(line[at])) ++at;
  if (at >= line.size() || line[at] != '=') return std::nullopt;
  ++at;
  while (at < line.size() && is_blank(line[at])) ++at;
  size_t value_start = at;
  while (at < line.size() && line[at] != '\r' && line[at] != '\n') ++at;
  size_t value_size = at - value_start;
  // A value that does not fit is not cut to a piece that fits.
  if (value_size == 0 || value_size > value_limit) return std::nullopt;
  return std::make_pair(std::string(line.substr(key_start, key_size)),
                        std::string(line.substr(value_start, value_size)));
}

std::map<std::string, std::string> read_settings_lines(std::istream& in) {
  std::map<std::string, std::string> settings;
  std::streambuf* source = in.rdbuf();
  if (!source) return settings;
  std::string line;
  // Whole lines: a line longer than the limit is ignored, never read in
  // pieces that would each count as a line of their own. Only the limit and
  // one byte more are kept, however long the line is.
  for (;;) {
    line.clear();
    int c;
    while ((c = source->sbumpc()) != std::char_traits<char>::eof() && c != '\n') {
      if (line.size() <= settings_line_limit) line.push_back(static_cast<char>(c));
    }
    if (line.size() <= settings_line_limit) {
      if (auto entry = parse_settings_line(line)) settings[entry->first] = std::move(entry->second);
    }
    if (c == std::char_traits<char>::eof()) break;
  }
  return settings;
}

int settings_int(const std::string& text) {
  long value = std::strtol(text.c_str(), nullptr, 10);
  return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

void read_int_setting(const std::map<std::string, std::string>& settings, const char* key,
                      int& value, int lo, int hi) {
  auto found = settings.find(key);
  if (found == settings.end()) return;
  value = std::clamp(settings_int(found->second), lo, hi);
}
