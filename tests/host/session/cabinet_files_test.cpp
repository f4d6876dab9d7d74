// The cabinets' files on synthetic boards in a temporary data folder: every
// cabinet's files written in its own folder with the session's controls, the
// absent players' controls, a failed write that loses no old file and spares
// the other cabinets, player 1's LAN images, and the flush on the saver.
#include <gtest/gtest.h>

#include <array>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/log/log_capture.h"
#include "board/game/control_layout.h"
#include "board/romset/romset.h"
#include "games/game_host/game_host.h"
#include "host/files/atomic_file.h"
#include "host/files/bg_saver.h"
#include "host/session/cabinet.h"
#include "host/session/cabinet_files.h"
#include "host/session/cabinet_slots.h"
#include "machine/karvex.h"
#include "support/temp_folder.h"
#include "tests/machine/synthetic_game.h"

namespace fs = std::filesystem;

namespace {

class test_host final : public game_host {
 public:
  const ::romset& romset() const override { return *find_romset(synthetic_game::id); }
  const ::control_layout& control_layout() override { return layout_; }
  void commit_pending_settings() override { ++commits; }
  std::pair<uint32_t, uint32_t> lan_nvram_range() const override { return range; }
  std::string save_file_name() const override { return "game.sav"; }
  std::string save_data() const override { return data; }

  int commits = 0;
  std::pair<uint32_t, uint32_t> range{0, 0};
  std::string data;

