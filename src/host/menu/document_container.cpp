/*
 * Serves litehtml while it lays out and paints a menu page: it supplies fonts, text widths, images
 * and style sheets, and turns the page's paint calls into kxr::renderer calls. The viewport and
 * ratio are to be set before a page is loaded, since style sheets are converted with the ratio on
 * import. Painting runs from begin_draw through the draw and clip calls to end_draw, and end_frame
 * then ages the cached text. Image textures live as long as the container, text textures until
 * end_frame drops them. Without a renderer, text can still be measured but nothing is painted.
 */
#include "host/menu/document_container.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <span>

#include "base/log/log.h"
#include "host/pictures/picture_file.h"

namespace {

// Wider or taller runs are not drawn: no text of the menu comes near.
constexpr int max_run_size = 8192;

bool is_name_char(char c) {
  // The cast matters: isalnum is undefined for negative values, which a plain char above 127 can
  // have.
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
}

SDL_Rect intersect(const SDL_Rect& a, const SDL_Rect& b) {
  SDL_Rect out;
  // Without an overlap the result is an empty rectangle at a's corner. Intersecting that again
  // stays empty, so a hidden box hides what is clipped inside it.
  if (!SDL_IntersectRect(&a, &b, &out)) out = SDL_Rect{a.x, a.y, 0, 0};
  return out;
}

SDL_Rect to_rect(const litehtml::position& pos) {
  return SDL_Rect{pos.x, pos.y, pos.width, pos.height};
}

SDL_FRect to_frect(const SDL_Rect& rect) {
  return SDL_FRect{static_cast<float>(rect.x), static_cast<float>(rect.y),
                   static_cast<float>(rect.w), static_cast<float>(rect.h)};
}

// True when the number at `at` is part of a name ("x2dp", "#d12dp", "a-2dp")
// rather than a length; a minus sign after a separator is the number's sign.
bool continues_name(std::string_view css, std::size_t at) {
  if (at == 0) return false;
  const char before = css[at - 1];
  // The dot case comes from text such as "a.5dp": its dot follows a name and is copied alone, and
  // the 5 after it must not start a length.
  if (before == '#' || before == '.') return true;
  if (before == '-') return at >= 2 && is_name_char(css[at - 2]);
  return is_name_char(before);
}

}  // namespace

// Rewrites lengths in dp to pixels and copies the rest as it is: at a ratio of 1.5 "12dp" becomes
// "18.00px" and "12px" stays. It works on the characters alone and does not parse the style sheet.
std::string resolve_dp_lengths(std::string_view css, float ratio) {
  std::string out;
  // A converted length is longer than its source, so an eighth is added to spare most regrowing.
  out.reserve(css.size() + css.size() / 8);
  std::size_t i = 0;
  while (i < css.size()) {
    const char c = css[i];
    // A dot starts a number only before a digit, so that ".5dp" is a length while the dot of a
    // class selector is copied.
    const bool starts_number = (std::isdigit(static_cast<unsigned char>(c)) ||
                                (c == '.' && i + 1 < css.size() &&
                                 std::isdigit(static_cast<unsigned char>(css[i + 1])))) &&
                               !continues_name(css, i);
    if (!starts_number) {
      out += c;
      ++i;
      continue;
    }
    std::size_t end = i;
    // The sign is not part of the number. In "-2dp" the minus has already been copied, and the
    // converted digits follow it.
    while (end < css.size() &&
           (std::isdigit(static_cast<unsigned char>(css[end])) || css[end] == '.'))
      ++end;
    // The unit must end after "dp", so "96dpi" is left alone. The length check comes first, as the
    // number may be the last thing in the text.
    const bool dp = end + 1 < css.size() && css.compare(end, 2, "dp") == 0 &&
                    (end + 2 >= css.size() || !is_name_char(css[end + 2]));
    if (!dp) {
      out.append(css.substr(i, end - i));
      i = end;
      continue;
    }
    // strtod needs a terminated string, which a view into the style sheet is not, hence the copy.
    const double value = std::strtod(std::string(css.substr(i, end - i)).c_str(), nullptr) * ratio;
    char text[32];
    std::snprintf(text, sizeof text, "%.2fpx", value);
    out += text;
    i = end + 2;
  }
  return out;
}

// Keeps the font library by reference and the renderer as a bare pointer. It owns neither, so both
// must outlive the container.
document_container::document_container(font_library& fonts, kxr::renderer* renderer,
                                       std::string folder)
    : fonts_(fonts), renderer_(renderer), folder_(std::move(folder)) {}

