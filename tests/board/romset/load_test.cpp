// Loading ROM sets from zip archives: finding files by CRC-32 and name, the
// placement modes, the messages for the player, and the firmware images.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "board/romset/listing.h"
#include "board/romset/romset.h"
#include "board/romset/romset_fixture.h"

namespace {

using namespace romset_test;

// Runs the loader on small made-up sets whose every byte can be predicted. Two sets, "tst" and
// "tsa", are registered before main; the fixture then writes matching listings into a scratch
// assets folder and packs generated files into zips. Tests damage one thing at a time, an archive
// member or a listing, and compare the load's error text or the resulting regions. The table here
// gives only region, offset and mode, since names and CRC-32s come from the listing. The last two
// tests check placement and the registry without the fixture.
constexpr romset_file tst_files[] = {
    {nullptr, 0, region_maincpu, 0, 0, nullptr},  {nullptr, 0, region_maincpu, 16, 1, nullptr},
    {nullptr, 0, region_maincpu, 17, 1, nullptr}, {nullptr, 0, region_polygons, 0, 2, nullptr},
    {nullptr, 0, region_sndcpu, 0, 3, nullptr},   {nullptr, 0, region_copro_data, 1, 4, nullptr},
    {nullptr, 0, region_pcm1, 4, 0, nullptr},     {nullptr, 0, region_pcm2, 0, 9, nullptr},
    {nullptr, 0, region_mpegcpu, 1, 3, nullptr},
};
// Runs parallel to tst_files. Several sizes are chosen to misfit: 5 leaves an odd byte for the
// pair mode, and 6 at every fourth byte from offset 1 reaches past a 16-byte image.
constexpr size_t tst_sizes[] = {8, 8, 8, 8, 5, 6, 8, 8, 6};
// The first two are longer than needed: the 16-byte copro_tables image takes 8 bytes from each,
// and the last 2 of the 10 are dropped.
constexpr size_t common_sizes[] = {10, 10, 4, 4, 4, 4, 8};

romset make_tst() {
  romset set;
  set.id = "tst";
  set.zip_name = "tst.zip";
  set.set_name = "tst";
  set.title = "Test Drive";
  // Each pair is a region's size and fill byte, indexed by the region constants. Fills other than
  // zero show which bytes no file has touched.
  set.region_layout = {{{64, 0xff},
                        {16, 0},
                        {16, 0},
                        {16, 0},
                        {8, 0},
                        {8, 0},
                        {8, 0},
                        {8, 0},
                        {16, 0},
                        {0, 0},
                        {4, 0x11},
                        {0, 0}}};
  set.files = tst_files;
  set.file_count = std::size(tst_files);
  set.listing = "games/tst/tst.romset";
  // An index into files. zip_matches looks for the CRC-32 of this file, so it has to be below
  // file_count.
  set.id_file = 3;
  set.needs_io_bios = true;
  return set;
}

constexpr uint32_t extra_crc = 0x600df00d;
constexpr romset_extra_program tsa_extra = {"extra.ic9", extra_crc,
                                            "The coprocessor program extra.ic9 is missing."};

// Starts from "tst" but keeps only the first entry of the same table, so id_file has to move from
// 3 to 0. It asks for the extra program and the advanced firmware in place of the ordinary one.
romset make_tsa() {
  romset set = make_tst();
  set.id = "tsa";
  set.set_name = "tsa";
  set.file_count = 1;
  set.listing = "games/tsa/tsa.romset";
  set.id_file = 0;
  set.region_layout[region_xgu_program] = {8, 0};
  set.extra_program = &tsa_extra;
  set.needs_io_bios = false;
  set.needs_adv_io_bios = true;
  return set;
}

// Registration has to come before any fixture is built, because the fixture dereferences
// find_romset("tst") while its members are initialised.
const bool test_sets_registered = (register_romset(make_tst()), register_romset(make_tsa()), true);

struct rom_file {
  std::string name;
  bytes data;
  std::string alt_name;
  // Worked out from the data on each call, so a listing written after the data changes still
  // agrees with it.
  uint32_t crc() const { return crc_of(data); }
};

// A complete synthetic "tst" set with its listings in a scratch assets folder.
class romset_loading : public ::testing::Test {
 protected:
  scratch_folder folder;
  std::vector<rom_file> common, own;
  // The loader knows the firmware and the extra program by fixed CRC-32s, so with_crc gives the
  // generated bytes those values. The names are invented; the firmware names reach the player's
  // messages through the listing.
  rom_file io_bios{"io-board1.ic2", with_crc(pattern(60, 70), io_bios_crc), ""};
  rom_file adv_io_bios{"io2board.ic", with_crc(pattern(60, 71), adv_io_bios_crc), ""};
  rom_file extra{"extra.ic9", with_crc(pattern(4, 72), extra_crc), ""};
  const romset& tst = *find_romset("tst");

