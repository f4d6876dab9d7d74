/*
 * Builds the Display page and its three sub-pages from one record of functions, so the rows hold
 * no setting themselves. make_display_menu moves the record into a shared constant object, builds
 * the sub-pages from it and hands them, with their summary functions, to make_display_root. Rows
 * and summaries call into the record each time they are asked, so their texts follow the front
 * end's state; strings, flags and extra items are read once, while the pages are built. The
 * functions in display_texts and display_steps are separate and work on their arguments alone.
 */
#include "host/menu/display_menu.h"

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#include "base/log/log.h"

namespace {

// Begins with a blank because it is appended straight to a value: "100%" becomes "100% (not with
// this renderer)".
constexpr const char* not_with_this_renderer = " (not with this renderer)";

using shared_display_record = std::shared_ptr<const display_menu_actions>;
using value_field = std::function<std::string()> display_menu_actions::*;
using change_field = std::function<void(int)> display_menu_actions::*;

// A row a front end left without its function: told once, and the row
// shows no value and ignores steps.
void tell_missing_display_function(const char* label) {
  log_once({"menu", label}, "menu: the Display row \"%s\" has no function; it does nothing\n",
           label);
}

// Binds one value function of the record, chosen by member pointer, into a function a row can
// keep. The closure holds its own shared pointer, which keeps the record alive as long as the row.
// The label is held as a bare pointer, so it must outlive the row; the callers here pass string
// literals.
std::function<std::string()> shared_display_value(const shared_display_record& actions, value_field field,
                                          const char* label) {
  return [actions, field, label]() -> std::string {
    const auto& value = (*actions).*field;
    // Calling an empty std::function throws, so an unset one is answered with an empty text here.
    if (!value) {
      tell_missing_display_function(label);
      return {};
    }
    return value();
  };
}

// The stepping counterpart of shared_display_value, with the same lifetime rules. The delta goes
// on unchanged: whether a value wraps or stops at its end is up to the front end's function.
std::function<void(int)> shared_display_change(const shared_display_record& actions, change_field field,
                                       const char* label) {
  return [actions, field, label](int delta) {
    const auto& change = (*actions).*field;
    if (!change) {
      tell_missing_display_function(label);
      return;
    }
    change(delta);
  };
}

// The label serves twice, as the row's text and as the name in the log when a function is unset.
// The row gets no activate function, as it is stepped and not opened.
menu_item display_value_row(const shared_display_record& actions, const char* label, std::string help,
                            value_field value, change_field change) {
  menu_item item;
  item.label = label;
  item.help = std::move(help);
  item.value = shared_display_value(actions, value, label);
  item.change = shared_display_change(actions, change, label);
  return item;
}

// Runs while a page is built, so it takes the record itself and not the shared pointer. Without
// back_item the page still ends in a Back row, but one that does nothing.
menu_item display_back_row(const display_menu_actions& actions) {
  if (actions.back_item) return actions.back_item();
  tell_missing_display_function("Back");
  menu_item item;
  item.label = "Back";
  return item;
}

menu_page display_picture_page(const shared_display_record& actions) {
  const display_menu_actions& a = *actions;
  menu_page page;
  page.title = "Picture";
  // The fixed help ends in a blank and so must the front end's sentence, as "(F6)" follows
  // directly. With an empty sentence the text still joins correctly.
  page.items.push_back(display_value_row(
      actions, "Picture shape",
      "Fit the window fills any screen shape. The other shapes add black bars to keep their "
      "shape; 4:3 is the original arcade screen. " +
          a.picture_shape_help + "(F6)",
      &display_menu_actions::picture_shape_value, &display_menu_actions::picture_shape_change));
  // The items are copied into the page, in the front end's order; the order of the push_back calls
  // is the order of the rows.
  for (const menu_item& item : a.picture_items) page.items.push_back(item);
  page.items.push_back(display_value_row(
      actions, "Frame rate",
      "30 FPS is original arcade motion, with no interpolation. 60 and 120 FPS add interpolated "
      "pictures without changing game speed or sound. Higher rates need more power and a fast "
      "enough display.",
      &display_menu_actions::fps_value, &display_menu_actions::fps_change));
  // The flags decide now which rows exist. Showing or hiding a row later takes a newly made page.
  if (a.show_fps_item)
    page.items.push_back(display_value_row(actions, "Show FPS",
                                           "Shows the frame rate in the top right corner.",
                                           &display_menu_actions::show_fps_value,
                                           &display_menu_actions::show_fps_change));
  page.items.push_back(display_value_row(actions, "Fullscreen",
                                         "Play fullscreen or in a window. (F11, F or Alt+Enter)",
                                         &display_menu_actions::fullscreen_value,
                                         &display_menu_actions::fullscreen_change));
  if (a.extra_picture_item) page.items.push_back(*a.extra_picture_item);
  if (a.show_free_camera)
    page.items.push_back(display_value_row(
        actions, "Free camera",
        "Fly around the picture without changing the game's state or controls. (F4)",
        &display_menu_actions::free_camera_value, &display_menu_actions::free_camera_change));
  page.items.push_back(display_back_row(a));
  return page;
}

menu_page display_quality_page(const shared_display_record& actions) {
  const display_menu_actions& a = *actions;
  menu_page page;
  page.title = "Quality";
  page.items.push_back(display_value_row(
      actions, "Render scale",
      "How sharp the 3D is. 1x is the original arcade resolution; higher is sharper but needs a "
      "faster computer. (F5)",
      &display_menu_actions::scale_value, &display_menu_actions::scale_change));
  page.items.push_back(display_value_row(
      actions, "Antialiasing",
      "Smooths jagged edges on the 3D. Low smooths the edges for little cost; 2x and 3x draw the "
      "3D larger and look cleanest, but take a lot more power (lower the render scale if the "
      "game slows down).",
      &display_menu_actions::antialiasing_value, &display_menu_actions::antialiasing_change));
  page.items.push_back(display_value_row(
      actions, "3D renderer",
      "Which draws the 3D: the CPU, or the graphics card (GPU). Auto uses the GPU whenever it "
      "works here (the CPU if it can't).",
      &display_menu_actions::renderer_3d_value, &display_menu_actions::renderer_3d_change));
  if (a.show_graphics)
    page.items.push_back(display_value_row(
        actions, "Graphics driver",
        "Choose which graphics driver the GPU uses. Takes effect the next time the game starts.",
        &display_menu_actions::graphics_value, &display_menu_actions::graphics_change));
  // The front end's own rows go before Background filter, whether or not Graphics driver was added
  // above them.
  for (const menu_item& item : a.quality_items) page.items.push_back(item);
  if (a.show_background_filter)
    page.items.push_back(display_value_row(
        actions, "Background filter",
        "Smooth softens the stage backgrounds so they don't look blocky when enlarged. Off keeps "
        "their original pixels. Only matters above 1x.",
        &display_menu_actions::background_filter_value,
        &display_menu_actions::background_filter_change));
  page.items.push_back(display_back_row(a));
  return page;
}

menu_page display_screen_page(const shared_display_record& actions) {
  menu_page page;
  page.title = "Screen filter and colours";
  page.items.push_back(display_value_row(
      actions, "Screen filter",
      "Scanlines adds the dark lines between the arcade monitor's rows. CRT adds those, the "
      "monitor's red, green and blue stripes, and slightly darker corners. The lines need a "
      "large window or fullscreen to show.",
      &display_menu_actions::screen_filter_value, &display_menu_actions::screen_filter_change));
  page.items.push_back(display_value_row(
      actions, "CRT colours",
      "The colours as an arcade monitor showed them. Off keeps the game's original colours.",
      &display_menu_actions::crt_colours_value, &display_menu_actions::crt_colours_change));
  page.items.push_back(display_value_row(actions, "Brightness",
                                         "The picture's brightness; 100% is the game's own.",
                                         &display_menu_actions::brightness_value,
                                         &display_menu_actions::brightness_change));
  page.items.push_back(display_value_row(actions, "Gamma", "The middle tones; 100% is the game's own.",
                                         &display_menu_actions::gamma_value,
                                         &display_menu_actions::gamma_change));
  page.items.push_back(display_back_row(*actions));
  return page;
}

// Makes a row that shows a live summary and opens a finished sub-page. The opener is copied into
// the row, so the three rows can share one.
menu_item display_summary_row(const char* label, std::string help, std::function<std::string()> summary,
                      const std::function<void(menu_page)>& open_page, menu_page page) {
  menu_item item;
  item.label = label;
  item.help = std::move(help);
  item.value = std::move(summary);
  // The page is moved into the closure and stays constant there, so open_page is handed a copy on
  // each activation. The row can thus be opened again and starts from the page as it was built.
  item.activate = [open_page, page = std::move(page)] {
    if (open_page)
      open_page(page);
    else
      tell_missing_display_function("open_page");
  };
  return item;
}

}  // namespace

