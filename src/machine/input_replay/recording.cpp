#include "machine/input_replay/recording.h"

#include <charconv>
#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/util/fnv1a.h"
#include "machine/karvex.h"

namespace input_replay {
namespace {

constexpr std::string_view magic = "KXINPUT";
constexpr std::string_view header_error = "invalid input replay header, game or frame count";
constexpr std::string_view eeprom_error = "invalid input replay EEPROM";
constexpr size_t eeprom_digits = 2 * eeprom_bytes;

// The text's white-space-separated words, one after another (white space as
// the C locale has it: blank, tab, line feed, vertical tab, form feed,
// carriage return).
class word_reader {
 public:
  explicit word_reader(std::string_view text) : text_(text) {}

  // The next word; false at the end of the text.
  bool next(std::string_view& word) {
    while (at_ < text_.size() && is_space(text_[at_])) ++at_;
    if (at_ == text_.size()) return false;
    const size_t begin = at_;
    while (at_ < text_.size() && !is_space(text_[at_])) ++at_;
    word = text_.substr(begin, at_ - begin);
    return true;
  }

  // A whole word as a number of type T in `base`; false for anything else
  // (signs where T has none, trailing characters, values out of T's range).
  template <typename T>
  bool number(T& value, int base) {
    std::string_view word;
    if (!next(word)) return false;
    const char* end = word.data() + word.size();
    const auto [stop, error] = std::from_chars(word.data(), end, value, base);
    return error == std::errc{} && stop == end;
  }

  // The same in decimal, the frame lines' numbers: read as the word is
  // found, in one pass over its characters. A leading minus only where T
  // has a sign, at least one digit, leading zeros allowed.
  template <typename T>
  bool number(T& value) {
    static_assert(std::is_integral_v<T> && sizeof(T) <= sizeof(uint32_t));
    while (at_ < text_.size() && is_space(text_[at_])) ++at_;
    if (at_ == text_.size()) return false;
    const char* at = text_.data() + at_;
    const char* const end = text_.data() + text_.size();
    bool negative = false;
    if constexpr (std::is_signed_v<T>) {
      if (*at == '-') {
        negative = true;
        ++at;
      }
    }
    const char* const digits = at;
    uint64_t magnitude = 0;
    // Past 10 digits the magnitude is out of range of any T here; the
    // digits still run to the word's end.
    for (; at != end && static_cast<unsigned char>(*at - '0') < 10; ++at)
      if (magnitude <= UINT32_MAX) magnitude = magnitude * 10 + static_cast<unsigned>(*at - '0');
    const bool whole = at != digits && (at == end || is_space(*at));
    while (at != end && !is_space(*at)) ++at;
    at_ = static_cast<size_t>(at - text_.data());
    if (!whole) return false;
    using limits = std::numeric_limits<T>;
    if (negative) {
      if (magnitude > static_cast<uint64_t>(-static_cast<int64_t>(limits::min()))) return false;
      value = static_cast<T>(-static_cast<int64_t>(magnitude));
    } else {
      if (magnitude > static_cast<uint64_t>(limits::max())) return false;
      value = static_cast<T>(magnitude);
    }
    return true;
  }

  template <typename T>
  bool in_range(T& value, T low, T high) {
    return number(value) && value >= low && value <= high;
  }

 private:
  static bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

  std::string_view text_;
  size_t at_ = 0;
};

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;  // upper-case digits are not part of the format
}

bool decode_eeprom(std::string_view word, std::vector<uint8_t>& image) {
  if (word.size() != eeprom_digits) return false;
  image.assign(eeprom_bytes, 0);
  for (size_t n = 0; n < eeprom_bytes; ++n) {
    const int high = hex_digit(word[2 * n]);
    const int low = hex_digit(word[2 * n + 1]);
    if (high < 0 || low < 0) return false;
    image[n] = static_cast<uint8_t>(high << 4 | low);
  }
  return true;
}

// The rest of `in` as one text, the words then being cut from it in place. A
// stream that tells its length is read in one piece into a text of that
// size; any other (or whatever appears beyond that length) is copied through
// its buffer.
std::string read_rest(std::istream& in) {
  std::string text;
  const std::istream::pos_type start = in.tellg();
  if (start != std::istream::pos_type(-1) && in.seekg(0, std::ios::end)) {
    const std::streamoff length = in.tellg() - start;
    in.seekg(start);
    if (length > 0 && in) {
      text.resize(static_cast<size_t>(length));
      in.read(text.data(), length);
      text.resize(static_cast<size_t>(in.gcount()));
    }
  }
  in.clear();
  if (in.peek() != std::char_traits<char>::eof()) {
    std::ostringstream more;
    more << in.rdbuf();
    text += std::move(more).str();
  }
  return text;
}

// Every frame takes at least 11 numbers of one digit and their separators.
constexpr size_t shortest_frame_text = 22;

}  // namespace

