// A full menu page at 1920x1080 on SDL's software renderer: the steady frame
// (nothing changed), and frames after a value step or a selection move (the
// document rebuilt and laid out, then drawn).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "board/game/records.h"
#include "board/game/registry.h"
#include "games/game_host/game_host.h"
#include "host/menu/controls_pages.h"
#include "host/menu/display_menu.h"
#include "host/menu/game_pages.h"
#include "host/menu/menu_ui.h"
#include "host/menu/sound_pages.h"
#include "host/render/sdl2_renderer.h"
#include "host/settings/host_settings.h"
#include "machine/karvex.h"
#include "tests/machine/synthetic_game.h"

namespace {

struct drawn_menu {
  // Without a renderer the frame lays out at 1280x720 and draws nothing.
  explicit drawn_menu(bool with_renderer = true) {
    if (with_renderer) {
      renderer = kxr::sdl2_renderer::create_offscreen(1920, 1080);
    }
    menu.start(nullptr, renderer.get(), KX_MENU_ASSETS);
    menu_page page{"MENU", "Up and down choose, Return opens, Esc goes back.", {}};
    for (int i = 0; i < 14; ++i) {
      menu_item item;
      item.label = "Setting number " + std::to_string(i);
      item.value = [this] { return std::to_string(level) + "%"; };
      item.change = [this](int d) { level = (level + d + 101) % 101; };
      item.help = "What this setting does to the picture.";
      item.separated = i % 5 == 4;
      page.items.push_back(std::move(item));
    }
    menu.open(std::move(page), false);
    menu.draw();
  }
  // The menu's textures belong to the renderer, so the menu goes first.
  std::unique_ptr<kxr::renderer> renderer;
  menu_ui menu;
  int level = 50;
};

void bench_menu_frame(benchmark::State& state) {
  drawn_menu d;
  for (auto _ : state) d.menu.draw();
}
BENCHMARK(bench_menu_frame)->Unit(benchmark::kMicrosecond);

void bench_menu_value_step_frame(benchmark::State& state) {
  drawn_menu d;
  for (auto _ : state) {
    d.menu.change_value(+1);
    d.menu.draw();
  }
}
BENCHMARK(bench_menu_value_step_frame)->Unit(benchmark::kMicrosecond);

void bench_menu_selection_frame(benchmark::State& state) {
  drawn_menu d;
  for (auto _ : state) {
    d.menu.move_selection(+1);
    d.menu.draw();
  }
}
BENCHMARK(bench_menu_selection_frame)->Unit(benchmark::kMicrosecond);

// The document engine's share of a value step: rows regenerated, the document
// rebuilt and laid out, nothing drawn.
void bench_menu_value_step_layout(benchmark::State& state) {
  drawn_menu d(false);
  for (auto _ : state) {
    d.menu.change_value(+1);
    d.menu.draw();
  }
}
BENCHMARK(bench_menu_value_step_layout)->Unit(benchmark::kMicrosecond);

// A game with no rows of its own and a play style.
class bench_page_host final : public game_host {
 public:
  const ::romset& romset() const override { std::abort(); }
  const ::control_layout& control_layout() override { std::abort(); }
  bool has_play_style() const override { return true; }
};

// The Display pages over a record of plain settings, and the single
// cabinet's Sound and Game pages, over the root page.
struct page_menus {
  page_menus() : machine(synthetic_game::make_regions()) {
    display_menu_actions a;
    a.open_page = [this](menu_page page) { shown.menu.push_page(std::move(page)); };
    a.back_item = [this] {
      menu_item back;
      back.label = "Back";
      back.activate = [this] { shown.menu.back(); };
      return back;
    };
    a.picture_shape_help = "The game's shape sentence. ";
    auto text = [this](int& value) {
      return [this, &value] { return display_texts::percent(value, colours_given_up); };
    };
    auto step = [](int& value) {
      return [&value](int d) { value = display_steps::wrapped(value, d, 6); };
    };
    size_t next_value = 0;
    size_t next_change = 0;
    for (auto* value :
         {&a.scale_value, &a.antialiasing_value, &a.renderer_3d_value, &a.graphics_value,
          &a.picture_shape_value, &a.fps_value, &a.fullscreen_value, &a.background_filter_value,
          &a.screen_filter_value, &a.crt_colours_value, &a.brightness_value, &a.gamma_value,
          &a.show_fps_value, &a.free_camera_value})
      *value = text(values[next_value++]);
    for (auto* change :
         {&a.scale_change, &a.antialiasing_change, &a.renderer_3d_change, &a.graphics_change,
          &a.picture_shape_change, &a.fps_change, &a.fullscreen_change, &a.background_filter_change,
          &a.screen_filter_change, &a.crt_colours_change, &a.brightness_change, &a.gamma_change,
          &a.show_fps_change, &a.free_camera_change})
      *change = step(values[next_change++]);
    a.show_graphics = true;
    a.show_background_filter = true;
    display = make_display_menu(std::move(a));
    // The sub-pages as the Display page's rows open them.
    for (size_t row = 0; row < 3; ++row) {
      display.items[row].activate();
      subpages.push_back(shown.menu.pages().back());
      shown.menu.back();
    }
    sound = make_solo_sound_page({.settings = settings,
                                  .settings_changed = changed,
                                  .machine = machine,
                                  .host = host,
                                  .menu = shown.menu});
    game = make_solo_game_page({.settings = settings,
                                .settings_changed = changed,
                                .host = host,
                                .menu = shown.menu,
                                .reset_machine = [](bool, bool) {}});
  }

