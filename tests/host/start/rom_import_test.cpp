// The ROM-set import with the dialogs played by the test: where the set is
// looked for, what is said, what the picker brings in, and the kept copies.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <grp.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>

#include "board/romset/listing.h"
#include "board/romset/romset.h"
#include "host/start/rom_import.h"
#include "support/temp_folder.h"
#include "tests/host/program/start_test_game.h"

namespace fs = std::filesystem;
using testing::HasSubstr;

namespace {

class rom_import : public ::testing::Test {
 protected:
  temp_folder root;
  std::string assets = root.file("assets");
  std::string data = root.file("data");
  std::string data_roms = root.file("data/roms");
  std::string keep = root.file("keep");
  std::string downloads = root.file("downloads");
  const romset& set = *find_romset(start_test_game::id);
  karvex_regions regions;

  // What the player is shown, and the files the player picks in turn (an
  // empty entry cancels, "!" means there is no dialog, "stop" is a quit
  // request while the dialog is open). `boxes` answers the boxes in turn,
  // shown when it runs out.
  std::vector<std::string> shown;
  std::deque<std::string> picks;
  std::deque<box_answer> boxes;

  // The set and its listings are made once; each test gets its own copy.
  static temp_folder* made;
  static void SetUpTestSuite() {
    made = new temp_folder;
    start_test_game::write_set(made->file("assets"), made->file("downloads"));
  }
  static void TearDownTestSuite() { delete made; }
  void SetUp() override {
    fs::copy(made->path(), root.path(), fs::copy_options::recursive);
    set_romset_assets_folder(assets);
  }
  void TearDown() override { set_romset_assets_folder({}); }

