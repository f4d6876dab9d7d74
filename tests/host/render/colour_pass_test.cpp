// The colour pass: its table of CRT colour modes, the uniform block it works
// out, when it makes a render state and sets its uniforms, and the plain
// draws with one message on a renderer without render states.
#include "host/render/colour_pass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "host/render/sdl2_renderer.h"
#include "forwarding_renderer.h"
#include "renderer_checks.h"

namespace {

// A renderer that passes its drawing to SDL2's software renderer and
// pretends to have a GPU device and render states, counting what the colour
// pass asks of them; `refuse_states` makes the state fail.
class state_recorder final : public kx_test::forwarding_renderer {
 public:
  // The inner software renderer is only 8 x 8, which is enough because the tests using this class
  // count calls and never read its pixels back.
  explicit state_recorder(bool refuse_states = false)
      : forwarding_renderer(kxr::sdl2_renderer::create_offscreen(8, 8)), refuse(refuse_states) {}
  bool refuse;
  int states_made = 0;
  int uniforms_set = 0;
  int states_set = 0;
  int states_destroyed = 0;
  // The uniform block as last handed over, so a test can look at values and not just at the number
  // of calls. It is zeroed until the first set.
  colour_uniforms last{};
  // The state bound at this moment. Null means the renderer's own shader, and copy() looks here to
  // tell a shaded draw from a plain one.
  kxr::render_state* current = nullptr;

  bool copy(kxr::texture* t, const SDL_Rect* s, const SDL_FRect* d) override {
    // The comparison adds 0 or 1, so plain copies pass through uncounted.
    copies_under_state += current != nullptr;
    return inner->copy(t, s, d);
  }
  // The shader and sampler expectations run on refused requests too. A refusal leaves its reason
  // in SDL's error string, which the pass is expected to quote in its message, and does not count
  // as a state made.
  kxr::render_state* create_render_state(const kxr::render_state_info& info) override {
    EXPECT_FALSE(info.spirv.empty());
    EXPECT_EQ(info.extra_samplers, 0);
    if (refuse) {
      SDL_SetError("no such shader here");
      return nullptr;
    }
    ++states_made;
    // The handle is this object's own address: a non-null token to hand back and compare, never to
    // be dereferenced as a render state.
    return reinterpret_cast<kxr::render_state*>(this);
  }
  void destroy_render_state(kxr::render_state*) override { ++states_destroyed; }
  bool set_render_state_uniforms(kxr::render_state*, const void* data, uint32_t bytes) override {
    // Three rows of four floats: 3 x 4 x 4 bytes = 48.
    EXPECT_EQ(bytes, 48u);
    std::memcpy(&last, data, sizeof last);
    ++uniforms_set;
    return true;
  }
  bool set_render_state(kxr::render_state* state) override {
    states_set += state != nullptr;
    current = state;
    return true;
  }
  int copies_under_state = 0;
};

// Makes a 2 x 2 texture of a single colour, so scaling cannot change what a draw shows. The pitch
// of 8 is two pixels of 4 bytes. The caller destroys the texture on the same renderer.
kxr::texture* picture_on(kxr::renderer& renderer) {
  const uint32_t pixels[4] = {0xff336699u, 0xff336699u, 0xff336699u, 0xff336699u};
  kxr::texture* tex =
      renderer.create_texture(kxr::pixel_format::argb8888, kxr::texture_access::streaming, 2, 2);
  EXPECT_NE(tex, nullptr);
  if (tex) renderer.update_texture(tex, nullptr, pixels, 8);
  return tex;
}

TEST(crt_colour_modes, names_and_row_sums_are_the_modes_of_the_menu) {
  const char* names[] = {"Off",
                         "Orva arcade (ARI, 9300 K)",
                         "Studio monitor (9300 K)",
                         "BT.601 NTSC (9300 K, Japan)",
                         "BT.601 NTSC (6500 K, US)",
                         "BT.601 PAL (6500 K, Europe, Australia)"};
  // A row's sum is what that channel becomes for white input (1, 1, 1). Here red falls to about
  // 0.85 and blue rises to about 1.34, a bluish white.
  const double bluish[3] = {0.846641, 1.011002, 1.342724};
  for (int mode = 0; mode < crt_colour_mode_count; ++mode) {
    SCOPED_TRACE(mode);
    EXPECT_STREQ(crt_colour_modes[mode].name, names[mode]);
    for (int row = 0; row < 3; ++row) {
      const float* m = crt_colour_modes[mode].matrix + row * 3;
      // Starting from a double makes both additions run in double, so no float rounding of the sum
      // eats into the 2e-6 tolerance.
      const double sum = double{m[0]} + m[1] + m[2];
      // Modes 1 to 3 share the bluish sums. Modes 0, 4 and 5 must sum to 1 in each row, which
      // keeps white as it is.
      const bool warm = mode >= 1 && mode <= 3;
      EXPECT_NEAR(sum, warm ? bluish[row] : 1.0, 2e-6) << row;
    }
  }
}

TEST(colour_uniforms, follow_mode_brightness_and_gamma) {
  struct case_ {
    int mode, brightness, gamma;
    float g;  // the decode gamma handed on
    float k;  // the brightness factor in linear light
  } cases[] = {
      {0, 100, 200, 1.1f, 1.0f},         // identity, a power of 2.2 / 2
      {1, 100, 100, 2.5f, 1.0f},         // the row's own power
      {1, 100, 50, 5.0f, 1.0f},          // 2.5 / 0.5
      {3, 100, 100, 0.0f, 1.0f},         // the sRGB curve
      {3, 100, 110, 2.0f, 1.0f},         // 2.2 / 1.1
      {4, 50, 100, 0.0f, 0.217638f},     // (1/2)^2.2
      {9, 100, 150, 2.2f / 1.5f, 1.0f},  // a mode past the table: row 0
  };
  for (const case_& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << c.brightness << " " << c.gamma);
    const colour_uniforms u = make_colour_uniforms(c.mode, c.brightness, c.gamma);
    EXPECT_NEAR(u.first[3], c.g, 1e-6f);
    EXPECT_EQ(u.second[3], 0.0f);
    EXPECT_EQ(u.third[3], 0.0f);
    // A mode past the table is checked against row 0, which also keeps this lookup inside the
    // array.
    const float* m = crt_colour_modes[c.mode < crt_colour_mode_count ? c.mode : 0].matrix;
    const float* rows[3] = {u.first, u.second, u.third};
    // i / 3 picks the row and i % 3 the column, so i = 5 is second[2]. Brightness has no slot of
    // its own: k must already be multiplied into all nine matrix entries, while the fourth slot of
    // the first row holds the gamma.
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(rows[i / 3][i % 3], m[i] * c.k, 1e-6f) << i;
  }
}