// Entries without a texture are skipped, so a null renderer is not touched: without one no texture
// was ever made.
document_container::~document_container() {
  for (auto& [name, img] : images_) {
    if (img.texture) renderer_->destroy_texture(img.texture);
  }
  for (auto& [key, run] : text_runs_) {
    if (run.texture) renderer_->destroy_texture(run.texture);
  }
  for (auto& [id, cursor] : cursors_) SDL_FreeCursor(cursor);
}

// Only stores the values. Style sheet text handed out earlier keeps the lengths of the old ratio
// until it is imported again.
void document_container::set_viewport(int width, int height, float ratio) {
  width_ = width;
  height_ = height;
  ratio_ = ratio;
}

bool document_container::read_file(const std::string& name, std::string& out) const {
  // Names are meant to stay below the folder: absolute paths, parent steps, backslashes and drive
  // colons are refused. The test for ".." is a plain search, so a name like "a..b.png" is refused
  // too. On failure `out` is left as it was.
  if (name.empty() || name.front() == '/' || name.find("..") != std::string::npos ||
      name.find('\\') != std::string::npos || name.find(':') != std::string::npos) {
    return false;
  }
  std::ifstream in(folder_ + "/" + name, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// The handle given to litehtml is the sized_font's address as a number, so the font must stay at
// that address while a document uses it. 0 stands for no font; text_width and draw_text test for
// it.
litehtml::uint_ptr document_container::create_font(const litehtml::tchar_t* face_name, int size,
                                                   int weight, litehtml::font_style italic,
                                                   unsigned int, litehtml::font_metrics* fm) {
  sized_font* font =
      fonts_.font(face_name ? face_name : "", size, weight, italic == litehtml::fontStyleItalic);
  if (!font) return 0;
  if (fm) {
    fm->ascent = font->ascent;
    fm->descent = font->descent;
    // The line box is exactly ascent plus descent. draw_text relies on this when it finds the
    // baseline from the box's bottom.
    fm->height = font->ascent + font->descent;
    fm->x_height = font->x_height;
    // Spaces leave no pixels, so litehtml need not ask for them to be drawn.
    fm->draw_spaces = false;
  }
  return reinterpret_cast<litehtml::uint_ptr>(font);
}

int document_container::text_width(const litehtml::tchar_t* text, litehtml::uint_ptr font) {
  if (!font || !text) return 0;
  return fonts_.text_width(*reinterpret_cast<sized_font*>(font), text);
}

// Draws a text into a texture of its own in two passes: the first places the glyphs and finds
// their common box, the second merges their coverage and colours it. The run comes back without a
// texture when the text has no pixels, is too large or the texture cannot be made.
document_container::text_run document_container::make_text_run(sized_font& font,
                                                               std::string_view text,
                                                               litehtml::web_color color) {
  // The glyphs' places from the pen's start, rounded to whole pixels as each
  // glyph's pen position is.
  struct placed {
    // Held while further glyphs are fetched, so the references from fonts_.glyph must stay valid
    // across those calls.
    const font_glyph* glyph;
    int x, y;
  };
  std::vector<placed> glyphs;
  // Counted in 64ths of a pixel and rounded only when a glyph is placed, so rounding errors do not
  // add up: 100 gives (100 + 32) >> 6 = 2, and 80 gives 1.
  std::int64_t pen = 0;
  int left = 0, top = 0, right = 0, bottom = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    // next_code_point moves `at` forward; the loop has no other step.
    const font_glyph& glyph = fonts_.glyph(font, next_code_point(text, at));
    if (glyph.width > 0 && glyph.height > 0) {
      const placed place{&glyph, static_cast<int>((pen + 32) >> 6) + glyph.left, -glyph.top};
      // The first glyph sets the box. Growing it from zeros would pull the pen's start into it and
      // widen the texture.
      if (glyphs.empty()) {
        left = place.x;
        top = place.y;
        right = place.x + glyph.width;
        bottom = place.y + glyph.height;
      } else {
        left = std::min(left, place.x);
        top = std::min(top, place.y);
        right = std::max(right, place.x + glyph.width);
        bottom = std::max(bottom, place.y + glyph.height);
      }
      glyphs.push_back(place);
    }
    pen += glyph.advance;
  }
  text_run run;
  // Tested before the buffer is sized, which also bounds the memory one text can take.
  if (glyphs.empty() || right - left > max_run_size || bottom - top > max_run_size) return run;
  run.left = left;
  run.top = top;
  run.width = right - left;
  run.height = bottom - top;
  // Overlapping glyphs cover each other as if drawn one after the other.
  run_coverage_.assign(static_cast<std::size_t>(run.width) * run.height, 0);
  for (const placed& place : glyphs) {
    const font_glyph& glyph = *place.glyph;
    for (int y = 0; y < glyph.height; ++y) {
      const std::uint8_t* from = &glyph.coverage[static_cast<std::size_t>(y) * glyph.width];
      // left and top are the smallest places of the glyphs, so these offsets cannot be negative
      // and each glyph lies inside the buffer.
      std::uint8_t* to = &run_coverage_[static_cast<std::size_t>(place.y - top + y) * run.width +
                                        static_cast<std::size_t>(place.x - left)];
      for (int x = 0; x < glyph.width; ++x) {
        // Two half-covered pixels of 128 give 128 + 128 * 127 / 255 = 191. The sum cannot pass
        // 255, so the narrowing loses nothing.
        to[x] = static_cast<std::uint8_t>(from[x] + to[x] * (255 - from[x]) / 255);
      }
    }
  }
  // The colour is in the pixels, so the renderer blends them without
  // modulating.
  const std::uint32_t rgb = (static_cast<std::uint32_t>(color.red) << 16) |
                            (static_cast<std::uint32_t>(color.green) << 8) | color.blue;
  // upload_ and run_coverage_ are members so that their memory is used again for the next run.
  upload_.resize(run_coverage_.size());
  for (std::size_t i = 0; i < upload_.size(); ++i) {
    // The colour's own alpha scales the coverage, while the red, green and blue stay unscaled, as
    // the alpha blend set below expects.
    const std::uint32_t alpha = run_coverage_[i] * static_cast<std::uint32_t>(color.alpha) / 255;
    upload_[i] = (alpha << 24) | rgb;
  }
  run.texture = renderer_->create_texture(kxr::pixel_format::argb8888,
                                          kxr::texture_access::streaming, run.width, run.height);
  if (!run.texture) return run;
  renderer_->set_texture_blend(run.texture, kxr::blend_mode::alpha);
  renderer_->update_texture(run.texture, nullptr, upload_.data(), run.width * 4);
  return run;
}

// Looks the text up in the run cache and copies its texture into place. The position is not part
// of the key, so the same word in several places shares one texture.
void document_container::draw_text(litehtml::uint_ptr, const litehtml::tchar_t* text,
                                   litehtml::uint_ptr font_handle, litehtml::web_color color,
                                   const litehtml::position& pos) {
  if (!renderer_ || !font_handle || !text || color.alpha == 0) return;
  sized_font& font = *reinterpret_cast<sized_font*>(font_handle);
  const std::uint32_t rgba = (static_cast<std::uint32_t>(color.red) << 24) |
                             (static_cast<std::uint32_t>(color.green) << 16) |
                             (static_cast<std::uint32_t>(color.blue) << 8) | color.alpha;
  // The key is the raw bytes of the handle and the colour, then the text. The first two have a
  // fixed length, so different combinations cannot give the same key.
  run_key_.assign(reinterpret_cast<const char*>(&font_handle), sizeof font_handle);
  run_key_.append(reinterpret_cast<const char*>(&rgba), sizeof rgba);
  run_key_ += text;
  auto found = text_runs_.find(run_key_);
  if (found == text_runs_.end()) {
    // A run without a texture is stored as well, so a blank or failed text is not built again on
    // each frame.
    found = text_runs_.emplace(run_key_, make_text_run(font, text, color)).first;
  }
  text_run& run = found->second;
  // Marked before the texture test, so that runs without a texture also count as used in
  // end_frame.
  run.drawn_frame = frame_;
  if (!run.texture) return;
  // The box's bottom less the descent is the baseline, and run.top counts from there, negative
  // upwards: bottom 40, descent 4 and top -12 put the texture at 24.
  const SDL_FRect to =
      to_frect({pos.x + run.left, pos.bottom() - font.descent + run.top, run.width, run.height});
  renderer_->copy(run.texture, nullptr, &to);
}

// Has to run after the frame's drawing, once a frame, as it both drops old runs and advances the
// frame count their age is measured by.
void document_container::end_frame() {
  // A page opened again soon finds its runs; past a bounded number only
  // this frame's stay.
  constexpr std::uint64_t kept_frames = 600;
  constexpr std::size_t most_runs = 1024;
  const bool crowded = text_runs_.size() > most_runs;
  for (auto it = text_runs_.begin(); it != text_runs_.end();) {
    const std::uint64_t unused = frame_ - it->second.drawn_frame;
    // A run drawn in this frame has an age of 0 and stays in either case. Otherwise an age of 599
    // is kept and 600 dropped; when crowded, an age of 1 is enough to go.
    if (unused == 0 || (!crowded && unused < kept_frames)) {
      ++it;
      continue;
    }
    if (it->second.texture) renderer_->destroy_texture(it->second.texture);
    it = text_runs_.erase(it);
  }
  ++frame_;
}

int document_container::pt_to_px(int pt) const {
  // A point is 1/72 inch and a CSS pixel 1/96: 12 points are 16 pixels, or 24 at a ratio of 1.5.
  return static_cast<int>(std::lround(pt * 96.0 / 72.0 * ratio_));
}

int document_container::get_default_font_size() const {
  return static_cast<int>(std::lround(16.0 * ratio_));
}

// Whatever its type, a marker is painted as a filled box in its colour; only the type "none"
// paints nothing.
void document_container::draw_list_marker(litehtml::uint_ptr, const litehtml::list_marker& marker) {
  if (!renderer_ || marker.marker_type == litehtml::list_style_type_none) return;
  renderer_->set_draw_blend(marker.color.alpha == 255 ? kxr::blend_mode::none
                                                      : kxr::blend_mode::alpha);
  renderer_->set_draw_colour(marker.color.red, marker.color.green, marker.color.blue,
                             marker.color.alpha);
  const SDL_Rect box = to_rect(marker.pos);
  renderer_->fill_rect(to_frect(box));
}

// The source serves unchanged as cache key and file name, and the base address is not used. Null
// becomes an empty name, which read_file refuses.
std::string document_container::image_path(const litehtml::tchar_t* src) const {
  return src ? std::string(src) : std::string();
}

void document_container::load_image(const litehtml::tchar_t* src, const litehtml::tchar_t*, bool) {
  const std::string name = image_path(src);
  if (images_.count(name)) return;
  // The entry is made before the file is read. A picture that cannot be read or decoded so stays
  // as an empty one of size 0 and is not tried again.
  image& img = images_[name];
  std::string bytes;
  if (!renderer_ || !read_file(name, bytes)) return;
  const decoded_picture picture = decode_picture(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  if (picture.result != decoded_picture::outcome::decoded) return;
  const int width = picture.width, height = picture.height;
  // Bytes R, G, B, A to the 32-bit value 0xAARRGGBB.
  std::vector<std::uint32_t> argb(static_cast<std::size_t>(width) * height);
  for (std::size_t i = 0; i < argb.size(); ++i) {
    const uint8_t* p = picture.rgba.data() + i * 4;
    argb[i] = (static_cast<std::uint32_t>(p[3]) << 24) | (static_cast<std::uint32_t>(p[0]) << 16) |
              (static_cast<std::uint32_t>(p[1]) << 8) | p[2];
  }
  img.texture = renderer_->create_texture(kxr::pixel_format::argb8888,
                                          kxr::texture_access::streaming, width, height);
  if (!img.texture) return;
  renderer_->set_texture_blend(img.texture, kxr::blend_mode::alpha);
  renderer_->update_texture(img.texture, nullptr, argb.data(), width * 4);
  // Set last, so that a size other than 0 means there is a texture to draw.
  img.width = width;
  img.height = height;
}

void document_container::get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t*,
                                        litehtml::size& sz) {
  auto found = images_.find(image_path(src));
  sz.width = found == images_.end() ? 0 : found->second.width;
  sz.height = found == images_.end() ? 0 : found->second.height;
}

void document_container::draw_background(litehtml::uint_ptr, const litehtml::background_paint& bg) {
  if (!renderer_) return;
  const SDL_Rect box = to_rect(bg.clip_box);
  // The root's colour is not painted here, but its image below still is.
  if (bg.color.alpha != 0 && !bg.is_root) {
    // An opaque box needs no blending, which the software renderer does slowly.
    renderer_->set_draw_blend(bg.color.alpha == 255 ? kxr::blend_mode::none
                                                    : kxr::blend_mode::alpha);
    renderer_->set_draw_colour(bg.color.red, bg.color.green, bg.color.blue, bg.color.alpha);
    renderer_->fill_rect(to_frect(box));
  }
  if (bg.image.empty()) return;
  auto found = images_.find(bg.image);
  if (found == images_.end() || !found->second.texture) return;
  const image& img = found->second;
  const int w = bg.image_size.width > 0 ? bg.image_size.width : img.width;
  const int h = bg.image_size.height > 0 ? bg.image_size.height : img.height;
  // The tile size is a divisor and the loops' step below, so zero must not get past here.
  if (w <= 0 || h <= 0) return;
  // Tiles inside the clip box; the renderer's clip keeps them in it.
  SDL_Rect saved{};
  // The clip in force is kept and put back at the end, since the page's own clip still holds for
  // what is drawn next.
  const bool had_clip = renderer_->clip(saved);
  const SDL_Rect clip = had_clip ? intersect(saved, box) : box;
  renderer_->set_clip(&clip);
  const bool repeat_x = bg.repeat == litehtml::background_repeat_repeat ||
                        bg.repeat == litehtml::background_repeat_repeat_x;
  const bool repeat_y = bg.repeat == litehtml::background_repeat_repeat ||
                        bg.repeat == litehtml::background_repeat_repeat_y;
  int x0 = bg.position_x, y0 = bg.position_y;
  // Moves the first tile left of the box by whole tiles, which keeps the pattern in place.
  // Position 25, box at 10 and width 8 give 25 - (15 / 8 + 1) * 8 = 9. A start further left than
  // needed costs a clipped tile.
  if (repeat_x) x0 -= ((x0 - box.x) / w + 1) * w;
  if (repeat_y) y0 -= ((y0 - box.y) / h + 1) * h;
  for (int y = y0; y < box.y + box.h; y += h) {
    for (int x = x0; x < box.x + box.w; x += w) {
      const SDL_FRect to = to_frect({x, y, w, h});
      renderer_->copy(img.texture, nullptr, &to);
      // An axis that does not repeat gets one tile.
      if (!repeat_x) break;
    }
    if (!repeat_y) break;
  }
  renderer_->set_clip(had_clip ? &saved : nullptr);
}

// Paints each side as a plain rectangle: rounded corners are not drawn, and a dotted or dashed
// style comes out solid.
void document_container::draw_borders(litehtml::uint_ptr, const litehtml::borders& borders,
                                      const litehtml::position& pos, bool) {
  if (!renderer_) return;
  const auto side = [&](const litehtml::border& border, SDL_Rect rect) {
    if (border.width <= 0 || border.style == litehtml::border_style_none ||
        border.style == litehtml::border_style_hidden || border.color.alpha == 0) {
      return;
    }
    renderer_->set_draw_blend(border.color.alpha == 255 ? kxr::blend_mode::none
                                                        : kxr::blend_mode::alpha);
    renderer_->set_draw_colour(border.color.red, border.color.green, border.color.blue,
                               border.color.alpha);
    renderer_->fill_rect(to_frect(rect));
  };
  side(borders.top, {pos.x, pos.y, pos.width, borders.top.width});
  side(borders.bottom,
       {pos.x, pos.bottom() - borders.bottom.width, pos.width, borders.bottom.width});
  // The left and right sides run between the top and bottom ones, so a translucent corner is not
  // blended twice. A height of 50 with borders of 2 and 3 leaves 45.
  side(borders.left, {pos.x, pos.y + borders.top.width, borders.left.width,
                      pos.height - borders.top.width - borders.bottom.width});
  side(borders.right, {pos.right() - borders.right.width, pos.y + borders.top.width,
                       borders.right.width, pos.height - borders.top.width - borders.bottom.width});
}

// Only notes the name; apply_cursor makes the change, so several calls in between cost one switch.
void document_container::set_cursor(const litehtml::tchar_t* cursor) {
  cursor_ = cursor ? cursor : "";
}

void document_container::apply_cursor() {
  if (cursor_ == applied_cursor_) return;
  // Noted before the name is looked up, so an unknown one is passed over once and the cursor on
  // screen stays.
  applied_cursor_ = cursor_;
  SDL_SystemCursor id;
  if (cursor_.empty() || cursor_ == "auto" || cursor_ == "default" || cursor_ == "arrow") {
    id = SDL_SYSTEM_CURSOR_ARROW;
  } else if (cursor_ == "move") {
    id = SDL_SYSTEM_CURSOR_SIZEALL;
  } else if (cursor_ == "pointer") {
    id = SDL_SYSTEM_CURSOR_HAND;
  } else if (cursor_ == "resize" || cursor_ == "nwse-resize") {
    id = SDL_SYSTEM_CURSOR_SIZENWSE;
  } else if (cursor_ == "cross" || cursor_ == "crosshair") {
    id = SDL_SYSTEM_CURSOR_CROSSHAIR;
  } else if (cursor_ == "text") {
    id = SDL_SYSTEM_CURSOR_IBEAM;
  } else if (cursor_ == "unavailable" || cursor_ == "not-allowed") {
    id = SDL_SYSTEM_CURSOR_NO;
  } else {
    return;
  }
  // Each shape is created at its first use and kept until the destructor frees it.
  SDL_Cursor*& cursor = cursors_[id];
  if (!cursor) cursor = SDL_CreateSystemCursor(id);
  if (cursor) SDL_SetCursor(cursor);
}

// Changes the text byte by byte in place, so its length stays the same.
void document_container::transform_text(litehtml::tstring& text, litehtml::text_transform tt) {
  bool word_start = true;
  for (char& c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (tt == litehtml::text_transform_uppercase) {
      c = static_cast<char>(std::toupper(u));
    } else if (tt == litehtml::text_transform_lowercase) {
      c = static_cast<char>(std::tolower(u));
    } else if (tt == litehtml::text_transform_capitalize && word_start) {
      c = static_cast<char>(std::toupper(u));
    }
    // Only a blank starts a new word: "well-known word" is capitalized to "Well-known Word".
    word_start = c == ' ';
  }
}

// The cache holds the sheet as read, and the conversion is done on each call, so a new ratio needs
// no new read.
void document_container::import_css(litehtml::tstring& text, const litehtml::tstring& url,
                                    litehtml::tstring&) {
  auto found = sheets_.find(url);
  if (found == sheets_.end()) {
    std::string raw;
    if (!read_file(url, raw)) {
      log_event("menu", "menu: cannot read style sheet %s\n", url.c_str());
    }
    // A sheet that could not be read is stored empty, so the failure is logged once and the page
    // goes on without it.
    found = sheets_.emplace(url, std::move(raw)).first;
  }
  text = resolve_dp_lengths(found->second, ratio_);
}

// Starts the stack afresh with the drawn area as its first entry, so clips left from an earlier
// pass do not carry over.
void document_container::begin_draw(const litehtml::position& clip) {
  clips_.clear();
  clips_.push_back(to_rect(clip));
  apply_clip();
}

// A null clip lifts the limit for whatever is drawn after the page.
void document_container::end_draw() {
  clips_.clear();
  if (renderer_) renderer_->set_clip(nullptr);
}

// Clips to the plain rectangle; the corner radiuses are ignored.
void document_container::set_clip(const litehtml::position& pos, const litehtml::border_radiuses&,
                                  bool, bool) {
  clips_.push_back(to_rect(pos));
  apply_clip();
}

void document_container::del_clip() {
  // The first entry stays, so one call too many cannot lift the clip set by begin_draw.
  if (clips_.size() > 1) clips_.pop_back();
  apply_clip();
}

void document_container::apply_clip() {
  if (!renderer_ || clips_.empty()) return;
  SDL_Rect clip = clips_.front();
  // Nested clips only narrow: (0, 0, 100, 100) with (20, 0, 200, 50) inside leaves (20, 0, 80,
  // 50). Working from the whole stack lets del_clip restore the wider clip.
  for (std::size_t i = 1; i < clips_.size(); ++i) clip = intersect(clip, clips_[i]);
  renderer_->set_clip(&clip);
}

void document_container::get_client_rect(litehtml::position& client) const {
  client = litehtml::position(0, 0, width_, height_);
}

// The answers for media queries. Sizes are in real pixels, and so are dp lengths in a query, since
// import_css has converted them by then.
void document_container::get_media_features(litehtml::media_features& media) const {
  media.type = litehtml::media_type_screen;
  media.width = width_;
  media.height = height_;
  media.device_width = width_;
  media.device_height = height_;
  media.color = 8;
  media.monochrome = 0;
  media.color_index = 256;
  // 96 dots per inch is the CSS base, so a ratio of 1.5 reports 144.
  media.resolution = static_cast<int>(std::lround(96 * ratio_));
}

void document_container::get_language(litehtml::tstring& language,
                                      litehtml::tstring& culture) const {
  language = "en";
  culture.clear();
}