// Takes the parts by value, so moving the pages and summaries out of them touches only this
// function's copy. open_page is copied instead of moved because three rows need it.
menu_page make_display_root(display_root_parts parts) {
  menu_page page;
  page.title = "Display";
  page.items.push_back(display_summary_row("Picture", std::move(parts.picture_help),
                                   std::move(parts.picture_summary), parts.open_page,
                                   std::move(parts.picture)));
  page.items.push_back(display_summary_row(
      "Quality",
      "Render scale, antialiasing, renderer, LOD, draw distance, ray tracing and background "
      "filtering.",
      std::move(parts.quality_summary), parts.open_page, std::move(parts.quality)));
  page.items.push_back(display_summary_row("Screen filter and colours",
                                   "Screen filter, CRT colours, brightness and gamma.",
                                   std::move(parts.screen_summary), parts.open_page,
                                   std::move(parts.screen)));
  // The same fallback as display_back_row, written out because the parts carry the function
  // without its record.
  if (parts.back_item) {
    page.items.push_back(parts.back_item());
  } else {
    tell_missing_display_function("Back");
    menu_item back;
    back.label = "Back";
    page.items.push_back(std::move(back));
  }
  return page;
}

menu_page make_display_menu(display_menu_actions actions) {
  // From here on `actions` is moved from; what follows has to read through `shared`.
  const auto shared = std::make_shared<const display_menu_actions>(std::move(actions));
  display_root_parts parts;
  parts.open_page = shared->open_page;
  parts.back_item = shared->back_item;
  parts.picture = display_picture_page(shared);
  parts.quality = display_quality_page(shared);
  parts.screen = display_screen_page(shared);
  parts.picture_help = shared->show_free_camera
                           ? "Picture shape, frame rate, fullscreen and free camera."
                           : "Picture shape, frame rate and fullscreen.";
  // The summaries go through the same wrappers as the rows, so an unset function gives an empty
  // part and a log entry under the row's own label instead of an exception.
  const auto shape = shared_display_value(shared, &display_menu_actions::picture_shape_value, "Picture shape");
  const auto fps = shared_display_value(shared, &display_menu_actions::fps_value, "Frame rate");
  const auto fullscreen = shared_display_value(shared, &display_menu_actions::fullscreen_value, "Fullscreen");
  // Put together on each call, so the root page shows changes made in the sub-page. "4:3", "60
  // FPS" and "Off" give "4:3, 60 FPS, Off".
  parts.picture_summary = [shape, fps, fullscreen] {
    return shape() + ", " + fps() + ", " + fullscreen();
  };
  const auto scale = shared_display_value(shared, &display_menu_actions::scale_value, "Render scale");
  const auto antialiasing =
      shared_display_value(shared, &display_menu_actions::antialiasing_value, "Antialiasing");
  const auto renderer = shared_display_value(shared, &display_menu_actions::renderer_3d_value, "3D renderer");
  parts.quality_summary = [scale, antialiasing, renderer] {
    return scale() + ", AA " + antialiasing() + ", " + renderer();
  };
  const auto filter = shared_display_value(shared, &display_menu_actions::screen_filter_value, "Screen filter");
  const auto colours = shared_display_value(shared, &display_menu_actions::crt_colours_value, "CRT colours");
  const auto brightness = shared_display_value(shared, &display_menu_actions::brightness_value, "Brightness");
  const auto gamma = shared_display_value(shared, &display_menu_actions::gamma_value, "Gamma");
  parts.screen_summary = [filter, colours, brightness, gamma] {
    std::string text = filter();
    const std::string crt = colours();
    // The test is on the text: profile 0 must read exactly "Off" to be left out. A text with the
    // renderer suffix differs and is shown.
    if (crt != "Off") text += ", " + crt;
    // Names no numbers, only that something differs. "CRT" with colours "Off", brightness "100%"
    // and gamma "110%" reads "CRT, tuned".
    if (brightness() != "100%" || gamma() != "100%") text += ", tuned";
    return text;
  };
  return make_display_root(std::move(parts));
}

