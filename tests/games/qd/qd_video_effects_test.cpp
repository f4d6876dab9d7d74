// The racing game's video effects: which objects are traced, and each face's
// trace, light, lift, reflection and mirror members for the kinds of object
// the game draws, with the reference paint of the liveries.
#include <gtest/gtest.h>

#include <string>

#include "base/log/log_capture.h"
#include "qd_paint_fixture.h"

namespace {

using qd_test::paint_board;
using qd_test::vec3;

// An address below 0x400000 lies in program ROM, so it can never be the start of a car record,
// which begins at 0x400d00 + 640 n in RAM.
constexpr uint32_t static_object = 0x1000;
constexpr uint32_t own_body = 0x3100;    // named at 0xfcd39d
constexpr uint32_t rival_body = 0x3200;  // rival row 1, word +0
constexpr uint32_t named_body = 0x3300;  // named at 0xfcd399

// Car 0 becomes the player's car through the word at 0x501320. The three models are named in two
// steps: a table word holds a descriptor's address, and the descriptor's first word is the polygon
// index. For example 0xfcd39d holds 0x200100, where 0x3100 is stored. A test that compares a
// polygon with one of these constants relies on both steps being written.
struct effects_board : paint_board {
  effects_board() {
    put32(0x501320, car(0));
    put_descriptor(0x200100, own_body, 0x40000);
    put32(0xfcd39d, 0x200100);
    put_descriptor(0x200200, rival_body, 0x40000);
    put32(0xfcd3b5, 0x200200);
    put_descriptor(0x200300, named_body, 0x40000);
    put32(0xfcd399, 0x200300);
  }
  // The image is stored as bytes, four to a polygon word, so the cast lets a polygon index count
  // floats. The pointer lasts only while the polygon image is not resized.
  const float* rom() const {
    return reinterpret_cast<const float*>(machine.images().polygons.data());
  }
  // The data pointer is the start of the ROM whatever the polygon is, so an index far beyond the
  // 0x4000-word test ROM, such as 0x180004, still works as an identity. A null pointer stands for
  // model data outside the ROM.
  game::object_hooks effects(uint32_t object, uint32_t polygon, bool in_rom = true) {
    return game::qd::video_effects(machine, object, polygon, in_rom ? rom() : nullptr);
  }
  // The hooks are made anew on each call, so they see the feature switches and table words as they
  // are now. The texture word has to be set before the hook runs, since the hook reads the colour
  // from it and may replace it.
  game::surface_effects face(uint32_t object, uint32_t polygon, int n, uint32_t w, vec3 normal,
                             bool tracing, uint16_t colour, bool in_rom = true) {
    game::object_hooks h = effects(object, polygon, in_rom);
    game::surface_effects s;
    s.texture_word = colour;
    h.surface_effects(n, w, normal, tracing, s);
    return s;
  }
};

// The y axis points down, so a face looking up has a negative y.
constexpr vec3 up{0, -1, 0};
constexpr vec3 side{1, 0, 0};

// Rows fill these members by position and leave the rest at their defaults, so a new member
// belongs at the end. In the tunnel light row, "867, 867, 1, 0, 0, 1.0f" reads as colour,
// colour_out, ray_trace, hide, reflect_kind and emission. colour_out defaults to 0, so each row
// has to state it even when the colour is unchanged.
struct face_case {
  const char* name;
  uint32_t object;
  uint32_t polygon;
  // Shadows and reflections are switched on the board, while tracing is only an argument of the
  // surface hook.
  uint8_t features;  // bit 0 shadows, bit 1 reflections, bit 2 tracing, bit 3 outside the ROM
  int n;
  uint32_t w;
  vec3 normal;
  uint16_t colour;
  // Expected members (the lift follows from the colour, object and normal).
  uint16_t colour_out = 0;
  uint8_t ray_trace = 1;
  uint8_t hide = 0;
  uint32_t reflect_kind = 0;
  float emission = 0.0f;
  uint8_t light_group = 0;
  uint8_t mirror = 0;
};

constexpr uint8_t S = 1, R = 2, T = 4, OUT = 8;
// The record starts at 0x400f80. The row with car1 + 4 points inside the same record, which shows
// that only an exact record start counts as a car.
const uint32_t car1 = 0x400d00 + 640;
const uint32_t car0 = 0x400d00;

// Many rows come in pairs on either side of a limit. Model families are a first index plus a fixed
// stride: 0x18b1a4 + 1331 * 127 is the last of 128 and 1331 * 128 is one past them, while 0x180005
// falls between strides. In the flag word, low bits of 2 make a triangle and 1 a quad, and 0x2201
// differs from 0x0201 in bit 13. Colours may carry bits above the low ten: 0x400 | 539 turns into
// 0x400 | 541 with bit 10 kept. Reflection kind 1 is water, 2 is paint.
const face_case face_cases[] = {
    {"a plain static face, nothing on", static_object, 0x5000, 0, 3, 0x201, up, 100, 100, 1},
    {"a body face above 99 is not traced", static_object, 0x180004 + 1421 * 3, 0, 100, 0x201, side,
     100, 100, 0},
    {"a body face 99 is traced", static_object, 0x180004 + 1421 * 3, 0, 99, 0x201, side, 100, 100,
     1},
    {"the 128-model family", static_object, 0x18b1a4 + 1331 * 127, 0, 150, 0x201, side, 100, 100,
     0},
    {"between the first family's models", static_object, 0x180005, 0, 150, 0x201, side, 100, 100,
     1},
    {"past the 128-model family", static_object, 0x18b1a4 + 1331 * 128, 0, 150, 0x201, side, 100,
     100, 1},
    {"a lifted up face without reflections", static_object, 0x5000, 0, 1, 0x201, up, 573, 573, 0},
    {"a lifted up face with reflections", static_object, 0x5000, S | R | T, 1, 0x201, up, 654, 654,
     1},
    {"a lifted body face above 99 with reflections", static_object, 0x180004, R, 120, 0x201, up,
     866, 866, 0},
    {"a listed colour on a steep face is not lifted",
     static_object,
     0x5000,
     0,
     1,
     0x201,
     {0.9f, -0.3f, 0},
     573,
     573,
     1},
    {"a listed colour on a car is not lifted", car1, 0x5000, 0, 1, 0x201, up, 573, 573, 1},
    {"a light model's lamp colour turned under shadows", static_object, 0x8168, S | T, 1, 0x201, up,
     0x400 | 539, 0x400 | 541, 1},
    {"and the other way", static_object, 0x1c2f6, S | T, 1, 0x201, up, 0x400 | 542, 0x400 | 540, 1},
    {"no turn without tracing", static_object, 0x8168, S, 1, 0x201, up, 539, 539, 1},
    {"no turn on a face looking down",
     static_object,
     0x8168,
     S | T,
     1,
     0x201,
     {0, 1, 0},
     539,
     539,
     1},
    {"a tunnel light", static_object, 0xa41d3, S | R | T, 1, 0x201, up, 867, 867, 1, 0, 0, 1.0f},
    {"colour 867 elsewhere", static_object, 0xa41d4, S | R | T, 1, 0x201, up, 867, 867, 1},
    {"a lamp triangle", car1, 0x241664 + 2401 * 2, S | R | T, 4, 0x202, side, 100, 100, 1, 0, 0,
     1.0f, 1},
    {"a lamp quad gives no light", car1, 0x241664 + 2401 * 2, S | R | T, 4, 0x201, side, 100, 100,
     1},
    {"a lamp triangle of the second family", car1, 0x280402, S | R | T, 4, 0x202, side, 100, 100, 1,
     0, 0, 0.125f, 1},
    {"the last of the numbered second family", car1, 0x2809df + 2001 * 26, S | R | T, 4, 0x202,
     side, 100, 100, 1, 0, 0, 0.125f, 1},
    {"one past it", car1, 0x2809df + 2001 * 27, S | R | T, 4, 0x202, side, 100, 100, 1},
    {"a lamp without reflections", car1, 0x280402, S | T, 4, 0x202, side, 100, 100, 1},
    {"a lamp on a static object", static_object, 0x280402, S | R | T, 4, 0x202, side, 100, 100, 1},
    {"a hidden light face", static_object, 0x12a822, S | T, 1, 0x2201, side, 100, 100, 1, 1},
    {"no bit 13: shown", static_object, 0x12a927, S | T, 1, 0x0201, side, 100, 100, 1, 0},
    {"without shadows: shown", static_object, 0x12a822, T, 1, 0x2201, side, 100, 100, 1, 0},
    {"water", static_object, 0x7ffff, R, 1, 0x201, up, 601, 601, 1, 0, 1},
    {"water of the last range", static_object, 0x1000, R, 1, 0x201, up, 791, 791, 1, 0, 1},
    {"water needs reflections", static_object, 0x1000, S, 1, 0x201, up, 601, 601, 1, 0, 0},
    {"water faces up", static_object, 0x1000, R, 1, 0x201, side, 601, 601, 1, 0, 0},
    {"no water past the scenery models", static_object, 0x80000, R, 1, 0x201, up, 601, 601, 1, 0,
     0},
    {"no water from model data outside the ROM", static_object, 0x1000, R | OUT, 1, 0x201, up, 601,
     601, 1, 0, 0},
    {"car paint", car1, 0x5000, R, 1, 0x201, side, 0x800 | 238, 0x800 | 238, 1, 0, 2},
    {"car paint needs reflections", car1, 0x5000, S, 1, 0x201, side, 2, 2, 1, 0, 0},
    {"no paint on a static object", static_object, 0x5000, R, 1, 0x201, side, 2, 2, 1, 0, 0},
    {"no paint on a RAM object that is no car", car1 + 4, 0x5000, R, 1, 0x201, side, 2, 2, 1, 0, 0},
    {"a rival colour on another model", car1, 0x5000, R, 1, 0x201, side, 7, 7, 1, 0, 0},
    {"a rival colour on a rival body", car1, rival_body, R, 1, 0x201, side, 7, 7, 1, 0, 2},
    {"rival colours 262-271", car1, rival_body, R, 1, 0x201, side, 271, 271, 1, 0, 2},
    {"colour 244 on the player's own body", car0, own_body, R, 1, 0x201, side, 244, 244, 1, 0, 2},
    {"colour 244 on a rival in that model", car1, own_body, R, 1, 0x201, side, 244, 244, 1, 0, 0},
    {"the player's mirror plane",
     car0,
     own_body,
     R,
     1,
     0x201,
     {0, -0.98f, -0.199f},
     2,
     2,
     1,
     0,
     2,
     0,
     0,
     1},
    {"no mirror facing forward", car0, own_body, R, 1, 0x201, {0, -0.98f, 0.199f}, 2, 2, 1, 0, 2},
    {"no mirror for a named player model",
     car0,
     named_body,
     R,
     1,
     0x201,
     {0, -0.98f, -0.199f},
     2,
     2,
     1,
     0,
     2},
};

TEST(qd_video_effects, each_kind_of_object_and_face) {
  for (const face_case& c : face_cases) {
    // The new board for each row keeps the switches and table words of one case out of the next.
    effects_board b;
    b.shadows(c.features & S);
    b.reflections(c.features & R);
    const game::surface_effects s = b.face(c.object, c.polygon, c.n, c.w, c.normal, c.features & T,
                                           c.colour, !(c.features & OUT));
    EXPECT_EQ(s.texture_word, c.colour_out) << c.name;
    EXPECT_EQ(s.ray_trace, c.ray_trace) << c.name;
    EXPECT_EQ(s.hide, c.hide) << c.name;
    EXPECT_EQ(s.reflect_kind, c.reflect_kind) << c.name;
    EXPECT_EQ(s.emission, c.emission) << c.name;
    EXPECT_EQ(s.light_group, c.light_group) << c.name;
    // The lift is worked out here instead of being listed in the rows. The match is on the whole
    // colour, so a row with a lifted colour has to give it without higher bits.
    const bool lifted = c.colour == 573 || c.colour == 654 || c.colour == 866;
    // The normal must equal up exactly, so the steep face {0.9, -0.3, 0} is expected unlifted. The
    // feature switches play no part: colour 573 with nothing on is lifted just as 654 with
    // everything on.
    const bool lifts = lifted && c.object == static_object && c.normal == up;
    EXPECT_EQ(s.no_shadow, lifts ? 1 : 0) << c.name;
    EXPECT_EQ(s.depth_offset, lifts ? 0.05f : 0.0f) << c.name;
    EXPECT_EQ(s.has_reflect_normal, c.mirror) << c.name;
    // The reflection normal is straight up, not the tilted normal of the face itself, and it is
    // compared only where a mirror is expected.
    if (c.mirror) {
      EXPECT_EQ(s.reflect_normal, (vec3{0, -1, 0})) << c.name;
    }
  }
}

TEST(qd_video_effects, objects_left_out_of_the_traced_scene) {
  effects_board b;
  EXPECT_EQ(b.effects(static_object, 0x100ede).traced, 0);
  EXPECT_EQ(b.effects(static_object, 0x106ec4).traced, 1);
  EXPECT_EQ(b.effects(static_object, 0x5000).traced, 1);
  // Model 0x106ec4 leaves the traced scene only under shadows, whereas 0x100ede is left out with
  // or without them, and for a car as well as a static object.
  b.shadows(true);
  EXPECT_EQ(b.effects(static_object, 0x106ec4).traced, 0);
  EXPECT_EQ(b.effects(car1, 0x100ede).traced, 0);
}

// Coloured-model row 2 names the car's model in field 4 and, at +16, the
// model whose texture gives the reference colour; row 0's field 4 names the
// reference model whose faces are marked.
struct livery_board : effects_board {
  static constexpr uint32_t reference_car = 0x3400;
  static constexpr uint32_t reference_model = 0x3500;
  livery_board() {
    put_descriptor(0x200400, reference_car, 0x40000);
    // Rows are 32 bytes apart, so + 64 is row 2 and + 4 its field 4. The same field of row 0 names
    // the reference model, so the two writes belong together.
    put32(0xfcd195 + 64 + 4, 0x200400);
    put_descriptor(0x200500, reference_model, texture_word(0xa00));
    put32(0xfcd195 + 4, 0x200500);
    // Faces 0, 1 on entry 0xa01 (19), face 2 on 0xa02 (100), face 3 on 0xa03 (394).
    put_model(reference_model, {}, {},
              {{0x201 | qd_test::next_texture, up, {}, {}},
               {0x201, up, {}, {}},
               {0x201 | qd_test::next_texture, up, {}, {}},
               {0x201 | qd_test::next_texture, up, {}, {}}});
    // Colours 19 and 394 mark a face as paint and 100 does not. Bit 10 on the last entry shows
    // that the higher bits do not spoil the match.
    put_colour(0xa01, 19);
    put_colour(0xa02, 100);
    put_colour(0xa03, 0x400 | 394);
    reflections(true);
  }
  // The default normal points sideways, which rules out both water and the mirror plane, so the
  // result depends on paint alone.
  uint32_t kind(uint32_t object, uint32_t polygon, int n, uint16_t colour, vec3 normal = side) {
    return face(object, polygon, n, 0x201, normal, false, colour).reflect_kind;
  }
};

TEST(qd_video_effects, a_livery_match_paints_the_faces_its_reference_model_marks) {
  livery_board b;
  // The table decides, whatever the face's own colour.
  EXPECT_EQ(b.kind(car1, livery_board::reference_car, 0, 500), 2u);
  EXPECT_EQ(b.kind(car1, livery_board::reference_car, 1, 500), 2u);
  // Colour 2 is paint on a car without a livery match, so a 0 here shows that the unmarked
  // reference face overrides it.
  EXPECT_EQ(b.kind(car1, livery_board::reference_car, 2, 2), 0u);
  EXPECT_EQ(b.kind(car1, livery_board::reference_car, 3, 500), 2u);
  // The reference model has four faces, 0 to 3, so face 4 has no mark to take.
  EXPECT_EQ(b.kind(car1, livery_board::reference_car, 4, 2), 0u);
  // Field 8 on the player's car is the seat: its paint gets the mirror plane.
  b.put32(0xfcd195 + 64 + 4, 0);
  // The match moves from field 4 to field 8, and row 0 has to name the reference model in field 8
  // too, because the reference is taken from the same field as the match.
  b.put32(0xfcd195 + 64 + 8, 0x200400);
  b.put32(0xfcd195 + 8, 0x200500);
  const vec3 down_back{0, -0.99f, -0.16f};
  EXPECT_EQ(
      b.face(car0, livery_board::reference_car, 0, 0x201, down_back, false, 5).has_reflect_normal,
      1);
  // The same model and face on another car get no mirror plane: it is kept for the player's car.
  EXPECT_EQ(
      b.face(car1, livery_board::reference_car, 0, 0x201, down_back, false, 5).has_reflect_normal,
      0);
  // A program too short for the table matches nothing.
  b.machine.images().maincpu.resize(16599620);
  EXPECT_EQ(b.kind(car1, livery_board::reference_car, 0, 500), 0u);
  // The board is shared by the whole test program and is cleared by filling, which never restores
  // a size. Without this line later tests would run on the short ROM. A failed EXPECT does not
  // leave the test, so the line is still reached.
  b.machine.images().maincpu.resize(0x1000000, 0);
}

TEST(qd_video_effects, an_invalid_reference_model_is_told_once_and_marks_nothing) {
  const std::string message = "QD: invalid reference livery model at table field 4\n";
  // 0x1000 is cleared ROM, so its descriptor reads as polygon 0 and texture 0. 0x200600 names
  // polygon 0x3ff1, and 0x3ff1 + 16 = 0x4001 passes the 0x4000 words of the ROM.
  for (uint32_t broken : {0x1000u, 0x200600u, 0x200700u}) {
    // The message is given once per board, so each broken descriptor needs a fresh one to be
    // reported again.
    livery_board b;
    b.put_descriptor(0x200600, qd_test::polygon_rom_words - 15, 0x40000);  // p + 16 past the ROM
    b.put_descriptor(0x200700, livery_board::reference_model, 0x100000);   // texture word too high
    b.put32(0xfcd195 + 4, broken);
    log_capture log;
    {
      log_scope scope(log.record());
      // Three calls build three sets of hooks, so a single message means the report is remembered
      // outside them. The face has paint colour 2, and the 0 shows that a match with an invalid
      // reference still keeps it unpainted.
      for (int n = 0; n < 3; ++n) EXPECT_EQ(b.kind(car1, livery_board::reference_car, 0, 2), 0u);
    }
    EXPECT_EQ(log.text(), message) << std::hex << broken;
  }
}

TEST(qd_video_effects, the_standalone_colour_gives_the_player_car_its_reference_colour) {
  struct colour_case {
    uint8_t colour_byte;
    uint32_t texture;  // of the model named at row c + 16
    uint32_t object;
    uint32_t polygon;
    uint32_t expected;  // reflection kind of a face in colour 77
  };
  const colour_case cases[] = {
      {3, paint_board::texture_word(0x900), car0, own_body, 2},
      {3, paint_board::texture_word(0x900), car0, named_body, 2},
      {3, paint_board::texture_word(0x900), car0, 0x5000, 0},  // no player body
      {3, paint_board::texture_word(0x900), car1, own_body, 0},
      {0, paint_board::texture_word(0x900), car0, own_body, 0},
      {8, paint_board::texture_word(0x900), car0, own_body, 0},
      // Entries outside texture RAM give no reference colour.
      {3, 0x3fffe, car0, own_body, 0},
      {3, 0xfffff, car0, own_body, 0},
  };
  for (const colour_case& c : cases) {
    effects_board b;
    b.reflections(true);
    // A face in 77 is not paint by itself, as the 0x5000 case shows, so a result of 2 has to come
    // from the reference colour. The texture word for 0x900 leads to entry 0x901, one further on.
    b.put_colour(0x901, 77);
    b.put_colour(0, 2);
    b.put_descriptor(0x200800, 0x3600, c.texture);
    // Colour byte 3 selects the word at 0xfcd195 + 96 + 16 = 0xfcd205. Rows 1 to 7 are filled, and
    // bytes 0 and 8 test just outside them. The descriptor's polygon 0x3600 is in none of the
    // cases, so only its texture can matter.
    for (uint32_t row = 1; row < 8; ++row) b.put32(0xfcd195 + 32 * row + 16, 0x200800);
    b.put8(0x40dca2, c.colour_byte);
    EXPECT_EQ(b.face(c.object, c.polygon, 0, 0x201, side, false, 77).reflect_kind, c.expected)
        << int(c.colour_byte) << " " << std::hex << c.texture << " " << c.object << " "
        << c.polygon;
  }
}

}  // namespace

