// The Display pages over a record whose functions record their calls: the
// rows of each page by the record's flags and extra rows, the summaries, the
// Back rows, the record's lifetime, a record left empty, and the value texts
// and step rules both front ends share.
#include "host/menu/display_menu.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/menu/menu_ui.h"

namespace {

// A label is all that row_labels compares, so such a row is enough to stand for Back and for the
// extra rows a front end adds.
menu_item named_row(std::string label) {
  menu_item item;
  item.label = std::move(label);
  return item;
}

std::vector<std::string> row_labels(const menu_page& page) {
  std::vector<std::string> labels;
  for (const menu_item& item : page.items) labels.push_back(item.label);
  return labels;
}

// A record whose value functions read `values` by row and whose changes
// append "row:delta" to `calls`; the pages it opens land in `opened`.
struct recorded_actions {
  std::map<std::string, std::string> values;
  std::vector<std::string> calls;
  std::vector<menu_page> opened;
  int backs_made = 0;

  // Seeds the row's text with its name plus " value", so "fps" reads "fps value", and returns a
  // function that looks the text up in the map at each call. A test can therefore write `values`
  // after the pages are built and see the new text. The name is captured by copy, since the
  // argument is a temporary.
  std::function<std::string()> value(const std::string& row) {
    values[row] = row + " value";
    return [this, row] { return values[row]; };
  }
  // Only logs the step and leaves `values` alone. std::to_string writes no plus sign, so a step of
  // +1 on "fps" is logged as "fps:1" and a step of -1 as "fps:-1".
  std::function<void(int)> change(const std::string& row) {
    return [this, row](int delta) { calls.push_back(row + ":" + std::to_string(delta)); };
  }

  // Fills every value and change function but leaves the show flags and the extra rows at their
  // defaults, for each test to set before it hands the record over. Every call seeds `values`
  // again, so texts a test wants of its own must be written after it.
  display_menu_actions record() {
    display_menu_actions a;
    a.open_page = [this](menu_page page) { opened.push_back(std::move(page)); };
    // Counts each call, so a test can tell whether pages share one Back row or ask for their own.
    a.back_item = [this] {
      backs_made += 1;
      return named_row("Back");
    };
    // The trailing space is needed: the page joins this sentence directly to the "(F6)" that ends
    // the help text.
    a.picture_shape_help = "The game's sentence. ";
    a.scale_value = value("scale");
    a.antialiasing_value = value("antialiasing");
    a.renderer_3d_value = value("renderer");
    a.graphics_value = value("graphics");
    a.picture_shape_value = value("shape");
    a.fps_value = value("fps");
    a.fullscreen_value = value("fullscreen");
    a.background_filter_value = value("background");
    a.screen_filter_value = value("filter");
    a.crt_colours_value = value("crt");
    a.brightness_value = value("brightness");
    a.gamma_value = value("gamma");
    a.show_fps_value = value("show fps");
    a.free_camera_value = value("free camera");
    a.scale_change = change("scale");
    a.antialiasing_change = change("antialiasing");
    a.renderer_3d_change = change("renderer");
    a.graphics_change = change("graphics");
    a.picture_shape_change = change("shape");
    a.fps_change = change("fps");
    a.fullscreen_change = change("fullscreen");
    a.background_filter_change = change("background");
    a.screen_filter_change = change("filter");
    a.crt_colours_change = change("crt");
    a.brightness_change = change("brightness");
    a.gamma_change = change("gamma");
    a.show_fps_change = change("show fps");
    a.free_camera_change = change("free camera");
    return a;
  }