 private:
  ::control_layout layout_;
};

std::string contents(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string eeprom_name(const karvex& board) {
  return board.eeprom() ? "eeprom_93c46.sav" : "eeprom.sav";
}

struct files_rig {
  temp_folder data;
  std::array<std::unique_ptr<karvex>, 2> boards;
  std::array<test_host, 2> hosts;
  std::array<cabinet, 2> cabinets;
  std::array<cabinet*, cabinet_slots> slots{};
  std::array<player_controls, player_slots> controls{};
  std::array<host_settings, player_slots> spare{};
  cabinet_files_session session;

  explicit files_rig(int players) {
    for (int slot = 0; slot < players; ++slot) {
      boards[slot] = std::make_unique<karvex>(synthetic_game::make_regions());
      cabinet& cab = cabinets[slot];
      cab.board = boards[slot].get();
      cab.host = &hosts[slot];
      cab.folder = cabinet_folder(data.path(), slot);
      cab.settings_file = cab.folder + "/settings.ini";
      fs::create_directories(cab.folder);
      std::fill(cab.board->nvram().begin(), cab.board->nvram().end(), uint8_t(0x10 + slot));
      hosts[slot].data = "save of cabinet " + std::to_string(slot + 1);
      slots[slot] = &cab;
      controls[slot].keys[0] = 40 + slot;
    }
    controls[2].keys[0] = 77;
    session.slots = slots;
    session.players = players;
    session.data_folder = data.path();
    session.controls = controls;
    session.spare_settings = spare;
  }
};

TEST(cabinet_files, every_cabinet_and_absent_player_written_in_its_folder) {
  files_rig rig(2);
  rig.session.max_players = 3;
  rig.session.keep_absent_players = true;
  ASSERT_TRUE(save_cabinet_files(rig.session));

  for (int slot = 0; slot < 2; ++slot) {
    SCOPED_TRACE(slot);
    const std::string folder = slot == 0 ? rig.data.path() : rig.data.file("two-cabinets/2");
    const karvex& board = *rig.boards[slot];
    EXPECT_EQ(contents(folder + "/nvram.sav"),
              std::string(board.nvram().size(), char(0x10 + slot)));
    EXPECT_EQ(contents(folder + "/" + eeprom_name(board)).size(), 128u);
    EXPECT_EQ(contents(folder + "/game.sav"), "save of cabinet " + std::to_string(slot + 1));
    EXPECT_TRUE(fs::exists(folder + "/settings.ini"));
    EXPECT_EQ(rig.cabinets[slot].settings.players[0].keys[0], 40 + slot);
    EXPECT_EQ(rig.hosts[slot].commits, 1);
  }
  // Player 3 has not joined: only the controls, in that player's folder.
  EXPECT_EQ(rig.spare[2].players[0].keys[0], 77);
  EXPECT_TRUE(fs::exists(rig.data.file("two-cabinets/3/settings.ini")));
  EXPECT_FALSE(fs::exists(rig.data.file("two-cabinets/3/nvram.sav")));
  EXPECT_FALSE(fs::exists(rig.data.file("two-cabinets/4")));
  EXPECT_FALSE(fs::exists(rig.data.file("two-cabinets/1")));
}

TEST(cabinet_files, failed_write_keeps_old_file_and_spares_the_others) {
  files_rig rig(2);
  const std::string old_save = rig.data.file("game.sav");
  std::ofstream(old_save) << "old";
  // The write of player 1's game save cannot make its temporary file, and
  // its NVRAM cannot replace a folder.
  fs::create_directories(old_save + ".tmp");
  fs::create_directories(rig.data.file("nvram.sav"));
  rig.hosts[0].data = "new";

  log_capture log;
  log_scope scope(log.record());
  EXPECT_FALSE(save_cabinet_files(rig.session));
  const std::string text = log.text();
  EXPECT_NE(text.find("two cabinets: could not save " + rig.data.path() + "\n"), std::string::npos);
  EXPECT_EQ(text.find("could not save " + rig.data.file("two-cabinets/2")), std::string::npos);

  EXPECT_EQ(contents(old_save), "old");
  EXPECT_TRUE(fs::is_directory(rig.data.file("nvram.sav")));
  EXPECT_EQ(contents(rig.data.file(eeprom_name(*rig.boards[0]))).size(), 128u);
  EXPECT_TRUE(fs::exists(rig.data.file("settings.ini")));
  EXPECT_EQ(contents(rig.data.file("two-cabinets/2/game.sav")), "save of cabinet 2");
}

TEST(cabinet_files, player_one_lan_images_and_pending_settings) {
  files_rig rig(2);
  const size_t nvram_size = rig.boards[0]->nvram().size();
  ASSERT_GE(nvram_size, 8u);
  const std::vector<uint8_t> lan_nvram(4, 0xAB);
  std::vector<uint8_t> lan_eeprom(128, 0x5A);
  rig.session.lan_nvram = &lan_nvram;
  rig.session.lan_eeprom = &lan_eeprom;

  struct row {
    uint32_t offset;
    uint32_t length;
    size_t first;  // the bytes of the LAN copy put back
    size_t count;
  };
  const row rows[] = {
      {2, 4, 2, 4},
      {static_cast<uint32_t>(nvram_size - 2), 4, nvram_size - 2, 2},  // clipped at the end
      {static_cast<uint32_t>(nvram_size), 4, 0, 0},                   // outside: nothing
      {0, 0xFFFFFFFFu, 0, 4},                                         // the copy's length
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.offset);
    rig.hosts[0].range = {r.offset, r.length};
    const std::vector<uint8_t> image = cabinet_nvram_image(rig.cabinets[0], 0, rig.session);
    ASSERT_EQ(image.size(), nvram_size);
    for (size_t i = 0; i < nvram_size; ++i)
      EXPECT_EQ(image[i], i >= r.first && i < r.first + r.count ? 0xAB : 0x10) << i;
    // Only player 1 keeps LAN images.
    EXPECT_EQ(cabinet_nvram_image(rig.cabinets[1], 1, rig.session), rig.boards[1]->nvram());
  }
  EXPECT_EQ(cabinet_eeprom_image(rig.cabinets[0], 0, rig.session), lan_eeprom);
  EXPECT_NE(cabinet_eeprom_image(rig.cabinets[1], 1, rig.session), lan_eeprom);

  // Pending settings stay pending for player 1 while its LAN EEPROM is kept,
  // and for everyone while the menu is open.
  ASSERT_TRUE(save_cabinet_files(rig.session));
  EXPECT_EQ(rig.hosts[0].commits, 0);
  EXPECT_EQ(rig.hosts[1].commits, 1);
  EXPECT_EQ(contents(rig.data.file(eeprom_name(*rig.boards[0]))), std::string(128, char(0x5A)));
  rig.session.lan_eeprom = nullptr;
  rig.session.menu_open = true;
  ASSERT_TRUE(save_cabinet_files(rig.session));
  EXPECT_EQ(rig.hosts[0].commits, 0);
  EXPECT_EQ(rig.hosts[1].commits, 1);
}

TEST(cabinet_files, flush_queues_board_files_and_game_saves_only) {
  files_rig rig(2);
  std::mutex mutex;
  std::map<std::string, std::string> written;
  bg_saver saver([&](const std::string& path, const unsigned char* data, unsigned long long size) {
    std::lock_guard lock(mutex);
    written[path].assign(reinterpret_cast<const char*>(data), size);
    return true;
  });
  EXPECT_EQ(flush_cabinet_saves(rig.session, saver), 2);
  saver.stop();

  const std::string second = rig.data.file("two-cabinets/2");
  std::map<std::string, size_t> sizes;
  for (const auto& [path, bytes] : written) sizes[path] = bytes.size();
  const std::map<std::string, size_t> expected{
      {rig.data.file("nvram.sav"), rig.boards[0]->nvram().size()},
      {rig.data.file(eeprom_name(*rig.boards[0])), 128},
      {rig.data.file("game.sav"), 17},
      {second + "/nvram.sav", rig.boards[1]->nvram().size()},
      {second + "/" + eeprom_name(*rig.boards[1]), 128},
      {second + "/game.sav", 17},
  };
  EXPECT_EQ(sizes, expected);
  EXPECT_EQ(written[second + "/game.sav"], "save of cabinet 2");
  EXPECT_EQ(rig.hosts[0].commits + rig.hosts[1].commits, 0);
  EXPECT_FALSE(fs::exists(rig.data.file("settings.ini")));

  // A filled Live Monitor slot makes every slot visited.
  cabinet monitor;
  rig.slots[live_monitor_slot] = &monitor;
  bg_saver idle([](const std::string&, const unsigned char*, unsigned long long) { return true; });
  EXPECT_EQ(flush_cabinet_saves(rig.session, idle), cabinet_slots);
}

// A flush still on the disk when the session writes directly: the direct
// write waits for the saver, so the older queued save cannot land after it.
TEST(cabinet_files, the_direct_write_waits_for_an_older_flush) {
  files_rig rig(1);
  std::mutex mutex;
  std::condition_variable changed;
  bool held = false, released = false;
  bg_saver saver([&](const std::string& path, const unsigned char* data, unsigned long long size) {
    {
      std::unique_lock lock(mutex);
      held = true;
      changed.notify_all();
      changed.wait(lock, [&] { return released; });
    }
    return atomic_write_file(path, data, size);
  });
  rig.hosts[0].data = "older save";
  flush_cabinet_saves(rig.session, saver);
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return held; });
  }
  rig.hosts[0].data = "newer save";
  rig.session.saver = &saver;
  // The older write is released once the direct write waits for the saver,
  // or, should it not wait, once it is done: then the older one lands last.
  const auto release = [&] {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  };
  saver.on_wait_idle(release);
  ASSERT_TRUE(save_cabinet_files(rig.session));
  release();
  saver.stop();
  EXPECT_EQ(contents(rig.data.file("game.sav")), "newer save");
}

}  // namespace
