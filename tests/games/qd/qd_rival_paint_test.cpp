// Rival paint: a model's faces as the polygon ROM lays them out, the nearest
// painted face of the rival's own model for each paint face of the player
// car's model, and the paint and draw hooks that draw a rival on the player's
// models in its own colours.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "base/log/log_capture.h"
#include "games/qd/game_memory.h"
#include "games/qd/paint.h"
#include "qd_paint_fixture.h"

namespace {

using game::qd::paint_face;
using qd_test::model_face;
using qd_test::paint_board;
using qd_test::vec3;

// Word positions in the polygon ROM, then texture entries. A model takes 6 words for its two
// starting corners, 10 for each face and 1 for its end. The longest one laid at 0x100 has 48
// faces, 487 words, and so ends well before 0x1000.
constexpr uint32_t rival_polygon = 0x100;
constexpr uint32_t player_polygon = 0x1000;
constexpr uint32_t rival_entry = 0x100;
constexpr uint32_t player_entry = 0x800;

// Turns the walk's fault into its message so that cases can compare strings. An empty result means
// the walk returned, and an exception of another type passes through and fails the test.
std::string walk_fault(paint_board& b, uint32_t polygon, uint32_t texture) {
  try {
    game::qd::walk_model(b.machine, polygon, texture);
  } catch (const game::qd::game_data_fault& fault) {
    return fault.message;
  }
  return "";
}

TEST(qd_rival_paint, the_walk_follows_the_corner_links_and_the_texture_steps) {
  paint_board b;
  const vec3 up{0, -1, 0};
  // Link 2: new corners become the start; link 1: the second start moves;
  // link 3: the first start moves; a triangle repeats its third corner.
  b.put_model(rival_polygon, {0, 0, 0}, {1, 0, 0},
              {{0x201, up, {1, 0, 1}, {0, 0, 1}},
               {0x101 | qd_test::next_texture, up, {0, 0, 2}, {1, 0, 2}},
               {0x302, up, {2, 0, 2}},
               {0x001 | qd_test::next_texture | qd_test::unpainted, up, {5, 0, 5}, {6, 0, 6}}});
  // Colour words carry more than the colour: 0x400 is a high bit that the walk must drop, so the
  // test expects plain 2 below.
  for (uint32_t e = 0; e < 4; ++e) b.put_colour(rival_entry + e, 0x400 | 2);
  const std::vector<paint_face> faces =
      game::qd::walk_model(b.machine, rival_polygon, paint_board::texture_word(rival_entry));
  ASSERT_EQ(faces.size(), 4u);
  // A face lists the second start, then the first start, then its new corners. That is why the
  // model's starts (0, 0, 0) and (1, 0, 0) come out in reverse order here.
  EXPECT_EQ(faces[0].corners, (std::array<vec3, 4>{{{1, 0, 0}, {0, 0, 0}, {1, 0, 1}, {0, 0, 1}}}));
  EXPECT_EQ(faces[1].corners, (std::array<vec3, 4>{{{0, 0, 1}, {1, 0, 1}, {0, 0, 2}, {1, 0, 2}}}));
  // After link 1 the first start stays (1, 0, 1) and the second is (0, 0, 2).
  EXPECT_EQ(faces[2].corners, (std::array<vec3, 4>{{{0, 0, 2}, {1, 0, 1}, {2, 0, 2}, {2, 0, 2}}}));
  // After link 3 the triangle's last corner is the first start.
  EXPECT_EQ(faces[3].corners, (std::array<vec3, 4>{{{0, 0, 2}, {2, 0, 2}, {5, 0, 5}, {6, 0, 6}}}));
  // The texture step is taken before the face that carries it is coloured: face 1 steps and
  // already has entry + 1, face 2 carries no step and stays there, and face 3 moves on to entry +
  // 2.
  EXPECT_EQ(faces[0].entry, int32_t(rival_entry));
  EXPECT_EQ(faces[1].entry, int32_t(rival_entry + 1));
  EXPECT_EQ(faces[2].entry, int32_t(rival_entry + 1));
  EXPECT_EQ(faces[3].entry, int32_t(rival_entry + 2));
  EXPECT_EQ(faces[2].colour, 2);
  // Paintable: a link (bit 8 or 9), bit 13 clear and a paint colour.
  EXPECT_TRUE(faces[0].paintable && faces[1].paintable && faces[2].paintable);
  // Face 3 has link 0, which alone rules it out, whatever its other flags and its colour say.
  EXPECT_FALSE(faces[3].paintable);
  EXPECT_EQ(faces[1].normal, up);
}

TEST(qd_rival_paint, models_the_walk_refuses) {
  const std::string geometry = "QD rival paint: invalid or unterminated body geometry";
  const vec3 up{0, -1, 0};
  // One model that must be refused: lay writes it into a fresh board, polygon and texture are the
  // walk's arguments, and message is the exact fault text.
  struct walk_case {
    const char* name;
    void (*lay)(paint_board&);
    uint32_t polygon;
    uint32_t texture;
    std::string message;
  };
  const walk_case cases[] = {
      {"fewer than six words", [](paint_board&) {}, uint32_t(qd_test::polygon_rom_words - 5),
       0x40000, geometry},
      {"no end word before the ROM ends",
       [](paint_board& b) {
         // The model starts at word 6, so its first flag word is at 6 + 6 = 12. Face records are
         // 10 words apart, so a face flag is written at each place where an end word could stand.
         for (uint64_t w = 12; w < qd_test::polygon_rom_words; w += 10)
           b.put_polygon_word(w, 0x201);
       },
       6, 0x40000, geometry},
      {"a corner that is not finite",
       [](paint_board& b) {
         b.put_model(0x40, {0, 0, 0}, {1, 0, 0},
                     {{0x201, {0, -1, 0}, {std::numeric_limits<float>::quiet_NaN(), 0, 0}, {}}});
       },
       0x40, 0x40000, geometry},
      {"a texture entry past texture RAM",
       [](paint_board& b) {
         // The walk starts at texture word 0xfffff and the face steps the texture once, so the
         // entry leaves the range only through that step. This checks that the range is tested
         // after stepping, not just at the start.
         b.put_model(0x40, {0, 0, 0}, {1, 0, 0},
                     {{0x201 | qd_test::next_texture, {0, -1, 0}, {}, {}}});
       },
       0x40, 0xfffff, geometry},
      {"a texture word below texture RAM",
       [](paint_board& b) {
         // There is no texture step here, so the starting word itself is out of range: 0x3ffff is
         // one below the 0x40000 that the accepted model further down starts from.
         b.put_model(0x40, {0, 0, 0}, {1, 0, 0}, {{0x201, {0, -1, 0}, {}, {}}});
       },
       0x40, 0x3ffff, geometry},
  };
  for (const walk_case& c : cases) {
    paint_board b;
    c.lay(b);
    EXPECT_EQ(walk_fault(b, c.polygon, c.texture), c.message) << c.name;
  }
  // The longest model allowed, ending at the last word of a larger ROM, and
  // one face more.
  paint_board b;
  constexpr uint64_t words = 0x10000;
  // The image is counted in bytes, four to a word. The zero fill removes the model that the board
  // held before.
  b.machine.images().polygons.assign(4 * words, 0);
  std::vector<model_face> faces(game::qd::paint_face_limit, {0x201, up, {}, {}});
  // Six words of starting corners, ten for each face and one end word make 7 + 10n, so the end
  // word falls on the ROM's last word. A bounds check that is off by one would refuse this model.
  const uint64_t at = words - 7 - 10 * faces.size();
  b.put_model(at, {0, 0, 0}, {1, 0, 0}, faces);
  EXPECT_EQ(game::qd::walk_model(b.machine, uint32_t(at), 0x40000).size(), faces.size());
  faces.push_back(faces.back());
  // Starting ten words earlier makes room for the extra face and keeps the end word on the last
  // word. Only the face count differs from the accepted model, so the fault must come from the
  // limit.
  b.put_model(at - 10, {0, 0, 0}, {1, 0, 0}, faces);
  EXPECT_EQ(walk_fault(b, uint32_t(at - 10), 0x40000), "QD rival paint: model too long");
  b.machine.images().polygons.assign(4 * qd_test::polygon_rom_words, 0);
}

// Separate faces: each drawn face after a link-0 face that places its two
// starting corners, so face k of `quads` is face 2k + 1 of the model.
std::vector<model_face> separate(const std::vector<std::array<vec3, 4>>& quads,
                                 const std::vector<uint32_t>& flags) {
  std::vector<model_face> out;
  for (size_t k = 0; k < quads.size(); ++k) {
    const auto& q = quads[k];
    // A face takes its second start first, and the first new corner of a placing face becomes the
    // first start. Passing q[1] before q[0] therefore makes the next face come out as q[0], q[1],
    // q[2], q[3].
    out.push_back({0x001, {0, -1, 0}, q[1], q[0]});
    // The normal is the cross product of two edges from q[0], scaled to length 1. The first three
    // corners must not lie on one line, or the length is zero and the division gives no usable
    // normal.
    const vec3 u{q[1][0] - q[0][0], q[1][1] - q[0][1], q[1][2] - q[0][2]};
    const vec3 v{q[2][0] - q[0][0], q[2][1] - q[0][1], q[2][2] - q[0][2]};
    vec3 n{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    const float l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (float& x : n) x /= l;
    // Only drawn faces step the texture, so quad k has entry base + k + 1. The tests set their
    // colours from entry + 1 for this reason. flags needs one value for each quad.
    out.push_back({flags[k] | qd_test::next_texture, n, q[2], q[3]});
  }
  return out;
}

// The distance from a point to a face by sampling it densely.
float sampled_distance(const vec3& p, const std::array<vec3, 4>& q) {
  float best = std::numeric_limits<float>::infinity();
  constexpr int steps = 48;
  // The quad is split along its diagonal from corner 0 to corner 2. When a triangle repeats its
  // third corner, the second half shrinks to that diagonal, which the first half already covers,
  // so the result is the same.
  for (const std::array<int, 3>& t : {std::array<int, 3>{0, 1, 2}, std::array<int, 3>{0, 2, 3}}) {
    for (int i = 0; i <= steps; ++i) {
      for (int j = 0; i + j <= steps; ++j) {
        // The weights a, c and d add up to 1 and none is negative, so each sample lies on the
        // triangle. The result can thus be slightly above the true distance but, rounding aside,
        // not below it.
        const float a = float(i) / steps, c = float(j) / steps, d = 1 - a - c;
        float s = 0;
        for (int k = 0; k < 3; ++k) {
          const float x = d * q[t[0]][k] + a * q[t[1]][k] + c * q[t[2]][k] - p[k];
          s += x * x;
        }
        best = std::min(best, std::sqrt(s));
      }
    }
  }
  return best;
}

TEST(qd_rival_paint, each_paint_face_takes_the_nearest_painted_rival_face) {
  // The seed is fixed, but the standard leaves the distribution's algorithm to the library, so the
  // faces can differ between platforms. The test therefore compares with a brute-force search and
  // not with stored numbers.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> spread(-6.0f, 6.0f), edge(0.5f, 2.0f);
  // Builds a flat parallelogram from corner c and edges u and v, its corners in order round the
  // edge. The triangle form repeats the third corner, as the walk does, and leaves c, c + u, c + u
  // + v.
  const auto random_face = [&](bool triangle) {
    const vec3 c{spread(random), spread(random), spread(random)};
    const vec3 u{edge(random), spread(random) / 6, spread(random) / 6};
    const vec3 v{spread(random) / 6, spread(random) / 6, edge(random)};
    std::array<vec3, 4> q{c,
                          {c[0] + u[0], c[1] + u[1], c[2] + u[2]},
                          {c[0] + u[0] + v[0], c[1] + u[1] + v[1], c[2] + u[2] + v[2]},
                          {c[0] + v[0], c[1] + v[1], c[2] + v[2]}};
    if (triangle) q[3] = q[2];
    return q;
  };
  paint_board b;
  std::vector<std::array<vec3, 4>> rival, player;
  std::vector<uint32_t> rival_flags, player_flags;
  // Colours go round by index: rival faces with k % 6 == 5 get 600 and must not be chosen. Colour
  // 2 works differently on the two sides: a rival face with it may give its paint, while a player
  // face with it gets -1.
  const uint16_t rival_colours[] = {2, 31, 238, 7, 496, 600};  // 600 carries no paint
  const uint16_t player_colours[] = {486, 19, 31, 2};          // 2 keeps its own colour
  for (int k = 0; k < 24; ++k) {
    rival.push_back(random_face(k % 3 == 0));
    rival_flags.push_back(k % 3 == 0 ? 0x202 : 0x201);
    b.put_colour(rival_entry + 1 + k, uint16_t(0x800 | rival_colours[k % 6]));
  }
  for (int k = 0; k < 16; ++k) {
    player.push_back(random_face(k % 4 == 1));
    player_flags.push_back(k % 4 == 1 ? 0x302 : 0x101);
    b.put_colour(player_entry + 1 + k, uint16_t(0x400 | player_colours[k % 4]));
  }
  // A triangle's record has one new corner: the fixture's second is unused.
  b.put_model(rival_polygon, {0, 0, 0}, {0, 0, 0}, separate(rival, rival_flags));
  // The drawn faces use several link values, but the placing face before each one sets both starts
  // anew, so the link only makes a face paintable and does not affect where the next one lies.
  b.put_model(player_polygon, {0, 0, 0}, {0, 0, 0}, separate(player, player_flags));
  const auto rival_faces =
      game::qd::walk_model(b.machine, rival_polygon, paint_board::texture_word(rival_entry));
  const auto player_faces =
      game::qd::walk_model(b.machine, player_polygon, paint_board::texture_word(player_entry));
  const std::vector<int32_t> table = game::qd::build_face_table(player_faces, rival_faces);
  ASSERT_EQ(table.size(), 2 * player.size());

  for (size_t k = 0; k < player.size(); ++k) {
    EXPECT_EQ(table[2 * k], -1);  // the placing faces
    const int32_t entry = table[2 * k + 1];
    if (k % 4 == 3) {
      EXPECT_EQ(entry, -1) << "face " << k << " has colour 2";
      continue;
    }
    const auto& q = player[k];
    const bool three = k % 4 == 1;
    // The centre is the mean of the distinct corners. A triangle counts three, since its repeated
    // corner would otherwise pull the centre towards itself.
    vec3 centre{};
    for (int c = 0; c < (three ? 3 : 4); ++c)
      for (int a = 0; a < 3; ++a) centre[a] += q[c][a] / (three ? 3.0f : 4.0f);
    const vec3& normal = player_faces[2 * k + 1].normal;
    // The brute force: facing paint faces first, then any paint face.
    float best = std::numeric_limits<float>::infinity();
    for (bool facing : {true, false}) {
      for (size_t r = 0; r < rival.size(); ++r) {
        if (r % 6 == 5) continue;
        const vec3& n = rival_faces[2 * r + 1].normal;
        // With unit normals the product is the cosine of the angle between them, so 0.25 admits
        // faces turned up to about 75 degrees apart. The second pass, without this test, runs only
        // if the first found nothing.
        if (facing && n[0] * normal[0] + n[1] * normal[1] + n[2] * normal[2] < 0.25f) continue;
        best = std::min(best, sampled_distance(centre, rival[r]));
      }
      if (std::isfinite(best)) break;
    }
    ASSERT_GE(entry, int32_t(rival_entry + 1)) << "face " << k;
    // The inverse of the colour layout: entry 0x105 is rival face 0x105 - 0x100 - 1 = 4. The check
    // above keeps the unsigned subtraction from wrapping.
    const size_t chosen = size_t(entry) - rival_entry - 1;
    ASSERT_LT(chosen, rival.size());
    EXPECT_NE(chosen % 6, 5u) << "face " << k << " took an unpainted face";
    // Distances are compared, not face numbers, because two faces can be almost equally near. The
    // margin allows for the sampling.
    EXPECT_NEAR(sampled_distance(centre, rival[chosen]), best, 0.05f) << "face " << k;
  }
}

TEST(qd_rival_paint, ties_facing_and_the_fallback) {
  const std::array<vec3, 4> floor{{{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}};  // normal +y
  // Moves a copy of the face along y. Swapping corners 1 and 3 reverses the order round the face,
  // which turns its normal over and leaves the same area covered.
  const auto lifted = [](std::array<vec3, 4> q, float y, bool flip) {
    for (vec3& p : q) p[1] += y;
    if (flip) std::swap(q[1], q[3]);
    return q;
  };
  // One choice between two rival faces for a single player face. In the last case the player's
  // centre is (0.5, 0, 0.5): the wide face is 1 away and the small one 1.2, but the wide face's
  // own centre is about 1.73 away. Measuring from centre to centre would pick the wrong face.
  struct tie_case {
    const char* name;
    std::vector<std::array<vec3, 4>> rival;
    int expected;  // the rival face chosen
  };
  const tie_case cases[] = {
      {"two equal faces: the first", {lifted(floor, 1, false), lifted(floor, 1, false)}, 0},
      {"the nearer face turned away loses to a facing one",
       {lifted(floor, 0.5f, true), lifted(floor, 3, false)},
       1},
      {"with no facing face the nearest of all",
       {lifted(floor, 3, true), lifted(floor, 0.5f, true)},
       1},
      {"a wide face right above is nearer than a small one further up",
       {{{{6, 1, -3}, {6, 1, 6}, {-3, 1, 6}, {-3, 1, -3}}}, lifted(floor, 1.2f, false)},
       0},
  };
  for (const tie_case& c : cases) {
    paint_board b;
    for (uint32_t e = 1; e <= 2; ++e) b.put_colour(rival_entry + e, 31);
    b.put_colour(player_entry + 1, 486);
    b.put_model(rival_polygon, {}, {}, separate(c.rival, {0x201, 0x201}));
    b.put_model(player_polygon, {}, {}, separate({floor}, {0x201}));
    const auto table = game::qd::build_face_table(
        game::qd::walk_model(b.machine, player_polygon, paint_board::texture_word(player_entry)),
        game::qd::walk_model(b.machine, rival_polygon, paint_board::texture_word(rival_entry)));
    EXPECT_EQ(table, (std::vector<int32_t>{-1, int32_t(rival_entry + 1 + c.expected)})) << c.name;
  }
  // A rival without paint faces cannot paint the player's.
  paint_board b;
  b.put_colour(player_entry + 1, 486);
  b.put_model(rival_polygon, {}, {}, separate({floor}, {0x201}));
  b.put_model(player_polygon, {}, {}, separate({floor}, {0x201}));
  try {
    game::qd::build_face_table(
        game::qd::walk_model(b.machine, player_polygon, paint_board::texture_word(player_entry)),
        game::qd::walk_model(b.machine, rival_polygon, paint_board::texture_word(rival_entry)));
    ADD_FAILURE() << "no fault";
  } catch (const game::qd::game_data_fault& fault) {
    // The face number counts the placing face too, so the single drawn face is number 1.
    EXPECT_EQ(fault.message, "QD rival paint: no painted surface for player face 1");
  }
}

// Rival row 1 names the rival's body (word +0, also its colour source at +4);
// the player car's body is named at 0xfcd239.
struct rival_scene : paint_board {
  // Body descriptors lie 12 bytes apart; the seat model's test puts a third one at 0x200018.
  static constexpr uint32_t rival_body = 0x200000;
  static constexpr uint32_t player_body = 0x20000c;
  const std::array<vec3, 4> floor{{{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}};

  rival_scene() {
    put_descriptor(rival_body, rival_polygon, texture_word(rival_entry));
    put_descriptor(player_body, player_polygon, texture_word(player_entry));
    put32(0xfcd3b5, rival_body);
    put32(0xfcd3b9, rival_body);
    put32(0xfcd239, player_body);
    put32(0x501320, car(0));
    // The high bits differ on purpose, 0x400 for the rival and 0x800 for the player, so a painted
    // word shows which side each part came from: 0x800 | 238 has the player's high bits and the
    // rival's colour.
    put_colour(rival_entry + 1, 0x400 | 238);
    put_colour(player_entry + 1, 0x800 | 486);
    put_model(rival_polygon, {}, {}, separate({floor}, {0x201}));
    put_model(player_polygon, {}, {}, separate({floor}, {0x201}));
  }
  struct remapped {
    uint32_t texture, polygon, size;
  };
  // Runs the paint hook as for a decoded object and returns what it left in its three in-out
  // arguments. The size starts at 7, so that a hook which sets it to 0 can be told from one which
  // leaves it alone.
  remapped remap(uint32_t object, uint32_t polygon = rival_polygon) {
    remapped r{texture_word(rival_entry), polygon, 7};
    hooks().remap_model_paint(object, r.texture, r.polygon, r.size);
    return r;
  }
  // The colour word the draw hook gives face `n` of a drawn object.
  uint16_t painted(uint32_t object, uint32_t polygon, int n, uint16_t word) {
    // What the draw hook does depends on the remap before it, so call remap for the same object
    // first. A hook that is absent and one that leaves the face alone both give the word back
    // unchanged.
    game::object_hooks h = hooks().draw_object(
        object, 0, polygon, 0, reinterpret_cast<const float*>(machine.images().polygons.data()));
    game::surface_effects s;
    s.texture_word = word;
    if (h.surface_effects) h.surface_effects(n, 0x201, {0, 1, 0}, false, s);
    return s.texture_word;
  }
};

TEST(qd_rival_paint, a_rival_is_drawn_on_the_player_model_in_its_own_paint) {
  rival_scene b;
  // Arcade rival cars: the rival keeps its model and no paint hook runs.
  auto kept = b.remap(b.car(1));
  EXPECT_EQ(kept.polygon, rival_polygon);
  EXPECT_EQ(b.painted(b.car(1), rival_polygon, 1, 0x800 | 486), 0x800 | 486);

  game::qd::set_rival_cars(b.machine, true);
  const auto r = b.remap(b.car(1));
  EXPECT_EQ(r.polygon, player_polygon);
  EXPECT_EQ(r.texture, paint_board::texture_word(player_entry));
  EXPECT_EQ(r.size, 0u);
  // Face 1 keeps its high bits and takes the rival face's colour code.
  EXPECT_EQ(b.painted(b.car(1), player_polygon, 1, 0x800 | 486), 0x800 | 238);
  // Face 0 is a placing face with -1 in the table, and face 9 lies past the table's two faces.
  // Both must keep their own word.
  EXPECT_EQ(b.painted(b.car(1), player_polygon, 0, 0x800 | 486), 0x800 | 486);
  EXPECT_EQ(b.painted(b.car(1), player_polygon, 9, 0x800 | 486), 0x800 | 486);

  // The player's own car, objects that are no cars and other models stay.
  for (uint32_t object : {b.car(0), 0x407900u, b.car(1) + 4}) {
    EXPECT_EQ(b.remap(object).polygon, rival_polygon) << std::hex << object;
  }
  // A rival is moved to the player's model only while it draws the body that its row names; with
  // another polygon the hook must leave it alone.
  EXPECT_EQ(b.remap(b.car(1), 0x123).polygon, 0x123u);
  // Another object decoded in between: the draw hook paints no longer.
  b.remap(b.car(1));
  b.remap(0x407900);
  EXPECT_EQ(b.painted(b.car(1), player_polygon, 1, 0x800 | 486), 0x800 | 486);
}

TEST(qd_rival_paint, two_rivals_of_one_model_pair_share_one_table) {
  rival_scene b;
  game::qd::set_rival_cars(b.machine, true);
  // This first remap builds the table, so it must come before the models are damaged. The end word
  // overwritten next is at 6 + 2 * 10 = 26 words into the rival's model, and a new walk would then
  // fail.
  EXPECT_EQ(b.remap(b.car(1)).polygon, player_polygon);
  // The rival model broken afterwards: the second car still uses the table
  // the first one built.
  for (uint64_t w = rival_polygon + 26; w < qd_test::polygon_rom_words; w += 10)
    b.put_polygon_word(w, 0x201);
  EXPECT_EQ(b.remap(b.car(2)).polygon, player_polygon);
  EXPECT_EQ(b.painted(b.car(2), player_polygon, 1, 0x800 | 486), 0x800 | 238);
}

TEST(qd_rival_paint, the_in_car_replay_camera_picks_the_seat_model_of_the_followed_rival) {
  rival_scene b;
  game::qd::set_rival_cars(b.machine, true);
  // The seat model lies 0x100 words after the player's body, clear of its 27 words, so the
  // returned polygon tells which of the two was picked.
  b.put_descriptor(0x200018, player_polygon + 0x100, paint_board::texture_word(player_entry));
  b.put_model(player_polygon + 0x100, {}, {}, separate({b.floor}, {0x201}));
  b.put32(0xfcd23d, 0x200018);
  auto& o = b.machine.compositor().replay_override;
  o = {};
  o.valid = 1;
  o.mounted = 1;
  o.car = b.car(1);
  // The seat model needs both conditions: the camera is mounted and the drawn object is the car it
  // follows. The next two checks drop one condition each and expect the ordinary body.
  EXPECT_EQ(b.remap(b.car(1)).polygon, player_polygon + 0x100);
  EXPECT_EQ(b.remap(b.car(2)).polygon, player_polygon);
  o.mounted = 0;
  EXPECT_EQ(b.remap(b.car(1)).polygon, player_polygon);
  // The override belongs to the machine's compositor and o is a reference to it, so it is cleared
  // before the test ends.
  o = {};
}

TEST(qd_rival_paint, broken_tables_are_told_once_and_leave_the_rival_as_drawn) {
  struct broken_case {
    const char* name;
    void (*brake)(rival_scene&);
    const char* message;
  };
  const broken_case cases[] = {
      {"a colour source that is no descriptor", [](rival_scene& b) { b.put32(0xfcd3b9, 0x1000); },
       "QD rival paint: invalid body descriptor in row 1"},
      {"a model without its end",
       [](rival_scene& b) {
         // Starts at the first face's flag word, 6 words in. Steps of 10 also land on the flag
         // words of the player's model, since 0x1000 - 0x100 is 3840, so both models lose their
         // end.
         for (uint64_t w = rival_polygon + 6; w < qd_test::polygon_rom_words; w += 10)
           b.put_polygon_word(w, 0x201);
       },
       "QD rival paint: invalid or unterminated body geometry"},
      {"a rival without paint", [](rival_scene& b) { b.put_colour(rival_entry + 1, 600); },
       "QD rival paint: no painted surface for player face 1"},
  };
  for (const broken_case& c : cases) {
    rival_scene b;
    game::qd::set_rival_cars(b.machine, true);
    c.brake(b);
    log_capture log;
    {
      log_scope scope(log.record());
      // Three frames ask for the same broken table. Each must leave the polygon and the colour
      // word as they were, and the exact comparison of the log afterwards fails if the message is
      // written a second time.
      for (int frame = 0; frame < 3; ++frame) {
        EXPECT_EQ(b.remap(b.car(1)).polygon, rival_polygon) << c.name;
        EXPECT_EQ(b.painted(b.car(1), rival_polygon, 1, 486), 486) << c.name;
      }
    }
    EXPECT_EQ(log.text(), std::string(c.message) + "\n") << c.name;
  }
}

}  // namespace