  drawn_menu shown;
  karvex machine;
  bench_page_host host;
  host_settings settings;
  bool changed = false;
  bool colours_given_up = false;
  int values[14] = {};
  menu_page display;
  std::vector<menu_page> subpages;
  menu_page sound;
  menu_page game;
};

// Opening a page over the root and drawing its first frame; the way back is
// not timed.
void bench_menu_open_page(benchmark::State& state) {
  page_menus m;
  const int which = static_cast<int>(state.range(0));
  const menu_page& page = which == 0   ? m.display
                          : which <= 3 ? m.subpages[static_cast<size_t>(which - 1)]
                          : which == 4 ? m.sound
                                       : m.game;
  const char* names[] = {"Display", "Picture", "Quality", "Screen filter and colours",
                         "Sound",   "Game"};
  state.SetLabel(names[which]);
  for (auto _ : state) {
    m.shown.menu.push_page(page);
    m.shown.menu.draw();
    state.PauseTiming();
    m.shown.menu.back();
    m.shown.menu.draw();
    state.ResumeTiming();
  }
}
BENCHMARK(bench_menu_open_page)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

// A value step on the Picture page and the frame that shows it.
void bench_menu_display_value_step(benchmark::State& state) {
  page_menus m;
  m.shown.menu.push_page(m.subpages[0]);
  m.shown.menu.draw();
  for (auto _ : state) {
    m.shown.menu.change_value(+1);
    m.shown.menu.draw();
  }
}
BENCHMARK(bench_menu_display_value_step)->Unit(benchmark::kMicrosecond);

// The racing game's keyboard page of player 1 in the single cabinet.
struct keyboard_menu {
  keyboard_menu() {
    const game::controls& controls = game::game_controls("qd");
    settings.players[0] = player_controls::defaults(0, controls);
    const solo_controls_context context{.settings = settings,
                                        .pads = pads,
                                        .menu = shown.menu,
                                        .layout = controls.layout,
                                        .game_controls = controls,
                                        .pads_swapped = swapped,
                                        .settings_changed = changed,
                                        .reopen_gamepads = [] {}};
    shown.menu.push_page(make_solo_controls_page(context));
    shown.menu.activate_selected();  // Player 1
    shown.menu.select(1);
    shown.menu.activate_selected();  // Keyboard
    keyboard = shown.menu.pages().back();
    shown.menu.back();
    shown.menu.draw();
  }
  drawn_menu shown;
  host_settings settings;
  std::array<SDL_GameController*, 2> pads{};
  bool swapped = false;
  bool changed = false;
  menu_page keyboard;
};

// Opening the keyboard page and drawing its first frame.
void bench_menu_open_keyboard_page(benchmark::State& state) {
  keyboard_menu m;
  for (auto _ : state) {
    m.shown.menu.push_page(m.keyboard);
    m.shown.menu.draw();
    state.PauseTiming();
    m.shown.menu.back();
    m.shown.menu.draw();
    state.ResumeTiming();
  }
}
BENCHMARK(bench_menu_open_keyboard_page)->Unit(benchmark::kMicrosecond);

// A key captured on the keyboard page and the frame that shows it; the
// capture's start (its prompt drawn) is not timed.
void bench_menu_key_captured(benchmark::State& state) {
  keyboard_menu m;
  m.shown.menu.push_page(m.keyboard);
  m.shown.menu.draw();
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    m.shown.menu.activate_selected();
    m.shown.menu.draw();
    key.key.keysym.scancode = n++ % 2 ? SDL_SCANCODE_A : SDL_SCANCODE_B;
    state.ResumeTiming();
    m.shown.menu.handle_event(key);
    m.shown.menu.draw();
  }
}
BENCHMARK(bench_menu_key_captured)->Unit(benchmark::kMicrosecond);

}  // namespace
