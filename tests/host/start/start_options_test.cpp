// The command line's accepted values and the decisions that depend on the
// game: the run handed to the session runner, the link player's end.
#include <gtest/gtest.h>

#include "host/start/start_options.h"

namespace {

// Runs command lines through read_start_options and checks the decision that comes back: exit
// code, message, hand-off and option values. The facts about the game and the machine are made up
// here, with lookups that know just "dev-folder" and "taken.kxi", so the results do not depend on
// the disk. Each test passes its arguments and facts through read, which adds the defaults.
// Refusal messages are compared whole, so rewording one means changing its row as well.
start_facts facts_for(std::string_view game_id, bool local_multiplayer, bool script = false) {
  start_facts facts;
  facts.game_id = game_id;
  facts.local_multiplayer = local_multiplayer;
  facts.script_set = script;
  facts.folder_exists = [](const std::string& path) { return path == "dev-folder"; };
  facts.path_exists = [](const std::string& path) { return path == "taken.kxi"; };
  return facts;
}

// The arguments go in without a program name, so an empty list is a bare start. The defaults carry
// a development folder to show whether it was kept or replaced.
start_decision read(std::vector<std::string> arguments, const start_facts& facts) {
  start_options defaults;
  defaults.development_folder = "build/qd";
  return read_start_options(arguments, facts, defaults);
}

TEST(start_options, no_arguments_keep_every_default_and_hand_normal_play_over) {
  const start_decision decision = read({}, facts_for("qd", true));
  EXPECT_EQ(decision.exit_code, 0);
  EXPECT_TRUE(decision.hand_off);
  const start_options& o = decision.options;
  EXPECT_EQ(o.scale, 0);
  // The -1 here marks a choice not made: given options read as values from 0 up, such as 3 for
  // 16:9.
  EXPECT_EQ(o.aspect, -1);
  EXPECT_EQ(o.fullscreen, -1);
  EXPECT_EQ(o.layout, 1);
  EXPECT_EQ(o.link_port, 19792);
  EXPECT_EQ(o.replay_until, -1);
  EXPECT_FALSE(o.interpreter_only);
  EXPECT_EQ(o.development_folder, "build/qd");
}

TEST(start_options, values_are_read_and_later_ones_win) {
  // Several options come twice or against each other, so that the later one shows: "--roms="
  // empties the earlier "a", and --fullscreen undoes --window. The -psn_ argument, which macOS may
  // add when it launches a program, is passed over without a refusal.
  const start_decision decision =
      read({"--scale", "9", "--aspect", "16:9", "--aspect", "5:4", "--roms", "a",
            "--roms=", "--window", "-psn_0_12345", "dev-folder", "--split-screen", "--split-layout",
            "top-bottom", "--fullscreen", "--interp"},
           facts_for("qd", true));
  ASSERT_EQ(decision.exit_code, 0) << decision.message;
  const start_options& o = decision.options;
  EXPECT_EQ(o.scale, 9);   // clamped by the start-up, not here
  EXPECT_EQ(o.aspect, 3);  // 5:4 is no shape and changes nothing
  EXPECT_EQ(o.roms, "");
  EXPECT_EQ(o.fullscreen, 1);
  // A bare argument naming an existing folder replaces the default "build/qd"; facts_for says that
  // this one exists.
  EXPECT_EQ(o.development_folder, "dev-folder");
  EXPECT_EQ(o.layout, 2);
  EXPECT_TRUE(o.interpreter_only);
  // Neither --interp nor the split screen keeps the run from being handed over, whereas --arcade
  // does in the table further down.
  EXPECT_TRUE(decision.hand_off);
}

TEST(start_options, scale_takes_the_leading_number_of_its_value) {
  // Text without a leading number reads as 0, which is also the default, and a number too large
  // for an int stops at INT32_MAX instead of wrapping. Negative values come through unchanged.
  const std::pair<const char*, int> table[] = {
      {"3", 3}, {"x", 0}, {"4k", 4}, {"-2", -2}, {"99999999999", INT32_MAX}, {"", 0}};
  for (const auto& [text, scale] : table)
    EXPECT_EQ(read({"--scale", text}, facts_for("qd", true)).options.scale, scale) << text;
}

struct decision_row {
  std::vector<std::string> arguments;
  std::string_view game_id;
  bool local_multiplayer;
  // Stands for KX_SCRIPT being set, which stops the hand-off of a plain start and rules out split
  // screen and input replay.
  bool script;
  int exit_code;
  bool hand_off;
  std::string message;
};

TEST(start_options, the_game_and_the_options_decide_the_way_and_the_refusals) {
  // Code 2 refuses a combination, while code 1 ends a well-formed link request. The order of the
  // checks shows where several could apply: --split-screen with --link-player 1 gets the
  // two-cabinet message, not the link one. facts_for supplies no read_recording, so the replay
  // rows must be refused before a recording is read.
  const decision_row table[] = {
      {{}, "kxstart", false, false, 0, false, ""},
      {{"--arcade"}, "qd", true, false, 0, false, ""},
      {{"--recompiler-map", "map.txt"}, "qd", true, false, 0, false, ""},
      {{}, "qd", true, true, 0, false, ""},
      {{"--fullscreen"}, "qd", true, false, 0, true, ""},
      {{"--link-player", "1"},
       "qd",
       true,
       false,
       1,
       false,
       "QD link: this program has no linked session yet; ending linked session"},
      {{"--link-player", "2", "--link-port", "2000", "--arcade"},
       "qd",
       true,
       false,
       2,
       false,
       "--link-player is experimental QD-only, in PC play style, without input replay"},
      {{"--split-screen", "--link-player", "1"},
       "qd",
       true,
       false,
       2,
       false,
       "two-cabinet modes require a game supporting local multiplayer and PC play without "
       "--link-player/--link-port, input replay, or KX_SCRIPT; --fullscreen requires "
       "--local-multiplayer/--split-screen"},
      {{"--split-screen"},
       "qd",
       true,
       true,
       2,
       false,
       "two-cabinet modes require a game supporting local multiplayer and PC play without "
       "--link-player/--link-port, input replay, or KX_SCRIPT; --fullscreen requires "
       "--local-multiplayer/--split-screen"},
      {{"--recompiler-map", "map.txt", "--split-screen"},
       "qd",
       true,
       false,
       2,
       false,
       "--recompiler-map requires single-cabinet native execution without --interp"},
      {{"--preview-credits", "--replay-until", "3"},
       "zph",
       false,
       false,
       2,
       false,
       "--preview-credits requires ZPH without input replay or recording options"},
      {{"--replay-inputs", "r.kxi", "--record-inputs", "taken.kxi"},
       "zph",
       false,
       false,
       2,
       false,
       "--record-inputs taken.kxi: the file is already there; give a new name (or delete it) to "
       "keep the earlier recording safe"},
      {{"--replay-inputs", "r.kxi"},
       "ventrabe",
       false,
       true,
       2,
       false,
       "--replay-inputs supports ZPH and Ventrabe and cannot be combined with KX_SCRIPT"},
  };
  for (const decision_row& row : table) {
    std::string line(row.game_id);
    for (const std::string& argument : row.arguments) line += " " + argument;
    // The rows have no names, so the rebuilt command line is what identifies a failing one.
    SCOPED_TRACE(line);
    const start_decision decision =
        read(row.arguments, facts_for(row.game_id, row.local_multiplayer, row.script));
    EXPECT_EQ(decision.exit_code, row.exit_code);
    EXPECT_EQ(decision.message, row.message);
    // A refused start runs nothing, so its hand_off is left unchecked.
    if (row.exit_code == 0) {
      EXPECT_EQ(decision.hand_off, row.hand_off);
    }
  }
}

// An input replay's recording is read at the end of the checks: a reading
// error ends the start (in a box as well for the credits preview, whose
// recording is the stored one), and --replay-until cuts it to fewer frames
// than it has.
TEST(start_options, an_input_replay_is_read_and_cut_to_its_replay_until_frames) {
  struct replay_row {
    std::vector<std::string> arguments;
    int exit_code;
    std::string message;
    size_t frames;  // the recording's frames after the start
    bool error_box;
  };
  // With a recording of 5 frames, --replay-until 3 leaves 3, but 5 is refused because the limit
  // must be below the length. The frame counts in the refused rows are not compared.
  const replay_row table[] = {
      {{"--replay-inputs", "five.kxi"}, 0, "", 5, false},
      {{"--replay-inputs", "five.kxi", "--replay-until", "3"}, 0, "", 3, false},
      {{"--replay-inputs", "five.kxi", "--replay-until", "5"},
       2,
       "--replay-until 5: the recording has 5 frames; give fewer (or leave it out to replay them "
       "all)",
       5,
       false},
      {{"--replay-inputs", "none.kxi"},
       2,
       "input replay: cannot open input replay: none.kxi",
       0,
       false},
      {{"--preview-credits"}, 2, "input replay: cannot open input replay: stored.kxi", 0, true},
  };
  start_facts facts = facts_for("zph", false);
  // --preview-credits takes no path of its own, so its recording comes from this fact.
  facts.credits_recording = "stored.kxi";
  // The returned text is the error and an empty string means success. Both returns must be
  // std::string, as the lambda's return type is deduced from them.
  facts.read_recording = [](const std::string& path, input_replay::recording& out) {
    if (path != "five.kxi") return "cannot open input replay: " + path;
    out.frames.resize(5);
    return std::string();
  };
  for (const replay_row& row : table) {
    SCOPED_TRACE(row.arguments.back());
    const start_decision decision = read(row.arguments, facts);
    EXPECT_EQ(decision.exit_code, row.exit_code);
    EXPECT_EQ(decision.message, row.message);
    EXPECT_EQ(decision.error_box, row.error_box);
    if (row.exit_code == 0) {
      // A replay is not normal play, so it is not handed over even when everything about it is
      // accepted.
      EXPECT_FALSE(decision.hand_off);
      EXPECT_EQ(decision.replay.frames.size(), row.frames);
    }
  }
}

}  // namespace
