// A made fighter's colours: the HSV conversion against Python's colorsys over
// every 5-bit colour, the head colours, each outfit theme, the histogram's
// median bin, the skin match, the pale tone, and where the draw hook takes
// an object's colour work from; the wireframe outline and the two filters.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>

#include "games/pn/pn.h"
#include "machine/karvex.h"
#include "tests/games/pn/pn_test_board.h"

namespace {

using game::pn::colour_work;
using game::pn::hsv_colour;
using rgb = std::array<int, 3>;

// The reference table: 32768 lines "h s v" (colorsys.rgb_to_hsv of r, g, b
// in 0-31 over 31, r slowest), then lines "h s v r g b" of colorsys.hsv_to_rgb
// times 31 over a grid of colours (hsv_reference.py).
TEST(pn_hsv, every_5_bit_colour_converts_as_colorsys_does_and_back_to_itself) {
  std::ifstream table(KX_HSV_REFERENCE);
  ASSERT_TRUE(table) << KX_HSV_REFERENCE;
  int mismatches = 0;
  for (int r = 0; r < 32; ++r)
    for (int g = 0; g < 32; ++g)
      for (int b = 0; b < 32; ++b) {
        double h = 0, s = 0, v = 0;
        ASSERT_TRUE(table >> h >> s >> v);
        const hsv_colour c = game::pn::to_hsv(r, g, b);
        // Hues of 1 - tiny on the red edge are the same hue as 0.
        const double dh = std::fabs(c.h - h);
        if (std::min(dh, 1.0 - dh) > 1e-6 || std::fabs(c.s - s) > 1e-6 ||
            std::fabs(c.v - v) > 1e-6) {
          if (++mismatches < 5)
            ADD_FAILURE() << r << "," << g << "," << b << ": " << c.h << " " << c.s << " " << c.v
                          << " against " << h << " " << s << " " << v;
        }
        ASSERT_GE(c.h, 0.0f);
        ASSERT_LT(c.h, 1.0f);
        rgb back{};
        game::pn::from_hsv(c, back[0], back[1], back[2]);
        EXPECT_EQ(back, (rgb{r, g, b}));
      }
  EXPECT_EQ(mismatches, 0);
  // Back from HSV: the nearest component, halves away from zero.
  int grid = 0;
  double h, s, v, r31, g31, b31;
  while (table >> h >> s >> v >> r31 >> g31 >> b31) {
    rgb got{};
    game::pn::from_hsv({static_cast<float>(h), static_cast<float>(s), static_cast<float>(v)},
                       got[0], got[1], got[2]);
    const std::array<double, 3> want{r31, g31, b31};
    for (size_t k = 0; k < 3; ++k) {
      // Within float rounding of a half either neighbour is right.
      if (std::fabs(want[k] - std::floor(want[k]) - 0.5) < 1e-4) continue;
      EXPECT_EQ(got[k], static_cast<int>(std::floor(want[k] + 0.5))) << h << " " << s << " " << v;
    }
    ++grid;
  }
  EXPECT_EQ(grid, 60 * 4 * 5);
}

TEST(pn_colour_hook, each_outfit_theme_recolours_a_pixel_its_way) {
  // Hue 0.7917, S 0.667, V 0.774; and hue 0.368, S 0.76, V 0.806; outfit hue 0.25.
  struct row {
    int theme;
    float outfit;
    rgb in;
    rgb out;
  };
  for (const row& r :
       {row{3, 0.25f, {20, 8, 24}, {12, 8, 24}}, row{3, 0.25f, {6, 25, 10}, {6, 16, 25}},
        row{4, 0.25f, {20, 8, 24}, {24, 18, 8}}, row{4, 0.25f, {6, 25, 10}, {25, 10, 6}},
        row{5, 0.25f, {20, 8, 24}, {16, 8, 24}}, row{5, 0.25f, {6, 25, 10}, {16, 25, 6}},
        row{6, 0.25f, {20, 8, 24}, {28, 7, 0}}, row{6, 0.25f, {6, 25, 10}, {0, 8, 28}},
        row{7, 0.25f, {20, 8, 24}, {26, 20, 18}}, row{7, 0.25f, {6, 25, 10}, {18, 20, 26}},
        row{0, 0.25f, {20, 8, 24}, {24, 12, 8}}, row{0, 0.25f, {6, 25, 10}, {6, 11, 25}},
        // Theme 0 lifts a dark result between orange and green.
        row{0, 0.9f, {6, 25, 10}, {13, 25, 6}}, row{0, 0.9f, {8, 14, 4}, {24, 24, 7}},
        row{9, 0.9f, {8, 14, 4}, {24, 24, 7}}}) {
    rgb c = r.in;
    const hsv_colour h = game::pn::to_hsv(c[0], c[1], c[2]);
    ASSERT_TRUE(game::pn::outfit_theme_colour(r.theme, r.outfit, h, nullptr, 0, c[0], c[1], c[2]));
    EXPECT_EQ(c, r.out) << "theme " << r.theme << " " << r.in[0] << "," << r.in[1] << ","
                        << r.in[2];
  }
}

TEST(pn_colour_hook, themes_1_and_2_split_at_the_histograms_median_bin) {
  // Bins: (4, 4, 20) is 330, (20, 8, 24) is 396, (6, 25, 10) is 405.
  struct row {
    std::array<uint32_t, 3> counts;  // of bins 330, 396, 405 before
    int theme;
    rgb in;
    rgb out;
  };
  const rgb dark{4, 4, 4}, light{29, 29, 29}, gold{29, 23, 7};
  for (const row& r : {row{{10, 10, 10}, 1, {4, 4, 20}, dark},    // below the median 396
                       row{{10, 10, 10}, 1, {6, 25, 10}, light},  // above it
                       row{{10, 10, 10}, 2, {6, 25, 10}, gold},
                       row{{10, 10, 10}, 1, {20, 8, 24}, light},  // the median, 4 x 10 >= 30: up
                       row{{0, 5, 30}, 2, {6, 25, 10}, dark},  // the median 405, 4 x 5 < 35: down
                       row{{0, 10, 30}, 2, {6, 25, 10}, gold}}) {  // 4 x 10 >= 40: up
    game::pn::outfit_histogram histogram;
    histogram.frame = 99;
    histogram.bins[330] = r.counts[0];
    histogram.bins[396] = r.counts[1];
    histogram.bins[405] = r.counts[2];
    rgb c = r.in;
    const hsv_colour h = game::pn::to_hsv(c[0], c[1], c[2]);
    ASSERT_TRUE(game::pn::outfit_theme_colour(r.theme, 0.5f, h, &histogram, 7, c[0], c[1], c[2]));
    EXPECT_EQ(c, r.out) << r.counts[0] << " " << r.counts[1] << " " << r.counts[2];
  }
  // Summarised once a frame over the counts so far; the pixels are counted.
  game::pn::outfit_histogram histogram;
  histogram.bins[396] = 3;
  const hsv_colour h = game::pn::to_hsv(6, 25, 10);
  int r = 0, g = 0, b = 0;
  for (uint64_t frame : {5, 5, 6})
    game::pn::outfit_theme_colour(1, 0, h, &histogram, frame, r, g, b);
  EXPECT_EQ(histogram.bins[405], 3u);
  EXPECT_EQ(histogram.total, 5u);     // at frame 6: 3 + 2
  EXPECT_EQ(histogram.median, 396u);  // 2 x 3 >= 5
  EXPECT_EQ(histogram.frame, 6u);
  // Without a histogram the pixel stays.
  EXPECT_FALSE(game::pn::outfit_theme_colour(1, 0, h, nullptr, 0, r, g, b));
}

TEST(pn_colour_hook, head_colours_keep_pale_deep_red_and_skin_pixels) {
  struct row {
    float saturation;
    rgb in;
    rgb out;
  };
  for (const row& r :
       {row{0.5f, {20, 8, 24}, {10, 13, 19}},  // every pixel takes the head's colour
        row{0.5f, {31, 1, 0}, {12, 17, 25}}, row{-1, {20, 8, 24}, {8, 14, 24}},  // S at least 0.6
        row{-1, {4, 4, 20}, {4, 10, 20}}, row{-1, {28, 20, 16}, {28, 20, 16}},   // skin
        row{-1, {31, 30, 29}, {31, 30, 29}},                                     // pale
        row{-1, {31, 1, 0}, {31, 1, 0}}}) {                                      // deep red
    colour_work work;
    work.head_hue = 0.6f;
    work.head_saturation = r.saturation;
    work.head_value_scale = 0.8f;
    rgb c = r.in;
    work(0, 0, c[0], c[1], c[2]);
    EXPECT_EQ(c, r.out) << r.saturation << " " << r.in[0] << "," << r.in[1] << "," << r.in[2];
  }
}

TEST(pn_colour_hook, an_outfit_keeps_dark_grey_and_skin_pixels) {
  for (const rgb& kept : {rgb{2, 1, 1}, rgb{31, 30, 29}, rgb{16, 15, 14}, rgb{28, 20, 16}}) {
    colour_work work;
    work.outfit_hue = 0.25f;
    work.outfit_theme = 3;
    rgb c = kept;
    work(0, 0, c[0], c[1], c[2]);
    EXPECT_EQ(c, kept);
  }
}

TEST(pn_colour_hook, the_body_skin_takes_the_heads_reference_and_the_head_adds_to_it) {
  auto board = pn_test::pn_board(0x1000);
  game::pn::gameplay_state& s = pn_test::state(*board);
  // A reference of 10 samples: mean hue 0.05, saturation 0.5, value 0.8.
  colour_work body;
  body.state = &s;
  body.skin_record = 0xfd1000;
  body.inline_skin = true;
  body.inline_reference = {0.5, 5.0, 8.0, 10};
  rgb c{28, 20, 16};  // skin-like: hue 0.056, S 0.43, V 0.90
  body(0x80020, 0, c[0], c[1], c[2]);
  EXPECT_EQ(c, (rgb{25, 16, 12}));  // V 0.90 + 0.8 - 0.90 (the polygon's own mean)
  EXPECT_EQ(s.skin_samples[0x80020].samples, 1u);
  c = {4, 4, 20};  // not skin
  body(0x80020, 0, c[0], c[1], c[2]);
  EXPECT_EQ(c, (rgb{4, 4, 20}));
  // An empty reference changes nothing.
  body.inline_reference = {};
  c = {28, 20, 16};
  body(0x80020, 0, c[0], c[1], c[2]);
  EXPECT_EQ(c, (rgb{28, 20, 16}));

  // A head pixel of skin colour is added to the record's reference.
  colour_work head;
  head.state = &s;
  head.skin_record = 0xfd1000;
  head.head_hue = 0.1f;
  for (const rgb& in : {rgb{28, 20, 16}, rgb{4, 4, 20}, rgb{28, 20, 16}}) {
    c = in;
    head(0x80100, 0, c[0], c[1], c[2]);
  }
  const game::pn::colour_accumulator& reference = s.skin_references[0xfd1000];
  EXPECT_EQ(reference.samples, 2u);
  EXPECT_NEAR(reference.hue / 2, 1.0 / 18, 1e-6);
  // A head with a saturation of its own matches nothing.
  head.head_saturation = 0.4f;
  head(0x80100, 0, c[0], c[1], c[2]);
  EXPECT_EQ(s.skin_references[0xfd1000].samples, 2u);
}

TEST(pn_colour_hook, the_pale_tone_and_white_over_every_other_step) {
  struct row {
    rgb in;
    rgb out;
  };
  for (const row& r : {row{{0, 0, 0}, {23, 24, 25}}, row{{31, 31, 31}, {29, 30, 31}},
                       row{{10, 20, 5}, {27, 28, 29}}, row{{31, 0, 0}, {29, 30, 31}}}) {
    rgb c = r.in;
    game::pn::pale_tone(c[0], c[1], c[2]);
    EXPECT_EQ(c, r.out);
  }
  colour_work work;
  work.dominant = 3;
  work.outfit_hue = 0.25f;
  rgb c{20, 8, 24};
  work(0, 2, c[0], c[1], c[2]);
  EXPECT_EQ(c, (rgb{31, 31, 31}));
  // Theme 0 gives (24, 12, 8), the pale tone (28, 28, 30), code 3 its grey.
  c = {20, 8, 24};
  work(0, 3, c[0], c[1], c[2]);
  EXPECT_EQ(c, (rgb{23, 23, 23}));
}

// A made fighter on player 0 (record 0xfd1000, model 0x80010) in the remix.
struct made_fighter_board {
  static constexpr uint32_t record = 0xfd1000;
  static constexpr uint32_t model = 0x80010;
  std::unique_ptr<karvex> board;
  game::pn::gameplay_state* s;
  explicit made_fighter_board(const machine_switches& switches = {})
      : board(pn_test::pn_board(0x1000, switches)), s(&pn_test::state(*board)) {
    s->remix_on = true;
    s->model_set[0] = {model};
    s->builds[0].target = record;
    s->fighter_names[record] = "Made";
    s->fighter_tone[record] = 0.25f;
    s->fighter_outfit[record] = 3;
  }
  rgb colour(rgb c = {20, 8, 24}) {
    const game::object_hooks hooks = board->gameplay().draw_object(0, 0, model, 0, nullptr);
    if (hooks.colour_hook) hooks.colour_hook(model, 0, c[0], c[1], c[2]);
    return c;
  }
};

TEST(pn_colour_sources, the_players_fighter_or_the_one_departing_gives_the_outfit) {
  made_fighter_board b;
  EXPECT_EQ(b.colour(), (rgb{12, 8, 24}));  // theme 3
  b.s->fighter_outfit.erase(made_fighter_board::record);
  EXPECT_EQ(b.colour(), (rgb{24, 12, 8}));  // theme 0 about hue 0.25
  // A fighter departing until frame 100 holds the polygon before frame 92.
  game::pn::departing_fighter& d = b.s->departing_fighters[1];
  d.record = 0xfd2000;
  d.frame = 100;
  d.models = {made_fighter_board::model};
  d.tone = 0.25f;
  d.outfit = 6;
  b.board->set_frame_counter(91);
  EXPECT_EQ(b.colour(), (rgb{28, 7, 0}));
  b.board->set_frame_counter(92);
  EXPECT_EQ(b.colour(), (rgb{24, 12, 8}));
  // Up to its frame when no current fighter applies.
  b.s->fighter_names.clear();
  EXPECT_EQ(b.colour(), (rgb{28, 7, 0}));
  b.board->set_frame_counter(101);
  EXPECT_EQ(b.colour(), (rgb{20, 8, 24}));
  // With the name box shown, or the remix off, the colours stay.
  b.board->set_frame_counter(91);
  b.s->name_box_shown = true;
  EXPECT_EQ(b.colour(), (rgb{20, 8, 24}));
  b.s->name_box_shown = false;
  b.s->remix_on = false;
  EXPECT_EQ(b.colour(), (rgb{20, 8, 24}));
}

TEST(pn_colour_sources, the_outfit_switches_replace_or_remove_the_outfit) {
  struct row {
    const char* outfit;  // null: unset
    long theme;          // -1: unset
    rgb out;
  };
  for (const row& r :
       {row{"off", -1, {20, 8, 24}}, row{"", -1, {12, 8, 24}}, row{"0.25", 6, {28, 7, 0}},
        row{"0.9", 0, {10, 8, 24}}, row{nullptr, 0, {24, 12, 8}}}) {
    machine_switches switches;
    if (r.outfit) switches.games.pn_outfit = r.outfit;
    if (r.theme >= 0) switches.games.pn_outfit_theme = r.theme;
    made_fighter_board b(switches);
    EXPECT_EQ(b.colour(), r.out) << (r.outfit ? r.outfit : "unset") << " " << r.theme;
    // "off" also takes a departing fighter's outfit away.
    b.s->fighter_names.clear();
    b.s->departing_fighters[0] = {0xfd2000, 50, {made_fighter_board::model}, 0.25f, 3};
    if (r.outfit != nullptr && std::string_view(r.outfit) == "off") {
      EXPECT_EQ(b.colour(), (rgb{20, 8, 24}));
    }
  }
}

TEST(pn_colour_sources, skin_matching_follows_its_switch) {
  for (const bool off : {false, true}) {
    machine_switches switches;
    if (off) switches.games.pn_skin_match = "off";
    made_fighter_board b(switches);
    b.s->skin_references[made_fighter_board::record] = {0.5, 5.0, 8.0, 10};
    EXPECT_EQ(b.colour({28, 20, 16}), (off ? rgb{28, 20, 16} : rgb{25, 16, 12}));
  }
}

TEST(pn_filters, fighters_only_and_stage_only_skip_their_objects) {
  struct row {
    bool fighters_only, stage_only;
    bool stage_hidden, fighter_hidden;
  };
  for (const row& r : {row{false, false, false, false}, row{true, false, true, false},
                       row{false, true, false, true}, row{true, true, true, true}}) {
    machine_switches switches;
    switches.games.pn_fighters_only = r.fighters_only;
    switches.games.pn_stage_only = r.stage_only;
    auto board = pn_test::pn_board(0x1000, switches);
    const game::gameplay_callbacks& hooks = board->gameplay();
    EXPECT_EQ(hooks.draw_object(0, 0, 0x7fff0, 0, nullptr).hidden, r.stage_hidden ? 1 : 0);
    EXPECT_EQ(hooks.draw_object(0, 0, 0x80000, 0, nullptr).hidden, r.fighter_hidden ? 1 : 0);
  }
}

TEST(pn_filters, the_wireframe_outlines_only_fighter_quads) {
  EXPECT_FALSE(pn_test::pn_board(0x1000)->gameplay().polygon_override);
  machine_switches switches;
  switches.games.pn_wireframe = 0xff0000;
  auto board = pn_test::pn_board(0x1000, switches);
  const auto& outline = board->gameplay().polygon_override;
  ASSERT_TRUE(outline);
  struct row {
    uint32_t polygon, colour;
    std::optional<uint32_t> out;
  };
  for (const row& r :
       {row{0x80010, 0x00001234, 0xffff0000u}, row{0x7fff0, 0x00001234, std::nullopt},
        row{0x880010, 0x00001234, 0xffff0000u}, row{0x800010, 0, std::nullopt},
        row{0x80010, 0x01001234, std::nullopt}, row{0x80010, 0x81001234, 0xffff0000u}})
    EXPECT_EQ(outline(r.polygon, r.colour), r.out) << std::hex << r.polygon << " " << r.colour;
}

}  // namespace
