// tools/romset.py as a player uses it: its listing of a zip is what the
// program's listing parser reads, its extracted images are what the program
// reads from a folder byte for byte, and what it refuses it refuses with the
// program's own message.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <utility>

#include "board/romset/listing.h"
#include "board/romset/romset.h"
#include "board/romset/romset_fixture.h"

namespace fs = std::filesystem;
using namespace romset_test;

namespace {

// What one run of the tool left behind. The two streams are kept apart so that a test can compare
// the error text exactly; exit_code is -1 when the shell did not exit normally.
struct tool_result {
  int exit_code = -1;
  std::string output;
  std::string error_output;
};

// Reads a whole file without changing its bytes; one that cannot be opened gives an empty string.
std::string text_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The paths are the test's own scratch paths, quoted for the shell.
tool_result run_tool(const scratch_folder& scratch, const std::vector<std::string>& arguments) {
  // Single quotes let an argument hold spaces, as the refusal test's folder names do, but no
  // argument may contain a single quote itself.
  std::string command = "python3 '" + std::string(KX_ROMSET_TOOL) + "'";
  for (const std::string& argument : arguments) command += " '" + argument + "'";
  const std::string out = scratch.file("tool.out"), err = scratch.file("tool.err");
  command += " >'" + out + "' 2>'" + err + "'";
  tool_result result;
  const int status = std::system(command.c_str());
  // std::system returns a wait status, not the exit code, and WEXITSTATUS has a meaning only after
  // a normal exit.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.output = text_of(out);
  result.error_output = text_of(err);
  return result;
}

struct named_member {
  std::string name;
  bytes data;
};

// A made-up racing-game set: its members, the listings that name them in an
// assets folder, the set's zip and the I/O board BIOS zip beside it. The
// sizes are odd and some overrun their images, so that every laying-in mode
// meets its edges.
class romset_tool : public ::testing::Test {
 protected:
  // Declared first because the paths below are initialised from it, and members are initialised in
  // order of declaration.
  scratch_folder scratch;
  std::string assets = scratch.file("assets");
  std::string zip = scratch.file("downloads/qd.zip");
  std::string bios_zip = scratch.file("downloads/karvexio.zip");
  std::vector<named_member> common, own;
  named_member io_bios{"ioboard.ic3", with_crc(pattern(301, 90), io_bios_crc)};
  named_member adv_io_bios{"ioboard2.ic1", with_crc(pattern(77, 91), adv_io_bios_crc)};

  // Builds the whole set anew: members, listings, then zips. The refusal test calls it again
  // before each case, which is why the vectors are cleared first and all the files are written
  // again.
  void SetUp() override {
    const romset& qd = *find_romset("qd");
    common.clear();
    own.clear();
    for (size_t i = 0; i < common_romset_files.size(); ++i)
      common.push_back({"common" + std::to_string(i) + ".ic", pattern(97 + 31 * i, 10 + i)});
    for (size_t i = 0; i < qd.file_count; ++i) {
      // The xgu program (line 13) is longer than its 0x2000-byte image.
      const size_t size = i == 12 ? 0x2101 : 129 + 37 * i;
      own.push_back({"qd" + std::to_string(i) + ".ic", pattern(size, 40 + i)});
    }
    // Both I/O board images are named in the common listing but stay out of the set's zip. The
    // first goes into the BIOS zip; the second is in neither zip, and the images test still
    // expects the set to load.
    std::vector<named_member> common_lines = common;
    common_lines.push_back(io_bios);
    common_lines.push_back(adv_io_bios);
    fs::create_directories(assets + "/games/qd");
    write_text(assets + "/games/common.romset", listing(common_lines));
    write_text(assets + "/games/qd/qd.romset", listing(own));
    fs::create_directories(scratch.file("downloads"));
    write_set_zip(own);
    make_zip(bios_zip, {{io_bios.name, io_bios.data, true}});
    set_romset_assets_folder(assets);
  }
  // Takes the setting back, so that a later test does not look for listings in this test's scratch
  // folder.
  void TearDown() override { set_romset_assets_folder({}); }

