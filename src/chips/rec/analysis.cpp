// The two-walk analysis: a first walk from the entries and profiled PCs, the
// code map's edges cleaned against what it found, a second walk with the
// clean edges, then functions formed from the entries.
#include "chips/rec/analysis.h"

#include <deque>
#include <regex>
#include <sstream>
#include <string>

#include "chips/v60/disasm.h"

namespace rec {

namespace {

// Turns a program image into decoded instructions and a list of functions. A worklist walk decodes
// each reachable address at most once, classifies it by opcode and queues its targets, both those
// read from the instruction and those the code map's edges supply. Call targets join the entries
// as they are found, and these carry over from the first walk to the second. Function forming then
// only traverses the decoded map, so it must come after the last walk, and the results are moved
// out at the very end.
constexpr uint32_t reset_entry = 0xfffff0;

uint32_t to_24_bits(uint64_t value) {
  return static_cast<uint32_t>(value & 0xffffff);
}

uint32_t hex_group(const std::ssub_match& group) {
  // At most 24 bits matter; longer texts keep their low digits.
  std::string digits = group.str();
  // Eight hex digits always fit, so std::stoull cannot throw for a value out of range.
  if (digits.size() > 8) digits = digits.substr(digits.size() - 8);
  return to_24_bits(std::stoull(digits, nullptr, 16));
}

// "mnemonic target" or "mnemonic target[PC]": a direct jump or call target.
bool branch_target(instruction& insn, const std::string& text) {
  // The whole text must match, so an operand that is not plain hex digits yields no target.
  // Callers ignore the result: such a transfer keeps its kind and relies on the edges for its
  // destinations.
  static const std::regex pattern(R"(^\w+\s+([0-9A-F]+)(\[PC\])?$)");
  std::smatch match;
  if (!std::regex_match(text, match, pattern)) return false;
  insn.targets.push_back(hex_group(match[1]));
  return true;
}

class analyser {
 public:
  analyser(const std::vector<unsigned char>& image, bool keep_texts,
           const std::vector<ram_range>& decode_ranges)
      : m_image(image), m_keep_texts(keep_texts), m_decode_ranges(decode_ranges) {}

  std::map<uint32_t, instruction> instructions;
  // Grows during a walk as calls are decoded.
  std::set<uint32_t> entries;
  std::map<uint32_t, std::set<uint32_t>> edges;

  // Skips addresses already in the instruction map, which ends loops in the code and joins paths
  // that meet. The map must therefore be empty for a full walk.
  void walk(const std::set<uint32_t>& profiled_pcs) {
    std::deque<uint32_t> queue(entries.begin(), entries.end());
    queue.insert(queue.end(), profiled_pcs.begin(), profiled_pcs.end());
    while (!queue.empty()) {
      uint32_t pc = queue.front();
      queue.pop_front();
      for (;;) {
        if (!decodable(pc) || instructions.count(pc)) break;
        // Bad decodes are stored too, so they are not tried again; readers of the map must check
        // the kind.
        instruction& insn = instructions[pc] = decode(pc);
        if (insn.kind == flow_kind::bad) break;
        for (uint32_t target : insn.targets) {
          if (insn.kind == flow_kind::call) entries.insert(target);
          queue.push_back(target);
        }
        if (auto found = edges.find(pc); found != edges.end()) {
          for (uint32_t target : found->second) {
            if (insn.kind == flow_kind::call) entries.insert(target);
            queue.push_back(target);
          }
        }
        if (insn.kind == flow_kind::jump || insn.kind == flow_kind::ret) break;
        pc = to_24_bits(uint64_t{pc} + insn.length);
      }
    }
  }

 private:
  uint8_t byte(uint32_t address) const {
    address &= 0xffffff;
    return address < m_image.size() ? m_image[address] : 0;
  }
  int32_t signed_16(uint32_t address) const {
    return static_cast<int16_t>(byte(address) | (byte(address + 1) << 8));
  }