uint64_t ram_hash(const karvex& board) {
  return util::fnv1a64(board.work_ram(), util::fnv1a64(board.nvram()));
}

bool ram_hash_is(const karvex& board, uint64_t hash) {
  return util::fnv1a64_matches({board.nvram(), board.work_ram()}, hash);
}

std::string parse(std::istream& in, std::string_view game_id, recording& out) {
  const std::string text = read_rest(in);
  word_reader words(text);
  std::string_view word;
  std::string_view id;
  int version = 0;
  uint64_t count = 0;
  uint64_t hash = 0;
  if (!words.next(word) || word != magic || !words.number(version) || version < 1 || version > 3 ||
      !words.next(id) || id != game_id || !words.number(count, 10) || count < 1 ||
      count > max_frames || !words.number(hash, 16)) {
    return std::string(header_error);
  }

  std::vector<uint8_t> eeprom;
  if (version >= 2) {
    if (!words.next(word)) return "missing input replay EEPROM";
    const bool none = version == 3 && word == "-";
    if (!none && !decode_eeprom(word, eeprom)) return std::string(eeprom_error);
  }

  std::vector<input_frame> frames;
  // A header's count is not trusted with memory beyond what the text itself
  // could hold.
  frames.reserve(
      static_cast<size_t>(std::min<uint64_t>(count, text.size() / shortest_frame_text + 1)));
  for (uint64_t i = 1; i <= count; ++i) {
    input_frame frame;
    for (uint8_t& button : frame.buttons) {
      int value = 0;
      if (!words.in_range(value, 0, 255))
        return "invalid replay buttons at frame " + std::to_string(i);
      button = static_cast<uint8_t>(value);
    }
    for (int32_t& value : frame.analog) {
      if (!words.in_range(value, -1, 255))
        return "invalid replay analog input at frame " + std::to_string(i);
    }
    if (version == 3 && !words.number(frame.cheat_bits))
      return "invalid replay cheats at frame " + std::to_string(i);
    frames.push_back(frame);
  }
  if (words.next(word)) return "unexpected data after input replay";

  out.frames = std::move(frames);
  out.ram_hash = hash;
  out.eeprom = std::move(eeprom);
  return {};
}

int text_version(const recording& run) {
  for (const input_frame& frame : run.frames)
    if (frame.cheat_bits != 0) return 3;
  return run.eeprom.empty() ? 1 : 2;
}

namespace {

template <typename T>
void append_number(std::string& text, T value, int base = 10) {
  char digits[24];
  text.append(digits, std::to_chars(digits, digits + sizeof digits, value, base).ptr);
}

}  // namespace

std::string format(std::string_view game_id, const recording& run, std::string& text) {
  if (!run.eeprom.empty() && run.eeprom.size() != eeprom_bytes)
    return "invalid input recording EEPROM";
  const int version = text_version(run);
  std::string out;
  // The longest frame line: 3 buttons, 8 analog values and the cheats.
  out.reserve(64 + eeprom_digits + run.frames.size() * (3 * 4 + 8 * 5 + 11 + 1));
  out += magic;
  out += ' ';
  append_number(out, version);
  out += ' ';
  out += game_id;
  out += ' ';
  append_number(out, run.frames.size());
  out += ' ';
  append_number(out, run.ram_hash, 16);
  if (version >= 2) {
    out += ' ';
    if (run.eeprom.empty()) {
      out += '-';
    } else {
      constexpr char hex[] = "0123456789abcdef";
      for (uint8_t byte : run.eeprom) {
        out += hex[byte >> 4];
        out += hex[byte & 15];
      }
    }
  }
  out += '\n';
  for (const input_frame& frame : run.frames) {
    for (uint8_t button : frame.buttons) {
      append_number(out, button);
      out += ' ';
    }
    for (int32_t value : frame.analog) {
      append_number(out, value);
      out += ' ';
    }
    if (version == 3) {
      append_number(out, frame.cheat_bits);
      out += ' ';
    }
    out += '\n';
  }
  text = std::move(out);
  return {};
}

std::string read_file(const std::string& path, std::string_view game_id, recording& out) {
  std::ifstream in(path);
  if (!in) return "cannot open input replay: " + path;
  return parse(in, game_id, out);
}

}  // namespace input_replay