  import_dialogs dialogs() {
    import_dialogs d;
    d.inform = [this](const std::string& title, const std::string& text) {
      EXPECT_EQ(title, start_test_game::title);
      const box_answer answer = boxes.empty() ? box_answer::shown : boxes.front();
      if (!boxes.empty()) boxes.pop_front();
      if (answer == box_answer::shown) shown.push_back(text);
      return answer;
    };
    d.pick = [this](picker_state& state, const std::string&) {
      std::string pick = picks.empty() ? "" : picks.front();
      if (!picks.empty()) picks.pop_front();
      if (pick == "!") return on_file_chosen(state, nullptr);
      if (pick == "stop") {
        state.stopped = true;
        pick.clear();
      }
      const char* list[] = {pick.empty() ? nullptr : pick.c_str(), nullptr};
      on_file_chosen(state, list);
    };
    return d;
  }
  import_outcome run(const std::string& rom_folder, bool hidden, std::string& log) {
    testing::internal::CaptureStderr();
    import_outcome outcome =
        import_game_roms(set, {data, keep, rom_folder}, regions, dialogs(), hidden);
    log = testing::internal::GetCapturedStderr();
    return outcome;
  }
  void put_set_in(const std::string& folder) {
    fs::create_directories(folder);
    fs::copy_file(downloads + "/kxstart.zip", folder + "/kxstart.zip");
    fs::copy_file(downloads + "/karvexio.zip", folder + "/karvexio.zip");
  }
};

temp_folder* rom_import::made = nullptr;

TEST_F(rom_import, a_set_in_the_data_folder_loads_and_refreshes_a_differing_kept_copy) {
  put_set_in(data_roms);
  // A kept copy of the same size but other contents is no copy of the set.
  fs::create_directories(keep + "/roms");
  std::string other = file_text(downloads + "/kxstart.zip");
  other[other.size() / 2] ^= 0x5a;
  put_file(keep + "/roms/kxstart.zip", other);
  std::string log;
  EXPECT_EQ(run("", false, log), import_outcome::loaded);
  EXPECT_EQ(log, "");
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(regions.maincpu.size(), 0x2000000u);
  EXPECT_FALSE(regions.ioboard.empty());
  EXPECT_EQ(file_text(keep + "/roms/kxstart.zip"), file_text(data_roms + "/kxstart.zip"));
  EXPECT_EQ(file_text(keep + "/roms/karvexio.zip"), file_text(data_roms + "/karvexio.zip"));
}

TEST_F(rom_import, the_kept_copies_serve_when_the_data_folder_has_none) {
  put_set_in(keep + "/roms");
  std::string log;
  EXPECT_EQ(run("", true, log), import_outcome::loaded);
  EXPECT_EQ(log, "the game from " + keep + "/roms\n");
}

TEST_F(rom_import, a_missing_rom_folder_is_named_and_the_data_folder_searched_next) {
  put_set_in(data_roms);
  const std::string missing = root.file("nowhere");
  std::string log;
  EXPECT_EQ(run(missing, true, log), import_outcome::loaded);
  EXPECT_EQ(log, "ROM folder: no kxstart.zip in " + missing + " (no such folder): looking in " +
                     data_roms + " next\nthe game from " + data_roms + "\n");
  // A ROM folder was given: no second copies are kept.
  EXPECT_FALSE(fs::exists(keep));
}

TEST_F(rom_import, a_broken_set_in_the_rom_folder_gives_way_to_the_data_folders) {
  put_set_in(data_roms);
  const std::string mine = root.file("mine");
  fs::create_directories(mine);
  fs::copy_file(downloads + "/kxstart.zip", mine + "/kxstart.zip");  // without the BIOS zip
  std::string log;
  EXPECT_EQ(run(mine, true, log), import_outcome::loaded);
  EXPECT_THAT(log, HasSubstr("the game from the ROM folder " + mine + "\n"));
  EXPECT_THAT(log, HasSubstr("the ROM folder's set: Missing or damaged Karvex I/O BIOS "
                             "kxs-io.ic3 (karvexio.zip).; the game from " +
                             data_roms + "\n"));
}

TEST_F(rom_import, hidden_with_no_set_gives_up_in_one_line) {
  std::string log;
  EXPECT_EQ(run("", true, log), import_outcome::gave_up);
  EXPECT_EQ(log, "no game found in " + data_roms + " (hidden: no picker)\n");
  EXPECT_TRUE(shown.empty());
}

TEST_F(rom_import, a_foreign_zip_is_refused_and_the_set_under_another_name_taken) {
  start_test_game::write_foreign_zip(downloads + "/other game.zip");
  fs::rename(downloads + "/kxstart.zip", downloads + "/renamed.zip");
  picks = {downloads + "/other game.zip", downloads + "/renamed.zip"};
  std::string log;
  EXPECT_EQ(run("", false, log), import_outcome::loaded);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0],
            "Choose your copy of Start Test: The \"kxstart\" set (kxstart.zip).\n\nKeep "
            "karvexio.zip beside kxstart.zip; both are required.\n\nIt's copied into " +
                data_roms + ", so you only do this once.");
  EXPECT_EQ(shown[1],
            "other game.zip isn't the Start Test ROM set.\n\nChoose your kxstart.zip."
            "\n\nIt's copied into " +
                data_roms + ", so you only do this once.");
  EXPECT_EQ(file_text(data_roms + "/kxstart.zip"), file_text(downloads + "/renamed.zip"));
  EXPECT_EQ(file_text(data_roms + "/karvexio.zip"), file_text(downloads + "/karvexio.zip"));
  EXPECT_FALSE(fs::exists(data_roms + "/renamed.zip"));
  EXPECT_EQ(file_text(keep + "/roms/kxstart.zip"), file_text(downloads + "/renamed.zip"));
}

TEST_F(rom_import, a_set_without_its_bios_asks_again_until_cancelled) {
  fs::remove(downloads + "/karvexio.zip");
  picks = {downloads + "/kxstart.zip", ""};
  std::string log;
  EXPECT_EQ(run("", false, log), import_outcome::cancelled);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1],
            "Missing or damaged Karvex I/O BIOS kxs-io.ic3 (karvexio.zip).\n\nKeep karvexio.zip "
            "beside kxstart.zip; both are required.\n\nChoose The \"kxstart\" set (kxstart.zip).");
}