  bool decodable(uint32_t pc) const {
    if (!m_decode_ranges.empty()) {
      for (const ram_range& range : m_decode_ranges) {
        if (pc >= range.start && pc < range.end) return true;
      }
      return false;
    }
    // The mask lets through 0-0xfffff and 0x200000-0x2fffff. The second test admits
    // 0xf80000-0xffffff, which holds the reset entry; a lower pc wraps to a huge unsigned value
    // and fails.
    return (pc & 0xffd00000) == 0 || pc - 0xf80000 <= 0x7ffff;
  }

  instruction decode(uint32_t pc) {
    m_text.str({});
    m_text.clear();
    uint32_t result = m_disassembler.disassemble(m_text, pc, m_reader);
    instruction insn;
    insn.pc = pc;
    insn.length = result & 0xffff;
    insn.opcode = byte(pc);
    std::string text = m_text.str();
    classify(insn, text);
    if (m_keep_texts) insn.text = std::move(text);
    return insn;
  }

  void classify(instruction& insn, const std::string& text) const {
    const uint32_t pc = insn.pc;
    const uint8_t op = insn.opcode;
    if (insn.length == 0 || text.starts_with("$") || text.find("ERR") != std::string::npos) {
      insn.kind = flow_kind::bad;
      return;
    }
    // Displacements count from the instruction's first byte, not its end, and wrap at 24 bits: pc
    // 0x10 with -0x20 gives 0xfffff0.
    auto relative = [&](int32_t displacement) {
      insn.targets.push_back(to_24_bits(uint64_t{pc} + static_cast<uint32_t>(displacement)));
    };
    if (op == 0x48) {
      insn.kind = flow_kind::call;
      relative(signed_16(pc + 1));
    } else if (op == 0x49) {
      insn.kind = flow_kind::call;
      static const std::regex pattern(R"(^call\s+([0-9A-F]+)(\[PC\])?,.*$)");
      std::smatch match;
      if (std::regex_match(text, match, pattern)) insn.targets.push_back(hex_group(match[1]));
    } else if (op >= 0x60 && op <= 0x7f) {
      relative(op <= 0x6f ? static_cast<int8_t>(byte(pc + 1)) : signed_16(pc + 1));
      // Masking bit 4 folds 0x7a onto 0x6a, the byte and 16-bit forms that never fall through. The
      // rest of the range continues at the next instruction as well.
      insn.kind = (op & 0xef) == 0x6a ? flow_kind::jump : flow_kind::branch;
    } else if (op == 0xc6 || op == 0xc7) {
      insn.kind = flow_kind::branch;
      relative(signed_16(pc + 2));
    } else if (op == 0xc9 || op == 0xf8 || op == 0xf9) {
      // No target is read for these calls; only edges can supply one.
      insn.kind = flow_kind::call;
    } else if (op == 0xca || op == 0xe2 || op == 0xe3 || op == 0xea || op == 0xeb || op == 0xfa ||
               op == 0xfb) {
      insn.kind = flow_kind::ret;
    } else if (op == 0xd6 || op == 0xd7) {
      insn.kind = flow_kind::jump;
      branch_target(insn, text);
    } else if (op == 0xe8 || op == 0xe9) {
      insn.kind = flow_kind::call;
      branch_target(insn, text);
    } else {
      insn.kind = flow_kind::normal;
    }
  }

