// Each player's model set, departing fighter and build on the remix
// fixture: the RAM's record words and status bytes set by hand, the frame
// counter moved frame by frame.

#include <gtest/gtest.h>

#include "base/log/log_capture.h"
#include "games/pn/pn.h"
#include "tests/games/pn/remix_fixture.h"

namespace {

using namespace game::pn;
using pn_test::remix_board;
using pn_test::remix_fixture;
using pn_test::remix_images;

constexpr uint32_t record_word = 0x4006b0;
constexpr uint32_t stride = 0x1800;
constexpr uint32_t status = 0x407483;

// Cast entries the tests play: both have own heads in the fixture, and the
// words that the first one's second part list runs into past its end are
// not the second one's.
constexpr size_t made_entry = 0;
constexpr size_t other_entry = 4;

// The first polygon and the polygon count of the fixture's model for a part offset.
uint32_t polygon_of(size_t entry, uint32_t offset) {
  return 1 + 48 * static_cast<uint32_t>(entry * 64 + offset / 4);
}
int32_t count_of(size_t entry, uint32_t offset) {
  return 1 + static_cast<int32_t>(entry + (offset & ~3u)) % 3;
}

struct fight {
  std::unique_ptr<karvex> board;
  gameplay_state* s;

  explicit fight(const machine_switches& switches = {}, remix_images images = remix_fixture())
      : board(remix_board(images, switches)), s(&pn_test::state(*board)) {
    s->fighter_names[cast_table[made_entry].address] = "MADE";
    s->fighter_names[cast_table[other_entry].address] = "OTHER";
  }
  void play(uint32_t player, uint32_t record) {
    pn_test::put_ram(*board, record_word + stride * player, record, 4);
  }
  void set_status(uint32_t player, uint8_t value) {
    pn_test::put_ram_byte(*board, status + 0x80 * player, value);
  }
  // Player 0 takes part; player 1 (the one built below) does not.
  void in_fight() {
    set_status(0, 8);
    set_status(1, 0);
    s->fight_latch = true;
  }
  void frame(uint64_t n, bool no_schedule = false) {
    board->set_frame_counter(n);
    s->build_models(no_schedule);
  }
};

TEST(pn_model_build, a_made_fighter_lists_each_model_once_in_its_last_group) {
  remix_images images = remix_fixture();
  const uint32_t r = cast_table[made_entry].address;
  // The torso model also stands in group 0's first slot: group 4 comes later.
  images.put32(r + 0x3e, remix_images::model(made_entry, 0x12));
  fight f({}, images);
  f.in_fight();
  f.play(1, r);
  f.frame(500);

  const build_record& build = f.s->builds[1];
  EXPECT_EQ(build.target, r);
  EXPECT_EQ(build.frame, 508);
  struct row {
    uint32_t offset;
    int32_t group;
  };
  for (const row& c :
       {row{0x12, 4}, row{0x4a, 0}, row{0x32, 3}, row{0x2a, 6}, row{0x22, 7}, row{0x84, 7},
        row{0x9c, 7}, row{0x76, 7}, row{0xe0, 8}, row{0xec, 8}, row{0x16, 8}}) {
    const uint32_t polygon = polygon_of(made_entry, c.offset);
    ASSERT_TRUE(build.list.contains(polygon)) << std::hex << c.offset;
    EXPECT_EQ(build.list.at(polygon), (build_entry{c.group, count_of(made_entry, c.offset)}))
        << std::hex << c.offset;
    EXPECT_TRUE(f.s->model_set[1].contains(polygon)) << std::hex << c.offset;
  }
  // The replaced group-0 model is gone; the model set is the build list's keys.
  EXPECT_FALSE(f.s->model_set[1].contains(polygon_of(made_entry, 0x3e)));
  EXPECT_EQ(f.s->model_set[1].size(), build.list.size());
  // Player 0 plays nothing: no models.
  EXPECT_TRUE(f.s->model_set[0].empty());
}

TEST(pn_model_build, only_made_fighters_in_play_get_a_build) {
  struct row {
    const char* what;
    bool no_build;
    bool made;
    bool in_play;
  };
  for (const row& c :
       {row{"no build switch", true, true, true}, row{"not a made fighter", false, false, true},
        row{"not in play", false, true, false}}) {
    machine_switches switches;
    switches.games.pn_no_build = c.no_build;
    fight f(switches);
    if (!c.made) f.s->fighter_names.clear();
    if (c.in_play) {
      f.in_fight();
    } else {
      f.set_status(0, 0xf7);  // every bit but "takes part"
      f.set_status(1, 0xf7);
    }
    f.play(1, cast_table[made_entry].address);
    f.frame(10);
    EXPECT_TRUE(f.s->model_set[1].contains(polygon_of(made_entry, 0x12))) << c.what;
    EXPECT_TRUE(f.s->builds[1].list.empty()) << c.what;
    EXPECT_EQ(f.s->builds[1].frame, -1) << c.what;
  }
}

TEST(pn_model_build, a_build_starts_after_the_delay_and_expires_100_frames_later) {
  machine_switches switches;
  switches.games.pn_build_delay = 30;
  fight f(switches);
  f.in_fight();
  const uint32_t torso = polygon_of(made_entry, 0x12);
  f.play(1, cast_table[made_entry].address);
  f.frame(1000);
  EXPECT_EQ(f.s->builds[1].frame, 1038);

  build_fade_step step;
  f.frame(1040);
  ASSERT_TRUE(f.s->build_fade(torso, step));
  EXPECT_EQ(step, (build_fade_step{2, 24, 78, count_of(made_entry, 0x12)}));
  // A head model: group 8.
  ASSERT_TRUE(f.s->build_fade(polygon_of(made_entry, 0xe0), step));
  EXPECT_EQ(step.appear, 48);
  EXPECT_EQ(step.colour, 86);
  EXPECT_FALSE(f.s->build_fade(polygon_of(other_entry, 0x12), step));

  f.frame(1138);
  EXPECT_EQ(f.s->builds[1].frame, 1038);
  f.frame(1139);
  EXPECT_EQ(f.s->builds[1].frame, -1);
  EXPECT_TRUE(f.s->builds[1].list.empty());
  EXPECT_FALSE(f.s->build_fade(torso, step));
  // The model set stays with the record.
  EXPECT_TRUE(f.s->model_set[1].contains(torso));
}

TEST(pn_model_build, a_record_is_built_once_in_a_fight) {
  fight f;
  f.in_fight();
  const uint32_t made = cast_table[made_entry].address;
  const uint32_t other = cast_table[other_entry].address;
  f.play(1, made);
  f.frame(100);
  EXPECT_EQ(f.s->builds[1].frame, 108);
  f.play(1, other);
  f.frame(101);
  EXPECT_EQ(f.s->builds[1].frame, 109);
  f.play(1, made);
  f.frame(102);
  EXPECT_EQ(f.s->builds[1].frame, -1);
  EXPECT_FALSE(f.s->builds[1].list.empty());
  // A new fight builds it again.
  f.s->built_records.clear();
  f.play(1, other);
  f.frame(103);
  f.play(1, made);
  f.frame(104);
  EXPECT_EQ(f.s->builds[1].frame, 112);
}

TEST(pn_model_build, the_left_fighter_departs_with_its_models_and_looks) {
  fight f;
  f.in_fight();
  const uint32_t made = cast_table[made_entry].address;
  const uint32_t other = cast_table[other_entry].address;
  f.s->fighter_tone[made] = 0.25f;
  f.s->fighter_outfit[made] = 3;
  f.s->outfit_histograms[made].total = 77;
  f.s->skin_references[made].samples = 5;
  f.play(1, made);
  f.frame(200);
  EXPECT_EQ(f.s->departing_fighters[1].record, 0u);  // nothing was left yet
  const std::unordered_set<uint32_t> made_models = f.s->model_set[1];
  f.play(1, other);
  f.frame(201);
  departing_fighter& d = f.s->departing_fighters[1];
  EXPECT_EQ(d.record, made);
  EXPECT_EQ(d.frame, 213u);
  EXPECT_EQ(d.models, made_models);
  EXPECT_EQ(d.tone, 0.25f);
  EXPECT_EQ(d.outfit, 3);
  EXPECT_EQ(d.histogram.total, 77u);
  EXPECT_TRUE(d.has_skin);
  EXPECT_EQ(d.skin.samples, 5u);
  EXPECT_TRUE(f.s->model_set[1].contains(polygon_of(other_entry, 0x12)));
  EXPECT_FALSE(f.s->model_set[1].contains(polygon_of(made_entry, 0x12)));

  // Leaving a record without values: none of them.
  f.play(1, made);
  f.frame(202);
  EXPECT_EQ(d.record, other);
  EXPECT_EQ(d.tone, -1.0f);
  EXPECT_EQ(d.outfit, 0);
  EXPECT_EQ(d.histogram.frame, UINT64_MAX);
  EXPECT_FALSE(d.has_skin);
}

TEST(pn_model_build, leaving_the_select_screen_forgets_the_record_without_a_departure) {
  fight f;
  f.in_fight();
  const uint32_t made = cast_table[made_entry].address;
  f.play(1, made);
  f.frame(300, true);
  EXPECT_EQ(f.s->builds[1].frame, -1);  // the select screen schedules nothing
  EXPECT_TRUE(f.s->builds[1].list.contains(polygon_of(made_entry, 0x12)));
  f.frame(301, true);
  // The first frame after it takes the same record up again and schedules it.
  f.frame(302);
  EXPECT_EQ(f.s->builds[1].target, made);
  EXPECT_EQ(f.s->builds[1].frame, 310);
  EXPECT_EQ(f.s->departing_fighters[1].record, 0u);
}

TEST(pn_model_build, the_ram_size_guards) {
  // Too short a RAM: nothing at all.
  fight small;
  small.play(1, cast_table[made_entry].address);
  small.board->nvram().resize(7935);
  small.frame(5);
  EXPECT_EQ(small.s->builds[1].target, 0u);
  EXPECT_TRUE(small.s->model_set[1].empty());
  // Long enough for the record words but not for the status bytes: models, no build.
  fight mid;
  mid.in_fight();
  mid.play(1, cast_table[made_entry].address);
  mid.board->nvram().resize(29956);
  mid.frame(5);
  EXPECT_EQ(mid.s->builds[1].target, cast_table[made_entry].address);
  EXPECT_FALSE(mid.s->model_set[1].empty());
  EXPECT_TRUE(mid.s->builds[1].list.empty());
}

TEST(pn_model_build, the_randlog_lines) {
  machine_switches switches;
  switches.games.pn_randlog = true;
  fight f(switches);
  f.in_fight();
  log_capture capture;
  log_scope scope(capture.record());
  f.play(1, cast_table[made_entry].address);
  f.frame(40);
  f.play(1, 0x123456);
  f.frame(41);
  const std::string log = capture.text();
  EXPECT_NE(log.find("BLOCK pl1 fd"), std::string::npos) << log;
  EXPECT_NE(log.find(" MADE frame 40\n"), std::string::npos) << log;
  EXPECT_NE(log.find("BUILD pl1 "), std::string::npos) << log;
  EXPECT_NE(log.find(" frame 40: "), std::string::npos) << log;
  // A record word outside the cast is not logged.
  EXPECT_EQ(log.find("123456"), std::string::npos) << log;
}

TEST(pn_model_build, the_owner_of_a_polygon_both_players_use_is_the_last_single_owner) {
  fight f;
  f.in_fight();
  const uint32_t made = cast_table[made_entry].address;
  const uint32_t torso = polygon_of(made_entry, 0x12);
  f.play(0, made);
  f.frame(1);
  EXPECT_EQ(f.s->owner_player(torso), 0);
  EXPECT_EQ(f.s->owner_player(polygon_of(other_entry, 0x12)), -1);
  f.play(1, made);
  f.frame(2);
  EXPECT_EQ(f.s->owner_player(torso), 0);
}

}  // namespace