TEST_F(rom_import, an_incomplete_set_heads_the_first_dialog) {
  fs::create_directories(data_roms);
  fs::copy_file(downloads + "/kxstart.zip", data_roms + "/kxstart.zip");
  picks = {""};
  std::string log;
  EXPECT_EQ(run("", false, log), import_outcome::cancelled);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].rfind("Missing or damaged Karvex I/O BIOS kxs-io.ic3 (karvexio.zip).\n\n"
                           "Choose your copy of Start Test",
                           0),
            0u)
      << shown[0];
}

// The dialogs end by telling where the files go when there is no file
// picker, and after two picks that cannot be used (no third is asked for);
// every box is in the log as one line.
TEST_F(rom_import, the_dialogs_end_by_telling_where_the_files_go) {
  start_test_game::write_foreign_zip(downloads + "/other game.zip");
  const std::string put =
      "Put your kxstart.zip and karvexio.zip in this folder, then start the "
      "game again:\n\n" +
      data_roms;
  struct ending {
    const char* what;
    std::deque<std::string> picks;
    std::string last_box;
  };
  const ending cases[] = {
      {"no file picker", {"!"}, "There's no file picker here. " + put},
      {"two refused picks",
       {downloads + "/other game.zip", downloads + "/other game.zip", downloads + "/kxstart.zip"},
       "other game.zip isn't the Start Test ROM set.\n\n" + put},
  };
  for (const ending& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(data_roms);
    shown.clear();
    picks = c.picks;
    std::string log;
    EXPECT_EQ(run("", false, log), import_outcome::gave_up);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), c.last_box);
    EXPECT_LE(picks.size(), 1u);
    EXPECT_TRUE(fs::is_directory(data_roms));
    std::string line = c.last_box;
    for (size_t at; (at = line.find("\n\n")) != std::string::npos;) line.replace(at, 2, " ");
    EXPECT_THAT(log, HasSubstr("dialog: " + line + "\n"));
  }
}

// Where no box can be shown (a terminal, no display) one log line says which
// files go into which folder.
TEST_F(rom_import, without_any_box_one_line_says_which_files_go_where) {
  boxes = {box_answer::not_shown};
  fs::create_directories(data_roms);
  fs::copy_file(downloads + "/kxstart.zip", data_roms + "/kxstart.zip");
  std::string log;
  EXPECT_EQ(run("", false, log), import_outcome::gave_up);
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(log,
            "Missing or damaged Karvex I/O BIOS kxs-io.ic3 (karvexio.zip). put kxstart.zip and "
            "karvexio.zip into " +
                data_roms + ", then start the game again (no dialog can be shown here)\n");
}

TEST_F(rom_import, a_quit_request_ends_the_dialogs_at_once) {
  struct stop_case {
    const char* what;
    std::deque<box_answer> boxes;
    std::deque<std::string> picks;
  };
  const stop_case cases[] = {
      {"in the first box", {box_answer::stopped}, {downloads + "/kxstart.zip"}},
      {"in the file dialog", {}, {"stop", downloads + "/kxstart.zip"}},
  };
  for (const stop_case& c : cases) {
    SCOPED_TRACE(c.what);
    boxes = c.boxes;
    picks = c.picks;
    std::string log;
    EXPECT_EQ(run("", false, log), import_outcome::stopped);
    EXPECT_FALSE(fs::exists(data_roms + "/kxstart.zip"));
  }
}

// A listing without the set's names cannot recognise any zip: a picked zip
// gets the listing's own message, which names the file and the tool.
TEST_F(rom_import, a_pick_against_an_empty_listing_gets_the_listings_message) {
  const std::string listing = assets + "/games/kxstart/kxstart.romset";
  put_file(listing, "# nothing filled in yet\n");
  picks = {downloads + "/kxstart.zip", ""};
  std::string log;
  EXPECT_EQ(run("", false, log), import_outcome::cancelled);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].rfind("The ROM listing " + listing +
                               " names no files yet: it needs one line "
                               "for each of the ",
                           0),
            0u)
      << shown[1];
  EXPECT_THAT(shown[1], HasSubstr("tools/romset.py --list"));
  EXPECT_THAT(shown[1], testing::EndsWith("\n\nChoose your kxstart.zip."));
}

