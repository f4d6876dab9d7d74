// The sky's costs: scaling a 24-row tile picture at render scale 3 with the
// filter on over the job's 4 bands (into the last output and into a new one), drawing the sky into
// a 2x 16:9 frame on the row pool with 8 workers, and what starting a scaling job adds to a frame.
#include <benchmark/benchmark.h>

#include "base/threads/row_pool.h"
#include "sky_fixture.h"

namespace {

sky::sky_source tile_picture() {
  sky::sky_source art{24, std::vector<uint32_t>(size_t{2048} * 192), 2048, 192, true};
  for (size_t i = 0; i < art.pixels.size(); ++i)
    art.pixels[i] = static_cast<uint32_t>((i / 8) * 2654435761u) & 0xffffff;
  return art;
}

// The scaling itself: the output and the buffers are those of the last
// call, as for a job after the first. With `fresh_output` the output is new
// every time, as for a job after the last one was taken (its pages are
// cleared and faulted in).
void scale_sky_px_4_bands(benchmark::State& state, bool fresh_output) {
  const sky::sky_source art = tile_picture();
  std::vector<uint32_t> out;
  sky::scale_buffers scratch;
  const sky::row_runner bands = [](int rows, const sky::row_job& job) {
    sky::run_bands(4, rows, job);
  };
  sky::scale_sky_px(art, 3, true, out, bands, &scratch);
  for (auto _ : state) {
    if (fresh_output) std::vector<uint32_t>().swap(out);
    sky::scale_sky_px(art, 3, true, out, bands, &scratch);
    benchmark::DoNotOptimize(out.data());
  }
}
void BM_scale_sky_px_scale_3_softened_4_bands(benchmark::State& state) {
  scale_sky_px_4_bands(state, false);
}
BENCHMARK(BM_scale_sky_px_scale_3_softened_4_bands)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_scale_sky_px_scale_3_softened_4_bands_fresh_output(benchmark::State& state) {
  scale_sky_px_4_bands(state, true);
}
BENCHMARK(BM_scale_sky_px_scale_3_softened_4_bands_fresh_output)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A sky state showing a 24-row art at scale 2 in a 16:9 frame (side 93).
struct frame_sky : sky_test::sky_fixture {
  bitmap_rgb32 frame;
  explicit frame_sky(row_pool& pool) {
    const sky_test::panorama p{.rows = 24, .word = sky_test::unique_word};
    write_panorama(p);
    add_entry("sky", p.table);
    sky.build_sky_list();
    sky.inputs.rows = [&pool](int rows, const sky::row_job& job) { pool.run(rows, job); };
    sky.inputs.render_scale = 2;
    sky.inputs.side_width = 93;
    sky.inputs.wide_frame = true;
    std::vector<uint32_t> picture(size_t{2048} * 192, 0x406080);
    sky.set_sky_picture("sky", std::move(picture), 2048, 192);
    sky.scale_sky(0);
    sky.frame_sky = 0;
    sky.sky_offset = 700;
    record_sources(0, 0, 384, 48);
    frame.resize(2 * (496 + 186), 768);
  }
};

void BM_draw_sky_2x_16_9_8_workers(benchmark::State& state) {
  row_pool pool(8);
  frame_sky f(pool);
  for (auto _ : state) {
    f.sky.draw_sky(f.frame, 0.25f, 0.0f);
    benchmark::DoNotOptimize(f.frame.pixels.data());
  }
}
BENCHMARK(BM_draw_sky_2x_16_9_8_workers)->Unit(benchmark::kMicrosecond)->UseRealTime();

// What sky_ready costs a frame: asked for the shown picture (nothing to do),
// and asked for a picture at another scale (a job starts; the last one has
// finished outside the timing).
void BM_sky_ready_shown(benchmark::State& state) {
  row_pool pool(0);
  frame_sky f(pool);
  for (auto _ : state) benchmark::DoNotOptimize(f.sky.sky_ready(0));
}
BENCHMARK(BM_sky_ready_shown)->Unit(benchmark::kMicrosecond);

void BM_sky_ready_starting_a_job(benchmark::State& state) {
  row_pool pool(0);
  frame_sky f(pool);
  f.sky.job_threads = 8;
  int32_t scale = 2;
  for (auto _ : state) {
    scale = scale == 3 ? 4 : 3;  // neither is the shown scale
    f.sky.inputs.render_scale = scale;
    benchmark::DoNotOptimize(f.sky.sky_ready(0));
    state.PauseTiming();
    f.sky.wait_for_job();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_sky_ready_starting_a_job)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Iterations(30);

}  // namespace
