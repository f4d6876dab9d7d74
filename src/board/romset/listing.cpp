/*
 * Turns a listing's text into entries and decides which folder listings are read from. Each line
 * is split on blanks and checked as it comes, and the total is checked at the end, because callers
 * pair entry i with row i of a file table. A failed read leaves `entries` empty and a message in
 * `error`. The chosen folder is one unlocked value shared by the whole program.
 */
#include "board/romset/listing.h"

#include <fstream>
#include <sstream>

namespace {

std::filesystem::path& chosen_assets_folder() {
  static std::filesystem::path folder;
  return folder;
}

// Accepts either letter case. The fixed length of eight digits keeps the value within 32 bits, and
// `crc` is written only on success.
bool parse_crc(const std::string& text, uint32_t& crc) {
  if (text.size() != 8) return false;
  uint32_t value = 0;
  for (char c : text) {
    uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      return false;
    }
    // Each digit moves the earlier ones up four bits: "1f" at the end gives 1, then 1 << 4 | 15 =
    // 31.
    value = value << 4 | digit;
  }
  crc = value;
  return true;
}

// Member names are compared after the archive's folders are stripped, so a
// name with a "/" could never match.
bool valid_name(const std::string& name) {
  return name.find('/') == std::string::npos;
}

}  // namespace

bool read_romset_listing(const std::filesystem::path& path, size_t expected,
                         std::vector<romset_listing_entry>& entries, std::string& error) {
  entries.clear();
  std::error_code status;
  std::ifstream in;
  if (std::filesystem::is_regular_file(path, status)) in.open(path);
  if (!in.is_open()) {
    error = "The ROM listing " + path.string() + " is missing.";
    return false;
  }
  std::string line;
  size_t line_number = 0;
  while (std::getline(in, line)) {
    ++line_number;
    // getline keeps the carriage return of a CRLF file, which would otherwise stick to the last
    // field.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    std::istringstream fields(line);
    romset_listing_entry entry;
    std::string crc_text, extra;
    fields >> entry.name >> crc_text;
    // A fourth field makes the line malformed; a line with only a name fails in parse_crc, since
    // `crc_text` stays empty.
    if (fields >> entry.alt_name) fields >> extra;
    if (!parse_crc(crc_text, entry.crc) || !extra.empty() || !valid_name(entry.name) ||
        !valid_name(entry.alt_name)) {
      error = "The ROM listing " + path.string() + " is malformed at line " +
              std::to_string(line_number) + ".";
      entries.clear();
      return false;
    }
    entries.push_back(std::move(entry));
  }
  if (entries.empty() && expected != 0) {
    // The listings ship without the sets' names and CRC-32s: the player fills them in.
    error = "The ROM listing " + path.string() +
            " names no files yet: it needs one line for each of the " + std::to_string(expected) +
            " files, with the name and CRC-32 from your set's published listing (tools/romset.py "
            "--list on your zip prints its members in that form).";
    return false;
  }
  if (entries.size() != expected) {
    error = "The ROM listing " + path.string() + " should name " + std::to_string(expected) +
            " files but names " + std::to_string(entries.size()) + ".";
    entries.clear();
    return false;
  }
  return true;
}

std::filesystem::path romset_assets_folder() {
  if (!chosen_assets_folder().empty()) return chosen_assets_folder();
  std::error_code error;
  // Linux's link to the running executable; if it cannot be read, the folder is relative to the
  // working directory.
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return "assets";
  return program.parent_path() / "assets";
}

void set_romset_assets_folder(const std::filesystem::path& folder) {
  // An empty path brings back the default beside the program.
  chosen_assets_folder() = folder;
}