namespace display_texts {

namespace {

// Entry 0 is never shown from here, as picture_shape answers index 0 itself.
constexpr std::array<const char*, 6> shape_names = {"", "4:3", "16:10", "16:9", "21:9", "32:9"};
constexpr std::array<const char*, 3> filter_names = {"Off", "Scanlines", "CRT"};
// Indexed by the profile number, so the order is part of what a setting means. A new entry also
// needs the clamp in crt_colours widened.
constexpr std::array<const char*, 6> profile_names = {
    "Off",
    "Orva arcade (ARI, 9300 K)",
    "Sony PVM-20M2U (9300 K)",
    "BT.601 NTSC (9300 K, Japan)",
    "BT.601 NTSC (6500 K, US)",
    "BT.601 PAL (6500 K, Europe, Australia)",
};

}  // namespace

std::string scale(int scale) {
  return std::to_string(scale) + "x";
}

std::string solo_antialiasing(int antialiasing, int board_render_scale, int scale) {
  if (antialiasing == 0) return "Low";
  // Whole division: a board scale of 6 over a setting of 3 gives "2x", while 3 over 2 gives 1 and
  // so "Off". The lower bound of 1 keeps a scale of 0 from dividing by zero.
  const int factor = board_render_scale / std::max(1, scale);
  return factor <= 1 ? "Off" : std::to_string(factor) + "x";
}

// Shows the setting itself, not what a board draws with. Level 0 is "Low" and level 1 "Off", so
// the numbers do not rise with the quality.
std::string cabinet_antialiasing(int antialiasing) {
  if (antialiasing == 0) return "Low";
  if (antialiasing == 1) return "Off";
  return std::to_string(antialiasing) + "x";
}

std::string picture_shape(int shape, bool solo) {
  // Clamped before the lookup: -1 reads as 0, and 7 as 5, which is "32:9".
  const int index = std::clamp(shape, 0, 5);
  if (index == 0) return solo ? "Fit the window" : "Fit window";
  return shape_names[static_cast<size_t>(index)];
}

std::string frame_rate(int fps, bool solo) {
  return std::to_string(fps) + (solo && fps == 30 ? " FPS (Arcade)" : " FPS");
}

std::string on_off(bool on) {
  return on ? "On" : "Off";
}

std::string background_filter(bool on) {
  return on ? "Smooth" : "Off";
}

std::string screen_filter(int filter) {
  return filter_names[static_cast<size_t>(std::clamp(filter, 0, 2))];
}

std::string crt_colours(int profile, bool suffix) {
  // The name is made a std::string first, since two plain character pointers cannot be added.
  return std::string(profile_names[static_cast<size_t>(std::clamp(profile, 0, 5))]) +
         (suffix ? not_with_this_renderer : "");
}

std::string percent(int value, bool suffix) {
  return std::to_string(value) + "%" + (suffix ? not_with_this_renderer : "");
}

// Compares the settings themselves, unlike the Display page's summary, which compares their texts.
bool neutral_colours(int crt_colours, int brightness, int gamma) {
  return crt_colours == 0 && brightness == 100 && gamma == 100;
}

}  // namespace display_texts

