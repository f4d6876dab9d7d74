// The container measures text with its own glyph cache; FreeType, asked
// directly for the same faces, must agree to the pixel.
#include "host/menu/font_library.h"

#include <ft2build.h>
#include <gtest/gtest.h>
#include FT_FREETYPE_H

#include "host/menu/document_container.h"
#include "host/render/sdl2_renderer.h"

namespace {

// Ends in a slash so that a file name can be appended directly.
const std::string fonts_dir = std::string(KX_MENU_ASSETS) + "/fonts/";

// The sum of the unhinted advances of each code point, rounded once; a code
// point the first face lacks is taken from the second.
int freetype_width(const std::string& text, int pixel_size) {
  FT_Library library;
  EXPECT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face main_face, fallback_face;
  EXPECT_EQ(FT_New_Face(library, (fonts_dir + "BarlowCondensed-Medium.ttf").c_str(), 0, &main_face),
            0);
  EXPECT_EQ(
      FT_New_Face(library, (fonts_dir + "DejaVuSansCondensed.ttf").c_str(), 0, &fallback_face), 0);
  // A width of 0 tells FreeType to use the height for both.
  FT_Set_Pixel_Sizes(main_face, 0, pixel_size);
  FT_Set_Pixel_Sizes(fallback_face, 0, pixel_size);
  // Advances are in 26.6 fixed point, 64 units to the pixel, and are summed unrounded. Three
  // advances of 10.25 pixels are 3 * 656 = 1968 units, and (1968 + 32) >> 6 gives 31; rounding
  // each one first would give 30.
  long pen = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Moves `pos` past the code point it reads, which is what brings the loop to its end.
    const char32_t code = next_code_point(text, pos);
    // Index 0 is FreeType's missing glyph, so it selects the fallback face.
    FT_Face face = FT_Get_Char_Index(main_face, code) ? main_face : fallback_face;
    // Hinting may round an advance to whole pixels, which would spoil the sum.
    EXPECT_EQ(FT_Load_Char(face, code, FT_LOAD_NO_HINTING), 0);
    pen += face->glyph->advance.x;
  }
  // The faces go first: closing the library frees any face still open in it, and a later
  // FT_Done_Face would touch freed memory.
  FT_Done_Face(main_face);
  FT_Done_Face(fallback_face);
  FT_Done_FreeType(library);
  return static_cast<int>((pen + 32) >> 6);
}

TEST(font_library, text_width_matches_freetype) {
  font_library fonts;
  ASSERT_TRUE(fonts.add_face(fonts_dir + "BarlowCondensed-Medium.ttf", false));
  ASSERT_TRUE(fonts.add_face(fonts_dir + "BarlowCondensed-SemiBold.ttf", false));
  ASSERT_TRUE(fonts.add_face(fonts_dir + "DejaVuSansCondensed.ttf", true));
  // Measuring needs no renderer, so none is given.
  document_container container(fonts, nullptr, std::string(KX_MENU_ASSETS) + "/ui");
  struct row {
    const char* text;
    int size;
  };
  // The fourth text holds three-byte UTF-8 sequences, so both sides must advance by code points
  // and not by bytes. The empty text must measure 0, as (0 + 32) >> 6 does.
  const row rows[] = {{"Volume", 20},
                      {"Render scale  2x", 60},
                      {"WAVE ~ [ab] {}", 17},
                      {"\xe2\x98\xba smile \xe2\x86\x92", 24},
                      {"", 20},
                      {"i", 13}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    litehtml::font_metrics metrics;
    // Weight 500 has to select the Medium face, the one freetype_width measures. SemiBold is
    // loaded too, and choosing it would change the widths.
    const auto font = container.create_font("\"Barlow Condensed\", sans-serif", r.size, 500,
                                            litehtml::fontStyleNormal, 0, &metrics);
    ASSERT_NE(font, 0u);
    EXPECT_EQ(container.text_width(r.text, font), freetype_width(r.text, r.size));
    EXPECT_GT(metrics.ascent, 0);
    EXPECT_GT(metrics.descent, 0);
  }
}

TEST(font_library, weights_and_slant_choose_the_nearest_face) {
  font_library fonts;
  ASSERT_TRUE(fonts.add_face(fonts_dir + "BarlowCondensed-Medium.ttf", false));
  ASSERT_TRUE(fonts.add_face(fonts_dir + "BarlowCondensed-SemiBold.ttf", false));
  ASSERT_TRUE(fonts.add_face(fonts_dir + "BarlowCondensed-BoldItalic.ttf", false));
  // No face of this family was added, yet a font must still come back, chosen by weight and slant.
  sized_font* medium = fonts.font("Roboto Condensed", 20, 400, false);
  sized_font* bold = fonts.font("Roboto Condensed", 20, 800, false);
  sized_font* italic = fonts.font("nothing, else", 20, 700, true);
  ASSERT_TRUE(medium && bold && italic);
  EXPECT_NE(medium->face, bold->face);
  EXPECT_NE(bold->face, italic->face);
  // Weights 400 and 500 both lead to the Medium face, and the same face at the same size must be
  // the same object, not an equal copy.
  EXPECT_EQ(fonts.font("Roboto Condensed", 20, 500, false), medium);
  EXPECT_FALSE(fonts.add_face(fonts_dir + "missing.ttf", false));
}