  const std::vector<unsigned char>& m_image;
  bool m_keep_texts;
  const std::vector<ram_range>& m_decode_ranges;
  v60_disassembler m_disassembler;
  // Captures this, so a copied or moved analyser would still read through the old object.
  util::disasm_interface::byte_reader m_reader = [this](uint32_t address) { return byte(address); };
  std::ostringstream m_text;
};

// Follows branches, jumps and fall-through but not call targets, so callees stay out. The
// collected set is local to one entry, so code shared by two functions appears in both. The caller
// passes only entries that decoded properly.
function form_function(const analyser& found, uint32_t entry,
                       const std::map<uint32_t, std::set<uint32_t>>& edges) {
  std::deque<uint32_t> queue{entry};
  std::set<uint32_t> collected;
  while (!queue.empty()) {
    uint32_t pc = queue.front();
    queue.pop_front();
    for (;;) {
      if (collected.count(pc)) break;
      auto it = found.instructions.find(pc);
      if (it == found.instructions.end() || it->second.kind == flow_kind::bad) break;
      const instruction& insn = it->second;
      collected.insert(pc);
      if (insn.kind == flow_kind::branch || insn.kind == flow_kind::jump) {
        queue.insert(queue.end(), insn.targets.begin(), insn.targets.end());
        if (auto e = edges.find(pc); e != edges.end()) {
          queue.insert(queue.end(), e->second.begin(), e->second.end());
        }
      }
      if (insn.kind == flow_kind::jump || insn.kind == flow_kind::ret) break;
      pc = to_24_bits(uint64_t{pc} + insn.length);
    }
  }
  // The entry comes first even when a backward jump reaches lower addresses; the others follow in
  // ascending order.
  function result;
  result.entry = entry;
  result.instructions.push_back(entry);
  for (uint32_t pc : collected) {
    if (pc != entry) result.instructions.push_back(pc);
  }
  return result;
}

}  // namespace

const char* flow_kind_name(flow_kind kind) {
  switch (kind) {
    case flow_kind::normal:
      return "normal";
    case flow_kind::branch:
      return "branch";
    case flow_kind::jump:
      return "jump";
    case flow_kind::call:
      return "call";
    case flow_kind::ret:
      return "ret";
    case flow_kind::bad:
      break;
  }
  return "bad";
}

analysis analyse(const std::vector<unsigned char>& image, const hints& code_map, bool keep_texts,
                 const std::vector<ram_range>& decode_ranges) {
  analysis result;
  result.ram_ranges = code_map.ram_ranges;
  analyser work(image, keep_texts, decode_ranges);
  work.entries = code_map.entries;
  work.entries.insert(reset_entry);
  work.edges = code_map.edges;
  work.walk(code_map.profiled_pcs);

  // Edges only mean something from a transfer that was decoded, and a
  // transfer's own fall-through is no edge.
  for (auto it = work.edges.begin(); it != work.edges.end();) {
    auto insn = work.instructions.find(it->first);
    if (insn == work.instructions.end() || insn->second.kind == flow_kind::normal) {
      it = work.edges.erase(it);
      continue;
    }
    // A branch at 0x100 of length 2 loses a target of 0x102, which the walk reaches anyway. A
    // source left without targets is dropped.
    it->second.erase(to_24_bits(uint64_t{insn->second.pc} + insn->second.length));
    it = it->second.empty() ? work.edges.erase(it) : std::next(it);
  }

  // Without this the second walk would stop at once on every address already decoded.
  work.instructions.clear();
  work.walk(code_map.profiled_pcs);

  for (uint32_t entry : work.entries) {
    auto it = work.instructions.find(entry);
    if (it == work.instructions.end() || it->second.kind == flow_kind::bad) continue;
    result.functions.push_back(form_function(work, entry, work.edges));
  }
  // Call edges are left out here because the walk has already turned their targets into entries.
  for (auto& [source, targets] : work.edges) {
    auto it = work.instructions.find(source);
    if (it == work.instructions.end()) continue;
    if (it->second.kind == flow_kind::branch || it->second.kind == flow_kind::jump) {
      it->second.hinted_targets.assign(targets.begin(), targets.end());
    }
  }
  // Moved last, since forming functions and filling the hinted targets read both maps.
  result.edges = std::move(work.edges);
  result.instructions = std::move(work.instructions);
  return result;
}

}  // namespace rec
