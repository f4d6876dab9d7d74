/*
 * Turns a script's text into a list of input frames and a capture span, without applying any of it
 * to a machine. Each line is split into words and dispatched to a builder, which keeps the held
 * buttons and the RAM writes still waiting between lines. Only commands that append frames move
 * the script forward; the others change what the next frames will contain or mark the current
 * position. Reading stops early once the builder reports that the frame limit was passed.
 */
#include "host/test_driver/test_script.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/log/log.h"
#include "board/game/registry.h"

namespace {

// The line's words; numbers read as the C library's unsigned conversions
// do, a value past 32 bits taken as the largest.
class script_line {
 public:
  // Splitting at white space lets a line be indented or spaced freely. word() needs at least one
  // word, so empty() has to be asked first.
  explicit script_line(const std::string& text) {
    std::istringstream in(text);
    for (std::string word; in >> word;) words_.push_back(word);
  }
  bool empty() const { return words_.empty(); }
  const std::string& word() const { return words_[0]; }
  // The number at `index` (1 for the first after the word); 0 when absent
  // or not a number.
  uint32_t number(size_t index, int base) const {
    // A missing number is 0, so "wait" alone adds no frames. Digits before other characters still
    // count: "10x" reads as 10 in decimal. "-1" wraps to the largest 64-bit value and comes out as
    // 0xffffffff.
    if (index >= words_.size()) return 0;
    const char* text = words_[index].c_str();
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, base);
    if (end == text) return 0;
    if (errno == ERANGE || value > 0xffffffffull) return 0xffffffffu;
    return static_cast<uint32_t>(value);
  }

 private:
  std::vector<std::string> words_;
};

class script_builder {
 public:
  explicit script_builder(test_script& script) : script_(script) {}

  // False once the frame limit is met; the rest of the script is ignored then.
  bool append(uint64_t count, const std::array<uint8_t, 3>* extra = nullptr) {
    // The frames repeat the held buttons, with `extra` ORed in for this call only. Waiting RAM
    // writes go to the first frame alone, so they happen once and not on each repeat; with a count
    // of 0 they keep waiting.
    auto& frames = script_.input.frames;
    for (uint64_t n = 0; n < count; ++n) {
      // Exactly the limit still fits; only a frame beyond it sets `full_` and logs.
      if (frames.size() >= max_script_frames) {
        log_event("script", "script: more than %zu frames: the rest is ignored\n",
                  max_script_frames);
        full_ = true;
        return false;
      }
      script_input_frame frame;
      for (size_t port = 0; port < 3; ++port)
        frame.buttons[port] = static_cast<uint8_t>(held[port] | (extra ? (*extra)[port] : 0));
      if (n == 0) {
        frame.nvram_writes = std::move(pending_nvram);
        frame.ram_writes = std::move(pending_ram);
        // A moved-from vector has unspecified contents, so both are cleared before new writes are
        // gathered.
        pending_nvram.clear();
        pending_ram.clear();
      }
      frames.push_back(std::move(frame));
    }
    return true;
  }
  bool full() const { return full_; }
  size_t frames() const { return script_.input.frames.size(); }

  std::array<uint8_t, 3> held{};
  std::vector<std::pair<uint16_t, uint8_t>> pending_nvram;
  std::vector<std::pair<uint32_t, uint8_t>> pending_ram;

 private:
  test_script& script_;
  bool full_ = false;
};

void run_line(const std::string& text, int number, std::string_view game_id, script_builder& build,
              test_script& script) {
  const script_line line(text);
  if (line.empty() || line.word()[0] == '#') return;
  const std::string& word = line.word();
  if (word == "wait") {
    build.append(line.number(1, 10));
  } else if (word == "hold") {
    // The modulo keeps the index inside the three ports, so "hold 4 80" sets port 1 to 0x80. The
    // cast keeps the low eight bits of the value.
    build.held[line.number(1, 10) % 3] = static_cast<uint8_t>(line.number(2, 16));
  } else if (word == "press") {
    std::array<uint8_t, 3> extra{};
    extra[line.number(1, 10) % 3] = static_cast<uint8_t>(line.number(2, 16));
    // "press 0 10 3" makes 11 frames: three with 0x10 added on port 0, then eight with only the
    // held buttons. The eight are skipped once the limit is met, which also avoids logging it
    // twice.
    if (build.append(line.number(3, 10), &extra)) build.append(8);
  } else if (word == "release") {
    build.held[line.number(1, 10) % 3] = 0;
  } else {
    std::istringstream whole(text);
    game::script_frames patterns;
    // The game gets a fresh stream over the whole line and is asked before the words below, so a
    // word it accepts hides a command of the same name here. Each pattern it returns becomes one
    // frame on top of the held buttons.
    if (game::parse_game_script_command(game_id, word, whole, patterns)) {
      for (const std::array<uint8_t, 3>& pattern : patterns)
        if (!build.append(1, &pattern)) break;
    } else if (word == "pokenv") {
      const uint32_t offset = line.number(1, 16);
      // Without this check the 16-bit cast would wrap the offset, and 10000 would write to byte 0.
      if (offset > 0xffff) {
        log_event("script", "script: line %d: pokenv offset %x is beyond the 64 KB RAM\n", number,
                  offset);
        return;
      }
      build.pending_nvram.emplace_back(static_cast<uint16_t>(offset),
                                       static_cast<uint8_t>(line.number(2, 16)));
    } else if (word == "poke") {
      build.pending_ram.emplace_back(line.number(1, 16), static_cast<uint8_t>(line.number(2, 16)));
    } else if (word == "rec") {
      // The count so far is the index of the next frame: "wait 60", "rec", "wait 10", "stop" on
      // separate lines gives 60 and 70. A later "rec" or "stop" replaces an earlier one.
      script.capture_from = build.frames();
    } else if (word == "stop") {
      script.capture_to = build.frames();
    }
  }
}

}  // namespace

test_script run_test_script(std::istream& in, std::string_view game_id) {
  test_script script;
  script_builder build(script);
  int number = 0;
  for (std::string text; !build.full() && std::getline(in, text);) {
    ++number;
    // A line from a file with CRLF ends loses its carriage return before its length is checked.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (text.size() > max_script_line) {
      log_event("script", "script: line %d is longer than %zu characters: ignored\n", number,
                max_script_line);
      continue;
    }
    run_line(text, number, game_id, build, script);
  }
  // A span end that was not set prints as the largest size_t value.
  log_event("script", "script: %zu frames, recording %zu-%zu\n", script.input.frames.size(),
            static_cast<size_t>(script.capture_from), static_cast<size_t>(script.capture_to));
  return script;
}

test_script run_test_script(const char* path, std::string_view game_id) {
  std::ifstream in(path);
  if (!in) return {};
  return run_test_script(in, game_id);
}