TEST(document_container, dp_lengths_scale_with_the_output_height) {
  // Each dp number is multiplied by the scale and written with two decimals: 48 * 3 = 144.00 and
  // -2.5 * 3 = -7.50. Lengths in px pass unchanged.
  EXPECT_EQ(resolve_dp_lengths("a{left:48dp;top:-2.5dp;width:10px}", 3.0f),
            "a{left:144.00px;top:-7.50px;width:10px}");
  // Names that merely end in "dp" after digits are left alone; only the length 4dp becomes 6.00px.
  EXPECT_EQ(resolve_dp_lengths("#d12dp .x2dp{margin:0 4dp}", 1.5f),
            "#d12dp .x2dp{margin:0 6.00px}");
}

TEST(document_container, style_sheets_and_images_stay_inside_their_folder) {
  font_library fonts;
  document_container container(fonts, nullptr, KX_MENU_ASSETS "/ui");
  std::string text;
  EXPECT_TRUE(container.read_file("menu.css", text));
  // The first name leads to a font the other tests load, so it is refused for its path and not
  // because the file is absent.
  for (const char* name : {"../fonts/DejaVuSansCondensed.ttf", "/etc/passwd", "", "a\\b", "c:x"}) {
    EXPECT_FALSE(container.read_file(name, text)) << name;
  }
}

TEST(document_container, text_runs_live_600_frames_after_they_were_drawn) {
  font_library fonts;
  ASSERT_TRUE(fonts.add_face(fonts_dir + "BarlowCondensed-Medium.ttf", false));
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 200, 60, 32, SDL_PIXELFORMAT_ARGB8888);
  ASSERT_NE(surface, nullptr);
  std::unique_ptr<kxr::renderer> renderer = kxr::sdl2_renderer::create_on_surface(surface);
  ASSERT_NE(renderer, nullptr);
  {
    // The container holds a pointer to the renderer, so this scope destroys it before the renderer
    // is reset, and the surface the renderer draws on is freed last.
    document_container container(fonts, renderer.get(), std::string(KX_MENU_ASSETS) + "/ui");
    litehtml::font_metrics metrics{};
    const litehtml::uint_ptr font =
        container.create_font("Barlow Condensed", 40, 500, litehtml::fontStyleNormal, 0, &metrics);
    ASSERT_NE(font, 0u);
    const litehtml::web_color white(255, 255, 255), red(255, 0, 0);
    const litehtml::position at(10, 5, 150, metrics.height);
    // Stands for one drawn frame. end_frame() is what ages the runs, so calling it with an empty
    // list lets time pass without using any.
    const auto frame =
        [&](std::initializer_list<std::pair<const char*, litehtml::web_color>> runs) {
          renderer->set_draw_colour(0, 0, 0, 255);
          renderer->clear();
          for (const auto& [text, color] : runs) container.draw_text(0, text, font, color, at);
          container.end_frame();
        };
    frame({{"MENU", white}, {"Menu", white}});
    EXPECT_EQ(container.text_runs(), 2u);
    // A run is shared by text and colour: white "MENU" drawn twice counts once, and red "MENU"
    // needs its own. Red comes last at the same position, so it covers the white.
    frame({{"MENU", white}, {"MENU", white}, {"MENU", red}});
    EXPECT_EQ(container.text_runs(), 3u);  // "MENU" in red came; "Menu" stays a while
    // Fully covered pixels take the run's colour exactly.
    int red_pixels = 0;
    const auto* pixels = static_cast<const std::uint32_t*>(surface->pixels);
    // Walks the surface as one block, which holds while a line is exactly 200 * 4 bytes long. The
    // mask drops the alpha byte, and the blended edge pixels do not match.
    for (int i = 0; i < surface->w * surface->h; ++i)
      red_pixels += (pixels[i] & 0xffffff) == 0xff0000;
    EXPECT_GT(red_pixels, 20);
    // Each run goes 600 frames after the one that last drew it: "Menu"
    // first, the two others a frame later.
    for (int i = 0; i < 598; ++i) frame({});
    EXPECT_EQ(container.text_runs(), 3u);
    frame({});
    EXPECT_EQ(container.text_runs(), 2u);
    frame({});
    EXPECT_EQ(container.text_runs(), 0u);
  }
  renderer.reset();
  SDL_FreeSurface(surface);
}

}  // namespace