  // Every file gets its own seed, so that files of equal size still differ and a search by CRC-32
  // has one right answer. Only common files 2 to 5 carry an alternative name.
  void SetUp() override {
    for (size_t i = 0; i < 7; ++i)
      common.push_back({"common" + std::to_string(i) + ".ic", pattern(common_sizes[i], 10 + i),
                        i >= 2 && i <= 5 ? "common" + std::to_string(i) + ".alt" : ""});
    for (size_t i = 0; i < std::size(tst_files); ++i)
      own.push_back({"tst" + std::to_string(i) + ".ic", pattern(tst_sizes[i], 30 + i), ""});
    set_romset_assets_folder(folder.path() / "assets");
    write_listings();
  }
  // The assets folder is a global setting, so it is reset to keep later tests from inheriting this
  // fixture's path.
  void TearDown() override { set_romset_assets_folder({}); }

  static std::string listing_text(const std::vector<rom_file>& files) {
    std::string text = "# test listing\n\n";
    // Either case of hexadecimal digits, and either line end, are accepted.
    for (size_t i = 0; i < files.size(); ++i) {
      const rom_file& file = files[i];
      // Eight digits and the terminating null.
      char crc[9];
      // The digits' case alternates with every line and the line end changes on every third, so
      // the first four lines cover all four combinations: 0 is lower case with CRLF, 1 upper with
      // LF, 2 lower with LF and 3 upper with CRLF.
      std::snprintf(crc, sizeof crc, i % 2 ? "%08X" : "%08x", file.crc());
      text += file.name + " " + crc + (file.alt_name.empty() ? "" : "\t" + file.alt_name) +
              (i % 3 ? "\n" : "\r\n");
    }
    return text;
  }
  // Writes all three listings afresh, so a test can also call it to undo its damage. The firmware
  // lines have to come last in the common listing, ordinary before advanced, or the loader refuses
  // it.
  void write_listings() {
    std::vector<rom_file> common_listing = common;
    common_listing.push_back(io_bios);
    common_listing.push_back(adv_io_bios);
    write_text(asset("games/common.romset"), listing_text(common_listing));
    write_text(asset("games/tst/tst.romset"), listing_text(own));
    write_text(asset("games/tsa/tsa.romset"), listing_text({own[0]}));
  }
  std::string asset(const std::string& name) const {
    return (folder.path() / "assets" / name).string();
  }

