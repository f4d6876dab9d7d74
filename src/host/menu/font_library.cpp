/*
 * Turns font files into measured, rendered glyphs. Face files are kept in memory as bytes; a
 * request for a family, size, weight and slant picks one of them, opens it through FreeType at
 * that size and caches the result. Glyphs are then rendered one by one on first use, and text
 * measuring goes through the same glyph cache. Fall-back faces are attached when a sized font is
 * first made, so one added later does not reach sized fonts already cached.
 */
#include "host/menu/font_library.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

// Changes ASCII letters only, whatever the locale, so the bytes of UTF-8 names pass through
// intact. Stored and requested family names both go through it, which makes their comparison
// ignore case.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '"' || text.front() == '\''))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '"' || text.back() == '\''))
    text.remove_suffix(1);
  return text;
}

// Without hinting the advances keep their fractions, which the 26.6 sum in text_width relies on.
constexpr FT_Int32 load_flags = FT_LOAD_NO_HINTING;

}  // namespace

// `pos` must be inside the text, as the lead byte is read unchecked. The lead gives the length and
// top bits, each following byte six more: E2 82 AC starts as 2, becomes 0x82, then 0x20AC.
char32_t next_code_point(std::string_view text, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  int extra = 0;
  char32_t code = 0;
  if (lead < 0x80) {
    ++pos;
    return lead;
  } else if ((lead & 0xe0) == 0xc0) {
    extra = 1;
    code = lead & 0x1f;
  } else if ((lead & 0xf0) == 0xe0) {
    extra = 2;
    code = lead & 0x0f;
  } else if ((lead & 0xf8) == 0xf0) {
    extra = 3;
    code = lead & 0x07;
  } else {
    ++pos;
    return 0xfffd;
  }
  // A sequence cut off by the end of the text: E2 with one byte after it needs two, so it is
  // malformed.
  if (pos + static_cast<std::size_t>(extra) >= text.size()) {
    ++pos;
    return 0xfffd;
  }
  for (int i = 1; i <= extra; ++i) {
    if ((byte(pos + i) & 0xc0) != 0x80) {
      // Stepping over the lead alone lets the byte that broke the sequence be decoded as a
      // character of its own.
      ++pos;
      return 0xfffd;
    }
    code = (code << 6) | (byte(pos + i) & 0x3f);
  }
  pos += static_cast<std::size_t>(extra) + 1;
  return code > 0x10ffff ? 0xfffd : code;
}

font_library::font_library() {
  FT_Init_FreeType(&library_);
}

font_library::~font_library() {
  // Faces go before the library that made them, and before the member vectors whose bytes they
  // read.
  for (FT_Face face : open_faces_) FT_Done_Face(face);
  if (library_) FT_Done_FreeType(library_);
}

bool font_library::add_face(const std::string& path, bool fallback) {
  if (!library_) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  face_file file;
  file.path = path;
  file.fallback = fallback;
  file.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  FT_Face face = nullptr;
  // FreeType reads this buffer in place rather than copying it. This face is only opened to read
  // its attributes and is closed below.
  if (FT_New_Memory_Face(library_, file.bytes.data(), static_cast<FT_Long>(file.bytes.size()), 0,
                         &face) != 0) {
    return false;
  }
  file.family = lower(face->family_name ? face->family_name : "");
  file.italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
  file.weight = (face->style_flags & FT_STYLE_FLAG_BOLD) ? 700 : 400;
  // The OS/2 table's weight is finer than the bold flag, so it wins when it lies within 100..1000.
  if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
      os2 && os2->usWeightClass >= 100 && os2->usWeightClass <= 1000) {
    file.weight = os2->usWeightClass;
  }
  FT_Done_Face(face);
  faces_.push_back(std::move(file));
  return true;
}

// The face reads `file.bytes` for as long as it is open, so those bytes must stay put. Growing
// faces_ moves the vectors but not their heap buffers. open_faces_ owns the result; sized fonts
// only point to it.
FT_Face font_library::open_face(const face_file& file, int pixel_size) {
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(library_, file.bytes.data(), static_cast<FT_Long>(file.bytes.size()), 0,
                         &face) != 0) {
    return nullptr;
  }
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixel_size));
  open_faces_.push_back(face);
  return face;
}

