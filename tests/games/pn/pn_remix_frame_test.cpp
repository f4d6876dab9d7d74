// The remix frame by frame on the remix fixture: the board's frame hooks
// run over a script of RAM and tile states (select screen with the name box,
// players taking part, cursors, records, fights), with the presses for
// players with a name pick, the player marks and the RAM-size guards.

#include <gtest/gtest.h>

#include "base/log/log_capture.h"
#include "games/pn/pn.h"
#include "tests/games/pn/remix_fixture.h"

namespace {

using namespace game::pn;

namespace frame_tests {

constexpr uint32_t record_word = 0x4006b0;
constexpr uint32_t stride = 0x1800;
constexpr uint32_t status = 0x407483;
constexpr uint32_t cursor = 0x40749c;
constexpr uint32_t box = 64 * 20 + 10;

// One frame of the script: what the game shows and keeps in RAM.
struct frame_state {
  bool select = false;               // the name box on screen
  std::array<uint8_t, 2> status{};   // bit 3: taking part
  std::array<uint8_t, 2> cursor{};   // select cursors
  std::array<uint32_t, 2> record{};  // the players' cast records
};

struct driven {
  std::unique_ptr<karvex> board;
  gameplay_state* s;
  uint64_t frame = 0;

  explicit driven(const machine_switches& switches = {})
      : board(pn_test::remix_board(pn_test::remix_fixture(), switches)),
        s(&pn_test::state(*board)) {
    s->name_mode = {2, 2};
    s->name_value = {1234, 5678};
  }
  void show(const frame_state& f) {
    tile_generator& tiles = board->tiles();
    if (f.select) {
      pn_test::draw_name_box(*board, box);
    } else {
      for (uint32_t r = 0; r < 8; ++r)
        for (uint32_t c = 0; c < 7; ++c) tiles.write_tile_ram(box + 64 * r + c, 0, 0xffff);
    }
    // Only what a short RAM holds.
    auto put = [&](uint32_t address, uint32_t value, int bytes) {
      if (address + static_cast<uint32_t>(bytes) - 0x400000 <= board->nvram().size())
        pn_test::put_ram(*board, address, value, bytes);
    };
    for (uint32_t p = 0; p < 2; ++p) {
      put(status + 0x80 * p, f.status[p], 1);
      put(cursor + 0x80 * p, f.cursor[p], 1);
      put(record_word + stride * p, f.record[p], 4);
    }
  }
  // One frame as the board runs it: the frame begin, then the frame end.
  void run(const frame_state& f) {
    show(f);
    board->set_frame_counter(frame++);
    board->gameplay().on_frame_begin();
    board->gameplay().on_frame_end();
  }
  void run(const frame_state& f, int frames) {
    for (int n = 0; n < frames; ++n) run(f);
  }
};

TEST(pn_remix_frame, the_remix_is_re_applied_once_per_select_screen) {
  driven d;
  d.s->switch_remix(true, false, false);
  const frame_state select{true, {}, {}, {}};
  const frame_state fight{false, {8, 0}, {}, {first_host, cast_table[4].address}};
  d.run(fight, 3);
  EXPECT_EQ(d.s->applied_frame, -1);
  d.run(select);
  EXPECT_EQ(d.s->applied_frame, 3);
  EXPECT_TRUE(d.s->name_box_shown);
  d.run(select, 5);
  EXPECT_EQ(d.s->applied_frame, 3);
  d.run(fight);
  EXPECT_EQ(d.s->applied_frame, -1);
  EXPECT_FALSE(d.s->name_box_shown);
  d.run(select);
  EXPECT_EQ(d.s->applied_frame, 10);
  // Switching the remix again re-applies at the next select frame.
  d.s->switch_remix(true, false, false);
  d.run(select);
  EXPECT_EQ(d.s->applied_frame, 11);
}

TEST(pn_remix_frame, a_host_no_player_uses_goes_back_to_its_own_character) {
  machine_switches switches;
  switches.games.pn_randlog = true;
  driven d(switches);
  log_capture capture;
  log_scope scope(capture.record());
  d.s->switch_remix(true, false, false);
  ASSERT_EQ(d.s->record_picks.at(second_host).mode, 2);
  // Nobody takes part: the second host keeps its made fighter.
  d.run(frame_state{false, {0, 0}, {}, {first_host, cast_table[4].address}}, 3);
  EXPECT_EQ(d.s->record_picks.at(second_host).mode, 2);
  auto gone_lines = [&] {
    std::string lines;
    const std::string log = capture.text();
    for (size_t at = log.find("GONE"); at != std::string::npos; at = log.find("GONE", at + 1))
      lines += log.substr(at, log.find('\n', at) + 1 - at);
    return lines;
  };
  EXPECT_EQ(gone_lines(), "");
  // Player 0 plays the first host, the second host is nobody's.
  d.run(frame_state{false, {8, 0}, {}, {first_host, cast_table[4].address}});
  EXPECT_EQ(d.s->record_picks.at(second_host), (record_pick{0, 0}));
  EXPECT_FALSE(d.s->fighter_names.contains(second_host));
  EXPECT_EQ(d.s->record_picks.at(first_host).mode, 2);
  EXPECT_EQ(gone_lines(), "GONE fd3f6f back to TAMIRO's own, frame 3\n");
  const auto& kept = d.s->read_cast_record().kept_records.at(second_host);
  EXPECT_EQ(pn_test::rom(*d.board, second_host, cast_record_bytes),
            std::vector<uint8_t>(kept.begin(), kept.end()));
  // Once given back, it is not given back again.
  d.run(frame_state{false, {8, 0}, {}, {first_host, cast_table[4].address}});
  EXPECT_EQ(gone_lines(), "GONE fd3f6f back to TAMIRO's own, frame 3\n");
}

TEST(pn_remix_frame, held_move_tables_are_written_back_after_205_frames) {
  for (const bool remix : {true, false}) {
    driven d;
    d.s->switch_remix(true, true, false);
    ASSERT_TRUE(d.s->held_moves.contains(first_host));
    const uint32_t made = d.s->held_moves.at(first_host);
    d.s->remix_on = remix;  // the write-back does not need the remix
    const frame_state fight{false, {}, {}, {first_host, second_host}};
    d.run(fight, 206);
    EXPECT_FALSE(d.s->held_moves.empty()) << remix;
    EXPECT_NE(rom_u32(*d.board, first_host + field_moves), made) << remix;
    d.run(fight);
    EXPECT_TRUE(d.s->held_moves.empty()) << remix;
    EXPECT_EQ(rom_u32(*d.board, first_host + field_moves), made) << remix;
  }
}

TEST(pn_remix_frame, the_fight_latch_keeps_seen_records_for_120_frames_after_a_fight) {
  driven d;
  d.s->switch_remix(true, false, false);
  d.s->remix_names = true;
  d.s->name_book_made = true;  // no book: a made name comes from a new fighter
  const uint32_t opponent = cast_table[2].address;
  d.run(frame_state{false, {8, 0}, {}, {first_host, opponent}}, 2);
  EXPECT_TRUE(d.s->fight_latch);
  EXPECT_TRUE(d.s->seen_records.contains(opponent));
  EXPECT_FALSE(d.s->seen_records.contains(first_host));
  const frame_state after{false, {0, 0}, {}, {first_host, opponent}};
  d.run(after, 120);
  EXPECT_TRUE(d.s->fight_latch);
  EXPECT_EQ(d.s->fight_latch_frames, 120);
  d.run(after);
  EXPECT_FALSE(d.s->fight_latch);
  EXPECT_TRUE(d.s->seen_records.empty());
  // Select frames do not count.
  d.run(frame_state{false, {8, 0}, {}, {first_host, opponent}});
  d.run(frame_state{true, {}, {}, {first_host, opponent}}, 200);
  EXPECT_TRUE(d.s->fight_latch);
}

TEST(pn_remix_frame, a_made_fighter_a_player_leaves_outside_a_fight_is_renamed) {
  driven d;
  d.s->switch_remix(true, false, false);
  d.s->remix_names = true;
  d.s->name_book_made = true;
  const uint32_t made = cast_table[2].address;
  d.s->fighter_names[made] = "LEFT";
  d.run(frame_state{false, {}, {}, {made, 0}});
  d.run(frame_state{false, {}, {}, {cast_table[4].address, 0}});
  EXPECT_NE(d.s->fighter_names.at(made), "LEFT");
  EXPECT_EQ(d.s->last_player_record[0], cast_table[4].address);
}

// With the remix off the frame end still logs the strands and follows the ranking.
TEST(pn_remix_frame, the_strand_log_and_the_ranking_run_with_the_remix_off) {
  machine_switches switches;
  switches.games.pn_strandlog = true;
  driven d(switches);
  pn_test::put_ram(*d.board, 0x4000c8, 0xffc577, 4);  // a strand task
  std::string direct;
  {
    log_capture capture;
    log_scope scope(capture.record());
    d.s->log_strands();
    direct = capture.text();
  }
  ASSERT_NE(direct.find("STRAND f0 task "), std::string::npos) << direct;
  log_capture capture;
  log_scope scope(capture.record());
  d.s->end_frame();
  EXPECT_EQ(capture.text(), direct);
  EXPECT_TRUE(d.s->ranking_copied);
  // A RAM image of 0xffff bytes is too short for the log.
  d.board->nvram().resize(0xffff);
  d.s->end_frame();
  EXPECT_EQ(capture.text(), direct);
}

// Select screens and fights with made fighters, then the remix switched
// off: the program ROM is the game's own again, byte for byte.
TEST(pn_remix_frame, a_session_switched_off_leaves_no_trace_in_the_rom) {
  driven d;
  const std::vector<uint8_t> original = d.board->images().maincpu;
  d.s->switch_remix(true, true, false);
  const frame_state select{true, {0x98, 0}, {0, 0}, {first_host, 0}};
  const frame_state fight{false, {8, 0}, {}, {first_host, second_host}};
  for (int round = 0; round < 3; ++round) {
    d.run(select, 30);
    d.run(fight, 90);
    d.s->name_value[0] += 17;
  }
  ASSERT_NE(d.board->images().maincpu, original);
  d.s->switch_remix(false, false, false);
  d.run(fight, 210);  // the held move tables come back while the remix is off
  d.s->switch_remix(false, false, false);
  size_t differing = 0;
  for (size_t n = 0; n < original.size(); ++n)
    if (d.board->images().maincpu[n] != original[n] && ++differing <= 8)
      ADD_FAILURE() << std::hex << "ROM byte 0x" << n << " is 0x"
                    << int{d.board->images().maincpu[n]} << ", was 0x" << int{original[n]};
  EXPECT_EQ(differing, 0u);
}

// The RAM sizes at which each guarded step runs: character picking from
// 0x7600 bytes, the look row and the give-back from 0x7601, the name watch
// from 0x1eb5.
TEST(pn_remix_frame, the_ram_size_guards_skip_exactly_their_steps) {
  struct row {
    size_t ram;
    bool picks, look_row, gone, name_watch;
  };
  for (const row& c :
       {row{0x1eb4, false, false, false, false}, row{0x1eb5, false, false, false, true},
        row{0x75ff, false, false, false, true}, row{0x7600, true, false, false, true},
        row{0x7601, true, true, true, true}}) {
    driven d;
    d.s->switch_remix(true, false, false);
    d.s->remix_names = true;
    d.s->name_book_made = true;
    d.board->nvram().resize(c.ram);
    d.run(frame_state{true, {0x98, 0}, {0, 0}, {first_host, 0}});
    EXPECT_EQ(d.s->remembered_pick[0] == first_host, c.picks) << c.ram;
    EXPECT_EQ(d.s->look_row >= 0, c.look_row) << c.ram;
    EXPECT_EQ(d.s->last_player_record[0] == first_host, c.name_watch) << c.ram;
    d.s->record_picks[second_host] = {2, 5678};
    d.run(frame_state{false, {0x08, 0}, {0, 0}, {first_host, 0}});
    EXPECT_EQ(d.s->record_picks.at(second_host).mode == 0, c.gone) << c.ram;
  }
}

// --- presses for players with a name pick ---

struct pressed {
  bool left, kick;
};
pressed read_port(const karvex& board, uint32_t p) {
  const uint8_t port = board.io_window().inputs.buttons[1 + p];
  return {(port & 0x80) == 0, (port & 0x02) == 0};
}

TEST(pn_auto_inputs, a_picked_player_walks_left_and_kicks_in_its_window) {
  driven d;
  d.s->remix_on = true;
  d.s->applied_frame = 1000;
  // Player 0 off position 0 walks left; player 1 at position 0 kicks.
  for (uint64_t n = 0; n < 400; ++n) {
    d.show(frame_state{true, {}, {3, 0}, {}});
    d.board->io_window().inputs.buttons = {0x5a, 0x00, 0x00};
    d.board->set_frame_counter(1000 + n);
    d.s->adjust_player_inputs();
    const pressed first = read_port(*d.board, 0);
    const pressed second = read_port(*d.board, 1);
    EXPECT_EQ(first.left, n % 8 <= 2) << n;
    EXPECT_FALSE(first.kick) << n;
    EXPECT_FALSE(second.left) << n;
    // The second picked player's window: 30-35 of each 40, from 140 frames.
    EXPECT_EQ(second.kick, n >= 140 && n % 40 >= 30 && n % 40 < 36) << n;
    EXPECT_EQ(d.board->io_window().inputs.buttons[0], 0x5a);
    const uint8_t others = 0x7d;  // every bit but Left and Kick released
    EXPECT_EQ(d.board->io_window().inputs.buttons[1] & others, others);
    EXPECT_EQ(d.board->io_window().inputs.buttons[2] & others, others);
  }
}

TEST(pn_auto_inputs, a_present_player_without_a_pick_lets_the_other_confirm_at_once) {
  driven d;
  d.s->remix_on = true;
  d.s->applied_frame = 0;
  d.s->name_mode = {0, 2};
  for (uint64_t n = 0; n < 80; ++n) {
    d.show(frame_state{true, {8, 0}, {0, 0}, {}});
    d.board->io_window().inputs.buttons = {0xff, 0x12, 0xff};
    d.board->set_frame_counter(n);
    d.s->adjust_player_inputs();
    // Player 0 plays itself: its presses pass. Player 1 is the first picked one.
    EXPECT_EQ(d.board->io_window().inputs.buttons[1], 0x12) << n;
    EXPECT_EQ(read_port(*d.board, 1).kick, n % 40 >= 10 && n % 40 < 16) << n;
  }
}

TEST(pn_auto_inputs, the_ports_pass_with_the_remix_off_or_before_the_first_apply) {
  for (const bool on : {false, true}) {
    driven d;
    d.s->remix_on = on;
    d.s->applied_frame = on ? -1 : 0;
    d.s->hold_bit = true;
    for (uint64_t n = 0; n < 200; ++n) {
      d.board->io_window().inputs.buttons = {0x01, 0x23, 0x45};
      d.board->set_frame_counter(n);
      d.s->adjust_player_inputs();
      EXPECT_EQ(d.board->io_window().inputs.buttons, (std::array<uint8_t, 3>{0x01, 0x23, 0x45}));
    }
    // The hold bit acts all the same.
    EXPECT_EQ(pn_test::ram(*d.board, 0x40e009, 1) & 1, 1u);
  }
}

TEST(pn_auto_inputs, a_pick_is_confirmed_at_once_when_one_present_player_has_a_pick) {
  struct row {
    bool name_box;
    std::array<uint8_t, 2> status;
    std::array<int32_t, 2> modes;
    bool flag, due;
  };
  for (const row& c :
       {row{true, {8, 0}, {2, 0}, false, true}, row{true, {8, 0}, {0, 2}, false, false},
        row{true, {0, 8}, {0, 3}, false, true}, row{true, {8, 8}, {2, 2}, true, false},
        row{true, {0, 0}, {0, 1}, true, true}, row{true, {0, 0}, {0, 1}, false, false},
        row{true, {0, 0}, {0, 0}, true, false}, row{false, {8, 0}, {2, 0}, true, false}}) {
    driven d;
    d.s->remix_on = true;
    d.s->name_box_shown = c.name_box;
    d.s->name_mode = c.modes;
    d.show(frame_state{true, c.status, {}, {}});
    EXPECT_EQ(auto_confirm_due(*d.board, c.flag), c.due);
  }
}

// --- player marks ---

uint16_t tile(const karvex& board, uint32_t row, uint32_t column) {
  return board.tiles().tile_ram[64 * row + column];
}

TEST(pn_player_marks, marks_blank_areas_and_the_cleared_box_by_pick_and_look) {
  struct row {
    const char* what;
    bool remix;
    int32_t mode, look;
    uint8_t cursor;
    bool corners, other_plays_itself;
    bool box, area, marks;
  };
  for (const row& c : {
           row{"picked", true, 2, 0, 0, true, false, true, true, true},
           row{"picked, no blank corners", true, 2, 0, 0, false, false, true, false, true},
           row{"picked against one playing itself", true, 2, 0, 0, true, true, false, true, true},
           row{"look 3", false, 0, 3, 0, true, false, false, false, true},
           row{"look 4", false, 0, 4, 0, true, false, false, true, true},
           row{"look 2", false, 0, 2, 0, true, false, false, false, false},
           row{"look 4 off position 0", false, 0, 4, 2, true, false, false, false, false},
       }) {
    driven d;
    d.s->remix_on = c.remix;
    d.s->name_mode = {c.mode, 0};
    d.s->host_look = c.look;
    tile_generator& tiles = d.board->tiles();
    for (uint32_t r = 37; r <= 44; ++r)
      for (uint32_t col = 3; col <= 9; ++col) tiles.write_tile_ram(64 * r + col, 0x1234, 0xffff);
    if (c.corners)
      for (auto [r, col] : {std::pair{7u, 27u}, {29u, 58u}, {7u, 58u}})
        tiles.write_tile_ram(64 * r + col, 0x9800, 0xffff);
    d.show(frame_state{
        false, {8, static_cast<uint8_t>(c.other_plays_itself ? 8 : 0)}, {c.cursor, 0}, {}});
    d.s->write_player_marks();
    EXPECT_EQ(tile(*d.board, 40, 5), c.box ? 0x0020 : 0x1234) << c.what;
    EXPECT_EQ(tile(*d.board, 15, 40), c.area ? 0x9800 : 0) << c.what;
    EXPECT_EQ(tile(*d.board, 31, 9), c.marks ? 0x9e02 : 0) << c.what;
    EXPECT_EQ(tile(*d.board, 33, 19), c.marks ? 0x9e28 + 0 : 0) << c.what;
    // The other player, playing itself without a look, gets nothing.
    EXPECT_EQ(tile(*d.board, 31, 41), 0) << c.what;
  }
}

TEST(pn_player_marks, the_flagged_call_and_bit_4_check_the_ram_first) {
  driven d;
  d.s->host_look = 3;
  d.show(frame_state{false, {0x18, 0x08}, {0, 1}, {}});
  EXPECT_TRUE(d.s->player_flag4(0));
  EXPECT_FALSE(d.s->player_flag4(1));
  EXPECT_FALSE(d.s->player_flag4(2));
  d.s->write_player_marks_if(false);
  EXPECT_EQ(tile(*d.board, 31, 9), 0);
  d.board->nvram().resize(0x7600);
  EXPECT_FALSE(d.s->player_flag4(0));
  d.s->write_player_marks_if(true);
  EXPECT_EQ(tile(*d.board, 31, 9), 0);
  d.board->nvram().resize(0x7601);
  d.s->write_player_marks_if(true);
  EXPECT_EQ(tile(*d.board, 31, 9), 0x9e02);
}

TEST(pn_player_marks, the_second_player_s_marks_and_area) {
  driven d;
  d.s->host_look = 5;
  tile_generator& tiles = d.board->tiles();
  for (auto [r, col] : {std::pair{6u, 3u}, {33u, 33u}, {6u, 33u}})
    tiles.write_tile_ram(64 * r + col, 0x9800, 0xffff);
  d.show(frame_state{false, {0, 8}, {4, 0}, {}});
  d.s->write_player_marks();
  EXPECT_EQ(tile(*d.board, 31, 41), 0x9fe5 - 15);
  EXPECT_EQ(tile(*d.board, 31, 46), 0x9fe5 + 2 - 15);
  EXPECT_EQ(tile(*d.board, 32, 47), 0x9ffd + 0);
  EXPECT_EQ(tile(*d.board, 33, 52), 0xa015 + 2);
  EXPECT_EQ(tile(*d.board, 31, 53), 0);
  EXPECT_EQ(tile(*d.board, 20, 20), 0x9800);
  EXPECT_EQ(tile(*d.board, 34, 20), 0);
  // Player 0 takes no part: its marks are not written over the blank area.
  EXPECT_EQ(tile(*d.board, 31, 9), 0x9800);
}

}  // namespace frame_tests

}  // namespace
