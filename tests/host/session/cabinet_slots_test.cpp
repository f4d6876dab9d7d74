// The cabinet slots' folders, roles, gains and spare settings, and a
// cabinet's saves read from its folder, player 1's older place and the
// game's default EEPROM.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/log/log_capture.h"
#include "host/session/cabinet_saves.h"
#include "host/session/cabinet_slots.h"
#include "host/settings/host_settings.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

TEST(cabinet_slots, folders_roles_and_loops) {
  struct row {
    int slot;
    int players;
    const char* folder;
    cabinet_role role;
  };
  // Slot 0 is solo when alone and master as soon as a second player joins. Slot 4 stays the relay
  // whatever the number of players, and its folder lies outside two-cabinets.
  const row rows[] = {
      {0, 1, "/d", cabinet_role::solo},
      {0, 2, "/d", cabinet_role::master},
      {1, 2, "/d/two-cabinets/2", cabinet_role::slave},
      {2, 3, "/d/two-cabinets/3", cabinet_role::slave},
      {3, 4, "/d/two-cabinets/4", cabinet_role::slave},
      {4, 1, "/d/live-monitor", cabinet_role::relay},
      {4, 3, "/d/live-monitor", cabinet_role::relay},
  };
  for (const row& r : rows) {
    // The trace packs both inputs into one number: slot 3 of 4 players shows as 34.
    SCOPED_TRACE(r.slot * 10 + r.players);
    EXPECT_EQ(cabinet_folder("/d", r.slot), r.folder);
    EXPECT_EQ(cabinet_role_of(r.slot, r.players), r.role);
  }
  // Player 1 now lives in the data folder itself, so its older place is a separate path that no
  // slot's folder in the table uses.
  EXPECT_EQ(older_player1_folder("/d"), "/d/two-cabinets/1");
  EXPECT_EQ(cabinet_loop_count(false, 3), 3);
  // With the flag set the count is 5 even for one player, so a loop over the slots reaches slot 4.
  // Without it the count is just the number of players.
  EXPECT_EQ(cabinet_loop_count(true, 1), 5);
}

TEST(cabinet_slots, only_player_one_plays_music_and_the_monitor_is_silent) {
  host_settings s;
  s.music_volume = 40;
  s.effects_volume = 70;
  struct row {
    int slot;
    float music, effects;
  };
  // The settings are percentages and the gains are fractions: 40 becomes 0.4 and 70 becomes 0.7.
  // Slots 1 and 3 lose only the music, while slot 4 loses both.
  const row rows[] = {{0, 0.4f, 0.7f}, {1, 0.0f, 0.7f}, {3, 0.0f, 0.7f}, {4, 0.0f, 0.0f}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.slot);
    const cabinet_gains g = cabinet_sound_gains(r.slot, s);
    EXPECT_FLOAT_EQ(g.music, r.music);
    EXPECT_FLOAT_EQ(g.effects, r.effects);
  }
}

TEST(cabinet_slots, spare_settings_are_the_defaults_with_unbound_controls) {
  std::array<host_settings, player_slots> spare;
  // The fields are dirtied first, so the test fails if the call leaves old values in place instead
  // of overwriting them.
  for (host_settings& s : spare) {
    s.scale = 5;
    s.fps = 30;
    s.lan_name = "X";
    s.players[0].keys[0] = 44;
    s.players[1].pad = "none";
    s.players[0].analog[0] = 1;
  }
  init_cabinet_settings(spare);
  for (const host_settings& s : spare) {
    EXPECT_EQ(s.scale, 2);
    EXPECT_EQ(s.volume, 100);
    EXPECT_EQ(s.music_volume, 100);
    EXPECT_EQ(s.effects_volume, 100);
    EXPECT_EQ(s.antialiasing, 1);
    EXPECT_EQ(s.brightness, 100);
    EXPECT_EQ(s.gamma, 100);
    EXPECT_EQ(s.renderer_3d, 2);
    EXPECT_EQ(s.fps, 120);
    EXPECT_EQ(s.screen_filter, 0);
    EXPECT_FALSE(s.fullscreen);
    EXPECT_TRUE(s.lan_name.empty() && s.auto_3d.empty() && s.roms_folder.empty());
    for (const player_controls& p : s.players) {
      EXPECT_EQ(p.pad, "auto");
      // Each kind of control has its own unbound value: 0 for a key, -1 for a pad input and 0xff
      // for an analog source. Code that clears bindings must not use one value for all three.
      for (int32_t key : p.keys) EXPECT_EQ(key, 0);
      for (int32_t pad : p.pads) EXPECT_EQ(pad, -1);
      for (uint8_t source : p.analog) EXPECT_EQ(source, 0xff);
    }
  }
}

// The folder paths are built from root, so root has to be declared before them. The source's
// callback holds this rig's address, so a rig must not be copied or moved once it is built.
struct saves_rig {
  temp_folder root;
  std::string folder = root.file("cabinet");
  std::string older = root.file("older");
  std::vector<uint8_t> default_image;
  int asked = 0;
  cabinet_save_source source;
  // The 0xaa filling makes untouched memory easy to tell from loaded bytes.
  std::vector<uint8_t> memory = std::vector<uint8_t>(8, 0xaa);

