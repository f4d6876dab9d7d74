// The load unpacks members as streams from the open archive and writes each
// image once: its images equal those of unpacking every file whole and
// laying it onto a filled image, across many block edges, odd offsets and
// overlaps; damage anywhere still ends the load, and an archive that is
// truncated, before the load or under it, is refused without a fault.
#include <gtest/gtest.h>

#include <filesystem>

#include "board/romset/listing.h"
#include "board/romset/romset.h"
#include "board/romset/romset_fixture.h"

namespace {

using namespace romset_test;

// Files of sizes around the load's 64 KiB blocks: pairs at odd offsets that
// straddle block edges, overlaps of later files over earlier ones, files
// running past their image's end, a mode that lays nothing in, and a region
// beyond the images.
constexpr romset_file big_files[] = {
    {nullptr, 0, region_maincpu, 0x20001, 1, nullptr},
    {nullptr, 0, region_maincpu, 0x20000, 1, nullptr},
    {nullptr, 0, region_maincpu, 5, 0, nullptr},
    {nullptr, 0, region_maincpu, 7, 4, nullptr},  // over the plain file before it
    {nullptr, 0, region_maincpu, 280000, 0, nullptr},
    {nullptr, 0, region_polygons, 1, 2, nullptr},
    {nullptr, 0, region_polygons, 0x10002, 2, nullptr},
    {nullptr, 0, region_sndcpu, 3, 3, nullptr},
    {nullptr, 0, region_pcm1, 0, 9, nullptr},
    {nullptr, 0, 12, 0, 0, nullptr},
    {nullptr, 0, region_pcm2, 0, 0, nullptr},
    {nullptr, 0, region_copro_data, 0x0ffff, 4, nullptr},
};
constexpr size_t big_sizes[] = {100000, 100000, 70000, 30000, 40000, 150001,
                                65537,  131075, 1000,  500,   65536, 70001};
constexpr size_t common_sizes[] = {65537, 65536, 70000, 70001, 3, 0, 80000};

romset make_big() {
  romset set;
  set.id = "tsb";
  set.zip_name = "tsb.zip";
  set.set_name = "tsb";
  set.title = "Test Block";
  set.region_layout = {{{300000, 0xff},
                        {262147, 0},
                        {200003, 0x5a},
                        {0x60000, 0},
                        {80000, 0},
                        {131073, 0x22},
                        {4096, 0},
                        {65536, 0},
                        {200001, 0},
                        {0, 0},
                        {7, 0x33},
                        {0, 0}}};
  set.files = big_files;
  set.file_count = std::size(big_files);
  set.listing = "games/tsb/tsb.romset";
  set.needs_io_bios = false;
  return set;
}

class streamed_load : public ::testing::Test {
 protected:
  scratch_folder folder;
  const romset set = make_big();
  std::vector<zip_entry> common, own;

  void SetUp() override {
    for (size_t i = 0; i < std::size(common_sizes); ++i)
      common.push_back({"c" + std::to_string(i), pattern(common_sizes[i], 100 + i), i % 2 == 0});
    for (size_t i = 0; i < std::size(big_sizes); ++i)
      own.push_back({"folder/b" + std::to_string(i), pattern(big_sizes[i], 200 + i), i % 3 != 1});
    std::string common_listing, own_listing;
    for (const zip_entry& e : common) common_listing += line(e);
    common_listing += line({"io1", with_crc(pattern(8, 1), io_bios_crc), true});
    common_listing += line({"io2", with_crc(pattern(8, 2), adv_io_bios_crc), true});
    for (const zip_entry& e : own) own_listing += line(e);
    write_text(folder.file("assets/games/common.romset"), common_listing);
    write_text(folder.file("assets/games/tsb/tsb.romset"), own_listing);
    set_romset_assets_folder(folder.path() / "assets");
  }
  void TearDown() override { set_romset_assets_folder({}); }

  static std::string line(const zip_entry& e) {
    char crc[16];
    std::snprintf(crc, sizeof crc, " %08x\n", crc_of(e.data));
    return e.arcname.substr(e.arcname.rfind('/') + 1) + crc;
  }

  std::vector<zip_entry> all() const {
    std::vector<zip_entry> members = common;
    members.insert(members.end(), own.begin(), own.end());
    return members;
  }