  std::vector<zip_entry> entries(const std::vector<rom_file>& files) const {
    std::vector<zip_entry> out;
    for (const rom_file& file : files) out.push_back({file.name, file.data, true});
    return out;
  }
  // The order matters to the tests that pick members by index: 0 to 6 are the common files and 7
  // to 15 the set's own, so member 9 is own[2].
  std::vector<zip_entry> whole_set() const {
    std::vector<zip_entry> all = entries(common);
    for (const zip_entry& entry : entries(own)) all.push_back(entry);
    return all;
  }
  std::string zip(const std::string& name, const std::vector<zip_entry>& members) {
    std::string path = folder.file(name);
    make_zip(path, members);
    return path;
  }
  // The set in one archive and the I/O firmware in another, as the host passes them.
  std::vector<std::string> set_and_bios(const std::vector<zip_entry>& members) {
    return {zip("tst.zip", members), zip("karvexio.zip", {{io_bios.name, io_bios.data, true}})};
  }
};

TEST_F(romset_loading, lays_files_in_by_every_mode) {
  romset_load_result result = tst.load_zip(set_and_bios(whole_set()));
  ASSERT_TRUE(result.ok) << result.error;
  const karvex_regions& r = result.regions;
  EXPECT_EQ(r.game, "tst");
  EXPECT_FALSE(r.isolated_playback);

  // Starts as pure fill. The plain file covers bytes 0 to 7, and the other two interleave over 16
  // to 31; bytes 8 to 15 and 32 to 63 have to keep 0xff.
  bytes maincpu(64, 0xff);
  for (size_t i = 0; i < 8; ++i) {
    maincpu[i] = own[0].data[i];           // plain
    maincpu[16 + 2 * i] = own[1].data[i];  // every second byte
    maincpu[17 + 2 * i] = own[2].data[i];
  }
  EXPECT_EQ(r.maincpu, maincpu);

  const bytes& p = own[3].data;  // pairs into 16-bit halves of 32-bit words
  EXPECT_EQ(r.polygons,
            (bytes{p[0], p[1], 0, 0, p[2], p[3], 0, 0, p[4], p[5], 0, 0, p[6], p[7], 0, 0}));
  const bytes& s = own[4].data;  // pairs exchanged; the odd last byte has no partner
  EXPECT_EQ(r.sndcpu, (bytes{s[1], s[0], s[3], s[2], 0, 0, 0, 0}));
  // The destinations are 1, 5, 9 and 13; the next would be 17 in a 16-byte image, so the file's
  // last two bytes go unused.
  const bytes& d = own[5].data;  // every fourth byte, stopping at the image's end
  EXPECT_EQ(r.copro_data, (bytes{0, d[0], 0, 0, 0, d[1], 0, 0, 0, d[2], 0, 0, 0, d[3], 0, 0}));
  const bytes& q = own[6].data;  // clipped at the image's end
  EXPECT_EQ(r.pcm1, (bytes{0, 0, 0, 0, q[0], q[1], q[2], q[3]}));
  EXPECT_EQ(r.pcm2, bytes(8, 0)) << "an unknown mode lays nothing in";
  // The first pair lands on bytes 1 and 2. The second would need 3 and 4, but the image has 4
  // bytes, so byte 3 keeps its fill.
  const bytes& m = own[8].data;  // a pair goes in only while both destination bytes exist
  EXPECT_EQ(r.mpegcpu, (bytes{0x11, m[1], m[0], 0x11}));

  const bytes& t0 = common[0].data;
  const bytes& t1 = common[1].data;
  // Pairs from the two files alternate: the first file takes offsets 0, 4, 8 and 12, the second 2,
  // 6, 10 and 14.
  EXPECT_EQ(r.copro_tables, (bytes{t0[0], t0[1], t1[0], t1[1], t0[2], t0[3], t1[2], t1[3], t0[4],
                                   t0[5], t1[4], t1[5], t0[6], t0[7], t1[6], t1[7]}));
  EXPECT_TRUE(r.xgu_program.empty());
  EXPECT_FALSE(result.has_xgu_program);
  EXPECT_TRUE(r.mpeg.empty());
  EXPECT_EQ(r.ioboard, io_bios.data);
  EXPECT_TRUE(result.has_ioboard);
  EXPECT_FALSE(result.has_ioboard2);
  EXPECT_TRUE(r.ioboard2.empty());
}

TEST_F(romset_loading, finds_members_in_folders_under_foreign_names_and_alternative_names) {
  std::vector<zip_entry> members = whole_set();
  // Only the last part of the path is the listed name; the folders in front must not hinder the
  // match.
  members[0].arcname = "roms/tst/" + members[0].arcname;
  members[7].arcname = "renamed.bin";       // own[0], found by its CRC-32 alone
  members[2].arcname = common[2].alt_name;  // the alternative name
  romset_load_result result = tst.load_zip(set_and_bios(members));
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(bytes(result.regions.maincpu.begin(), result.regions.maincpu.begin() + 8), own[0].data);
}

TEST_F(romset_loading, prefers_a_member_with_the_right_name_to_an_earlier_foreign_one) {
  // The foreign-named copy comes first and is damaged; the named one must be taken.
  std::vector<zip_entry> members = whole_set();
  // Stored rather than deflated, so that flipping a bit further down changes the content itself
  // and not a compressed stream.
  members.insert(members.begin(), zip_entry{"other.bin", own[6].data, false});
  std::string path = zip("tst.zip", members);
  bytes data = read_file(path);
  // The archive's directory still gives the CRC-32 of the undamaged bytes, so this member looks
  // right until it is read. A search that took the first CRC-32 match would fail the load.
  data[member_data_offset(path, 0)] ^= 1;
  write_file(path, data);
  romset_load_result result =
      tst.load_zip({path, zip("karvexio.zip", {{io_bios.name, io_bios.data, true}})});
  EXPECT_TRUE(result.ok) << result.error;
}

TEST_F(romset_loading, names_missing_files_and_other_versions) {
  struct gap {
    std::vector<size_t> removed;  // indices into the whole set's members
    std::vector<size_t> renamed_other_version;
    std::string missing;
  };
  // Missing files are named in listing order, common ones first, and at most four by name.
  // Removing members 7 to 12 takes out six of the set's own files, so four are named and "2 more"
  // follow.
  const gap cases[] = {
      {{7, 8}, {}, "tst0.ic, tst1.ic."},
      {{0}, {}, "common0.ic."},
      {{7, 8, 9, 10, 11, 12}, {}, "tst0.ic, tst1.ic, tst2.ic, tst3.ic and 2 more."},
      {{}, {9}, "tst2.ic (a different version)."},
  };
  for (const gap& c : cases) {
    std::vector<zip_entry> members;
    std::vector<zip_entry> all = whole_set();
    for (size_t i = 0; i < all.size(); ++i) {
      if (std::find(c.removed.begin(), c.removed.end(), i) != c.removed.end()) continue;
      if (std::find(c.renamed_other_version.begin(), c.renamed_other_version.end(), i) !=
          c.renamed_other_version.end())
        all[i].data[0] ^= 0xff;  // same name, another CRC-32
      members.push_back(all[i]);
    }
    romset_load_result result = tst.load_zip(set_and_bios(members));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error,
              "This isn't a complete Test Drive set (the \"tst\" set). Missing: " + c.missing);
  }
}

