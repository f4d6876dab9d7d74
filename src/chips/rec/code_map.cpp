// The code map: reading it into rec::hints, writing an analysis back as a
// code map, and the human-readable listing of the functions found.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "base/log/log.h"
#include "chips/rec/rec.h"

namespace rec {

namespace {

// Scans a line the way the C library's formatted scan reads these forms: a
// space in the form matches any white space (or none), a number skips white
// space first and takes an optional sign; hexadecimal takes an optional 0x.
// Values too large saturate instead of being undefined, then keep their low bits.
class line_scanner {
 public:
  explicit line_scanner(std::string_view line) : m_line(line) {}

  bool keyword(std::string_view word) {
    if (!m_line.substr(m_at).starts_with(word)) return false;
    m_at += word.size();
    return true;
  }

  bool number(int base, uint64_t& out) {
    skip_space();
    bool negative = false;
    if (m_at < m_line.size() && (m_line[m_at] == '+' || m_line[m_at] == '-')) {
      negative = m_line[m_at] == '-';
      ++m_at;
    }
    size_t start = m_at;
    if (base == 16 && m_at + 1 < m_line.size() && m_line[m_at] == '0' &&
        (m_line[m_at + 1] == 'x' || m_line[m_at + 1] == 'X') && m_at + 2 < m_line.size() &&
        digit(m_line[m_at + 2], base) >= 0) {
      m_at += 2;
    }
    uint64_t value = 0;
    bool saturated = false;
    size_t digits_start = m_at;
    while (m_at < m_line.size()) {
      int d = digit(m_line[m_at], base);
      if (d < 0) break;
      if (value > (UINT64_MAX - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) {
        saturated = true;
      } else {
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
      }
      ++m_at;
    }
    if (m_at == digits_start) {
      m_at = start;
      return false;
    }
    if (saturated) value = UINT64_MAX;
    out = negative ? 0 - value : value;
    return true;
  }

  bool hex32(uint32_t& out) {
    uint64_t value;
    if (!number(16, value)) return false;
    out = static_cast<uint32_t>(value);
    return true;
  }

 private:
  static int digit(char c, int base) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    return d < base ? d : -1;
  }
  void skip_space() {
    while (m_at < m_line.size() &&
           (m_line[m_at] == ' ' || (m_line[m_at] >= '\t' && m_line[m_at] <= '\r'))) {
      ++m_at;
    }
  }

  std::string_view m_line;
  size_t m_at = 0;
};

// One line of a code map into the hints; false for an invalid "ram" line.
bool read_line(hints& out, std::string_view line, const std::string& path) {
  uint32_t a = 0, b = 0;
  uint64_t count = 0;
  if (line_scanner s(line); s.keyword("pc") && s.hex32(a) && s.number(10, count)) {
    out.profiled_pcs.insert(a);
  } else if (line_scanner s(line); s.keyword("edge") && s.hex32(a) && s.hex32(b)) {
    out.edges[a].insert(b);
  } else if (line_scanner s(line); s.keyword("irq") && s.hex32(a) && s.hex32(b)) {
    out.entries.insert(b);
  } else if (line_scanner s(line); s.keyword("entry") && s.hex32(a)) {
    out.entries.insert(a);
  } else if (line_scanner s(line); s.keyword("ram") && s.hex32(a) && s.hex32(b)) {
    if (a >= b || b > 0x1000000) {
      log_event("rec", "rec: invalid RAM code range in %s: %.*s", path.c_str(),
                static_cast<int>(line.size()), line.data());
      return false;
    }
    ram_range range{a, b};
    for (const ram_range& known : out.ram_ranges) {
      if (known == range) return true;
    }
    out.ram_ranges.push_back(range);
  }
  return true;
}

// Writes through "<path>.tmp" and moves it over the path once complete.
template <typename Write>
bool write_atomically(const std::string& path, Write write) {
  std::string temporary = path + ".tmp";
  std::FILE* file = std::fopen(temporary.c_str(), "w");
  if (!file) return false;
  write(file);
  bool ok = !std::ferror(file);
  ok = std::fflush(file) == 0 && ok;
  ok = fsync(fileno(file)) == 0 && ok;
  ok = std::fclose(file) == 0 && ok;
  if (ok) ok = std::rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) std::remove(temporary.c_str());
  return ok;
}

}  // namespace

bool hints::load(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (!file) return false;
  // Lines are read 255 characters at a time; a longer line is read and
  // parsed in pieces.
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, file)) {
    if (!read_line(*this, buffer, path)) {
      std::fclose(file);
      return false;
    }
  }
  std::fclose(file);
  return true;
}

bool write_code_map(const analysis& result, const std::string& path) {
  return write_atomically(path, [&](std::FILE* file) {
    std::fputs("# Karvex code map for the recompiler: where the functions start\n", file);
    std::fputs(
        "# and where the indirect jumps and calls lead. Addresses only, nothing from the ROM.\n",
        file);
    for (const function& f : result.functions) std::fprintf(file, "entry %06x\n", f.entry);
    for (const ram_range& r : result.ram_ranges) {
      std::fprintf(file, "ram %06x %06x\n", r.start, r.end);
    }
    for (const auto& [source, targets] : result.edges) {
      for (uint32_t target : targets) std::fprintf(file, "edge %06x %06x\n", source, target);
    }
  });
}

bool write_listing(const analysis& result, const std::string& path) {
  return write_atomically(path, [&](std::FILE* file) {
    for (const function& f : result.functions) {
      std::fprintf(file, "F %06x\n", f.entry);
      for (uint32_t pc : f.instructions) {
        auto it = result.instructions.find(pc);
        if (it == result.instructions.end()) continue;
        const instruction& insn = it->second;
        std::fprintf(file, "I %06x %u %s", insn.pc, insn.length, flow_kind_name(insn.kind));
        for (uint32_t target : insn.targets) std::fprintf(file, " %06x", target);
        std::fprintf(file, " ; %s\n", insn.text.c_str());
      }
    }
  });
}

}  // namespace rec