  // Writes one line for each member, its name and its CRC-32 as eight hex digits with leading
  // zeros, so 0x1a2b becomes 00001a2b. The CRC is taken from the data, so the listing matches the
  // members it is given.
  static std::string listing(const std::vector<named_member>& members) {
    std::string text = "# made by the test\n";
    char crc[16];
    for (const named_member& member : members) {
      std::snprintf(crc, sizeof crc, "%08x", crc_of(member.data));
      text += member.name + " " + crc + "\n";
    }
    return text;
  }
  // Writes the common members first and then the set's own, under a qd/ folder. Storage
  // alternates, starting with a stored member, so those at even positions are stored; the
  // damaged-member case depends on that for position 2.
  void write_set_zip(const std::vector<named_member>& set_files) {
    std::vector<zip_entry> entries;
    bool deflated = false;
    // as_const gives both pointers the same type, which the braced list needs.
    for (const std::vector<named_member>* group : {&std::as_const(common), &set_files})
      for (const named_member& member : *group) {
        entries.push_back({"qd/" + member.name, member.data, deflated});
        deflated = !deflated;
      }
    // Removing the old zip first makes sure that no member of an earlier version stays in it.
    fs::remove(zip);
    make_zip(zip, entries);
  }
};

TEST_F(romset_tool, its_listing_of_a_zip_reads_back_through_the_listing_parser) {
  const tool_result result = run_tool(scratch, {"--list", zip});
  ASSERT_EQ(result.exit_code, 0) << result.error_output;
  write_text(scratch.file("listed.romset"), result.output);
  std::vector<romset_listing_entry> entries;
  std::string error;
  // Only the members of the set's own zip count here; the BIOS zip is not given to the tool.
  const size_t members = common.size() + own.size();
  ASSERT_TRUE(read_romset_listing(scratch.file("listed.romset"), members, entries, error)) << error;
  for (size_t i = 0; i < members; ++i) {
    // Entries follow the zip's order, so those past the common members belong to the set's own
    // list.
    const named_member& member = i < common.size() ? common[i] : own[i - common.size()];
    EXPECT_EQ(entries[i].name, member.name) << "without the zip's folder";
    EXPECT_EQ(entries[i].crc, crc_of(member.data)) << member.name;
    EXPECT_TRUE(entries[i].alt_name.empty());
  }
  // Each member's size is told on the comment line above it.
  EXPECT_NE(result.output.find("# 8449 bytes\nqd12.ic "), std::string::npos) << result.output;
}

TEST_F(romset_tool, its_images_are_what_the_program_reads_from_the_zip_byte_for_byte) {
  const std::string folder = scratch.file("build/qd");
  const tool_result result = run_tool(scratch, {"--assets", assets, "--game", "qd", zip, folder});
  ASSERT_EQ(result.exit_code, 0) << result.error_output;
  EXPECT_EQ(result.output, "wrote 9 images into " + folder + "\n");

  // The program is handed both zips, while the tool above got only the set's zip and has to find
  // the BIOS zip in the same folder.
  const romset_load_result from_zip = find_romset("qd")->load_zip({zip, bios_zip});
  ASSERT_TRUE(from_zip.ok) << from_zip.error;
  const std::optional<karvex_regions> from_folder = load_regions(folder, "qd");
  ASSERT_TRUE(from_folder);
  const karvex_regions& a = from_zip.regions;
  const karvex_regions& b = *from_folder;
  // Pairs each image's file name with a pointer to its member, so that one loop can compare the
  // contents and check the files.
  const std::pair<const char*, std::vector<uint8_t> karvex_regions::*> images[] = {
      {"maincpu", &karvex_regions::maincpu},
      {"copro_tables", &karvex_regions::copro_tables},
      {"copro_data", &karvex_regions::copro_data},
      {"polygons", &karvex_regions::polygons},
      {"sndcpu", &karvex_regions::sndcpu},
      {"pcm1", &karvex_regions::pcm1},
      {"pcm2", &karvex_regions::pcm2},
      {"xgu_program", &karvex_regions::xgu_program},
      {"ioboard", &karvex_regions::ioboard},
      {"ioboard2", &karvex_regions::ioboard2},
      {"mpegcpu", &karvex_regions::mpegcpu},
      {"mpeg", &karvex_regions::mpeg},
  };
  for (const auto& [name, image] : images) {
    EXPECT_EQ(b.*image, a.*image) << name;
    // An empty image must have no file at all, not a file of zero bytes.
    EXPECT_EQ(fs::exists(folder + "/" + name + ".bin"), !(a.*image).empty()) << name;
  }
  // Two empty images would also compare equal; this shows that the ioboard comparison had bytes to
  // compare.
  EXPECT_FALSE(a.ioboard.empty());
}

// What the program refuses the tool refuses with the same message, and
// writes nothing.
TEST_F(romset_tool, refuses_a_set_with_the_programs_own_message) {
  // One way to break a good set: `what` names the case in failure messages and in the output
  // folder, and `spoil` does the damage after SetUp.
  struct refusal {
    const char* what;
    std::function<void()> spoil;
  };
  const refusal cases[] = {
      {"an empty listing", [&] { write_text(assets + "/games/qd/qd.romset", "# to fill in\n"); }},
      {"a listing one line short",
       [&] {
         std::vector<named_member> short_one(own.begin(), own.end() - 1);
         write_text(assets + "/games/qd/qd.romset", listing(short_one));
       }},
      {"five members missing",
       [&] { write_set_zip(std::vector<named_member>(own.begin(), own.end() - 5)); }},
      {"a damaged member",
       [&] {
         // A byte of the third member (stored) changes under its CRC-32.
         const size_t at = member_data_offset(zip, 2);
         // Opening for both reading and writing keeps the contents; out alone would truncate the
         // zip.
         std::fstream file(zip, std::ios::in | std::ios::out | std::ios::binary);
         file.seekp(static_cast<std::streamoff>(at));
         file.put('\x5a');
       }},
      {"no BIOS zip beside it", [&] { fs::remove(bios_zip); }},
      {"no zip at all", [&] { write_text(zip, "not a zip"); }},
  };
  for (const refusal& c : cases) {
    SCOPED_TRACE(c.what);
    // Undoes the damage of the case before, so that each case has a single fault.
    SetUp();
    c.spoil();
    std::vector<std::string> archives = {zip};
    // The program is given the BIOS zip only when it exists, so both sides judge the same files.
    if (fs::exists(bios_zip)) archives.push_back(bios_zip);
    const romset_load_result loaded = find_romset("qd")->load_zip(archives);
    // Without a refusal by the program there is no message to compare, so the test stops here.
    ASSERT_FALSE(loaded.ok);
    const std::string folder = scratch.file(std::string("refused/") + c.what);
    const tool_result result = run_tool(scratch, {"--assets", assets, "--game", "qd", zip, folder});
    EXPECT_EQ(result.exit_code, 1);
    // The whole error stream must match, so even one extra line, such as a Python traceback, fails
    // the case.
    EXPECT_EQ(result.error_output, "romset.py: " + loaded.error + "\n");
    EXPECT_FALSE(fs::exists(folder));
  }
}

}  // namespace