TEST_F(romset_loading, an_empty_list_misses_every_file_of_the_racing_game) {
  // The racing game's own table with invented names, in a listing of the fixture.
  std::vector<rom_file> qd;
  // With the 7 common files the set has 35, of which four are named and 31 counted.
  for (int i = 0; i < 28; ++i) qd.push_back({"qd" + std::to_string(i) + ".ic", pattern(4, i), ""});
  write_text(asset("games/qd/qd.romset"), listing_text(qd));
  romset_load_result result = find_romset("qd")->load_zip({});
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error,
            "This isn't a complete Quendrive set (the \"qd\" set). Missing: common0.ic, "
            "common1.ic, common2.ic, common3.ic and 31 more.");
}

TEST_F(romset_loading, a_damaged_member_ends_the_load) {
  std::vector<zip_entry> members = whole_set();
  members[9].deflated = false;
  std::string path = zip("tst.zip", members);
  // The member is stored with 8 bytes, and the directory is made to claim 9. No firmware is passed
  // either, so the message also shows that the images are read before the firmware is looked for.
  patch_directory(path, 9, cd_size, static_cast<uint32_t>(tst_sizes[2] + 1), 4);
  romset_load_result result = tst.load_zip({path});
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, "The zip's copy of tst2.ic is damaged.");
}

TEST_F(romset_loading, an_unreadable_archive_ends_the_load) {
  std::string good = zip("tst.zip", whole_set());
  std::string bad = folder.file("short.zip");
  // A zip's end record takes at least 22 bytes, so 21 can never hold one. The good archive already
  // has every image, yet one unreadable archive in the list is enough to refuse the load.
  write_file(bad, bytes(21, 0));
  romset_load_result result = tst.load_zip({good, bad});
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, "Couldn't read " + bad + " as a zip file.");
}

TEST_F(romset_loading, the_io_firmware_is_found_by_crc_in_any_archive) {
  std::vector<zip_entry> members = whole_set();
  romset_load_result missing = tst.load_zip({zip("tst.zip", members)});
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.error, "Missing or damaged Karvex I/O BIOS io-board1.ic2 (karvexio.zip).");
  EXPECT_EQ(missing.regions.game, "tst") << "the images are already in the result";

  // The same archive now carries the firmware under a foreign name, so neither the member's name
  // nor a separate archive is needed.
  members.push_back({"firmware.bin", io_bios.data, true});
  romset_load_result found = tst.load_zip({zip("tst.zip", members)});
  ASSERT_TRUE(found.ok) << found.error;
  EXPECT_EQ(found.regions.ioboard, io_bios.data);
}

