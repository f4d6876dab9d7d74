// The menu's fonts through FreeType: faces loaded from files, a family list
// and weight resolved to a face, sized fonts with their metrics, and glyphs
// (advance, coverage bitmap) cached per sized font. Glyphs missing from the
// chosen face come from the fall-back faces. Knows nothing of the renderer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct FT_LibraryRec_;
struct FT_FaceRec_;

struct font_glyph {
  std::int32_t advance = 0;  // 26.6 fixed point
  int left = 0, top = 0;     // bitmap offset from the pen on the baseline
  int width = 0, height = 0;
  std::vector<std::uint8_t> coverage;  // width x height bytes
};

struct sized_font {
  FT_FaceRec_* face = nullptr;
  std::vector<FT_FaceRec_*> fallbacks;  // same size, in the order they were added
  int pixel_size = 0;
  int ascent = 0, descent = 0, height = 0, x_height = 0;
  std::unordered_map<char32_t, font_glyph> glyphs;
};

class font_library {
 public:
  font_library();
  ~font_library();
  font_library(const font_library&) = delete;
  font_library& operator=(const font_library&) = delete;

  // Adds a face from a font file; its family and weight are read from the
  // file. Fall-back faces are only used for glyphs the chosen face lacks.
  bool add_face(const std::string& path, bool fallback);
  bool has_faces() const { return !faces_.empty(); }

  // The sized font for a CSS family list ("A", B, sans-serif), a CSS weight
  // (100..900) and slant; the first face stands in for unknown families.
  // Null without any face.
  sized_font* font(std::string_view families, int pixel_size, int weight, bool italic);

  font_glyph& glyph(sized_font& font, char32_t code);
  // The text's advance width in whole pixels (26.6 sum, rounded once).
  int text_width(sized_font& font, std::string_view utf8);

 private:
  struct face_file {
    std::string path;
    std::string family;  // lower case
    int weight = 400;
    bool italic = false;
    bool fallback = false;
    std::vector<std::uint8_t> bytes;
  };
  FT_FaceRec_* open_face(const face_file& file, int pixel_size);

  FT_LibraryRec_* library_ = nullptr;
  std::vector<face_file> faces_;
  std::unordered_map<std::string, std::unique_ptr<sized_font>> sized_;
  std::vector<FT_FaceRec_*> open_faces_;
};

// Decodes one UTF-8 code point at `pos` and advances it; malformed bytes give
// U+FFFD and advance by one.
char32_t next_code_point(std::string_view text, std::size_t& pos);