sized_font* font_library::font(std::string_view families, int pixel_size, int weight, bool italic) {
  if (faces_.empty()) return nullptr;
  // Clamped before the cache key is built, so sizes 0 and 1 share one entry.
  pixel_size = std::max(1, std::min(pixel_size, 1024));
  // The first family of the list that a face has; else the first face's.
  std::string family;
  std::size_t start = 0;
  while (family.empty() && start <= families.size()) {
    std::size_t comma = families.find(',', start);
    if (comma == std::string_view::npos) comma = families.size();
    const std::string wanted = lower(trim(families.substr(start, comma - start)));
    for (const face_file& file : faces_) {
      if (!file.fallback && file.family == wanted) family = wanted;
    }
    start = comma + 1;
  }
  if (family.empty()) family = faces_.front().family;
  // Nearest weight of that family, the slant counting more than the weight.
  const face_file* best = nullptr;
  int best_score = 0;
  for (const face_file& file : faces_) {
    if (file.family != family) continue;
    // Asking for upright 700, an upright 400 scores 300 and an italic 700 scores 10000, so the
    // upright one wins. On a tie the face added first stays.
    const int score = (file.italic != italic ? 10000 : 0) + std::abs(file.weight - weight);
    if (!best || score < best_score) {
      best = &file;
      best_score = score;
    }
  }
  // `best` is set here, since the family was taken from a face in the list.
  const std::string key = best->path + '|' + std::to_string(pixel_size);
  auto found = sized_.find(key);
  if (found != sized_.end()) return found->second.get();

  auto made = std::make_unique<sized_font>();
  made->face = open_face(*best, pixel_size);
  if (!made->face) return nullptr;
  for (const face_file& file : faces_) {
    if (file.fallback && &file != best) {
      if (FT_Face face = open_face(file, pixel_size)) made->fallbacks.push_back(face);
    }
  }
  made->pixel_size = pixel_size;
  const FT_Size_Metrics& metrics = made->face->size->metrics;
  // 26.6 values rounded up to whole pixels, so nothing is cut off: 1000 is 15.625 pixels and gives
  // 16. The descender is negative below the baseline, hence the sign change.
  made->ascent = static_cast<int>((metrics.ascender + 63) >> 6);
  made->descent = static_cast<int>((-metrics.descender + 63) >> 6);
  made->height = static_cast<int>((metrics.height + 63) >> 6);
  if (FT_Load_Char(made->face, 'x', load_flags) == 0) {
    made->x_height = static_cast<int>((made->face->glyph->metrics.height + 63) >> 6);
  } else {
    made->x_height = pixel_size / 2;
  }
  sized_font* result = made.get();
  sized_.emplace(key, std::move(made));
  return result;
}

font_glyph& font_library::glyph(sized_font& font, char32_t code) {
  auto found = font.glyphs.find(code);
  if (found != font.glyphs.end()) return found->second;
  // The entry exists before loading, so a glyph that fails stays cached as empty with no advance
  // and is not tried again. References to it survive later insertions into the map.
  font_glyph& out = font.glyphs[code];
  FT_Face face = font.face;
  FT_UInt index = FT_Get_Char_Index(face, code);
  // The first fall-back with the character wins. If none has it, index 0 of the chosen face draws
  // that face's missing-glyph shape.
  for (std::size_t i = 0; index == 0 && i < font.fallbacks.size(); ++i) {
    if (FT_UInt other = FT_Get_Char_Index(font.fallbacks[i], code)) {
      face = font.fallbacks[i];
      index = other;
    }
  }
  if (FT_Load_Glyph(face, index, load_flags | FT_LOAD_RENDER) != 0) return out;
  const FT_GlyphSlot slot = face->glyph;
  out.advance = static_cast<std::int32_t>(slot->advance.x);
  out.left = slot->bitmap_left;
  out.top = slot->bitmap_top;
  const FT_Bitmap& bitmap = slot->bitmap;
  // A space has an advance but no pixels, so it keeps its width and gets no coverage.
  if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY && bitmap.width > 0 && bitmap.rows > 0) {
    out.width = static_cast<int>(bitmap.width);
    out.height = static_cast<int>(bitmap.rows);
    out.coverage.resize(static_cast<std::size_t>(out.width) * out.height);
    for (int y = 0; y < out.height; ++y) {
      // Bitmap rows may be padded to `pitch` bytes; the copy packs them to exactly `width`.
      const unsigned char* row = bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch;
      std::copy(row, row + out.width,
                out.coverage.begin() + static_cast<std::ptrdiff_t>(y) * out.width);
    }
  }
  return out;
}

int font_library::text_width(sized_font& font, std::string_view utf8) {
  std::int64_t pen = 0;
  std::size_t pos = 0;
  while (pos < utf8.size()) pen += glyph(font, next_code_point(utf8, pos)).advance;
  // Rounding the sum avoids drift: three advances of 410 make 1230, or 19 pixels, where rounding
  // each would give 18.
  return static_cast<int>((pen + 32) >> 6);
}