TEST_F(romset_loading, the_extra_program_and_the_advanced_firmware) {
  const romset& tsa = *find_romset("tsa");
  std::vector<zip_entry> members = entries(common);
  members.push_back({own[0].name, own[0].data, true});
  // Both the extra program and the firmware are absent here, and the message names the program: it
  // is checked first. Each following load supplies one more piece.
  romset_load_result no_extra = tsa.load_zip({zip("tsa.zip", members)});
  EXPECT_FALSE(no_extra.ok);
  EXPECT_EQ(no_extra.error, "The coprocessor program extra.ic9 is missing.");

  members.push_back({"any-name.bin", extra.data, true});
  romset_load_result no_bios = tsa.load_zip({zip("tsa.zip", members)});
  EXPECT_FALSE(no_bios.ok);
  EXPECT_EQ(no_bios.error,
            "Missing or damaged Advanced Karvex I/O BIOS io2board.ic (karvexio2.zip).");

  romset_load_result result = tsa.load_zip(
      {zip("tsa.zip", members), zip("karvexio2.zip", {{adv_io_bios.name, adv_io_bios.data}})});
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.regions.xgu_program, extra.data);
  EXPECT_TRUE(result.has_xgu_program);
  EXPECT_EQ(result.regions.ioboard2, adv_io_bios.data);
  EXPECT_TRUE(result.has_ioboard2);
  EXPECT_FALSE(result.has_ioboard);
}

TEST_F(romset_loading, recognises_its_archive_by_the_identifying_crc) {
  EXPECT_TRUE(tst.zip_matches(zip("tst.zip", whole_set())));
  // The common files lack own[3], the file that id_file points to. An empty or absent archive
  // likewise gives false rather than an error.
  EXPECT_FALSE(tst.zip_matches(zip("other.zip", entries(common))));
  EXPECT_FALSE(tst.zip_matches(zip("empty.zip", {})));
  EXPECT_FALSE(tst.zip_matches(folder.file("absent.zip")));
}

TEST_F(romset_loading, a_missing_or_malformed_listing_ends_the_load_naming_it) {
  std::vector<std::string> archives = set_and_bios(whole_set());
  const std::string listing = asset("games/tst/tst.romset");
  const std::string common_listing = asset("games/common.romset");
  struct broken {
    std::string file;
    std::string text;  // empty: the file is removed
    std::string error;
  };
  const broken cases[] = {
      {listing, "", "The ROM listing " + listing + " is missing."},
      {listing, "# header\ntst0.ic 1234567\n",
       "The ROM listing " + listing + " is malformed at line 2."},
      {listing, "tst0.ic 1234567g\n", "The ROM listing " + listing + " is malformed at line 1."},
      {listing, "tst0.ic 12345678 alt extra\n",
       "The ROM listing " + listing + " is malformed at line 1."},
      {listing, "roms/tst0.ic 12345678\n",
       "The ROM listing " + listing + " is malformed at line 1."},
      {listing, "tst0.ic 12345678\n",
       "The ROM listing " + listing + " should name 9 files but names 1."},
      {listing, "# only the header, as shipped\n",
       "The ROM listing " + listing +
           " names no files yet: it needs one line for each of the 9 files, with the name and "
           "CRC-32 from your set's published listing (tools/romset.py --list on your zip prints "
           "its members in that form)."},
      {common_listing, "", "The ROM listing " + common_listing + " is missing."},
  };
  for (const broken& c : cases) {
    // Restores what the previous case broke, so that each case has one faulty listing.
    write_listings();
    if (c.text.empty())
      std::filesystem::remove(c.file);
    else
      write_text(c.file, c.text);
    romset_load_result result = tst.load_zip(archives);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, c.error);
  }
  // The firmware lines must carry the firmware's CRC-32s.
  write_listings();
  // The same lines as a good common listing, with only the two firmware entries exchanged.
  std::vector<rom_file> swapped = common;
  swapped.push_back(adv_io_bios);
  swapped.push_back(io_bios);
  write_text(common_listing, listing_text(swapped));
  EXPECT_EQ(tst.load_zip(archives).error,
            "The ROM listing " + common_listing +
                " does not end with the two I/O board firmware images.");
}

