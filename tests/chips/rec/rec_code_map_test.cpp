// The code map: reading its line forms, rejecting invalid RAM ranges, and
// writing analyses back as code maps and listings.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "chips/rec/rec.h"

namespace rec_code_map_test {

std::string temp_path(const std::string& name) {
  return testing::TempDir() + name;
}

// Binary mode keeps the newlines as they are, which matters because the tests compare whole files
// byte for byte.
void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Loads `text` as a code map into fresh hints.
bool load_text(const std::string& text, rec::hints& out) {
  std::string path = temp_path("rec_code_map.txt");
  write_file(path, text);
  bool ok = out.load(path);
  std::remove(path.c_str());
  return ok;
}

// One row is a whole file of one line, with everything that must come of it. An ignored line
// therefore has four empty results, and a line that fills the wrong set fails too.
struct line_case {
  const char* line;
  std::set<uint32_t> entries;
  std::map<uint32_t, std::set<uint32_t>> edges;
  std::set<uint32_t> profiled;
  std::vector<rec::ram_range> ram;
};

// Unknown keywords and lines with a missing or unreadable number are skipped without failing the
// load. Numbers are hexadecimal, with or without 0x. For `irq` the second number is the entry, and
// `pc` counts only when a second number follows. The end of a `ram` range is exclusive, so 1000000
// is the highest one allowed.
const line_case line_cases[] = {
    {"# a comment\n", {}, {}, {}, {}},
    {"\n", {}, {}, {}, {}},
    {"what 12 34\n", {}, {}, {}, {}},
    {"entry 1a2b\n", {0x1a2b}, {}, {}, {}},
    {"entry 0x1A2B\n", {0x1a2b}, {}, {}, {}},
    {"entry   f80000 trailing words\n", {0xf80000}, {}, {}, {}},
    {"entry\n", {}, {}, {}, {}},
    {"entry zz\n", {}, {}, {}, {}},
    {"irq 3 1a2b\n", {0x1a2b}, {}, {}, {}},
    {"irq 3\n", {}, {}, {}, {}},
    {"pc 1234 99\n", {}, {}, {0x1234}, {}},
    {"pc 1234\n", {}, {}, {}, {}},
    {"edge 1000 2000\n", {}, {{0x1000, {0x2000}}}, {}, {}},
    {"edge 1000\n", {}, {}, {}, {}},
    {"ram 400000 410000\n", {}, {}, {}, {{0x400000, 0x410000}}},
    {"ram 0 1000000\n", {}, {}, {}, {{0, 0x1000000}}},
    {"entry 123456789abcdef0123\n", {0xffffffff}, {}, {}, {}},  // saturates
    {" entry 10\n", {}, {}, {}, {}},                            // keyword must begin the line
};

TEST(rec_code_map_test, LineFormsAsATable) {
  for (const line_case& c : line_cases) {
    rec::hints h;
    ASSERT_TRUE(load_text(c.line, h)) << c.line;
    EXPECT_EQ(h.entries, c.entries) << c.line;
    EXPECT_EQ(h.edges, c.edges) << c.line;
    EXPECT_EQ(h.profiled_pcs, c.profiled) << c.line;
    EXPECT_EQ(h.ram_ranges, c.ram) << c.line;
  }
}

TEST(rec_code_map_test, InvalidRamRangesRejectTheFile) {
  // A reversed range, an empty one, and one that ends a single byte past the 16 MB address space.
  const char* invalid[] = {"ram 410000 400000\n", "ram 400000 400000\n", "ram 0 1000001\n"};
  for (const char* line : invalid) {
    rec::hints h;
    std::string path = temp_path("rec_code_map_invalid.txt");
    // The bad line stands between two good ones to show where reading stops: 0x100 is kept and
    // 0x200 is never reached.
    write_file(path, std::string("entry 100\n") + line + "entry 200\n");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(h.load(path)) << line;
    // The message ends with the offending line as read, including its newline, so none is added
    // here.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "rec: invalid RAM code range in " + path + ": " + line);
    EXPECT_EQ(h.entries, std::set<uint32_t>{0x100}) << "what came before stays";
    std::remove(path.c_str());
  }
}

// The order is that of the file, not of the addresses: 0x500000 stays first, and its repetition is
// dropped.
TEST(rec_code_map_test, RangesAreKeptInOrderWithoutDuplicates) {
  rec::hints h;
  ASSERT_TRUE(load_text("ram 500000 500100\nram 400000 400100\nram 500000 500100\n", h));
  EXPECT_EQ(h.ram_ranges,
            (std::vector<rec::ram_range>{{0x500000, 0x500100}, {0x400000, 0x400100}}));
}

TEST(rec_code_map_test, LongLinesAreReadInPieces) {
  // 255 characters per piece: the second piece begins with "entry 42".
  std::string line = "# " + std::string(253, 'x') + "entry 42\n";
  rec::hints h;
  ASSERT_TRUE(load_text(line, h));
  EXPECT_EQ(h.entries, std::set<uint32_t>{0x42});
}

// Differs from a file with nothing useful in it, which loads successfully and leaves the hints
// empty.
TEST(rec_code_map_test, MissingFileIsAFailure) {
  rec::hints h;
  EXPECT_FALSE(h.load(temp_path("no_such_code_map.txt")));
}

// Built by hand, so that the writers are tested without the analysis. It has a direct call, an
// indirect jump with a hinted target and a return, in two functions.
rec::analysis small_analysis() {
  rec::analysis a;
  rec::instruction first{0x1000, 3, 0x48, rec::flow_kind::call, "bsr     1800", {0x1800}, {}};
  rec::instruction second{0x1003, 2, 0xd6, rec::flow_kind::jump, "jmp     [R3]", {}, {0x1010}};
  rec::instruction callee{0x1800, 1, 0xca, rec::flow_kind::ret, "rsr", {}, {}};
  a.instructions = {{0x1000, first}, {0x1003, second}, {0x1800, callee}};
  a.functions = {{0x1000, {0x1000, 0x1003}}, {0x1800, {0x1800}}};
  // Given in descending order on purpose of the check below: the set sorts them, so 001008 is
  // written before 001010.
  a.edges = {{0x1003, {0x1010, 0x1008}}};
  a.ram_ranges = {{0x400000, 0x401000}};
  return a;
}

// Entries come first, then RAM ranges, then edges with one line per target, all in six hexadecimal
// digits. The exact text is compared, and then the file is loaded to show that the reader takes
// what the writer makes.
TEST(rec_code_map_test, WrittenCodeMapReadsBack) {
  std::string path = temp_path("rec_written_map.txt");
  ASSERT_TRUE(rec::write_code_map(small_analysis(), path));
  EXPECT_EQ(read_file(path),
            "# Karvex code map for the recompiler: where the functions start\n"
            "# and where the indirect jumps and calls lead. Addresses only, nothing from the "
            "ROM.\n"
            "entry 001000\nentry 001800\nram 400000 401000\nedge 001003 001008\n"
            "edge 001003 001010\n");
  // A finished write must leave no temporary file beside the map.
  EXPECT_FALSE(std::ifstream(path + ".tmp").good());
  rec::hints h;
  ASSERT_TRUE(h.load(path));
  EXPECT_EQ(h.entries, (std::set<uint32_t>{0x1000, 0x1800}));
  EXPECT_EQ(h.edges.at(0x1003), (std::set<uint32_t>{0x1008, 0x1010}));
  EXPECT_EQ(h.ram_ranges.size(), 1u);
  std::remove(path.c_str());
}

TEST(rec_code_map_test, ListingNamesFunctionsAndInstructions) {
  std::string path = temp_path("rec_listing.txt");
  ASSERT_TRUE(rec::write_listing(small_analysis(), path));
  EXPECT_EQ(read_file(path),
            "F 001000\n"
            "I 001000 3 call 001800 ; bsr     1800\n"
            "I 001003 2 jump ; jmp     [R3]\n"
            "F 001800\n"
            "I 001800 1 ret ; rsr\n");
  std::remove(path.c_str());
}

// The writers report the failure through their result and do not create the folder.
TEST(rec_code_map_test, WritingIntoAMissingFolderFails) {
  std::string path = temp_path("no_such_folder/map.txt");
  EXPECT_FALSE(rec::write_code_map(small_analysis(), path));
  EXPECT_FALSE(rec::write_listing(small_analysis(), path));
}

}  // namespace rec_code_map_test
