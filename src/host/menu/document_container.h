// The layout engine's drawing side: fonts through FreeType, text measured and
// drawn as one texture per text run (kept while it is drawn every frame),
// boxes, borders, backgrounds and images drawn through the window's renderer,
// clipping by the renderer's clip rectangle, style sheets read from the
// documents' folder with their dp lengths resolved, and the mouse cursor
// named by the hovered element.
//
// Not drawn (the engine hands them over but the menu's documents do not need
// them): rounded corners (boxes are square), border styles other than solid
// (all drawn solid), list markers other than a square, CSS animation and
// transitions (the engine has none).
#pragma once

#include <SDL.h>
#include <litehtml.h>

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/menu/font_library.h"
#include "host/render/renderer.h"

// Replaces every "<number>dp" length in a style sheet by the number times
// `ratio` in px: documents are written for a 720-pixel-high output and keep
// their proportions at every height.
std::string resolve_dp_lengths(std::string_view css, float ratio);

class document_container final : public litehtml::document_container {
 public:
  // `folder` holds the documents and their style sheets; `renderer` may be
  // null (layout and measurement only, nothing drawn).
  document_container(font_library& fonts, kxr::renderer* renderer, std::string folder);
  ~document_container();
  document_container(const document_container&) = delete;
  document_container& operator=(const document_container&) = delete;

  void set_viewport(int width, int height, float ratio);
  float ratio() const { return ratio_; }
  kxr::renderer* renderer() const { return renderer_; }
  // The cursor the hovered element asked for, applied when the mouse moves.
  void apply_cursor();

  // Reads a file of the documents' folder; false for names that leave it.
  bool read_file(const std::string& name, std::string& out) const;

  litehtml::uint_ptr create_font(const litehtml::tchar_t* face_name, int size, int weight,
                                 litehtml::font_style italic, unsigned int decoration,
                                 litehtml::font_metrics* fm) override;
  void delete_font(litehtml::uint_ptr) override {}
  int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr font) override;
  void draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr font,
                 litehtml::web_color color, const litehtml::position& pos) override;
  int pt_to_px(int pt) const override;
  int get_default_font_size() const override;
  const litehtml::tchar_t* get_default_font_name() const override { return "sans-serif"; }
  void draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) override;
  void load_image(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl,
                  bool redraw_on_ready) override;
  void get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl,
                      litehtml::size& sz) override;
  void draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) override;
  void draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders,
                    const litehtml::position& draw_pos, bool root) override;
  void set_caption(const litehtml::tchar_t*) override {}
  void set_base_url(const litehtml::tchar_t*) override {}
  void link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) override {}
  void on_anchor_click(const litehtml::tchar_t*, const litehtml::element::ptr&) override {}
  void set_cursor(const litehtml::tchar_t* cursor) override;
  void transform_text(litehtml::tstring& text, litehtml::text_transform tt) override;
  void import_css(litehtml::tstring& text, const litehtml::tstring& url,
                  litehtml::tstring& baseurl) override;
  void set_clip(const litehtml::position& pos, const litehtml::border_radiuses& radius,
                bool valid_x, bool valid_y) override;
  void del_clip() override;
  void get_client_rect(litehtml::position& client) const override;
  std::shared_ptr<litehtml::element> create_element(
      const litehtml::tchar_t*, const litehtml::string_map&,
      const std::shared_ptr<litehtml::document>&) override {
    return nullptr;
  }
  void get_media_features(litehtml::media_features& media) const override;
  void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override;

  // The clip of the whole draw, set by the view before the engine draws.
  void begin_draw(const litehtml::position& clip);
  void end_draw();
  // Ends a frame of drawn documents: text runs not drawn in the last 600
  // frames are dropped, and those not drawn in this one while more than
  // 1024 are kept.
  void end_frame();
  std::size_t text_runs() const { return text_runs_.size(); }

 private:
  struct image {
    kxr::texture* texture = nullptr;
    int width = 0, height = 0;
  };
  // A text run's pixels in its colour, placed from the pen's start on the
  // baseline.
  struct text_run {
    kxr::texture* texture = nullptr;
    int left = 0, top = 0, width = 0, height = 0;
    std::uint64_t drawn_frame = 0;
  };
  void apply_clip();
  text_run make_text_run(sized_font& font, std::string_view text, litehtml::web_color color);
  std::string image_path(const litehtml::tchar_t* src) const;

  font_library& fonts_;
  kxr::renderer* renderer_;
  std::string folder_;
  int width_ = 1280, height_ = 720;
  float ratio_ = 1.0f;

  // By font, colour and text.
  std::unordered_map<std::string, text_run> text_runs_;
  std::string run_key_;
  std::uint64_t frame_ = 1;
  std::vector<std::uint8_t> run_coverage_;
  std::vector<std::uint32_t> upload_;

  std::vector<SDL_Rect> clips_;
  std::map<std::string, image> images_;
  std::map<std::string, std::string> sheets_;  // raw style sheets by file name

  std::string cursor_;
  std::string applied_cursor_ = "-";
  std::map<SDL_SystemCursor, SDL_Cursor*> cursors_;
};
