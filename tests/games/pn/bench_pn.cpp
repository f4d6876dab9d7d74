// What the fighting game's hooks add to a frame: the synthetic program on a
// board built for "pn", with the module's hooks and with them removed; the
// hooks' busiest frame has the name picture armed and the name box shown.

#include <benchmark/benchmark.h>

#include "games/pn/pn.h"
#include "machine/karvex.h"
#include "tests/games/pn/pn_test_board.h"
#include "tests/games/pn/remix_fixture.h"
#include "tests/machine/synthetic_game.h"

namespace {

enum class hooks { none, idle, picture_without_box, picture_in_box };

void run_frames(benchmark::State& state, hooks kind) {
  karvex board{synthetic_game::make_regions(game::pn::game_id)};
  board.reset();
  board.run_frame();  // boot
  if (kind == hooks::none) board.gameplay() = game::gameplay_callbacks{};
  if (kind == hooks::picture_without_box || kind == hooks::picture_in_box) {
    const std::vector<uint32_t> pixels(56 * 64, 0x204080);
    game::pn::set_name_picture(board, pixels.data());
  }
  if (kind == hooks::picture_in_box) pn_test::draw_name_box(board, 0x3dff - 64 * 7);
  for (auto _ : state) {
    board.run_frame();
    board.audio_samples().clear();
  }
}

void bm_pn_frame_without_hooks(benchmark::State& state) {
  run_frames(state, hooks::none);
}
void bm_pn_frame_with_hooks(benchmark::State& state) {
  run_frames(state, hooks::idle);
}
void bm_pn_frame_picture_searching(benchmark::State& state) {
  run_frames(state, hooks::picture_without_box);
}
void bm_pn_frame_picture_in_box(benchmark::State& state) {
  run_frames(state, hooks::picture_in_box);
}

// The frame-end hook alone, on its busiest path: the search over the whole
// tile map for a box that is not there, and the box found last and kept.
void bm_pn_frame_end_hook(benchmark::State& state) {
  karvex board{synthetic_game::make_regions(game::pn::game_id)};
  board.reset();
  const std::vector<uint32_t> pixels(56 * 64, 0x204080);
  game::pn::set_name_picture(board, pixels.data());
  if (state.range(0) != 0) pn_test::draw_name_box(board, 0x3dff - 64 * 7);
  for (auto _ : state) {
    board.gameplay().on_frame_begin();
    board.gameplay().on_frame_end();
  }
}

// One made fighter into the first host record, moves and commands mixed,
// a new seed each time.
void bm_pn_make_fighter(benchmark::State& state) {
  auto board = pn_test::remix_board(pn_test::remix_fixture());
  game::pn::gameplay_state& s = pn_test::state(*board);
  s.read_cast_record();
  s.remix_moves = true;
  uint32_t seed = 1;
  for (auto _ : state) {
    s.seed = seed++;
    s.make_fighter(game::pn::first_host);
  }
}

// The book of names: 32768 fighters made and the image put back, on a
// fresh board each time.
void bm_pn_name_book(benchmark::State& state) {
  const pn_test::remix_images images = pn_test::remix_fixture();
  for (auto _ : state) {
    state.PauseTiming();
    auto board = pn_test::remix_board(images);
    pn_test::state(*board).read_cast_record();
    state.ResumeTiming();
    benchmark::DoNotOptimize(game::pn::name_book(*board).size());
  }
}

// The remix's frame end with two made fighters on the host records: on the
// select screen (arg 0; the apply at its first frame is not timed) and in a
// fight (arg 1).
void bm_pn_remix_end_frame(benchmark::State& state) {
  auto board = pn_test::remix_board(pn_test::remix_fixture());
  game::pn::gameplay_state& s = pn_test::state(*board);
  s.name_mode = {2, 2};
  s.name_value = {1234, 5678};
  s.switch_remix(true, true, false);
  const bool fight = state.range(0) != 0;
  if (fight) {
    pn_test::put_ram_byte(*board, 0x407483, 8);
    pn_test::put_ram(*board, 0x4006b0, game::pn::first_host, 4);
    pn_test::put_ram(*board, 0x4006b0 + 0x1800, game::pn::second_host, 4);
  } else {
    pn_test::draw_name_box(*board, 64 * 20 + 10);
  }
  uint64_t frame = 1000;
  board->set_frame_counter(frame);
  s.end_frame();
  for (auto _ : state) {
    board->set_frame_counter(++frame);
    s.end_frame();
  }
}

// The object hook for a stage object: no head entry, no build.
void bm_pn_draw_object_plain(benchmark::State& state) {
  auto board = pn_test::pn_board(0x1000);
  const game::gameplay_callbacks& hooks = board->gameplay();
  uint32_t polygon = 0x1000;
  for (auto _ : state) {
    game::object_hooks object = hooks.draw_object(0, 0, polygon, 0, nullptr);
    benchmark::DoNotOptimize(object);
    polygon = (polygon + 16) & 0x7ffff;
  }
}

// The colour hook on a made fighter's outfit (theme by the argument, skin
// matching on, theme 1 with its histogram), per polygon colour over every
// 5-bit colour in turn.
void bm_pn_colour_hook(benchmark::State& state) {
  auto board = pn_test::pn_board(0x1000);
  game::pn::gameplay_state& s = pn_test::state(*board);
  game::pn::colour_work work;
  work.state = &s;
  work.outfit_hue = 0.25f;
  work.outfit_theme = static_cast<int32_t>(state.range(0));
  work.histogram = &s.outfit_histograms[0xfd1000];
  work.skin_record = 0xfd1000;
  work.skin_reference = &s.skin_references[0xfd1000];
  *work.skin_reference = {0.5, 5.0, 8.0, 10};
  uint32_t colour = 0;
  for (auto _ : state) {
    int r = static_cast<int>(colour >> 10 & 31), g = static_cast<int>(colour >> 5 & 31),
        b = static_cast<int>(colour & 31);
    work(0x80000 + (colour & 63), 0, r, g, b);
    benchmark::DoNotOptimize(r + g + b);
    colour = (colour + 1) & 0x7fff;
    work.frame = colour >> 12;
  }
}

BENCHMARK(bm_pn_draw_object_plain);
BENCHMARK(bm_pn_colour_hook)->Arg(0)->Arg(1)->Arg(3)->Arg(6);
BENCHMARK(bm_pn_make_fighter)->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_pn_name_book)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK(bm_pn_frame_without_hooks)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(500)
    ->Repetitions(3);
BENCHMARK(bm_pn_frame_with_hooks)->Unit(benchmark::kMicrosecond)->Iterations(500)->Repetitions(3);
BENCHMARK(bm_pn_frame_picture_searching)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(500)
    ->Repetitions(3);
BENCHMARK(bm_pn_frame_picture_in_box)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(500)
    ->Repetitions(3);
BENCHMARK(bm_pn_frame_end_hook)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_pn_remix_end_frame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