// Checks the racing game's real table with 64-byte files. Looking at a file's last byte tests
// offset and stride together: files[11] puts byte 63 at 0x1300001 + 126 = 0x130007f, and files[23]
// puts its at 0xc00002 + 124 + 1 = 0xc0007f.
TEST_F(romset_loading, loads_a_racing_game_set_of_synthetic_files) {
  const romset& qd = *find_romset("qd");
  ASSERT_EQ(qd.file_count, 28u);
  std::vector<rom_file> files;
  for (int i = 0; i < 28; ++i)
    files.push_back({"qd" + std::to_string(i) + ".ic", pattern(64, 100 + i), ""});
  write_text(asset("games/qd/qd.romset"), listing_text(files));
  std::vector<zip_entry> members = entries(common);
  for (const zip_entry& entry : entries(files)) members.push_back(entry);
  std::string set = zip("qd.zip", members);
  EXPECT_TRUE(qd.zip_matches(set));
  romset_load_result result =
      qd.load_zip({set, zip("karvexio.zip", {{io_bios.name, io_bios.data, true}})});
  ASSERT_TRUE(result.ok) << result.error;
  const karvex_regions& r = result.regions;
  EXPECT_EQ(r.game, "qd");
  EXPECT_EQ(r.maincpu.size(), 0x2000000u);
  EXPECT_EQ(r.maincpu[0], 0xff);
  EXPECT_EQ(r.maincpu[0xfc0000], files[2].data[0]);
  EXPECT_EQ(r.maincpu[0x1300001 + 2 * 63], files[11].data[63]);
  EXPECT_EQ(r.polygons.size(), 0x1000000u);
  EXPECT_EQ(r.polygons[0xc00002 + 4 * 31 + 1], files[23].data[63]);
  EXPECT_EQ(r.copro_data[3 + 4 * 63], files[27].data[63]);
  // Byte 1 comes first because this file's pairs are exchanged.
  EXPECT_EQ(r.sndcpu[0], files[13].data[1]);
  EXPECT_EQ(r.xgu_program.size(), 0x2000u);
  EXPECT_TRUE(result.has_xgu_program);
  EXPECT_TRUE(r.mpegcpu.empty());
  EXPECT_TRUE(r.mpeg.empty());
}

TEST(romset_placement, stops_at_the_end_of_the_file_or_the_image) {
  const bytes file = {1, 2, 3, 4, 5};
  struct placement {
    uint32_t offset;
    uint32_t mode;
    bytes image;  // after laying the file into six bytes of 0xee
  };
  constexpr uint8_t e = 0xee;
  // Offset 2 with mode 4 writes one byte, as the next destination is 6. Mode 5 is unknown and
  // offset 6 is just past the end, so both leave the image alone. Offset 0xffffffff does so too: a
  // 32-bit sum that wrapped to 0 would write at the start.
  const placement cases[] = {
      {0, 0, {1, 2, 3, 4, 5, e}}, {3, 0, {e, e, e, 1, 2, 3}}, {1, 1, {e, 1, e, 2, e, 3}},
      {0, 2, {1, 2, e, e, 3, 4}},  // the odd last byte has no partner
      {1, 2, {e, 1, 2, e, e, e}},  // the second pair's destination runs past the end
      {0, 3, {2, 1, 4, 3, e, e}}, {1, 3, {e, 2, 1, 4, 3, e}}, {2, 4, {e, e, 1, e, e, e}},
      {0, 5, {e, e, e, e, e, e}}, {6, 0, {e, e, e, e, e, e}}, {0xffffffff, 2, {e, e, e, e, e, e}},
  };
  for (const placement& c : cases) {
    bytes image(6, e);
    place_romset_file(image, file, c.offset, c.mode);
    EXPECT_EQ(image, c.image) << "offset " << c.offset << " mode " << c.mode;
  }
  // Placing a file never enlarges the image, so an empty one stays empty.
  bytes empty;
  place_romset_file(empty, file, 0, 0);
  EXPECT_TRUE(empty.empty());
}

TEST(romset_registry, finds_registered_sets_and_refuses_a_second_qd) {
  ASSERT_NE(find_romset("qd"), nullptr);
  EXPECT_STREQ(find_romset("qd")->zip_name, "qd.zip");
  EXPECT_STREQ(find_romset("qd")->title, "Quendrive");
  // The id has to match in full; a prefix finds nothing.
  EXPECT_EQ(find_romset("q"), nullptr);
  // These are "qd" and the two test sets, so another set registered in this binary changes the
  // count.
  EXPECT_EQ(registered_romsets().size(), 3u);
  // The death test runs the call in a child process, so the abort leaves this process and its
  // registry as they were.
  EXPECT_DEATH(register_romset(*find_romset("qd")), "^romset \"qd\" registered twice\n$");
}

}  // namespace