// A set that is there but not as the program looks for it is named for what it is.
TEST_F(rom_import, a_misplaced_set_is_named_for_what_it_is) {
  struct placement {
    const char* what;
    std::function<void(const std::string& folder)> lay_out;
    std::string told;    // after the folder
    std::string loaded;  // what the load of the files found said first
  };
  const placement cases[] = {
      {"a folder named like the zip",
       [](const std::string& folder) { fs::create_directories(folder + "/kxstart.zip/inside"); },
       "/kxstart.zip is a folder, not the zip file: the zip file itself goes there.", ""},
      {"a dangling link",
       [](const std::string& folder) {
         fs::create_directories(folder);
         fs::create_symlink("/nowhere/kxstart.zip", folder + "/kxstart.zip");
       },
       "/kxstart.zip is a link to /nowhere/kxstart.zip, which isn't there.", ""},
      {"an upper-case name",
       [this](const std::string& folder) {
         fs::create_directories(folder);
         fs::copy_file(downloads + "/kxstart.zip", folder + "/kxstart.zip");
         fs::copy_file(downloads + "/karvexio.zip", folder + "/KARVEXIO.ZIP");
       },
       "/KARVEXIO.ZIP must be named karvexio.zip, in lower case.",
       "Missing or damaged Karvex I/O BIOS kxs-io.ic3 (karvexio.zip). "},
  };
  for (const placement& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(data_roms);
    c.lay_out(data_roms);
    EXPECT_EQ(misplaced_set_files(set, data_roms), data_roms + c.told);
    std::string log;
    EXPECT_EQ(run("", true, log), import_outcome::gave_up);
    EXPECT_EQ(log, c.loaded + data_roms + c.told + "\n\nno game found in " + data_roms +
                       " (hidden: no picker)\n");
  }
  EXPECT_EQ(misplaced_set_files(set, root.file("no such folder")), "");
}

// A zip the program may not read says so rather than that it is no zip.
// The root user reads every file, so as root the check runs in a child that
// has given root up for the unprivileged "nobody" (the test's folders opened
// to it first).
TEST_F(rom_import, a_zip_it_may_not_read_says_so) {
  put_set_in(data_roms);
  fs::permissions(data_roms + "/kxstart.zip", fs::perms::none);
  const auto says_so = [this] {
    std::string log;
    return run("", true, log) == import_outcome::gave_up &&
           log.find("Couldn't read " + data_roms +
                    "/kxstart.zip: its permissions don't let this program read it.") !=
               std::string::npos;
  };
  if (::geteuid() != 0) {
    EXPECT_TRUE(says_so());
    return;
  }
  for (fs::path folder = root.path(); folder != folder.root_path(); folder = folder.parent_path())
    fs::permissions(folder, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  for (const auto& entry : fs::recursive_directory_iterator(root.path()))
    if (entry.is_directory())
      fs::permissions(entry.path(), fs::perms::others_all, fs::perm_options::add);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const bool dropped =
            ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0;
        std::_Exit(dropped && says_so() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(rom_import, a_failed_copy_leaves_no_temporary_file_and_says_why) {
  std::string reason;
  EXPECT_FALSE(copy_file_atomically(root.file("missing.zip"), root.file("out.zip"), reason));
  EXPECT_EQ(reason, "can't read " + root.file("missing.zip"));
  EXPECT_FALSE(copy_file_atomically(downloads + "/kxstart.zip", root.file("no/out.zip"), reason));
  EXPECT_EQ(reason, "can't write " + root.file("no/out.zip.tmp"));
  // A folder in the destination's place cannot be replaced by the copy.
  fs::create_directories(root.file("taken.zip/inside"));
  EXPECT_FALSE(copy_file_atomically(downloads + "/kxstart.zip", root.file("taken.zip"), reason));
  EXPECT_EQ(reason, "couldn't write " + root.file("taken.zip"));
  EXPECT_FALSE(fs::exists(root.file("taken.zip.tmp")));
  EXPECT_TRUE(copy_file_atomically(downloads + "/kxstart.zip", root.file("out.zip"), reason));
  EXPECT_EQ(file_text(root.file("out.zip")), file_text(downloads + "/kxstart.zip"));
}

}  // namespace