TEST(colour_pass, plain_settings_make_no_state_and_unchanged_ones_set_the_uniforms_once) {
  state_recorder renderer;
  kxr::texture* tex = picture_on(renderer);
  colour_pass pass;
  EXPECT_TRUE(pass.draw(renderer, tex, nullptr, 0, 100, 100));
  // A negative mode counts as off, just like mode 0, so it needs no shader either.
  EXPECT_TRUE(pass.draw(renderer, tex, nullptr, -3, 100, 100));
  EXPECT_EQ(renderer.states_made, 0);
  EXPECT_EQ(renderer.copies_under_state, 0);

  EXPECT_TRUE(pass.draw(renderer, tex, nullptr, 2, 100, 100));
  EXPECT_TRUE(pass.draw(renderer, tex, nullptr, 2, 100, 100));
  EXPECT_EQ(renderer.states_made, 1);
  EXPECT_EQ(renderer.uniforms_set, 1);
  EXPECT_EQ(renderer.copies_under_state, 2);
  EXPECT_EQ(renderer.current, nullptr);  // the renderer's own shader again after each draw
  // New brightness needs new uniforms but no new state. 80 percent scales the matrix by 0.8^2.2,
  // about 0.612.
  EXPECT_TRUE(pass.draw(renderer, tex, nullptr, 2, 80, 100));
  EXPECT_EQ(renderer.uniforms_set, 2);
  EXPECT_NEAR(renderer.last.first[0], crt_colour_modes[2].matrix[0] * std::pow(0.8f, 2.2f), 1e-6f);
  EXPECT_TRUE(pass.draw(renderer, tex, nullptr, 0, 100, 120));  // row 0 through the shader
  EXPECT_EQ(renderer.uniforms_set, 3);
  EXPECT_EQ(renderer.states_made, 1);
  // The state goes back to the renderer that made it, so release() has to run while that renderer
  // is still alive.
  pass.release();
  EXPECT_EQ(renderer.states_destroyed, 1);
  renderer.destroy_texture(tex);
}

TEST(colour_pass, a_renderer_without_states_gets_one_message_and_plain_draws) {
  std::unique_ptr<kxr::renderer> renderer = kxr::sdl2_renderer::create_offscreen(2, 2);
  ASSERT_NE(renderer, nullptr);
  kxr::texture* tex = picture_on(*renderer);
  colour_pass pass;
  testing::internal::CaptureStderr();
  for (int frame = 0; frame < 3; ++frame) {
    // Clearing to black in each frame means the colour read back can only come from that frame's
    // own draw.
    renderer->set_draw_colour(0, 0, 0, 255);
    renderer->clear();
    EXPECT_TRUE(pass.draw(*renderer, tex, nullptr, 1, 90, 120));
    EXPECT_EQ(kx_test::read_argb(*renderer)[0] & 0xffffffu, 0x336699u);  // drawn plainly
  }
  const std::string told = testing::internal::GetCapturedStderr();
  const std::string line =
      "CRT colours, brightness and gamma: not on this renderer (SDL's GPU renderer only)\n";
  // This has to hold for the next check to mean anything: with the line absent, find and rfind
  // would both give npos and agree. When it is present, equal positions show that it was printed
  // once in three frames.
  EXPECT_NE(told.find(line), std::string::npos) << told;
  EXPECT_EQ(told.find(line), told.rfind(line)) << told;
  renderer->destroy_texture(tex);
}

// The same pass object moves from a renderer that refuses the state to one that grants it. The
// refusal must silence repeats on the first renderer without being held against the second.
TEST(colour_pass, a_new_renderer_after_a_failure_is_tried_again) {
  state_recorder refusing(true);
  state_recorder taking;
  kxr::texture* first = picture_on(refusing);
  kxr::texture* second = picture_on(taking);
  colour_pass pass;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(pass.draw(refusing, first, nullptr, 3, 100, 100));
  EXPECT_TRUE(pass.draw(refusing, first, nullptr, 3, 100, 100));
  const std::string told = testing::internal::GetCapturedStderr();
  // The full message starts where the last "CRT colours" starts, so the second refused draw added
  // no message of its own.
  EXPECT_EQ(told.find("CRT colours, brightness and gamma: not on this renderer (no such shader "
                      "here)\n"),
            told.rfind("CRT colours"))
      << told;
  EXPECT_EQ(refusing.copies_under_state, 0);
  EXPECT_TRUE(pass.draw(taking, second, nullptr, 3, 100, 100));
  EXPECT_EQ(taking.states_made, 1);
  EXPECT_EQ(taking.copies_under_state, 1);
  pass.release();
  refusing.destroy_texture(first);
  taking.destroy_texture(second);
}

}  // namespace