  // The sub-page the Display page's row `index` opens.
  menu_page open(const menu_page& display, size_t index) {
    display.items.at(index).activate();
    return opened.back();
  }
};

TEST(display_menu, the_pages_hold_the_rows_their_flags_ask_for_in_order) {
  struct flags_case {
    const char* name;
    bool graphics, background, show_fps, free_camera, extras;
    std::vector<std::string> picture, quality;
    const char* picture_help;
  };
  // The cases fix where optional rows go. The picture extras follow Picture shape, the single
  // extra row follows Fullscreen, and the quality extras come before Background filter, after
  // Graphics driver if that row is there and after 3D renderer if not. The help of the Picture row
  // names the free camera just in the cases that show its row.
  const flags_case cases[] = {
      {"the defaults", false, false, true, true, false,
       {"Picture shape", "Frame rate", "Show FPS", "Fullscreen", "Free camera", "Back"},
       {"Render scale", "Antialiasing", "3D renderer", "Back"},
       "Picture shape, frame rate, fullscreen and free camera."},
      {"every row and the extras", true, true, true, true, true,
       {"Picture shape", "Game picture 1", "Game picture 2", "Frame rate", "Show FPS",
        "Fullscreen", "Live Monitor", "Free camera", "Back"},
       {"Render scale", "Antialiasing", "3D renderer", "Graphics driver", "Game quality 1",
        "Game quality 2", "Background filter", "Back"},
       "Picture shape, frame rate, fullscreen and free camera."},
      {"no optional rows", false, false, false, false, false,
       {"Picture shape", "Frame rate", "Fullscreen", "Back"},
       {"Render scale", "Antialiasing", "3D renderer", "Back"},
       "Picture shape, frame rate and fullscreen."},
      {"extras without Graphics driver or Free camera", false, true, false, false, true,
       {"Picture shape", "Game picture 1", "Game picture 2", "Frame rate", "Fullscreen",
        "Live Monitor", "Back"},
       {"Render scale", "Antialiasing", "3D renderer", "Game quality 1", "Game quality 2",
        "Background filter", "Back"},
       "Picture shape, frame rate and fullscreen."},
  };
  for (const flags_case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new recorder for each case starts backs_made at 0 and `opened` empty, which the count at
    // the end of the loop relies on.
    recorded_actions r;
    display_menu_actions a = r.record();
    a.show_graphics = c.graphics;
    a.show_background_filter = c.background;
    a.show_fps_item = c.show_fps;
    a.show_free_camera = c.free_camera;
    // Without extras the lists stay empty and extra_picture_item stays as the record made it,
    // which must add no row at all, not a blank one.
    if (c.extras) {
      a.picture_items = {named_row("Game picture 1"), named_row("Game picture 2")};
      a.quality_items = {named_row("Game quality 1"), named_row("Game quality 2")};
      a.extra_picture_item = named_row("Live Monitor");
    }
    // The record is moved into the menu, so flags and extra rows have to be set before this call.
    const menu_page display = make_display_menu(std::move(a));
    EXPECT_EQ(display.title, "Display");
    EXPECT_EQ(display.help, "");
    EXPECT_EQ(row_labels(display), (std::vector<std::string>{"Picture", "Quality",
                                                             "Screen filter and colours", "Back"}));
    EXPECT_EQ(display.items[0].help, c.picture_help);
    // The indexes 0, 1 and 2 follow the row order checked just above; Back is row 3 and opens
    // nothing.
    const menu_page picture = r.open(display, 0);
    const menu_page quality = r.open(display, 1);
    const menu_page screen = r.open(display, 2);
    EXPECT_EQ(picture.title, "Picture");
    EXPECT_EQ(quality.title, "Quality");
    EXPECT_EQ(screen.title, "Screen filter and colours");
    EXPECT_EQ(row_labels(picture), c.picture);
    EXPECT_EQ(row_labels(quality), c.quality);
    EXPECT_EQ(row_labels(screen), (std::vector<std::string>{"Screen filter", "CRT colours",
                                                            "Brightness", "Gamma", "Back"}));
    // One fresh Back row a page.
    EXPECT_EQ(r.backs_made, 4);
  }
}

TEST(display_menu, rows_read_and_step_through_their_own_functions) {
  recorded_actions r;
  display_menu_actions a = r.record();
  // These two rows are turned on by hand; Show FPS and Free camera rely on the record's defaults.
  // All four are needed to reach the 14 rows counted at the end.
  a.show_graphics = true;
  a.show_background_filter = true;
  const menu_page display = make_display_menu(std::move(a));
  const std::vector<menu_page> pages = {r.open(display, 0), r.open(display, 1),
                                        r.open(display, 2)};
  // Ties each label to the key its functions were recorded under. Functions wired to the wrong row
  // then show up as another key's text or log entry.
  const std::map<std::string, std::string> row_of = {
      {"Picture shape", "shape"},   {"Frame rate", "fps"},
      {"Show FPS", "show fps"},     {"Fullscreen", "fullscreen"},
      {"Free camera", "free camera"}, {"Render scale", "scale"},
      {"Antialiasing", "antialiasing"}, {"3D renderer", "renderer"},
      {"Graphics driver", "graphics"}, {"Background filter", "background"},
      {"Screen filter", "filter"},  {"CRT colours", "crt"},
      {"Brightness", "brightness"}, {"Gamma", "gamma"}};
  size_t rows = 0;
  for (const menu_page& page : pages) {
    for (const menu_item& item : page.items) {
      if (item.label == "Back") continue;
      SCOPED_TRACE(item.label);
      // at() throws for a label that is not in the table, so an unexpected row fails the test and
      // is not skipped.
      const std::string& row = row_of.at(item.label);
      rows += 1;
      EXPECT_FALSE(item.activate) << "activation steps by +1";
      EXPECT_FALSE(item.clear);
      EXPECT_FALSE(item.disabled || item.heading || item.sub || item.separated);
      EXPECT_EQ(item.value(), row + " value");
      // Emptied for each row, so the comparison below sees just the two steps of this row, in the
      // order they were made.
      r.calls.clear();
      item.change(-1);
      item.change(+1);
      EXPECT_EQ(r.calls, (std::vector<std::string>{row + ":-1", row + ":1"}));
    }
  }
  // Five rows on Picture, five on Quality and four on Screen filter and colours. The count also
  // catches a missing row, which the loop alone would pass over.
  EXPECT_EQ(rows, 14u);
  // The record's picture_shape_help lands between the menu's own sentences and the key hint.
  EXPECT_EQ(pages[0].items[0].help,
            "Fit the window fills any screen shape. The other shapes add black bars to keep "
            "their shape; 4:3 is the original arcade screen. The game's sentence. (F6)");
}

TEST(display_menu, the_summaries_follow_the_value_texts_when_drawn) {
  struct summary_case {
    const char* crt;
    const char* brightness;
    const char* gamma;
    const char* screen;
  };
  // The filter's text always comes first. The CRT colours are added unless their text is exactly
  // "Off", so "Off (not with this renderer)" is shown. One "tuned" is added when brightness or
  // gamma reads anything but "100%": 105% with 100% gives "CRT, tuned".
  const summary_case cases[] = {
      {"Off", "100%", "100%", "CRT"},
      {"Off", "105%", "100%", "CRT, tuned"},
      {"Off", "100%", "95%", "CRT, tuned"},
      {"Sony PVM-20M2U (9300 K)", "100%", "100%", "CRT, Sony PVM-20M2U (9300 K)"},
      {"Off (not with this renderer)", "110% (not with this renderer)", "100%",
       "CRT, Off (not with this renderer), tuned"},
  };
  recorded_actions r;
  // The page is built while the seeded texts are still in place. The expectations below hold only
  // if a summary calls the value functions anew each time it is read.
  const menu_page display = make_display_menu(r.record());
  r.values["shape"] = "16:9";
  r.values["fps"] = "30 FPS (Arcade)";
  r.values["fullscreen"] = "Off";
  r.values["scale"] = "3x";
  r.values["antialiasing"] = "2x";
  r.values["renderer"] = "GPU";
  r.values["filter"] = "CRT";
  // Show FPS and Free camera have rows on the Picture page but no part in its summary. The Quality
  // summary likewise leaves out the optional rows and puts "AA" before the antialiasing text.
  EXPECT_EQ(display.items[0].value(), "16:9, 30 FPS (Arcade), Off");
  EXPECT_EQ(display.items[1].value(), "3x, AA 2x, GPU");
  for (const summary_case& c : cases) {
    r.values["crt"] = c.crt;
    r.values["brightness"] = c.brightness;
    r.values["gamma"] = c.gamma;
    EXPECT_EQ(display.items[2].value(), c.screen) << c.crt << " " << c.brightness;
  }
}

TEST(display_menu, the_record_lives_as_long_as_a_page_made_from_it) {
  recorded_actions r;
  // Held by pointer so that the page can be made inside the block and used after the Display page
  // has been destroyed there.
  std::unique_ptr<menu_page> picture;
  {
    const menu_page display = make_display_menu(r.record());
    picture = std::make_unique<menu_page>(r.open(display, 0));
  }
  // The Display page is gone; its Picture page still reaches the record,
  // and each opening gave a copy of its own.
  r.calls.clear();
  // With the default flags, row 1 of the Picture page is Frame rate, which is recorded as "fps".
  picture->items[1].change(+1);
  EXPECT_EQ(r.calls, std::vector<std::string>{"fps:1"});
  EXPECT_EQ(picture->items[1].value(), "fps value");
}

// A front end that leaves functions empty gets rows that show nothing and
// ignore steps: drawn, stepped and activated in a real menu, nothing throws.
TEST(display_menu, an_empty_record_draws_steps_and_activates_without_failing) {
  menu_ui menu;
  ASSERT_TRUE(menu.start(nullptr, nullptr, KX_MENU_ASSETS));
  // Not one function is set, open_page and back_item included. The two flags add the optional
  // rows, so their missing functions are covered as well.
  display_menu_actions empty;
  empty.show_graphics = true;
  empty.show_background_filter = true;
  menu.open(make_display_menu(std::move(empty)), true);
  ASSERT_TRUE(menu.is_open());
  // Rows 0 to 2 are the ones that would open a sub-page. Each is stepped both ways, activated and
  // drawn, as a player could do in any order.
  for (int row = 0; row < 3; ++row) {
    menu.select(row);
    EXPECT_NO_THROW(menu.change_value(+1));
    EXPECT_NO_THROW(menu.step_value_wrapping(-1));
    EXPECT_NO_THROW(menu.activate_selected());
    EXPECT_NO_THROW(menu.draw());
  }
  // No open_page: the sub-pages stay closed; their rows, built all the same,
  // read and step without failing too.
  EXPECT_EQ(menu.pages().size(), 1u);
  // This record does have open_page, so the sub-pages can be opened and their rows called
  // directly. One row lacks its value function and another its change function, to cover each gap
  // beside complete rows.
  recorded_actions r;
  display_menu_actions half = r.record();
  half.scale_value = nullptr;
  half.gamma_change = nullptr;
  const menu_page display = make_display_menu(std::move(half));
  for (size_t page = 0; page < 3; ++page) {
    for (const menu_item& item : r.open(display, page).items) {
      // The Back rows come from named_row and have neither function. Calling an empty
      // std::function throws, so they are skipped here.
      if (item.value) {
        EXPECT_NO_THROW(item.value()) << item.label;
      }
      if (item.change) {
        EXPECT_NO_THROW(item.change(+1)) << item.label;
      }
    }
  }
  // The empty scale function reads as an empty text, and the separators stay: "" then ", AA
  // antialiasing value" then ", renderer value".
  EXPECT_EQ(display.items[1].value(), ", AA antialiasing value, renderer value");
}

TEST(display_texts, value_texts_of_both_front_ends) {
  using namespace display_texts;
  struct text_case {
    std::string got;
    const char* want;
  };
  // In the solo antialiasing rows a choice of 2 or 3 shows the second argument divided by the
  // third: 6 / 2 gives 3x, 6 / 3 gives 2x, and 5 / 5 leaves 1, shown as Off. Choice 0 stays Low
  // even though 2 / 2 is also 1. Numbers out of range take the nearest end of a list, so shape 9
  // reads 32:9, shape -1 the fit text and filter 7 CRT. The arcade note appears at 30 FPS alone,
  // not at 60.
  const text_case cases[] = {
      {scale(1), "1x"},
      {scale(6), "6x"},
      {solo_antialiasing(0, 2, 2), "Low"},
      {solo_antialiasing(1, 2, 2), "Off"},
      {solo_antialiasing(2, 4, 2), "2x"},
      {solo_antialiasing(3, 6, 2), "3x"},
      // Scales 3 and 4 cap 3x at 2x; from scale 5 on nothing is left.
      {solo_antialiasing(3, 6, 3), "2x"},
      {solo_antialiasing(2, 5, 5), "Off"},
      {solo_antialiasing(3, 6, 6), "Off"},
      {solo_antialiasing(2, 2, 0), "2x"},  // a scale below 1 counts as 1
      {cabinet_antialiasing(0), "Low"},
      {cabinet_antialiasing(1), "Off"},
      {cabinet_antialiasing(2), "2x"},
      {cabinet_antialiasing(3), "3x"},
      {picture_shape(0, true), "Fit the window"},
      {picture_shape(0, false), "Fit window"},
      {picture_shape(1, true), "4:3"},
      {picture_shape(2, false), "16:10"},
      {picture_shape(3, true), "16:9"},
      {picture_shape(4, true), "21:9"},
      {picture_shape(5, false), "32:9"},
      {picture_shape(9, false), "32:9"},
      {picture_shape(-1, true), "Fit the window"},
      {frame_rate(30, true), "30 FPS (Arcade)"},
      {frame_rate(30, false), "30 FPS"},
      {frame_rate(60, true), "60 FPS"},
      {frame_rate(120, false), "120 FPS"},
      {on_off(true), "On"},
      {on_off(false), "Off"},
      {background_filter(true), "Smooth"},
      {background_filter(false), "Off"},
      {screen_filter(0), "Off"},
      {screen_filter(1), "Scanlines"},
      {screen_filter(2), "CRT"},
      {screen_filter(7), "CRT"},
      {crt_colours(0, false), "Off"},
      {crt_colours(1, false), "Orva arcade (ARI, 9300 K)"},
      {crt_colours(2, false), "Sony PVM-20M2U (9300 K)"},
      {crt_colours(3, false), "BT.601 NTSC (9300 K, Japan)"},
      {crt_colours(4, false), "BT.601 NTSC (6500 K, US)"},
      {crt_colours(5, true), "BT.601 PAL (6500 K, Europe, Australia) (not with this renderer)"},
      {percent(100, false), "100%"},
      {percent(110, true), "110% (not with this renderer)"},
  };
  for (const text_case& c : cases) EXPECT_EQ(c.got, c.want);
  // Neutral needs all three at once: colours 0, brightness 100 and gamma 100. Each line below
  // changes one of them and leaves the others neutral.
  EXPECT_TRUE(neutral_colours(0, 100, 100));
  EXPECT_FALSE(neutral_colours(1, 100, 100));
  EXPECT_FALSE(neutral_colours(0, 110, 100));
  EXPECT_FALSE(neutral_colours(0, 100, 95));
}

TEST(display_steps, step_rules_wrap_or_clamp_per_row) {
  using namespace display_steps;
  struct step_case {
    int got;
    int want;
    const char* what;
  };
  // wrapped() must bring a step below 0 back to the last entry, where C++'s % alone would give -1
  // for -1 % 3. Antialiasing steps in the order Off, Low, 2x, 3x, which is 1, 0, 2, 3 in stored
  // numbers, so plain addition would not do; its flag chooses between wrapping and stopping at the
  // ends. A frame rate outside 30, 60 and 120 counts as 120, so 45 stepped down gives 60.
  // Brightness stops at 50 and 150, gamma at 50 and 200.
  const step_case cases[] = {
      {wrapped(2, +1, 3), 0, "CRT stepped up is Off"},
      {wrapped(0, -1, 3), 2, "Off stepped down is CRT"},
      {wrapped(5, +1, 6), 0, "CRT colours 5 up is Off; 32:9 up is the fit shape"},
      {wrapped(0, -1, 6), 5, "shape 0 down is 32:9"},
      {antialiasing(3, +1, false), 3, "3x up stays (single cabinet)"},
      {antialiasing(1, -1, false), 1, "Off down stays (single cabinet)"},
      {antialiasing(3, +1, true), 1, "3x up is Off (cabinets)"},
      {antialiasing(1, -1, true), 3, "Off down is 3x (cabinets)"},
      {antialiasing(1, +1, false), 0, "Off up is Low"},
      {antialiasing(0, +1, false), 2, "Low up is 2x"},
      {antialiasing(2, -1, true), 0, "2x down is Low"},
      {frame_rate(120, +1), 30, "120 up is 30"},
      {frame_rate(30, -1), 120, "30 down is 120"},
      {frame_rate(60, +1), 120, "60 up is 120"},
      {frame_rate(45, -1), 60, "another rate counts as 120"},
      {brightness(150, +1), 150, "150 up stays"},
      {brightness(100, +1), 105, "steps of 5"},
      {brightness(50, -1), 50, "50 down stays"},
      {gamma(50, -1), 50, "gamma 50 down stays"},
      {gamma(195, +1), 200, "gamma up to 200"},
      {gamma(200, +1), 200, "gamma 200 up stays"},
  };
  for (const step_case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

}  // namespace
