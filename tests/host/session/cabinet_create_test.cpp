// Building cabinets in their slots on synthetic boards in a temporary data
// folder: where each slot's saves and settings come from, the player keys
// per slot, the settings that follow player 1, the command line's choices,
// the game context, the failures that leave the slot unfinished, and the
// standalone boot of a cabinet that joins others.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/session/session_attract_trace.h"
#include "host/session/session_native.h"
#include "tests/host/session/cabinet_rig.h"

namespace fs = std::filesystem;

namespace {

using namespace cabinet_rig;

// Puts files and session choices into a rig, calls create_cabinet for a slot and examines the
// cabinet left there, its host and the log. Slot 0 is player 1, slots 1 to 3 are the further
// players and slot 4 is the Live Monitor; messages and folders count from 1. Player 1 is built
// first, because later cabinets take settings from it. A test's prepare function alters a host
// while its cabinet is being made, so setting it between two calls affects only the later cabinet.
TEST(cabinet_create, player_one_reads_the_data_folder_then_the_older_place) {
  for (const bool older : {false, true}) {
    rig r;
    // A throwaway board of the same game gives the NVRAM's size, so the file written below fits
    // it.
    const size_t size = karvex(synthetic_game::make_regions(keyed_id)).nvram().size();
    const std::string folder = older ? r.data.path() + "/two-cabinets/1" : r.data.path();
    r.write(folder + "/nvram.sav", std::string(size, '\x5a'));
    r.write(r.data.path() + "/race.sav", "best lap");
    ASSERT_TRUE(create_cabinet(r.session, 0)) << older;
    cabinet& cab = r.at(0);
    // The older place only supplies the NVRAM: the cabinet's folder, settings file and save path
    // stay in the data folder in both runs.
    EXPECT_EQ(cab.folder, r.data.path());
    EXPECT_EQ(cab.settings_file, r.data.path() + "/settings.ini");
    EXPECT_EQ(cab.board->nvram(), std::vector<uint8_t>(size, 0x5a)) << older;
    EXPECT_EQ(cab.save_path, r.data.path() + "/race.sav");
    EXPECT_EQ(r.host_of(0).loaded, "best lap");
    EXPECT_EQ(r.log.attached, 1);
    EXPECT_EQ(r.log.started, 1);
  }
}

TEST(cabinet_create, a_missing_nvram_keeps_the_board_as_built) {
  rig r;
  const std::vector<uint8_t> built = karvex(synthetic_game::make_regions(keyed_id)).nvram();
  ASSERT_TRUE(create_cabinet(r.session, 0));
  EXPECT_EQ(r.at(0).board->nvram(), built);
  EXPECT_TRUE(r.at(0).own_board);
  // The board pointer refers to the board the cabinet owns, so it is valid only as long as
  // own_board is.
  EXPECT_EQ(r.at(0).board, r.at(0).own_board.get());
}

TEST(cabinet_create, a_default_eeprom_of_the_wrong_size_fails_the_cabinet) {
  rig r;
  r.session.players = 2;
  ASSERT_TRUE(create_cabinet(r.session, 0));
  // Set after cabinet 1 was built, so only cabinet 2 gets the default that is one byte short of
  // 128.
  r.prepare = [](cabinet_host& host) { host.default_image.assign(127, 1); };
  // Declared before the call, since the message is logged during it.
  captured capture;
  EXPECT_FALSE(create_cabinet(r.session, 1));
  EXPECT_TRUE(capture.has("two cabinets: invalid default EEPROM size for cabinet 2"));
  // The half-built cabinet stays in its slot.
  EXPECT_TRUE(r.slots[1]);
}

TEST(cabinet_create, a_default_eeprom_of_the_right_size_is_taken) {
  rig r;
  r.prepare = [](cabinet_host& host) { host.default_image.assign(128, 0x21); };
  ASSERT_TRUE(create_cabinet(r.session, 0));
  cabinet& cab = r.at(0);
  ASSERT_EQ(cab.board->eeprom(), nullptr);  // the synthetic board has no I/O board
  EXPECT_EQ(cab.board->substitute_eeprom()[5], 0x21);
  // The default goes into memory only; creating the cabinet writes no EEPROM file.
  EXPECT_FALSE(fs::exists(r.data.path() + "/" + eeprom_name(*cab.board)));
}

TEST(cabinet_create, each_slot_takes_its_keys_and_no_second_player_pad) {
  rig r;
  r.session.players = 4;
  const game::controls& c = game::game_controls(keyed_id);
  for (int slot = 0; slot < cabinet_slots; ++slot) {
    ASSERT_TRUE(create_cabinet(r.session, slot)) << slot;
    const host_settings& s = r.at(slot).settings;
    const std::array<int32_t, control_input_count> none{};
    // The game's two default key sets go to the first two cabinets. Slots 2 and 3 start without
    // keys but still have pad buttons and the automatic pad, while the Live Monitor has neither
    // keys nor a pad.
    const auto& expected = slot == 0   ? c.layout.default_keys[0]
                           : slot == 1 ? c.layout.default_keys[1]
                                       : none;
    if (slot != live_monitor_slot) {
      EXPECT_EQ(s.players[0].keys, expected) << slot;
      EXPECT_EQ(s.players[0].pads[2], 13) << slot;
      EXPECT_EQ(s.players[0].pad, "auto") << slot;
    } else {
      EXPECT_EQ(s.players[0].keys, none);
      EXPECT_EQ(s.players[0].pad, "none");
    }
    // A cabinet has one player of its own, so the second player's controls are cleared in every
    // slot; otherwise one key or pad could act in two places.
    EXPECT_EQ(s.players[1].keys, none) << slot;
    EXPECT_EQ(s.players[1].pads, player_controls::unbound_pads()) << slot;
    EXPECT_EQ(s.players[1].pad, "none") << slot;
    EXPECT_EQ(s.fps, 60) << slot;
  }
  EXPECT_EQ(r.at(1).folder, r.data.path() + "/two-cabinets/2");
  EXPECT_EQ(r.at(4).folder, r.data.path() + "/live-monitor");
  // Creating a cabinet also makes its folder.
  EXPECT_TRUE(fs::is_directory(r.data.path() + "/two-cabinets/4"));
}

TEST(cabinet_create, later_cabinets_follow_player_one) {
  rig r;
  r.write(r.data.path() + "/settings.ini",
          "scale=3\nvolume=40\nmusic_volume=70\neffects_volume=50\nantialiasing=0\n");
  // Cabinet 2's own file disagrees with player 1's on scale and volume, so the 3 and 40 expected
  // below can only come from player 1.
  r.write(r.data.path() + "/two-cabinets/2/settings.ini", "scale=1\nvolume=90\n");
  r.session.players = 2;
  ASSERT_TRUE(create_cabinet(r.session, 0));
  // Laps and the pending mark are set on the running cabinet and are in no file, so cabinet 2 must
  // take them from player 1's live state.
  r.host_of(0).laps = "7";
  r.at(0).pending = true;
  ASSERT_TRUE(create_cabinet(r.session, 1));
  const host_settings& s = r.at(1).settings;
  EXPECT_EQ(s.scale, 3);
  EXPECT_EQ(s.volume, 40);
  EXPECT_EQ(s.antialiasing, 0);
  EXPECT_EQ(r.host_of(1).laps, "7");
  EXPECT_TRUE(r.at(1).pending);
  EXPECT_EQ(r.at(1).board->compositor().geometry.render_scale, 3);
  // Antialiasing 0 leaves the render scale at the plain scale of 3 and turns edge smoothing on
  // instead.
  EXPECT_TRUE(r.at(1).board->compositor().edge_smoothing_on);
}

TEST(cabinet_create, the_command_line_overrides_the_saved_display) {
  // The factor is lowered until the product fits in 8, not dropped at once. Scale 3 with
  // antialiasing 3 would be 9, so the factor becomes 2 and the result 6; scale 5 does not fit even
  // twice and stays 5; scale 4 with 2 gives exactly 8, which is still allowed.
  struct row {
    int scale, antialiasing, render_scale;
  };
  // Scale 9 is clamped to 6; antialiasing multiplies while the render
  // scale stays within 8.
  for (const row& c : {row{9, 1, 6}, row{3, 3, 6}, row{5, 3, 5}, row{2, 3, 6}, row{4, 2, 8}}) {
    rig r;
    r.write(r.data.path() + "/settings.ini",
            "antialiasing=" + std::to_string(c.antialiasing) + "\nfullscreen=1\npicture_shape=3\n");
    r.session.scale = c.scale;
    // Zero is a choice here, not a missing one: it must win over the saved fullscreen=1.
    r.session.fullscreen = 0;
    r.session.picture_shape = 4;
    ASSERT_TRUE(create_cabinet(r.session, 0));
    const cabinet& cab = r.at(0);
    // The clamped scale is also what the settings keep, so 9 is stored as 6.
    EXPECT_EQ(cab.settings.scale, std::min(c.scale, 6));
    EXPECT_FALSE(cab.settings.fullscreen);
    EXPECT_EQ(cab.settings.picture_shape, 4);
    EXPECT_EQ(cab.board->compositor().geometry.render_scale, c.render_scale) << c.scale;
  }
}

TEST(cabinet_create, arcade_mode_of_player_one_sets_the_play_style) {
  for (const bool arcade : {false, true}) {
    rig r;
    // Neither of the two possible results, so both runs prove that the value was written.
    r.play_style = 7;
    r.write(r.data.path() + "/settings.ini", std::string("arcade_mode=") + (arcade ? "1" : "0"));
    ASSERT_TRUE(create_cabinet(r.session, 0));
    EXPECT_EQ(r.play_style, arcade ? 0 : 1);
    // The context points at the session's variable instead of holding a copy, so that variable
    // must outlive the cabinet.
    EXPECT_EQ(r.at(0).context->pc_play_style, &r.play_style);
  }
}

TEST(cabinet_create, the_game_context_names_the_cabinet) {
  struct row {
    int players, slot;
    cabinet_role role;
    bool standalone;
  };
  // The role depends on the slot and on the number of players: slot 0 is solo alone but master
  // with two. The relay is not standalone even when there is one player.
  for (const row& c :
       {row{1, 0, cabinet_role::solo, true}, row{2, 0, cabinet_role::master, false},
        row{2, 1, cabinet_role::slave, false}, row{1, 4, cabinet_role::relay, false}}) {
    rig r;
    r.session.players = c.players;
    // For the Live Monitor the loop goes from slot 0 straight to 4, as slots 1 to 3 have no
    // player; for the other rows it counts up by one. Player 1 is built first in each case.
    for (int slot = 0; slot <= c.slot; slot = slot == 0 && c.slot == 4 ? 4 : slot + 1)
      ASSERT_TRUE(create_cabinet(r.session, slot));
    cabinet& cab = r.at(c.slot);
    const game_context& context = *cab.context;
    EXPECT_EQ(r.host_of(c.slot).context, cab.context.get());
    EXPECT_EQ(context.machine, cab.board);
    EXPECT_EQ(context.data_folder, cab.folder);
    EXPECT_EQ(context.assets_folder, r.data.path() + "/assets");
    EXPECT_EQ(context.link_role, static_cast<int32_t>(c.role)) << c.slot;
    EXPECT_EQ(context.standalone, c.standalone) << c.players << " " << c.slot;
    EXPECT_FALSE(context.replay);
    EXPECT_FALSE(cab.settings_changed);
    // The context's callback is how the game marks its cabinet's settings for saving, so it has to
    // reach this very cabinet.
    context.changed();
    EXPECT_TRUE(cab.settings_changed);
  }
}

TEST(cabinet_create, a_cabinet_joining_others_boots_on_its_own) {
  rig r;
  r.session.players = 2;
  ASSERT_TRUE(create_cabinet(r.session, 0));
  ASSERT_TRUE(create_cabinet(r.session, 1));
  // Frames have already run inside create_cabinet, far enough for the game to set its ready word.
  EXPECT_GT(r.at(1).board->frame_counter(), 0u);
  EXPECT_NE(game_ready_word(*r.at(1).board), 0u);
  // The sound made during the boot is gone, so it is not left to be played when the cabinet joins.
  EXPECT_TRUE(r.at(1).board->audio_samples().empty());
  EXPECT_FALSE(r.at(1).context->standalone);
  // Player 1 alone is booted with the session, not here.
  rig alone;
  ASSERT_TRUE(create_cabinet(alone.session, 0));
  EXPECT_EQ(alone.at(0).board->frame_counter(), 0u);
}

TEST(cabinet_create, an_eeprom_that_keeps_changing_fails_the_standalone_boot) {
  rig r;
  r.session.players = 2;
  ASSERT_TRUE(create_cabinet(r.session, 0));
  // Cabinet 1 also boots on its own in a session of two, so its host is left alone and only
  // cabinet 2's EEPROM never settles. The boot then gives up and reports failure.
  r.prepare = [](cabinet_host& host) { host.always_changes_eeprom = true; };
  captured capture;
  EXPECT_FALSE(create_cabinet(r.session, 1));
  EXPECT_TRUE(capture.has("two cabinets: could not initialize cabinet 2 standalone"));
}

TEST(cabinet_create, failures_leave_the_new_cabinet_in_its_slot) {
  {
    rig r;
    // A factory that returns null is reported as a failure, and the slot is filled all the same.
    r.session.make_host = [] { return std::unique_ptr<game_host>(); };
    captured capture;
    EXPECT_FALSE(create_cabinet(r.session, 0));
    EXPECT_TRUE(capture.has("two cabinets: no game host for cabinet 1"));
    ASSERT_TRUE(r.slots[0]);
  }
  {
    rig r;
    // A plain file at that path keeps the folder from being made. Cabinet 1 is not affected,
    // because it uses the data folder itself.
    r.write(r.data.path() + "/two-cabinets/2", "a file where the folder goes");
    r.session.players = 2;
    ASSERT_TRUE(create_cabinet(r.session, 0));
    captured capture;
    EXPECT_FALSE(create_cabinet(r.session, 1));
    EXPECT_TRUE(capture.has("two cabinets: cannot create " + r.data.path() + "/two-cabinets/2"));
  }
  {
    rig r;
    // A missing save is accepted, as the other tests show, but a path that exists and cannot be
    // read as a file fails the cabinet.
    fs::create_directories(r.data.path() + "/race.sav");  // a folder where the save goes
    captured capture;
    EXPECT_FALSE(create_cabinet(r.session, 0));
    EXPECT_TRUE(capture.has("two cabinets: "));
  }
}

TEST(cabinet_create, a_new_cabinet_replaces_the_one_in_its_slot) {
  rig r;
  r.session.players = 2;
  ASSERT_TRUE(create_cabinet(r.session, 0));
  // Kept only to compare addresses; the cabinet behind it loses its slot in the next call.
  const cabinet* first = r.slots[0].get();
  ASSERT_TRUE(create_cabinet(r.session, 0));
  EXPECT_NE(r.slots[0].get(), first);
  // The replacement's host is attached anew, so the count rises from 1 to 2.
  EXPECT_EQ(r.log.attached, 2);
}

// With the session's code map each cabinet runs native code of its own: its
// runtime built, the board's native runner and the game context's restart
// set, and its frames end as the interpreter's. Code that cannot be built
// (a RAM code range in the ROM) leaves the cabinet on the interpreter,
// without either.
TEST(cabinet_create, the_code_map_gives_each_cabinet_native_code_of_its_own) {
  // The reference run: without a code map the cabinet stays on the interpreter, and its work RAM
  // after 30 frames is what both runs below must match.
  rig interpreted;
  interpreted.session.players = 2;  // booted on its own, as below
  ASSERT_TRUE(create_cabinet(interpreted.session, 0));
  EXPECT_FALSE(cabinet_runs_native(interpreted.at(0)));
  for (int frame = 0; frame < 30; ++frame) interpreted.at(0).board->run_frame();
  for (const bool buildable : {true, false}) {
    SCOPED_TRACE(buildable ? "built" : "not built");
    // Declared before the rig, whose session keeps a pointer to it, so the map is destroyed after
    // the rig.
    session_code_map map;
    map.native = true;
    map.game_id = std::string(keyed_id);
    map.hints.entries = {synthetic_game::boot_address, synthetic_game::vblank_handler_address,
                         synthetic_game::timer_handler_address,
                         synthetic_game::uart_handler_address};
    if (!buildable) map.hints.ram_ranges = {{0x100, 0x200}};
    rig r;
    r.session.players = 2;
    r.session.code = &map;
    captured capture;
    // Creation succeeds even when the code cannot be built; the log and the unset runners are the
    // only signs of the fallback.
    ASSERT_TRUE(create_cabinet(r.session, 0));
    ASSERT_TRUE(create_cabinet(r.session, 1));  // booted on its own, on its code
    for (int slot = 0; slot < 2; ++slot) {
      cabinet& cab = r.at(slot);
      EXPECT_EQ(cabinet_runs_native(cab), buildable) << slot;
      EXPECT_EQ(static_cast<bool>(cab.board->native_run), buildable) << slot;
      EXPECT_EQ(static_cast<bool>(cab.context->restart_native), buildable) << slot;
      const std::string number = std::to_string(slot + 1);
      EXPECT_EQ(capture.has("two cabinets: cabinet " + number + " compiled "), buildable);
      EXPECT_EQ(capture.has("two cabinets: could not compile cabinet " + number +
                            "; running it on the interpreter\n"),
                !buildable);
    }
    if (buildable) {
      // Separate runtimes keep the two cabinets from sharing native code state.
      EXPECT_NE(r.at(0).native.runtime.get(), r.at(1).native.runtime.get());
    }
    // The same 30 frames from the same kind of start as the reference: both cabinets booted on
    // their own first. A different number of players or frames on one side would make the memories
    // incomparable.
    for (int frame = 0; frame < 30; ++frame) r.at(0).board->run_frame();
    EXPECT_EQ(r.at(0).board->work_ram(), interpreted.at(0).board->work_ram());
  }
}

}  // namespace
