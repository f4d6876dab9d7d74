// The board's and the game's saves: what is loaded at start, when a change is
// written, and the writes at the end.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "machine/karvex.h"
#include "host/files/atomic_file.h"
#include "host/files/bg_saver.h"
#include "host/saves/saves.h"
#include "support/temp_folder.h"
#include "tests/host/program/start_test_game.h"

namespace fs = std::filesystem;

namespace {

// Runs a machine_saves over a board with blank program memory and a stand-alone test host, in a
// fresh temporary folder, and judges it by the files on disk and by what the board and the host
// then hold. The usual order is to place files, load, change the board's memory or the host's
// data, then hand a bg_saver to check, save_game_data or save_at_exit. Writes queued on a saver
// are read back only after its stop(). Time is an argument in nanoseconds, so the periodic tests
// need no waiting.
constexpr uint64_t second = 1000ull * 1000 * 1000;

// Filling the ioboard region is what gives the board an I/O board, and with it the EEPROM file
// name eeprom_93c46.sav instead of eeprom.sav.
std::unique_ptr<karvex> make_board(bool io_board) {
  karvex::regions regions;
  regions.maincpu.assign(0x2000000, 0xff);
  if (io_board) regions.ioboard.assign(0x4000, 0);
  regions.game = start_test_game::id;
  return std::make_unique<karvex>(std::move(regions));
}

std::string bytes_of(size_t size, char value) {
  return std::string(size, value);
}

std::string image_text(const eeprom_image& image) {
  return std::string(image.begin(), image.end());
}

// The returned temporary is built directly in the caller's variable, so the saver is neither
// copied nor moved.
bg_saver make_saver() {
  return bg_saver([](const std::string& path, const unsigned char* data, unsigned long long size) {
    return atomic_write_file(path, data, size);
  });
}

// Every source of an image has a byte of its own, so the expected byte tells which one was used:
// 'f' the board's file, 'o' the other file, 'd' the game's default, 0xff a blank EEPROM.
struct load_row {
  const char* name;
  bool io_board;
  std::optional<size_t> eeprom_file;  // its size, in the file the board reads
  bool eeprom_in_other_name;          // the file the board does not read holds an image too
  size_t default_size;                // the game's default image (0: none)
  char expected;                      // the byte the EEPROM then holds
};

TEST(saves, the_eeprom_comes_from_an_exact_file_else_the_games_default) {
  const load_row table[] = {
      {"exact file", true, 128, false, 128, 'f'},
      {"127 bytes", true, 127, false, 128, 'd'},
      {"129 bytes", true, 129, false, 128, 'd'},
      {"no file, no default", true, std::nullopt, false, 0, '\xff'},
      {"no file, a default of the wrong size", true, std::nullopt, false, 64, '\xff'},
      {"the other file name is not read", true, std::nullopt, true, 128, 'd'},
      {"no I/O board", false, 128, false, 128, 'f'},
      {"no I/O board, wrong size", false, 12, true, 0, '\xff'},
  };
  for (const load_row& row : table) {
    SCOPED_TRACE(row.name);
    temp_folder data;
    std::unique_ptr<karvex> board = make_board(row.io_board);
    start_test_game::host host;
    host.default_image.assign(row.default_size, 'd');
    const std::string own_name = row.io_board ? "/eeprom_93c46.sav" : "/eeprom.sav";
    const std::string other_name = row.io_board ? "/eeprom.sav" : "/eeprom_93c46.sav";
    if (row.eeprom_file) put_file(data.path() + own_name, bytes_of(*row.eeprom_file, 'f'));
    if (row.eeprom_in_other_name) put_file(data.path() + other_name, bytes_of(128, 'o'));
    machine_saves saves(*board, host, data.path());
    EXPECT_EQ(saves.eeprom_path(), data.path() + own_name);
    saves.load();
    EXPECT_EQ(image_text(saves.eeprom()), bytes_of(128, row.expected));
    // Loading takes the loaded state as the saved one; otherwise the first periodic test that is
    // due would write files nobody changed.
    EXPECT_EQ(saves.saved_hash(), saves.state_hash());
  }
}

TEST(saves, the_nvram_is_read_only_from_a_file_of_its_size) {
  temp_folder data;
  std::unique_ptr<karvex> board = make_board(true);
  start_test_game::host host;
  const size_t size = board->nvram().size();
  // One byte too many refuses the whole file: nothing is cut to fit, and the NVRAM keeps the 0xff
  // it was built with.
  put_file(data.file("nvram.sav"), bytes_of(size + 1, 'n'));
  machine_saves(*board, host, data.path()).load();
  EXPECT_EQ(board->nvram(), std::vector<uint8_t>(size, 0xff));
  put_file(data.file("nvram.sav"), bytes_of(size, 'n'));
  // A new machine_saves on the same board; the load goes into the board's own memory, so it
  // outlasts this temporary.
  machine_saves(*board, host, data.path()).load();
  EXPECT_EQ(board->nvram(), std::vector<uint8_t>(size, 'n'));
}

TEST(saves, a_change_is_written_at_the_next_periodic_test_and_nothing_else_is) {
  temp_folder data;
  std::unique_ptr<karvex> board = make_board(true);
  start_test_game::host host;
  machine_saves saves(*board, host, data.path());
  saves.load();
  bg_saver saver = make_saver();
  saves.check(100 * second, saver);  // the first test only sets the clock
  board->nvram()[5] = 0x12;
  // The EEPROM is changed in a copy and put back through set_eeprom, while the NVRAM above is
  // changed in place.
  eeprom_image image = saves.eeprom();
  image[7] = 0x34;
  saves.set_eeprom(image);
  // 59 seconds after the clock was set at 100; the next call, at 160, completes the 60 seconds.
  saves.check(159 * second, saver);  // not due yet
  saves.check(160 * second, saver);
  // The queued writes must have reached the disk before the files are read.
  saver.stop();
  EXPECT_EQ(file_text(data.file("nvram.sav")),
            std::string(board->nvram().begin(), board->nvram().end()));
  EXPECT_EQ(file_text(data.file("eeprom_93c46.sav")), image_text(image));

  // Due again with nothing changed: no write.
  fs::remove(data.file("nvram.sav"));
  bg_saver second_saver = make_saver();
  // 60 seconds after the last due test. The file was removed first, so a write would show by
  // bringing it back.
  saves.check(220 * second, second_saver);
  second_saver.stop();
  EXPECT_FALSE(fs::exists(data.file("nvram.sav")));
}

TEST(saves, the_games_data_is_loaded_and_written_when_its_generation_moves) {
  temp_folder data;
  std::unique_ptr<karvex> board = make_board(false);
  start_test_game::host host;
  host.save_name = "game.sav";
  // The explicit length keeps the zero byte and what follows it; without it the string would end
  // at "old".
  put_file(data.file("game.sav"), std::string("old\0data", 8));
  machine_saves saves(*board, host, data.path());
  saves.load();
  saves.load_game_data();
  EXPECT_EQ(host.loaded, std::string("old\0data", 8));

  bg_saver saver = make_saver();
  // The content differs but the generation does not, and the generation decides whether there is
  // something to write. Having nothing to write still counts as success.
  host.data = "same generation";
  EXPECT_TRUE(saves.save_game_data(false, &saver));
  host.generation = 1;
  host.data = "first";
  EXPECT_TRUE(saves.save_game_data(false, &saver));
  saver.stop();
  EXPECT_EQ(file_text(data.file("game.sav")), "first");

  // At the end a queued content is written once more, even with no new generation.
  fs::remove(data.file("game.sav"));
  bg_saver end_saver = make_saver();
  // The files are read below without stopping end_saver, so they must be on disk when save_at_exit
  // returns. The EEPROM and NVRAM files appear too, although neither memory was changed.
  EXPECT_TRUE(saves.save_at_exit(end_saver));
  EXPECT_EQ(file_text(data.file("game.sav")), "first");
  EXPECT_EQ(fs::file_size(data.file("eeprom.sav")), 128u);
  EXPECT_EQ(fs::file_size(data.file("nvram.sav")), board->nvram().size());
}

TEST(saves, a_game_without_a_file_name_keeps_no_file) {
  temp_folder data;
  std::unique_ptr<karvex> board = make_board(false);
  start_test_game::host host;
  host.generation = 3;
  machine_saves saves(*board, host, data.path());
  saves.load_game_data();
  bg_saver saver = make_saver();
  EXPECT_TRUE(saves.save_at_exit(saver));
  EXPECT_EQ(saves.game_data_path(), "");
  // The two files are the EEPROM's and the NVRAM's; the moved generation adds none without a name
  // to write to.
  EXPECT_EQ(std::distance(fs::directory_iterator(data.path()), fs::directory_iterator()), 2);
}

TEST(saves, a_failed_write_at_the_end_is_reported_with_its_reason) {
  temp_folder root;
  std::unique_ptr<karvex> board = make_board(true);
  start_test_game::host host;
  host.save_name = "game.sav";
  host.generation = 1;
  // The folder is never created, so no temporary file can be made in it, and saving does not make
  // the folder itself.
  const std::string missing = root.file("gone");
  machine_saves saves(*board, host, missing);
  bg_saver saver = make_saver();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(saves.save_at_exit(saver));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("saves: couldn't write " + missing +
                     "/nvram.sav: can't create the temporary file (No such file or directory)"),
            std::string::npos)
      << log;
  // The failed NVRAM write does not end the saving: the game's data is still tried and reported
  // separately.
  EXPECT_NE(log.find("saves: couldn't write " + missing + "/game.sav"), std::string::npos) << log;
}

TEST(saves, the_change_hash_covers_the_nvram_then_the_eeprom) {
  std::vector<uint8_t> nvram(16, 1);
  eeprom_image image{};
  const uint64_t base = save_state_hash(nvram, image);
  // 64-bit FNV-1a from the project's start value, over 128 zero bytes.
  uint64_t zeros = 0x14650fb0739d0383ull;
  // FNV-1a XORs each byte in and then multiplies by the prime. XOR with zero changes nothing, so
  // 128 zero bytes come down to 128 multiplications, wrapping at 64 bits. The empty NVRAM adds no
  // step.
  for (int i = 0; i < 128; ++i) zeros *= 0x100000001b3ull;
  EXPECT_EQ(save_state_hash({}, eeprom_image{}), zeros);
  // The last byte of each memory is changed, so a hash that stops short would be noticed. The
  // NVRAM byte is put back before the EEPROM's turn, so the second difference comes from the
  // EEPROM alone.
  nvram[15] = 2;
  EXPECT_NE(save_state_hash(nvram, image), base);
  nvram[15] = 1;
  image[127] = 1;
  EXPECT_NE(save_state_hash(nvram, image), base);
}

}  // namespace
