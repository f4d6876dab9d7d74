// A full menu page at 1920x1080 on SDL's software renderer: the steady frame
// (nothing changed), and frames after a value step or a selection move (the
// document rebuilt and laid out, then drawn).
#include <benchmark/benchmark.h>

#include "host/menu/menu_ui.h"
#include "host/render/sdl2_renderer.h"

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

}  // namespace
