#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "sky_fixture.h"

namespace {

// A sky state whose art 0 has a host picture, so that it needs no build
// from tiles; the job's bands count from 8 hardware threads.
struct job_fixture : sky_test::sky_fixture {
  explicit job_fixture(int32_t scale = 2) {
    const sky_test::panorama p{.rows = 2, .word = sky_test::unique_word};
    write_panorama(p);
    add_entry("sky", p.table);
    std::vector<uint32_t> picture(300 * 40);
    for (size_t i = 0; i < picture.size(); ++i)
      picture[i] = static_cast<uint32_t>(i * 2654435761u) & 0xffffff;
    EXPECT_TRUE(sky.set_sky_picture("sky", std::move(picture), 300, 40));
    sky.inputs.render_scale = scale;
    sky.job_threads = 8;
  }
};

TEST(sky_job, band_counts) {
  const std::pair<unsigned, int> cases[] = {{0, 1}, {1, 1}, {2, 1}, {3, 1},
                                            {4, 2}, {8, 4}, {64, 4}};
  for (const auto& [threads, bands] : cases) EXPECT_EQ(sky::band_count(threads), bands) << threads;
}

TEST(sky_job, bands_cover_every_row_once) {
  for (int bands : {1, 3, 4}) {
    std::vector<std::atomic<int>> seen(10);
    std::atomic<int> band_zero_first{-1};
    const std::thread::id caller = std::this_thread::get_id();
    sky::run_bands(bands, 10, [&](int first, int end) {
      if (std::this_thread::get_id() == caller) band_zero_first = first;
      for (int r = first; r < end; ++r) seen[r] += 1;
    });
    for (int r = 0; r < 10; ++r) EXPECT_EQ(seen[r].load(), 1) << bands << " bands, row " << r;
    EXPECT_EQ(band_zero_first.load(), 0) << "band 0 runs on the caller";
  }
}

// Asked every frame from frame 100 on: one job, taken in frame 110; asked
// again in that frame: ready without another job.
TEST(sky_job, taken_in_the_tenth_frame) {
  job_fixture f;
  for (uint64_t frame = 100; frame < 110; ++frame) {
    f.sky.inputs.frame_counter = frame;
    EXPECT_FALSE(f.sky.sky_ready(0)) << frame;
  }
  EXPECT_EQ(f.sky.sky_sequence_counter, 1u);
  f.sky.inputs.frame_counter = 110;
  EXPECT_TRUE(f.sky.sky_ready(0));
  EXPECT_TRUE(f.sky.sky_ready(0));
  EXPECT_EQ(f.sky.statistics.jobs, 1u);
  EXPECT_EQ(f.sky.sky_sequence_counter, 1u);
  EXPECT_EQ(f.sky.sky_front.size(), size_t{4096} * 32);
  EXPECT_EQ(f.sky.shown_sky, 0);
  EXPECT_EQ(f.sky.shown_sky_scale, 2);
  EXPECT_TRUE(f.sky.sky_back.empty());
  // The front picture is the scaler's own result.
  std::vector<uint32_t> direct;
  const sky::sky_art& art = f.sky.sky_arts[0];
  sky::scale_sky_px({art.rows, *art.pixels, art.width, art.height, false}, 2, false, direct,
                    [](int rows, const sky::row_job& job) { job(0, rows); });
  EXPECT_TRUE(direct == f.sky.sky_front);
  // A new scale starts a new job.
  f.sky.inputs.render_scale = 3;
  EXPECT_FALSE(f.sky.sky_ready(0));
  EXPECT_EQ(f.sky.sky_sequence_counter, 2u);
}

TEST(sky_job, taken_at_once_in_a_stopped_redraw_or_under_the_replay_camera) {
  for (int flag = 0; flag < 2; ++flag) {
    job_fixture f;
    f.sky.inputs.frame_counter = 5;
    (flag == 0 ? f.sky.inputs.stopped_redraw : f.sky.inputs.replay_camera_active) = true;
    EXPECT_TRUE(f.sky.sky_ready(0)) << flag;
    EXPECT_EQ(f.sky.sky_front_sequence, 1u);
  }
}

// The finished picture reaches the compositor before the board takes it.
TEST(sky_job, finished_picture_for_the_compositor) {
  job_fixture f;
  sky::sky_picture_view view;
  EXPECT_FALSE(f.sky.sky_picture(view));
  f.sky.inputs.frame_counter = 1;
  EXPECT_FALSE(f.sky.sky_ready(0));
  f.sky.wait_for_job();
  ASSERT_TRUE(f.sky.sky_picture(view));
  EXPECT_EQ(view.width, 4096);
  EXPECT_EQ(view.height, 32);
  EXPECT_EQ(view.stride, 4096);
  EXPECT_EQ(view.key, 1u);
  f.sky.inputs.frame_counter = 2;
  EXPECT_FALSE(f.sky.sky_ready(0)) << "still taken only in the tenth frame";
  f.sky.inputs.frame_counter = 11;
  EXPECT_TRUE(f.sky.sky_ready(0));
  EXPECT_EQ(f.sky.sky_front_sequence, 1u);
  EXPECT_FALSE(f.sky.sky_picture(view)) << "no pending job";
}

// The board draws while the job writes its back picture; the state goes
// away with a job still running.
TEST(sky_job, job_beside_the_frame_and_destruction) {
  auto f = std::make_unique<job_fixture>(3);
  f->sky.inputs.frame_counter = 1;
  f->sky.scale_sky(0);  // the shown picture the frame draws meanwhile
  f->sky.inputs.render_scale = 2;
  EXPECT_FALSE(f->sky.sky_ready(0));
  uint64_t sum = 0;
  for (uint32_t v : f->sky.sky_front) sum += v;
  EXPECT_GT(sum, 0u);
  sky::sky_picture_view view;
  (void)f->sky.sky_picture(view);
  f.reset();
}

// The job reads the art's pixels while the board builds a new picture of
// the art from changed colours: the job's picture is that of the pixels it
// started with, and the art's old pixels stay as they were.
TEST(sky_job, new_tile_picture_beside_a_running_job) {
  sky_test::sky_fixture f;
  const sky_test::panorama p{.rows = 2, .word = sky_test::unique_word};
  f.write_panorama(p);
  f.add_entry("sky", p.table);
  f.sky.job_threads = 8;
  f.sky.inputs.render_scale = 2;
  f.sky.build_sky_list();
  sky::sky_art& art = f.sky.sky_arts[0];
  f.sky.inputs.replay_camera_active = true;  // built at once
  ASSERT_TRUE(f.sky.build_sky_pixels(art));
  f.sky.inputs.replay_camera_active = false;
  const std::shared_ptr<const std::vector<uint32_t>> first = art.pixels;
  const std::vector<uint32_t> first_copy = *first;
  f.sky.inputs.frame_counter = 1;
  EXPECT_FALSE(f.sky.sky_ready(0));
  for (int32_t palette : art.palettes)
    for (int k = 0; k < 16; ++k) f.colours[static_cast<size_t>(palette * 16 + k)] ^= 0x808080;
  f.sky.inputs.replay_camera_active = true;
  ASSERT_TRUE(f.sky.build_sky_pixels(art));
  EXPECT_NE(art.pixels, first) << "a new picture, not the running job's";
  EXPECT_TRUE(*first == first_copy);
  f.sky.wait_for_job();
  sky::sky_picture_view view;
  ASSERT_TRUE(f.sky.sky_picture(view));
  std::vector<uint32_t> direct;
  sky::scale_sky_px({2, first_copy, 2048, 16, true}, 2, false, direct,
                    [](int rows, const sky::row_job& job) { job(0, rows); });
  ASSERT_EQ(direct.size(), static_cast<size_t>(view.width) * view.height);
  EXPECT_TRUE(std::equal(direct.begin(), direct.end(), view.pixels));
}

// A host picture for the art of the pending job waits for it and drops it.
TEST(sky_job, host_picture_drops_the_pending_job) {
  job_fixture f;
  f.sky.inputs.frame_counter = 1;
  EXPECT_FALSE(f.sky.sky_ready(0));
  EXPECT_TRUE(f.sky.job_pending());
  EXPECT_TRUE(f.sky.set_sky_picture("sky", std::vector<uint32_t>(16, 5), 4, 4));
  EXPECT_FALSE(f.sky.job_pending());
  EXPECT_EQ(f.sky.shown_sky, -1);
}

}  // namespace