// The draw hook leaves the surface hook out where it could change nothing
// the renderer reads: without tracing only the lift of a static object's
// drawn upward faces in a lifted colour is read.
TEST(qd_video_effects, the_draw_hook_keeps_the_surface_hook_only_where_it_matters) {
  constexpr uint32_t model = 0x100, entry = 0x200;
  struct matter_case {
    const char* name;
    uint32_t object;
    uint8_t features;  // bit 0 shadows, bit 1 reflections, bit 2 the model outside the ROM
    uint32_t flags;    // the second face's flag word
    vec3 normal;       // the second face's normal
    uint16_t colour;   // texture entry + 1
    bool kept;
  };
  // A face with next_texture moves on to the following texture entry, so the second face reads
  // entry + 1. Without the flag it stays on the first face's entry.
  const uint32_t stepped = qd_test::quad | qd_test::next_texture;
  const matter_case cases[] = {
      {"static, a lifted upward face", static_object, 0, stepped, up, 573, true},
      {"static, a lifted side face", static_object, 0, stepped, side, 573, false},
      {"static, an upward face of another colour", static_object, 0, stepped, up, 100, false},
      {"static, a lifted face that only places an edge", static_object, 0,
       0x001 | qd_test::next_texture, up, 573, false},
      {"static, the lifted entry not reached", static_object, 0, qd_test::quad, up, 573, false},
      {"static, a paint code's face", static_object, 0, stepped, up, 0xffff, true},
      {"a car, a lifted upward face", paint_board::car(1), 0, stepped, up, 573, false},
      {"a car under traced shadows", paint_board::car(1), 1, stepped, side, 100, true},
      {"a car under traced reflections", paint_board::car(1), 2, stepped, side, 100, true},
      {"static, the model outside the ROM", static_object, 4, stepped, side, 100, true},
  };
  for (const matter_case& c : cases) {
    effects_board b;
    b.shadows(c.features & 1);
    b.reflections(c.features & 2);
    b.put_model(
        model, {0, 0, 0}, {1, 0, 0},
        {{qd_test::quad, side, {1, 0, 1}, {0, 0, 1}}, {c.flags, c.normal, {0, 0, 2}, {1, 0, 2}}});
    // The first face has colour 100, which is not lifted, so the second face alone decides whether
    // a static object keeps its hook.
    b.put_colour(entry, 0x400 | 100);
    // 0xffff is stored whole, since the case is about that exact code and not its low bits.
    b.put_colour(entry + 1, c.colour == 0xffff ? 0xffff : uint16_t(0x400 | c.colour));
    const float* rom = (c.features & 4) ? nullptr : b.rom();
    game::object_hooks h =
        b.hooks().draw_object(c.object, paint_board::texture_word(entry), model, 0, rom);
    EXPECT_EQ(bool(h.surface_effects), c.kept) << c.name;
    // Where it is left out, the video effects' hook keeps every member read
    // without tracing as the renderer sets it, on each face the renderer
    // draws with the colour it reads there.
    game::object_hooks effects = b.effects(c.object, model, rom != nullptr);
    // Bits 8 and 9 of the flag word are zero for a face that is not drawn: 0x201 gives 2 and is
    // drawn, while the case that only places an edge gives 0.
    const bool drawn = ((c.flags >> 8) & 3) != 0;
    const uint16_t seen = (c.flags & qd_test::next_texture) ? c.colour : uint16_t{100};
    // The loop runs only for cases where the hook is left out, and checks that calling it would
    // have changed nothing.
    for (int n = 0; n < 2 && !c.kept; ++n) {
      if (n == 1 && !drawn) continue;
      game::surface_effects s;
      s.texture_word = uint16_t(0x400 | (n == 0 ? 100 : seen));
      const uint16_t before = s.texture_word;
      effects.surface_effects(n, n == 0 ? qd_test::quad : c.flags, n == 0 ? side : c.normal, false,
                              s);
      EXPECT_EQ(s.texture_word, before) << c.name;
      EXPECT_EQ(s.depth_offset, 0.0f) << c.name;
      EXPECT_EQ(s.hide, 0) << c.name;
    }
  }
  // The kept hook lifts the face.
  effects_board b;
  game::surface_effects s;
  s.texture_word = 0x400 | 573;
  // Bit 10 is set in this colour, unlike the bare 573 in the face table, so the lift must not
  // depend on the higher bits.
  b.effects(static_object, model).surface_effects(1, 0x201, up, false, s);
  EXPECT_EQ(s.depth_offset, 0.05f);
}
