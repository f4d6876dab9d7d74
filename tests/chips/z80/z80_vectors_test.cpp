// The public single-instruction vectors: every opcode file, one instruction
// from each initial state, then every register, F, WZ, the interrupt state,
// the listed RAM, the port accesses and the T-states are compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/log/log.h"
#include "chips/z80/z80.h"
#include "support/test_sample.h"
#include "support/testdata.h"
#include "z80_test_bus.h"

namespace {

using nlohmann::json;

// Where this core is designed to differ from the processor the vectors were
// taken from. Each entry names the opcode files, what is not compared there
// (F bits, or whole fields) and why.
struct design_difference {
  // Names as run_file derives them, in lower case and without the extensions: "ed_57" for
  // ed_57.json.gz.
  std::vector<std::string> files;
  // 0x28 is bits 5 and 3, the flags F5 and F3; 0xbf is every bit but 0x40, so that Z alone is
  // still compared.
  uint8_t ignored_flags;  // F bits left out of the comparison
  // Each of these drops one whole field from the comparison: the first two in compare_state, the
  // cycles in run_file.
  bool ignore_im, ignore_iff1, ignore_cycles;
  const char* reason;
};

// The list is static, so the pointers difference_for returns into it stay valid for the rest of
// the program.
const std::vector<design_difference>& design_differences() {
  static const std::vector<design_difference> list = {
      {{"ed_57", "ed_5f"}, 0x28, false, false, false, "LD A,I and LD A,R keep F5 and F3"},
      {{"ed_40", "ed_48", "ed_50", "ed_58", "ed_60", "ed_68", "ed_70", "ed_78"},
       0x28,
       false,
       false,
       false,
       "IN r,(C) and IN F,(C) keep F5 and F3"},
      {{"ed_a2", "ed_a3", "ed_aa", "ed_ab", "ed_b2", "ed_b3", "ed_ba", "ed_bb"},
       0xbf,
       false,
       false,
       false,
       "INI, IND, OUTI, OUTD and their repeats set Z from B and N, and keep every other flag"},
      {{"37", "3f", "dd_37", "dd_3f", "fd_37", "fd_3f"},
       0x28,
       false,
       false,
       false,
       "SCF and CCF take F5 and F3 from A alone, whatever the previous instruction"},
      {{"ed_4e", "ed_6e"},
       0,
       true,
       false,
       false,
       "ED 4E and ED 6E are unknown ED opcodes here, not IM 0"},
      {{"ed_4d"}, 0, false, true, false, "RETI leaves IFF1 as it is"},
      {{"dd_26", "dd_2e", "fd_26", "fd_2e"},
       0,
       false,
       false,
       true,
       "LD IXH,n, LD IXL,n, LD IYH,n and LD IYL,n cost 8 T-states like every index-half form"},
  };
  return list;
}

// Returns the first entry that names the file, or null when everything is to be compared. A file
// that needs two exemptions must have both in one entry, as a second entry would never be reached.
const design_difference* difference_for(const std::string& file) {
  for (const auto& d : design_differences()) {
    if (std::find(d.files.begin(), d.files.end(), file) != d.files.end()) return &d;
  }
  return nullptr;
}

// The ED opcodes that report themselves as unknown.
bool is_unknown_ed(const std::string& file) {
  // ed_77 and ed_7f are here for their message alone: they have no entry among the design
  // differences, so their whole final state is compared.
  return file == "ed_4e" || file == "ed_6e" || file == "ed_77" || file == "ed_7f";
}

// Sets only what the vector lists. The rest must come from z80_reset, and RAM outside the listed
// cells must already be zero.
void load_state(z80_core& core, z80_test_bus& bus, const json& s) {
  core.pc = s["pc"];
  core.sp = s["sp"];
  core.a = s["a"];
  core.b = s["b"];
  core.c = s["c"];
  core.d = s["d"];
  core.e = s["e"];
  core.h = s["h"];
  core.l = s["l"];
  z80_set_f(core, s["f"]);
  core.i = s["i"];
  core.r = s["r"];
  core.ix = s["ix"];
  core.iy = s["iy"];
  core.wz = s["wz"];
  // The alternate pairs come as 16-bit words, high register first: an `af_` of 0x12f0 gives a_alt
  // 0x12 and f_alt 0xf0.
  unsigned af = s["af_"], bc = s["bc_"], de = s["de_"], hl = s["hl_"];
  core.a_alt = static_cast<uint8_t>(af >> 8);
  core.f_alt = static_cast<uint8_t>(af);
  core.b_alt = static_cast<uint8_t>(bc >> 8);
  core.c_alt = static_cast<uint8_t>(bc);
  core.d_alt = static_cast<uint8_t>(de >> 8);
  core.e_alt = static_cast<uint8_t>(de);
  core.h_alt = static_cast<uint8_t>(hl >> 8);
  core.l_alt = static_cast<uint8_t>(hl);
  core.interrupt_mode = s["im"];
  core.iff1 = s["iff1"].get<int>() & 1;
  core.iff2 = s["iff2"].get<int>() & 1;
  // A cell is an address and a value. It goes straight into RAM, past the write callback, so it
  // does not show up in `written`.
  for (const auto& cell : s["ram"]) bus.ram[cell[0].get<unsigned>()] = cell[1];
}

// Compares the core with a final state; returns the differences as text.
std::string compare_state(const z80_core& core, const z80_test_bus& bus, const json& s,
                          const design_difference* diff) {
  std::ostringstream out;
  // Values print in decimal, as in " a=5 (want 6)". If nothing differs the stream stays empty,
  // which run_file takes as a pass.
  auto check = [&](const char* name, unsigned got, unsigned want) {
    if (got != want) out << " " << name << "=" << got << " (want " << want << ")";
  };
  check("pc", core.pc, s["pc"]);
  check("sp", core.sp, s["sp"]);
  check("a", core.a, s["a"]);
  check("b", core.b, s["b"]);
  check("c", core.c, s["c"]);
  check("d", core.d, s["d"]);
  check("e", core.e, s["e"]);
  check("h", core.h, s["h"]);
  check("l", core.l, s["l"]);
  // The mask clears the ignored bits on both sides: 0x28 leaves 0xd7, 0xbf leaves 0x40, and no
  // entry leaves all eight bits.
  uint8_t mask = static_cast<uint8_t>(~(diff ? diff->ignored_flags : 0));
  check("f", z80_get_f(core) & mask, s["f"].get<unsigned>() & mask);
  check("i", core.i, s["i"]);
  check("r", core.r, s["r"]);
  check("ix", core.ix, s["ix"]);
  check("iy", core.iy, s["iy"]);
  check("wz", core.wz, s["wz"]);
  check("af_", static_cast<unsigned>(core.a_alt << 8 | core.f_alt), s["af_"]);
  check("bc_", static_cast<unsigned>(core.b_alt << 8 | core.c_alt), s["bc_"]);
  check("de_", static_cast<unsigned>(core.d_alt << 8 | core.e_alt), s["de_"]);
  check("hl_", static_cast<unsigned>(core.h_alt << 8 | core.l_alt), s["hl_"]);
  if (!(diff && diff->ignore_im)) check("im", core.interrupt_mode, s["im"]);
  if (!(diff && diff->ignore_iff1)) check("iff1", core.iff1, s["iff1"]);
  check("iff2", core.iff2, s["iff2"]);
  for (const auto& cell : s["ram"]) {
    unsigned address = cell[0];
    if (bus.ram[address] != cell[1].get<unsigned>()) {
      out << " ram[" << address << "]=" << unsigned{bus.ram[address]} << " (want " << cell[1]
          << ")";
    }
  }
  return out.str();
}

// Runs every test of one opcode file; returns a line per failing test.
std::vector<std::string> run_file(const std::filesystem::path& path) {
  // Two extensions have to go: ed_57.json.gz becomes ed_57.json and then ed_57.
  const std::string file = path.stem().stem().string();
  const design_difference* diff = difference_for(file);
  json tests = json::parse(test_support::read_gzip_file(path));
  std::vector<std::string> failures;
  z80_core core;
  // One bus serves all the tests of the file, so each test has to leave its RAM zeroed for the
  // next.
  auto bus = std::make_unique<z80_test_bus>();
  for (size_t index = 0; index < tests.size(); ++index) {
    if (!kx_test::in_sample(index)) continue;
    const json& t = tests[index];
    // Each vector is a machine of its own, so an unknown opcode's report is
    // the first of its log and prints.
    log_record vector_log;
    log_scope vector_scope(vector_log);
    // The order matters: load_state overwrites the registers the reset has set. It does not set
    // `cycles`, which is later compared as a total and so has to start from zero here.
    z80_reset(core);
    bus->attach(core);
    load_state(core, *bus, t["initial"]);
    bus->port_script.clear();
    bus->port_script_next = 0;
    bus->port_log.clear();
    bus->written.clear();
    std::vector<z80_port_access> expected_ports;
    for (const auto& p : t["ports"]) {
      // A port entry is address, value and direction; the address is cut to its low byte, the port
      // the core sees. Reads also feed the script, so the instruction receives the very values the
      // vector recorded.
      z80_port_access access{static_cast<uint8_t>(p[0].get<unsigned>()), p[1],
                             p[2].get<std::string>() == "w"};
      if (!access.write) bus->port_script.push_back(access.value);
      expected_ports.push_back(access);
    }

    // The capture is open from just before the step until the state has been compared, and must be
    // closed in the same test before another can start.
    if (is_unknown_ed(file)) testing::internal::CaptureStderr();
    z80_step(core);
    std::string problems = compare_state(core, *bus, t["final"], diff);
    if (is_unknown_ed(file)) {
      std::string message = testing::internal::GetCapturedStderr();
      // Drops "ed_" and raises the hexadecimal letters: ed_4e becomes 4e, then 4E, and the
      // expected line is "unknown ED opcode: 4E".
      std::string hex = file.substr(3);
      std::transform(hex.begin(), hex.end(), hex.begin(),
                     [](char ch) { return ch >= 'a' && ch <= 'f' ? ch - 'a' + 'A' : ch; });
      std::string want = "unknown ED opcode: " + hex + "\n";
      if (message != want) problems += " stderr=\"" + message + "\"";
    }
    if (!(diff && diff->ignore_cycles) && core.cycles != t["cycles"].get<unsigned>()) {
      problems += " cycles=" + std::to_string(core.cycles) + " (want " +
                  std::to_string(t["cycles"].get<unsigned>()) + ")";
    }
    // Compares number, order, port, value and direction, so a missing or an extra access fails
    // too.
    if (bus->port_log != expected_ports) problems += " ports differ";
    if (!problems.empty()) failures.push_back(t["name"].get<std::string>() + ":" + problems);

    // Zeroes just the cells this test loaded or wrote, which spares clearing 64 KB for every
    // vector. Both loops are needed: an instruction may write to addresses the initial state does
    // not list.
    for (const auto& cell : t["initial"]["ram"]) bus->ram[cell[0].get<unsigned>()] = 0;
    for (uint16_t address : bus->written) bus->ram[address] = 0;
  }
  return failures;
}

// The opcode pages, one test each: a page's files share a name prefix.
struct page {
  const char* name;
  bool (*contains)(const std::string& file);
};

bool has_prefix(const std::string& file, const char* prefix) {
  // With a start position of 0, rfind can match at the front only, so it does not search the rest
  // of the name.
  return file.rfind(prefix, 0) == 0;
}

// The dd and fd pages leave out the names that go on with cb, so that dd_cb files run under ddcb
// alone. Unprefixed opcodes are known by their two-character names, such as "37".
const page pages[] = {
    {"main", [](const std::string& f) { return f.size() == 2; }},
    {"cb", [](const std::string& f) { return has_prefix(f, "cb_"); }},
    {"ed", [](const std::string& f) { return has_prefix(f, "ed_"); }},
    {"dd", [](const std::string& f) { return has_prefix(f, "dd_") && !has_prefix(f, "dd_cb"); }},
    {"fd", [](const std::string& f) { return has_prefix(f, "fd_") && !has_prefix(f, "fd_cb"); }},
    {"ddcb", [](const std::string& f) { return has_prefix(f, "dd_cb"); }},
    {"fdcb", [](const std::string& f) { return has_prefix(f, "fd_cb"); }},
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// `page`; parameters then print as their name.
void PrintTo(const page& p, std::ostream* out) {
  *out << p.name;
}

class Z80Vectors : public testing::TestWithParam<page> {};

TEST_P(Z80Vectors, EveryFileOfThePage) {
  auto root = test_support::testdata_dir();
  ASSERT_TRUE(root.has_value()) << test_support::testdata_missing_message();
  const std::filesystem::path folder = *root / "z80";
  ASSERT_TRUE(std::filesystem::is_directory(folder)) << "Z80 vectors missing: " << folder;

  // The set sorts the paths, as directory_iterator promises no order; files run and fail in the
  // same order everywhere.
  std::set<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    // ".json.gz" has 8 characters. The length is tested first because for a shorter name `size() -
    // 8` would wrap round and substr would throw.
    if (name.size() < 8 || name.substr(name.size() - 8) != ".json.gz") continue;
    if (GetParam().contains(entry.path().stem().stem().string())) files.insert(entry.path());
  }
  // Without this a page with no files would pass, having compared nothing.
  ASSERT_FALSE(files.empty()) << "no vector files for the " << GetParam().name << " page in "
                              << folder;

  for (const auto& path : files) {
    std::vector<std::string> failures = run_file(path);
    // The streamed message is evaluated only when the expectation fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(failures.empty()) << path.filename().string() << ": " << failures.size()
                                  << " of the file's tests fail, first: " << failures.front();
  }
}

INSTANTIATE_TEST_SUITE_P(Pages, Z80Vectors, testing::ValuesIn(pages),
                         [](const testing::TestParamInfo<page>& info) { return info.param.name; });

}  // namespace
