// A session window's teardown order, over a renderer that notes what is
// done to it: the colour pass's state, then the five textures, then the
// renderer, and the window last.
#include "host/display/cabinet_display.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Adds a note for each thing destroyed, and otherwise gives fixed answers without drawing. The
// notes belong to the test and have to outlive this object, because its destructor writes one too.
class noting_renderer final : public kxr::renderer {
 public:
  noting_renderer(std::vector<std::string>& notes, SDL_Window* window)
      : notes_(notes), window_id_(SDL_GetWindowID(window)) {}
  ~noting_renderer() override {
    // Asks SDL whether the window still exists at this moment, so the note itself records that the
    // renderer went first.
    notes_.push_back(SDL_GetWindowFromID(window_id_) ? "renderer (window there)" : "renderer");
  }
  const char* name() const override { return "gpu"; }
  int max_texture_size() const override { return 0; }
  gpu::device* gpu_device() const override {
    // Just a non-null token: it points at this object, not at a device, and must not be used as
    // one.
    return reinterpret_cast<gpu::device*>(const_cast<noting_renderer*>(this));
  }
  kxr::texture* create_texture(kxr::pixel_format, kxr::texture_access, int w, int h) override {
    auto* made = new kxr::texture;
    // The width doubles as a label, which destroy_texture puts in its note.
    made->width = w;
    made->height = h;
    return made;
  }
  void destroy_texture(kxr::texture* texture) override {
    // The note is made before the delete because it reads the texture's width.
    notes_.push_back("texture " + std::to_string(texture->width));
    delete texture;
  }
  bool update_texture(kxr::texture*, const SDL_Rect*, const void*, int) override { return true; }
  bool set_texture_blend(kxr::texture*, kxr::blend_mode) override { return true; }
  bool set_texture_scale(kxr::texture*, kxr::scale_mode) override { return true; }
  bool set_target(kxr::texture*) override { return true; }
  kxr::texture* target() const override { return nullptr; }
  bool output_size(int& w, int& h) const override {
    w = h = 8;
    return true;
  }
  bool set_clip(const SDL_Rect*) override { return true; }
  bool clip(SDL_Rect&) const override { return false; }
  bool set_logical_size(int, int) override { return true; }
  void logical_size(int& w, int& h) const override { w = h = 0; }
  void logical_to_window(float x, float y, int& wx, int& wy) const override {
    wx = static_cast<int>(x);
    wy = static_cast<int>(y);
  }
  bool set_draw_colour(uint8_t, uint8_t, uint8_t, uint8_t) override { return true; }
  bool set_draw_blend(kxr::blend_mode) override { return true; }
  bool clear() override { return true; }
  bool fill_rect(const SDL_FRect&) override { return true; }
  bool copy(kxr::texture*, const SDL_Rect*, const SDL_FRect*) override { return true; }
  bool geometry(kxr::texture*, std::span<const SDL_Vertex>, std::span<const int>) override {
    return true;
  }
  bool read_pixels(const SDL_Rect*, kxr::pixel_format, void*, int) override { return true; }
  kxr::render_state* create_render_state(const kxr::render_state_info&) override {
    // Another token for this same object, so destroy_render_state has nothing to free.
    return reinterpret_cast<kxr::render_state*>(this);
  }
  void destroy_render_state(kxr::render_state*) override { notes_.push_back("colour state"); }
  bool present() override { return true; }
  bool set_vsync(bool) override { return true; }
  bool vsync() const override { return true; }

 private:
  std::vector<std::string>& notes_;
  // An id and not a pointer: SDL returns null for the id of a destroyed window, whereas a kept
  // pointer would dangle.
  Uint32 window_id_;
};

TEST(local_display, goes_state_textures_renderer_then_window) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  // Declared outside the block below so that it is still alive when the display's destructor adds
  // its notes.
  std::vector<std::string> notes;
  Uint32 window_id = 0;
  {
    // The display lives only in this block, so its whole teardown is over before the notes are
    // compared.
    local_display display;
    display.window = SDL_CreateWindow("test", 0, 0, 64, 48, SDL_WINDOW_HIDDEN);
    ASSERT_NE(display.window, nullptr) << SDL_GetError();
    window_id = SDL_GetWindowID(display.window);
    display.renderer = std::make_unique<noting_renderer>(notes, display.window);
    ASSERT_TRUE(display.colours.make_state(*display.renderer));
    for (int i = 0; i < 5; ++i) {
      if (i == 2) continue;  // a texture never made is skipped
      // Slot i gets width i + 1, so the skipped slot 2 is the "texture 3" absent from the expected
      // notes.
      display.textures[static_cast<size_t>(i)] = display.renderer->create_texture(
          kxr::pixel_format::argb8888, kxr::texture_access::streaming, i + 1, 1);
    }
  }
  const std::vector<std::string> want = {"colour state", "texture 1", "texture 2",
                                         "texture 4",    "texture 5", "renderer (window there)"};
  EXPECT_EQ(notes, want);
  // Together with the renderer's note this puts the window last. It has to be checked before
  // SDL_Quit, which would destroy a leftover window itself.
  EXPECT_EQ(SDL_GetWindowFromID(window_id), nullptr);
  SDL_Quit();
}

}  // namespace
