// Zip directory reading and member extraction, on archives made by Python's zipfile.
#include <gtest/gtest.h>

#include <filesystem>

#include "board/romset/romset_fixture.h"
#include "board/romset/zip.h"

namespace {

using namespace romset_test;

// Gives each test its own folder and archive path, with two byte patterns to use as members. The
// tests that call make_two rely on its order: member 0 is stored, member 1 is deflated and lies in
// folders.
class zip_reading : public ::testing::Test {
 protected:
  scratch_folder folder;
  // Must stay declared after folder, because members are initialized in declaration order and this
  // one calls folder.
  std::string path = folder.file("set.zip");
  bytes plain = pattern(3000, 1);
  bytes packed = pattern(5000, 2);

  void make_two() {
    // A pseudo-random pattern hardly shrinks, so packed is replaced by 20000 equal bytes. The
    // tests count on that length and on the deflated form being smaller.
    bytes compressible(20000, 0x5a);
    packed = compressible;
    make_zip(path, {{"plain.bin", plain, false}, {"roms/deep/packed.bin", packed, true}});
  }
};

TEST_F(zip_reading, lists_stored_and_deflated_members_with_folders_stripped) {
  make_two();
  zip_archive archive;
  ASSERT_TRUE(read_zip_directory(path, archive));
  ASSERT_EQ(archive.members.size(), 2u);
  const zip_member& first = archive.members[0];
  EXPECT_EQ(first.name, "plain.bin");
  // In the zip format method 0 is stored and method 8, checked below, is deflate.
  EXPECT_EQ(first.method, 0);
  EXPECT_EQ(first.crc, crc_of(plain));
  EXPECT_EQ(first.size, plain.size());
  EXPECT_EQ(first.compressed_size, plain.size());
  EXPECT_EQ(first.header_offset, 0u);
  const zip_member& second = archive.members[1];
  EXPECT_EQ(second.name, "packed.bin");
  EXPECT_EQ(second.method, 8);
  EXPECT_EQ(second.size, packed.size());
  EXPECT_LT(second.compressed_size, packed.size());

  bytes out;
  ASSERT_TRUE(extract_zip_member(archive, first, out));
  EXPECT_EQ(out, plain);
  // out still holds the 3000 bytes of the first member, so this also checks that extraction
  // replaces old content.
  ASSERT_TRUE(extract_zip_member(archive, second, out));
  EXPECT_EQ(out, packed);
}

TEST_F(zip_reading, accepts_the_longest_comment) {
  // 65535 is the most the 16-bit comment length can state. It puts the end record 65557 bytes
  // before the end of the file, the farthest back a reader has to look.
  make_zip(path, {{"a.bin", plain, true}}, 65535);
  zip_archive archive;
  ASSERT_TRUE(read_zip_directory(path, archive));
  ASSERT_EQ(archive.members.size(), 1u);
  bytes out;
  EXPECT_TRUE(extract_zip_member(archive, archive.members[0], out));
}

// The archive is sound apart from its tail: the end record now starts 22 + 65536 = 65558 bytes
// before the end, one byte farther than the longest comment can put it.
TEST_F(zip_reading, refuses_an_end_record_too_far_before_the_end) {
  make_zip(path, {{"a.bin", plain, true}});
  bytes data = read_file(path);
  data.insert(data.end(), 65536, 0);  // more trailing bytes than a comment may hold
  write_file(path, data);
  zip_archive archive;
  EXPECT_FALSE(read_zip_directory(path, archive));
}

TEST_F(zip_reading, reads_an_archive_without_members) {
  make_zip(path, {});
  // An archive without members is a bare end record, so this is also the smallest size a reader
  // can accept.
  EXPECT_EQ(std::filesystem::file_size(path), 22u);
  zip_archive archive;
  ASSERT_TRUE(read_zip_directory(path, archive));
  EXPECT_TRUE(archive.members.empty());
}

TEST_F(zip_reading, refuses_files_that_cannot_be_archives) {
  zip_archive archive;
  // One byte short of an end record.
  write_file(path, bytes(21, 0));
  EXPECT_FALSE(read_zip_directory(path, archive)) << "21 bytes";
  EXPECT_FALSE(read_zip_directory(folder.file("absent.zip"), archive)) << "absent";
  EXPECT_FALSE(read_zip_directory(folder.path().string(), archive)) << "a folder";
  std::filesystem::resize_file(path, 0x10000001);  // sparse, just above 256 MiB
  EXPECT_FALSE(read_zip_directory(path, archive)) << "too large";
}

TEST_F(zip_reading, refuses_broken_directories) {
  make_two();
  const bytes good = read_file(path);
  struct broken {
    const char* what;
    size_t field;
    uint32_t value;
    int width;
  };
  // Fields 0 and 28 are the record's signature and its name length. They are patched in the second
  // record, so the reader has to get past a good first one before it meets the bad one.
  const broken cases[] = {
      {"bad record signature", 0, 0x12345678, 4},
      {"name past the end", 28, 0xffff, 2},
  };
  for (const broken& c : cases) {
    // Starting again from the good bytes leaves one fault to a case.
    write_file(path, good);
    patch_directory(path, 1, c.field, c.value, c.width);
    zip_archive archive;
    EXPECT_FALSE(read_zip_directory(path, archive)) << c.what;
  }
  // The end record claims more members than the directory holds, or a
  // directory offset beyond the file.
  for (auto [at, value] : {std::pair<size_t, uint32_t>{10, 3}, {16, 0xfffffff0u}}) {
    bytes data = good;
    // make_two adds no archive comment, so the end record is exactly the last 22 bytes.
    size_t end = data.size() - 22;
    data[end + at] = static_cast<uint8_t>(value);
    data[end + at + 1] = static_cast<uint8_t>(value >> 8);
    // Offset 10 holds the 16-bit member count, set to 3 where two records exist, so two bytes are
    // enough there. Offset 16 holds the 32-bit directory offset and needs all four.
    if (at == 16) {
      data[end + at + 2] = static_cast<uint8_t>(value >> 16);
      data[end + at + 3] = static_cast<uint8_t>(value >> 24);
    }
    write_file(path, data);
    zip_archive archive;
    EXPECT_FALSE(read_zip_directory(path, archive)) << "end record field " << at;
  }
}

TEST_F(zip_reading, damaged_members_do_not_extract) {
  make_two();
  const bytes good = read_file(path);
  struct damage {
    const char* what;
    size_t member;
    size_t field;
    uint32_t value;
    int width;
  };
  zip_archive probe;
  ASSERT_TRUE(read_zip_directory(path, probe));
  // The compressed size depends on the deflate library, so it is read from the archive; half of it
  // cuts the stream short.
  const uint32_t packed_size = probe.members[1].compressed_size;
  // The sizes 19999 and 20001 lie on either side of the true 20000. A header offset of 1 falls
  // inside the first local header, where no signature begins, and 0x4000001 is one byte over 64
  // MiB.
  const damage cases[] = {
      {"stored sizes differ", 0, cd_size, static_cast<uint32_t>(plain.size() - 1), 4},
      {"another CRC", 0, cd_crc, crc_of(plain) ^ 1, 4},
      {"deflate data ends early", 1, cd_compressed_size, packed_size / 2, 4},
      {"deflate gives more than its size", 1, cd_size, 19999, 4},
      {"deflate gives less than its size", 1, cd_size, 20001, 4},
      {"method 12", 1, cd_method, 12, 2},
      {"local header beyond the file", 1, cd_header_offset, 0xfffffff0u, 4},
      {"local header not a header", 1, cd_header_offset, 1, 4},
      {"compressed data beyond the file", 1, cd_compressed_size, 0xffffff00u, 4},
      {"larger than 64 MiB", 1, cd_size, 0x4000001, 4},
  };
  for (const damage& c : cases) {
    write_file(path, good);
    patch_directory(path, c.member, c.field, c.value, c.width);
    zip_archive archive;
    // The directory must still list: these faults are found when the member is extracted, not when
    // the directory is read.
    ASSERT_TRUE(read_zip_directory(path, archive)) << c.what;
    bytes out;
    EXPECT_FALSE(extract_zip_member(archive, archive.members[c.member], out)) << c.what;
  }
}

TEST_F(zip_reading, a_corrupted_byte_fails_the_crc) {
  make_zip(path, {{"a.bin", plain, false}});
  bytes data = read_file(path);
  // In a stored member a flipped byte changes no length and breaks no deflate stream, so the CRC
  // alone can show it.
  data[member_data_offset(path, 0) + 100] ^= 0x40;
  write_file(path, data);
  zip_archive archive;
  ASSERT_TRUE(read_zip_directory(path, archive));
  bytes out;
  EXPECT_FALSE(extract_zip_member(archive, archive.members[0], out));
}

TEST_F(zip_reading, empty_members_extract) {
  make_zip(path, {{"stored.bin", {}, false}, {"deflated.bin", {}, true}});
  zip_archive archive;
  ASSERT_TRUE(read_zip_directory(path, archive));
  for (const zip_member& member : archive.members) {
    // Starting with five bytes in out shows that extracting an empty member clears it, rather than
    // succeeding and leaving it untouched.
    bytes out(5, 1);
    EXPECT_TRUE(extract_zip_member(archive, member, out)) << member.name;
    EXPECT_TRUE(out.empty());
  }
}

}  // namespace