  // Every file unpacked whole and laid onto its image filled beforehand, in
  // table order.
  std::array<bytes, region_count> expected_images() const {
    std::array<bytes, region_count> images;
    for (size_t i = 0; i < region_count; ++i)
      images[i].assign(set.region_layout[i].size, set.region_layout[i].fill);
    auto lay = [&](const romset_file& file, const bytes& data) {
      if (file.region < region_count)
        place_romset_file(images[file.region], data, file.offset, file.mode);
    };
    for (size_t i = 0; i < common.size(); ++i) lay(common_romset_files[i], common[i].data);
    for (size_t i = 0; i < own.size(); ++i) lay(big_files[i], own[i].data);
    return images;
  }
};

TEST_F(streamed_load, images_equal_those_of_whole_files_laid_onto_filled_images) {
  const std::string path = folder.file("tsb.zip");
  make_zip(path, all());
  romset_load_result result = set.load_zip({path});
  ASSERT_TRUE(result.ok) << result.error;
  const std::array<bytes, region_count> expected = expected_images();
  const karvex_regions& r = result.regions;
  EXPECT_TRUE(r.maincpu == expected[region_maincpu]);
  EXPECT_TRUE(r.copro_tables == expected[region_copro_tables]);
  EXPECT_TRUE(r.copro_data == expected[region_copro_data]);
  EXPECT_TRUE(r.polygons == expected[region_polygons]);
  EXPECT_TRUE(r.sndcpu == expected[region_sndcpu]);
  EXPECT_TRUE(r.pcm1 == expected[region_pcm1]);
  EXPECT_TRUE(r.pcm2 == expected[region_pcm2]);
  EXPECT_TRUE(r.mpegcpu == expected[region_mpegcpu]);
  EXPECT_TRUE(r.mpeg.empty());
  EXPECT_TRUE(r.xgu_program.empty());
}

TEST_F(streamed_load, damage_in_any_file_ends_the_load_with_the_first_in_table_order) {
  struct damage {
    const char* what;
    std::vector<size_t> members;  // indexes into all(), each with a flipped data byte
    const char* error;
  };
  const damage cases[] = {
      {"a file of an image the board drops", {3}, "The zip's copy of c3 is damaged."},
      {"a file laid nowhere", {common.size() + 8}, "The zip's copy of b8 is damaged."},
      {"a file beyond the images", {common.size() + 9}, "The zip's copy of b9 is damaged."},
      {"the later of two in table order",
       {common.size() + 5, common.size() + 1},
       "The zip's copy of b1 is damaged."},
      {"a stored file at its last byte", {common.size() + 4}, "The zip's copy of b4 is damaged."},
  };
  const std::string path = folder.file("tsb.zip");
  make_zip(path, all());
  const bytes whole = read_file(path);
  const std::vector<zip_entry> members = all();
  std::vector<size_t> data_offsets;
  for (size_t i = 0; i < members.size(); ++i) data_offsets.push_back(member_data_offset(path, i));
  for (const damage& c : cases) {
    SCOPED_TRACE(c.what);
    bytes archive = whole;
    for (size_t member : c.members) {
      const size_t last = data_offsets[member] + members[member].data.size() - 1;
      archive[members[member].deflated ? data_offsets[member] + 2 : last] ^= 0x40;
    }
    write_file(path, archive);
    romset_load_result result = set.load_zip({path});
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, c.error);
  }
}

TEST_F(streamed_load, a_truncated_archive_is_refused) {
  const std::string path = folder.file("tsb.zip");
  make_zip(path, all());
  const bytes whole = read_file(path);
  // Cut before the load: the end record is gone.
  for (size_t keep : {whole.size() / 2, whole.size() - 23, size_t{100}}) {
    write_file(path, bytes(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(keep)));
    romset_load_result result = set.load_zip({path});
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "Couldn't read " + path + " as a zip file.") << keep;
  }
  // Cut after the directory was read: the members beyond the cut are damaged
  // (a short read), not a fault.
  for (size_t member : {size_t{0}, common.size() + 2, common.size() + 1}) {
    write_file(path, whole);
    zip_archive archive;
    ASSERT_TRUE(read_zip_directory(path, archive));
    std::filesystem::resize_file(path, member_data_offset(path, member) + 10);
    bytes out;
    EXPECT_FALSE(extract_zip_member(archive, archive.members[member], out)) << member;
    std::filesystem::resize_file(path, 0);
    EXPECT_FALSE(extract_zip_member(archive, archive.members[member], out)) << member;
  }
}

}  // namespace