namespace display_steps {

int wrapped(int value, int delta, int count) {
  // The remainder of a negative number is negative in C++, hence the second step. Value 0, delta
  // -1 and count 3 give -1, then 2, and 2 stays 2. The count must be above zero.
  return ((value + delta) % count + count) % count;
}

int antialiasing(int level, int delta, bool wrap) {
  constexpr std::array<int, 4> order = {1, 0, 2, 3};
  // A level not in the order counts as its first entry, Off.
  int at = 0;
  for (int i = 0; i < 4; ++i)
    if (order[static_cast<size_t>(i)] == level) at = i;
  // Steps the place in the order, not the level: from Low (0) one step up gives level 2. From Off
  // (1) one step down gives level 3 when wrapping and stays at Off when clamped.
  at = wrap ? wrapped(at, delta, 4) : std::clamp(at + delta, 0, 3);
  return order[static_cast<size_t>(at)];
}

int frame_rate(int fps, int delta) {
  constexpr std::array<int, 3> rates = {30, 60, 120};
  // A rate outside the list, such as 144, takes the place of 120, so a step up from it wraps to
  // 30.
  const int at = fps == 30 ? 0 : fps == 60 ? 1 : 2;
  return rates[static_cast<size_t>(wrapped(at, delta, 3))];
}

int brightness(int value, int delta) {
  // Steps from the value as it is, without rounding to a multiple of 5: 98 goes to 103. At the
  // ends it stops: 148 goes to 150.
  return std::clamp(value + 5 * delta, 50, 150);
}

int gamma(int value, int delta) {
  // The same step as brightness with a higher upper end, so 150 still goes on to 155 here.
  return std::clamp(value + 5 * delta, 50, 200);
}

}  // namespace display_steps
