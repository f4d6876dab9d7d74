// Reading a development folder of extracted ROM images.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "board/game/registry.h"
#include "board/romset/romset.h"
#include "board/romset/romset_fixture.h"

namespace {

using namespace romset_test;

// Checks load_regions and read_whole_file on a folder with one .bin file per region. A game
// profile named "qd" is registered before the tests run, so that refusals can quote its hint. The
// fixture writes six short images, and each test then adds, replaces or removes files to reach the
// case it wants. Successful loads are checked by size and content, refusals by the exact text on
// stderr.
constexpr char hint[] = "extract the images with the set's own tools";
const game::profile qd_profile{
    .id = "qd", .title = "Quendrive", .romset_name = "qd", .rom_hint = hint};
const game::controls qd_controls{};
game::presentation qd_presentation{};
// The comma expression makes the registration part of initialising a constant, so it happens
// before main. The three objects it points to are static and defined above, so they are ready by
// then and outlive the tests.
const bool registered =
    (game::register_game(
         {.profile = &qd_profile, .controls = &qd_controls, .presentation = &qd_presentation}),
     true);

class extracted_images : public ::testing::Test {
 protected:
  scratch_folder folder;
  std::string root = folder.path().string();
  void SetUp() override {
    for (const char* name : {"maincpu", "copro_tables", "polygons", "sndcpu", "pcm1", "pcm2"})
      write_file(root + "/" + name + ".bin", pattern(16, 1));
  }
};

TEST_F(extracted_images, reads_the_images_and_pads_short_ones_to_their_layout) {
  write_file(root + "/copro_data.bin", pattern(8, 2));
  write_file(root + "/ioboard.bin", pattern(5, 3));
  write_file(root + "/mpegcpu.bin", pattern(7, 4));
  // Sixteen bytes more than the 0x400000 that the short pcm2 image is padded to below.
  bytes long_pcm1 = pattern(0x400010, 5);
  write_file(root + "/pcm1.bin", long_pcm1);

  std::optional<karvex_regions> loaded = load_regions(root, "qd");
  ASSERT_TRUE(loaded);
  const karvex_regions& regions = *loaded;
  EXPECT_EQ(regions.game, "qd");
  ASSERT_EQ(regions.maincpu.size(), 0x2000000u);
  EXPECT_EQ(bytes(regions.maincpu.begin(), regions.maincpu.begin() + 16), pattern(16, 1));
  EXPECT_EQ(regions.maincpu[16], 0xff) << "padded with the layout's fill";
  EXPECT_EQ(regions.maincpu.back(), 0xff);
  EXPECT_EQ(regions.copro_tables.size(), 0x40000u);
  EXPECT_EQ(regions.polygons.size(), 0x1000000u);
  EXPECT_EQ(regions.polygons[16], 0);
  EXPECT_EQ(regions.sndcpu.size(), 0xc0000u);
  EXPECT_EQ(regions.pcm1, long_pcm1) << "a longer image stays whole";
  EXPECT_EQ(regions.pcm2.size(), 0x400000u);
  EXPECT_EQ(regions.copro_data.size(), 0x200000u);
  EXPECT_EQ(regions.ioboard, pattern(5, 3)) << "the firmware has no layout";
  EXPECT_EQ(regions.mpegcpu, pattern(7, 4)) << "the layout has no size for it";
  EXPECT_TRUE(regions.xgu_program.empty()) << "an absent image stays absent";
  EXPECT_TRUE(regions.ioboard2.empty());
  EXPECT_TRUE(regions.mpeg.empty());
  EXPECT_FALSE(regions.isolated_playback);
}

// Images that cannot be used are refused with a line naming the file and
// the game's hint; the caller decides what follows.
TEST_F(extracted_images, an_image_that_cannot_be_used_is_refused_with_the_hint) {
  // The whole of stderr has to equal the message, so a second line of output fails the check as
  // well.
  const auto refused = [&](const auto& load, const std::string& message) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(load()) << message;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), message);
  };
  std::filesystem::remove(root + "/pcm2.bin");
  refused([&] { return load_regions(root, "qd"); },
          "missing " + root + "/pcm2.bin (" + hint + ")\n");
  // Each fault is repaired before the next is made, so the message can only come from the new one.
  write_file(root + "/pcm2.bin", pattern(16, 1));

  std::filesystem::remove(root + "/pcm1.bin");
  // A directory exists under the right name but cannot be read as a file, which gives a different
  // message from an absent one.
  std::filesystem::create_directory(root + "/pcm1.bin");
  refused([&] { return load_regions(root, "qd"); },
          "can't read all of " + root + "/pcm1.bin (" + hint + ")\n");

  std::filesystem::remove(root + "/pcm1.bin");
  write_file(root + "/pcm1.bin", pattern(16, 1));
  // An absent mpeg.bin was accepted so far; one that is present but unreadable is refused.
  std::filesystem::create_directory(root + "/mpeg.bin");
  refused([&] { return load_regions(root, "qd"); },
          "can't read all of " + root + "/mpeg.bin (" + hint + ")\n");

  // Its size says 0 bytes, but it reads more: not the image that was measured.
  refused([] { return read_whole_file("/proc/self/status", "qd"); },
          std::string("can't read all of /proc/self/status (") + hint + ")\n");
}

TEST(read_whole_file, reads_a_regular_file_whole) {
  scratch_folder folder;
  bytes data = pattern(100000, 9);
  write_file(folder.file("image.bin"), data);
  EXPECT_EQ(read_whole_file(folder.file("image.bin"), "qd"), data);
  write_file(folder.file("empty.bin"), {});
  // An empty file gives an optional that holds zero bytes, which callers can tell from the empty
  // optional of a failed read.
  const std::optional<bytes> empty = read_whole_file(folder.file("empty.bin"), "qd");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

}  // namespace