  saves_rig() {
    fs::create_directories(folder);
    fs::create_directories(older);
    // The callback counts its calls, so a test can check whether the default EEPROM was asked for
    // as well as what came of it.
    source = {folder, "", 0, [this] {
                ++asked;
                return default_image;
              }};
  }
  bool load(const std::string& name, bool eeprom) {
    return load_cabinet_save(source, name, memory, eeprom);
  }
};

TEST(cabinet_saves, a_file_of_the_memory_size_is_read_and_another_size_fails) {
  saves_rig rig;
  put_file(rig.folder + "/nvram.sav", "ABCDEFGH");
  EXPECT_TRUE(rig.load("nvram.sav", false));
  EXPECT_EQ(std::string(rig.memory.begin(), rig.memory.end()), "ABCDEFGH");

  put_file(rig.folder + "/nvram.sav", "SHORT");
  log_capture log;
  log_scope scope(log.record());
  EXPECT_FALSE(rig.load("nvram.sav", false));
  // SHORT has five bytes where the memory has eight. The size must match exactly, and the message
  // names the full path and the size expected.
  EXPECT_EQ(log.text(),
            "two cabinets: could not read save " + rig.folder + "/nvram.sav (expected 8 bytes)\n");
  // The failed load leaves the bytes of the earlier good load, so a wrong file never overwrites
  // part of the memory here.
  EXPECT_EQ(std::string(rig.memory.begin(), rig.memory.end()), "ABCDEFGH");
}

TEST(cabinet_saves, player_one_falls_back_to_the_older_place) {
  saves_rig rig;
  rig.source.older_folder = rig.older;
  put_file(rig.older + "/nvram.sav", "OLDERSAV");
  EXPECT_TRUE(rig.load("nvram.sav", false));
  EXPECT_EQ(std::string(rig.memory.begin(), rig.memory.end()), "OLDERSAV");
  // The cabinet's own file wins.
  put_file(rig.folder + "/nvram.sav", "NEWERSAV");
  // Both places now hold a file of the right size, so this load shows which one is looked at
  // first.
  EXPECT_TRUE(rig.load("nvram.sav", false));
  EXPECT_EQ(std::string(rig.memory.begin(), rig.memory.end()), "NEWERSAV");
}

TEST(cabinet_saves, a_missing_file_keeps_the_memory_or_takes_the_default_eeprom) {
  struct row {
    const char* name;
    bool eeprom;
    std::vector<uint8_t> default_image;
    bool ok;
    std::vector<uint8_t> memory;
    int asked;
    const char* message;
  };
  const std::vector<uint8_t> kept(8, 0xaa);
  const std::vector<uint8_t> image{1, 2, 3, 4, 5, 6, 7, 8};
  // The default image is wanted only for an EEPROM: the NVRAM row has a fitting image at hand and
  // still makes no request. An empty image counts as no default and succeeds with the memory kept,
  // but one of seven bytes for eight is an error and changes nothing.
  const row rows[] = {
      {"a missing NVRAM", false, image, true, kept, 0, ""},
      {"no default EEPROM", true, {}, true, kept, 1, ""},
      {"a default of the EEPROM's size", true, image, true, image, 1, ""},
      {"a default of another size", true, std::vector<uint8_t>(7, 1), false, kept, 1,
       "two cabinets: invalid default EEPROM size for cabinet 3\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    saves_rig rig;
    // Slots count from 0 and messages from 1, so slot 2 is reported as cabinet 3.
    rig.source.slot = 2;
    rig.default_image = r.default_image;
    log_capture log;
    log_scope scope(log.record());
    // No row writes eeprom.sav, so each one takes the missing-file path. The flag decides whether
    // the default is asked for, not the file's name.
    EXPECT_EQ(rig.load("eeprom.sav", r.eeprom), r.ok);
    EXPECT_EQ(rig.memory, r.memory);
    EXPECT_EQ(rig.asked, r.asked);
    EXPECT_EQ(log.text(), r.message);
  }
}

TEST(cabinet_saves, a_save_that_cannot_be_inspected_fails) {
  saves_rig rig;
  // A file where the folder should be: the save's status cannot be read.
  put_file(rig.root.file("plain"), "x");
  rig.source.folder = rig.root.file("plain");
  log_capture log;
  log_scope scope(log.record());
  EXPECT_FALSE(rig.load("nvram.sav", false));
  // Searching backwards from position 0 tests for a prefix. The rest of the message is the
  // system's own wording, which differs between platforms.
  EXPECT_EQ(log.text().rfind(
                "two cabinets: cannot inspect save " + rig.root.file("plain") + "/nvram.sav: ", 0),
            0u);
  EXPECT_EQ(rig.asked, 0);
}

}  // namespace
