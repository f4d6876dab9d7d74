// A retiring player's save files move with the cabinets: after the move
// every folder holds one player's whole set, and settings.ini stays put.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/session/cabinet_save_moves.h"
#include "host/session/cabinet_slots.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Only these three names are handed to the move. settings.ini is left out on purpose, so the
// checks below can tell a moved file from one that stays with its folder.
const std::vector<std::string> save_names = {"nvram.sav", "eeprom_93c46.sav", "game.sav"};

// The parent folders are made first, because an ofstream opens no file in a folder that does not
// exist.
void write_text(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened reads as "(none)", so a missing save is compared like any other
// content. A file that exists but is empty gives an empty string instead.
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "(none)";
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(cabinet_save_moves, each_folder_keeps_one_players_whole_set_after_a_retirement) {
  struct move_case {
    int players;
    int slot;
    std::vector<int> owners;  // the player whose files each folder holds after the move
  };
  // The retiring player's files go to the last folder and the players after that slot move down by
  // one. With {4, 1} player 2 retires: folders 2 and 3 take players 3 and 4, and folder 4 takes
  // player 2. When the last slot retires, or there is one player, each folder keeps its owner.
  const std::vector<move_case> cases = {
      {2, 0, {2, 1}},       {2, 1, {1, 2}},       {3, 1, {1, 3, 2}},    {3, 0, {2, 3, 1}},
      {4, 1, {1, 3, 4, 2}}, {4, 3, {1, 2, 3, 4}}, {4, 0, {2, 3, 4, 1}}, {1, 0, {1}},
  };
  for (const move_case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.players << " players, slot " << c.slot << " retires");
    const temp_folder data;
    for (int slot = 0; slot < c.players; ++slot) {
      const std::string folder = cabinet_folder(data.path(), slot);
      const std::string player = "player " + std::to_string(slot + 1);
      write_text(folder + "/nvram.sav", player + " nvram");
      write_text(folder + "/eeprom_93c46.sav", player + " eeprom");
      // Player 2 never saved a game.
      if (slot != 1) write_text(folder + "/game.sav", player + " game");
      write_text(folder + "/settings.ini", player + " settings");
    }
    std::string error;
    ASSERT_TRUE(move_saves_with_cabinets(data.path(), c.slot, c.players, save_names, error))
        << error;
    for (int slot = 0; slot < c.players; ++slot) {
      const std::string folder = cabinet_folder(data.path(), slot);
      const int owner = c.owners[static_cast<size_t>(slot)];
      const std::string player = "player " + std::to_string(owner);
      EXPECT_EQ(read_text(folder + "/nvram.sav"), player + " nvram") << folder;
      EXPECT_EQ(read_text(folder + "/eeprom_93c46.sav"), player + " eeprom") << folder;
      // Player 2's missing game.sav has to travel as a gap. In {3, 1} the last folder held player
      // 3's game.sav before the move and must have none afterwards, or player 2 would inherit it.
      EXPECT_EQ(read_text(folder + "/game.sav"), owner == 2 ? "(none)" : player + " game")
          << folder;
      EXPECT_EQ(read_text(folder + "/settings.ini"),
                "player " + std::to_string(slot + 1) + " settings")
          << "settings.ini is the session's to write";
      // No file with the .moving suffix may remain beside the saves once the move has returned.
      for (const std::string& name : save_names)
        EXPECT_FALSE(fs::exists(folder + "/" + name + ".moving")) << folder << name;
    }
  }
}

// A folder that cannot be made (a file stands in its place) is told, and no
// file of the folders before it is lost.
TEST(cabinet_save_moves, a_folder_that_cannot_be_made_is_told_and_loses_nothing) {
  const temp_folder data;
  write_text(data.file("nvram.sav"), "player 1 nvram");
  // Slot 1's folder lies below two-cabinets, so a plain file of that name makes creating the
  // folder fail.
  write_text(data.file("two-cabinets"), "not a folder");
  std::string error;
  EXPECT_FALSE(move_saves_with_cabinets(data.path(), 0, 2, save_names, error));
  EXPECT_NE(error.find("could not make"), std::string::npos) << error;
  EXPECT_EQ(read_text(data.file("nvram.sav")), "player 1 nvram");
}
