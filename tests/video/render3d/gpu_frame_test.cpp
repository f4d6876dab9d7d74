// The GPU frame on a scripted backend: the two roads and the CPU's redraw
// when either fails, the check cadence, the limits of a judged check and its
// pretended differences, the start-up scene, and the switches that let the
// GPU draw a machine's 3D.
#include <gtest/gtest.h>

#include <string>

#include "gpu_rig.h"
#include "video/picture/picture_parts.h"

namespace gpu_frame_test {

using kx_test::box_quad;
using kx_test::gpu_rig;
using kx_test::quad_spec;

// Pixels that no polygon reached keep this value; the checks below use it to tell untouched ground
// from drawn ground.
constexpr uint32_t empty = picture::pixel_empty;

// One box over the whole picture and n - 1 small ones on it below its first
// eight rows.
std::vector<quad_spec> boxes(int n, int32_t width, int32_t height) {
  // This box gives the first eight rows one known colour, 0x00404040. spoil() changes pixels from
  // the start of the picture, 501 at most on a 100-wide picture and 144 on a 40-wide one, so the
  // spoilt pixels fall within the 800 or 320 that no small box touches.
  std::vector<quad_spec> quads = {
      box_quad(0, 0, static_cast<float>(width), static_cast<float>(height), 0x00404040, 0, 100)};
  for (int i = 1; i < n; ++i) {
    // The remainders keep the 3 x 3 boxes inside the picture: x is at most width - 5 and y at most
    // height - 5. For i = 6 at 40 x 40, x is 42 % 36 = 6 and y is 8 + 78 % 28 = 30. The width must
    // exceed 4 and the height 12, or the divisor is zero or negative.
    const float x = static_cast<float>((i * 7) % (width - 4));
    const float y = static_cast<float>(8 + (i * 13) % (height - 12));
    quads.push_back(box_quad(x, y, x + 3, y + 3, 0x00102030 + static_cast<uint32_t>(i), 0, 1));
  }
  return quads;
}

// A picture of width x height for the frame and the view.
void size_picture(gpu_rig& g, int32_t width, int32_t height) {
  // The view's clip limits are inclusive, hence the - 1 below. Bitmap and clip have to change
  // together, since the scenes are built for the new size.
  g.r.bitmap.resize(width, height);
  g.r.clear();
  render3d::view_t& v = *g.renderer.view;
  v.clip_min_x = 0;
  v.clip_max_x = width - 1;
  v.clip_min_y = 0;
  v.clip_max_y = height - 1;
}

// The scripted backend draws exactly, then spoils `tags` pixels in their top
// byte (drawn on one only) and the next `colours` in blue by 16 (beyond rounding).
void spoil(gpu_rig& g, int64_t tags, int64_t colours) {
  // The old painter is copied before it is replaced, and the new one holds that copy and both
  // counts by value, so it outlives this call. A second call on the same painter would wrap the
  // first, and equal counts would cancel out, as the same bits are flipped twice.
  const auto exact = g.backend->paint;
  g.backend->paint = [=](uint32_t* pixels, int32_t width, int32_t height) {
    exact(pixels, width, height);
    // On the big box this turns 00404040 into 02404040: the colour stays, only the top byte
    // differs.
    for (int64_t i = 0; i < tags; ++i) pixels[i] ^= 0x02000000;
    // Blue goes from 0x40 to 0x50, a step of 16, which is over the 8 that still counts as
    // rounding. The range starts where the tags end, so no pixel is counted under both kinds.
    for (int64_t i = tags; i < tags + colours; ++i) pixels[i] ^= 0x10;
    return true;
  };
}

// Both conditions must hold: at least 200 records, and a count of GPU frames that divides by 60,
// zero included. The count is read before the frame adds itself to it, so a frame that starts at
// 60 is judged and one that starts at 61 is not.
TEST(gpu_frame, checks_are_judged_on_frames_of_200_records_at_every_60th_gpu_frame) {
  gpu_rig g(1);
  struct case_ {
    int quads;
    uint64_t gpu_frames;
    bool judged;
  };
  for (const case_& c :
       {case_{199, 60, false}, case_{200, 60, true}, case_{200, 61, false}, case_{200, 0, true}}) {
    g.start_again(1);
    // The reset leaves three judged checks to go; a frame that is judged uses up one, so 2 or 3
    // are left below.
    g.renderer.reset_gpu3d_checks();
    g.gpu.gpu_frames = c.gpu_frames;
    g.frame({boxes(c.quads, g.r.bitmap.width, g.r.bitmap.height)});
    EXPECT_EQ(g.gpu.checked, c.judged ? 1u : 0u) << c.quads << " at " << c.gpu_frames;
    EXPECT_EQ(g.gpu.checks_left, c.judged ? 2 : 3) << c.quads << " at " << c.gpu_frames;
    EXPECT_EQ(g.gpu.gpu_frames, c.gpu_frames + 1);
    EXPECT_TRUE(g.gpu.gpu_drew);
    EXPECT_EQ(g.gpu.polygon_count, c.quads);
    EXPECT_EQ(g.gpu.gpu_ms, 0.5);
  }
}

// With a check period of 0 nothing will compare pictures after the third good check, so the CPU's
// buffers can go. A period of 1000 still needs them for its later checks, so they stay.
TEST(gpu_frame, three_identical_checks_let_the_cpu_buffers_go_unless_a_period_keeps_them) {
  gpu_rig g(2);
  for (const int period : {0, 1000}) {
    g.start_again(2);
    g.r.rig.presentation.shadow_receiver_bound = 0x100;
    g.renderer.reset_gpu3d_checks();
    g.gpu.check_period = period;
    // Overwritten on each turn, so after the loop it holds the third frame's output alone; the
    // first two frames have to be silent.
    std::string told;
    for (uint64_t k = 0; k < 3; ++k) {
      // Gives 60, 120 and 180: three judged frames in a row, none of them a multiple of 1000, so
      // the period adds no check of its own and the total stays at three.
      g.gpu.gpu_frames = 60 * k + 60;
      testing::internal::CaptureStderr();
      g.frame({boxes(250, g.r.bitmap.width, g.r.bitmap.height)});
      told = testing::internal::GetCapturedStderr();
      EXPECT_EQ(g.gpu.checks_left, 2 - static_cast<int>(k));
      if (k < 2) {
        EXPECT_EQ(told, "");
      }
    }
    EXPECT_EQ(g.gpu.checked, 3u);
    EXPECT_EQ(g.gpu.failures, 0u);
    const std::string checked =
        "the 3D on the GPU: the game's pictures checked against the CPU's, pixel for pixel\n";
    if (period == 0) {
      // Only the start is compared, because the line about the buffers follows it, and the search
      // for that line stops before the amount in its brackets.
      EXPECT_EQ(told.substr(0, checked.size()), checked);
      EXPECT_NE(told.find("the 3D on the GPU: the CPU's drawing buffers let go ("),
                std::string::npos);
      EXPECT_TRUE(g.gpu.check_picture.pixels.empty());
      // Capacity rather than size: a cleared vector has size 0 but still holds its memory, while 0
      // here shows that the memory was given back.
      EXPECT_EQ(g.renderer.raster.owner_buffer.capacity(), 0u);
    } else {
      EXPECT_EQ(told, checked);
      EXPECT_FALSE(g.gpu.check_picture.pixels.empty());
    }
  }
}

TEST(gpu_frame, the_limits_of_a_judged_check) {
  // At 40 x 40 only the beyond-rounding limit is raised to 64: 5 % of 1600 is 80.
  struct limits_case {
    int32_t width, height;
    bool player_chose_gpu;
    int64_t beyond_rounding, drawn_on_one_only;
  };
  // By default 1 % of the pixels may differ beyond rounding and 5 % may be drawn on one only: 100
  // and 500 of 10000. When the player chose the GPU these become 10 % and 25 %: 1000 and 2500, or
  // 160 and 400 of 1600. Without the raise to 64, 1 % of 1600 would be just 16.
  for (const limits_case& c :
       {limits_case{100, 100, false, 100, 500}, limits_case{40, 40, false, 64, 80},
        limits_case{100, 100, true, 1000, 2500}, limits_case{40, 40, true, 160, 400}}) {
    const render3d::difference_limits l =
        render3d::picture_limits(c.width, c.height, c.player_chose_gpu);
    EXPECT_EQ(l.beyond_rounding, c.beyond_rounding) << c.width;
    EXPECT_EQ(l.drawn_on_one_only, c.drawn_on_one_only) << c.width;
  }

  struct case_ {
    int32_t size;
    int64_t tags, colours;
    bool fails;
  };
  // Each limit is tried at its exact value, which passes, and at one more, which fails. The two
  // kinds are judged apart: 80 and 64 at 40 x 40 make 144 differing pixels and still pass, while
  // 81 of the first kind alone fail.
  const std::vector<case_> cases = {
      {100, 500, 0, false}, {100, 501, 0, true}, {100, 0, 100, false}, {100, 0, 101, true},
      {100, 3, 2, false},   {40, 80, 64, false}, {40, 81, 0, true},    {40, 0, 65, true},
  };
  gpu_rig g(1);
  for (const case_& c : cases) {
    g.start_again(1);
    size_picture(g, c.size, c.size);
    g.renderer.reset_gpu3d_checks();
    spoil(g, c.tags, c.colours);
    const std::vector<quad_spec> scene = boxes(200, c.size, c.size);
    // The reference is drawn and copied before the GPU frame, so it can be compared with whatever
    // that frame leaves in the bitmap.
    const bitmap_rgb32 cpu = g.cpu_picture({scene});
    testing::internal::CaptureStderr();
    g.frame({scene});
    const std::string told = testing::internal::GetCapturedStderr();
    const std::string what = std::to_string(c.size) + ": " + std::to_string(c.tags) + " and " +
                             std::to_string(c.colours);
    // The text stops before the GPU's value because that depends on the case: 02404040 when the
    // first pixel is tagged, 00404050 when only colours are spoilt.
    const std::string line = "gpu3d check: frame 0 " + std::to_string(c.size) + "x" +
                             std::to_string(c.size) + ": " + std::to_string(c.tags + c.colours) +
                             " pixels differ (first at 0,0: cpu 00404040 gpu ";
    EXPECT_EQ(told.substr(0, line.size()), line) << what;
    // A picture with differences is counted here even when it stays within the limits; failures
    // and wrong_pictures count it only beyond them.
    EXPECT_EQ(g.gpu.differing_checks, 1u) << what;
    EXPECT_EQ(g.gpu.failures, c.fails ? 1u : 0u) << what;
    EXPECT_EQ(g.gpu.wrong_pictures, c.fails ? 1u : 0u) << what;
    // One failed judgement ends the checks at once, where a passed one uses up a single check of
    // the three.
    EXPECT_EQ(g.gpu.checks_left, c.fails ? 0 : 2) << what;
    if (c.fails) {
      EXPECT_NE(
          told.find("the 3D on the GPU: its picture isn't the CPU's (" +
                    std::to_string(c.tags + c.colours) + " pixels differ, " +
                    std::to_string(c.tags) + " drawn on one only, " + std::to_string(c.colours) +
                    " by more than 8): the CPU's 3D from now on\n"),
          std::string::npos)
          << what;
      EXPECT_EQ(g.r.bitmap.pixels, cpu.pixels) << what;  // the frame shows the CPU's picture
    } else {
      // The largest colour step is reported as 0 when only tags differ, which shows that the top
      // byte takes no part in the colour comparison.
      EXPECT_NE(told.find("the 3D on the GPU: " + std::to_string(c.tags + c.colours) + " of " +
                          std::to_string(c.size) + " x " + std::to_string(c.size) +
                          " pixels differ by rounding (" + std::to_string(c.tags) +
                          " drawn on one only, " + std::to_string(c.colours) +
                          " by more than 8, colours by " + (c.colours ? "16" : "0") +
                          " at most): keeping the GPU\n"),
                std::string::npos)
          << what;
      // A picture within the limits is not corrected: the frame shows the GPU's pixels, the spoilt
      // ones among them.
      EXPECT_NE(g.r.bitmap.pixels, cpu.pixels) << what;
    }
  }
}

TEST(gpu_frame, pretended_differences_count_as_drawn_on_one_only) {
  struct case_ {
    int64_t differing, pretend, pixels, counted;
  };
  // The pretended count is added to the real one and capped at the size of the picture: 95 + 5
  // gives 100, and 96 + 5 gives 100 as well. A value of -1 stands for the whole picture, and 0
  // leaves the real count alone.
  for (const case_& c : {case_{0, 5, 100, 5}, case_{95, 5, 100, 100}, case_{96, 5, 100, 100},
                         case_{3, -1, 100, 100}, case_{3, 0, 100, 3}}) {
    EXPECT_EQ(render3d::with_pretended(c.differing, c.pretend, c.pixels), c.counted)
        << c.differing << " + " << c.pretend;
  }
  // Every pixel pretended: an exact GPU fails its judged check.
  gpu_rig g(1);
  size_picture(g, 100, 100);
  g.renderer.switches.from_start.gpu3d_test_diff = -1;
  g.renderer.reset_gpu3d_checks();
  testing::internal::CaptureStderr();
  // 200 boxes on the first GPU frame make this a judged check. The backend draws exactly, so all
  // 10000 differences are pretended; they count as drawn on one only and exceed that limit of 500.
  g.frame({boxes(200, 100, 100)});
  const std::string told = testing::internal::GetCapturedStderr();
  EXPECT_NE(told.find("(10000 pixels differ, 10000 drawn on one only, 0 by more than 8)"),
            std::string::npos)
      << told;
  EXPECT_EQ(g.gpu.failures, 1u);
  EXPECT_EQ(g.gpu.checks_left, 0);
}

// With a period of 2 the GPU frames 0 and 2 are compared and frame 1 is not. One box is far below
// the 200 records of a judged check, so a difference is told and counted but can't turn the GPU
// off.
TEST(gpu_frame, unjudged_checks_come_every_check_period_and_only_report) {
  gpu_rig g(1);
  g.gpu.check_period = 2;
  spoil(g, 1, 0);
  std::string told;
  for (int k = 0; k < 3; ++k) {
    // This number only appears in the message; which frame is checked depends on gpu_frames.
    // Starting at 40 keeps the two apart in the expected text.
    g.r.rig.frame_counter = 40 + k;
    testing::internal::CaptureStderr();
    g.frame({{box_quad(0, 0, 10, 10, 0x00123456)}});
    // The output is added up, so the exact comparison below also shows that frame 41 said nothing.
    told += testing::internal::GetCapturedStderr();
  }
  EXPECT_EQ(told,
            "gpu3d check: frame 40 496x384: 1 pixels differ (first at 0,0: cpu 00123456 gpu "
            "02123456)\n"
            "gpu3d check: frame 42 496x384: 1 pixels differ (first at 0,0: cpu 00123456 gpu "
            "02123456)\n");
  EXPECT_EQ(g.gpu.checked, 2u);
  EXPECT_EQ(g.gpu.differing_checks, 2u);
  EXPECT_EQ(g.gpu.failures, 0u);
  EXPECT_EQ(g.gpu.gpu_frames, 3u);
}

TEST(gpu_frame, a_failed_draw_and_a_cpu_only_frame_are_drawn_by_the_cpu) {
  const std::vector<quad_spec> scene = {box_quad(5, 5, 50, 40, 0x00aabbcc),
                                        box_quad(20, 20, 60, 60, 0x01224466)};
  gpu_rig g(2);
  {
    const bitmap_rgb32 cpu = g.cpu_picture({scene});
    // This painter damages a pixel and then reports failure, so the frame must fall back to the
    // CPU for the whole scene.
    g.backend->paint = [](uint32_t* pixels, int32_t, int32_t) {
      pixels[0] = 0;  // a failed draw leaves nothing behind it
      return false;
    };
    testing::internal::CaptureStderr();
    g.frame({scene});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "the 3D on the GPU: a picture failed: drawn by the CPU\n");
    EXPECT_EQ(g.gpu.failures, 1u);
    EXPECT_EQ(g.gpu.cpu_drawn, 1u);
    // A failed picture is left out of gpu_frames, the count that the check cadence runs on.
    EXPECT_EQ(g.gpu.gpu_frames, 0u);
    EXPECT_FALSE(g.gpu.gpu_drew);
    ASSERT_EQ(cpu.pixels.size(), g.r.bitmap.pixels.size());
    // Starts at 1 because pixel 0 is the one the failing painter writes to.
    for (size_t i = 1; i < cpu.pixels.size(); ++i) ASSERT_EQ(g.r.bitmap.pixels[i], cpu.pixels[i]);
  }
  {
    // A game that outlines polygons: neither road, whatever is allowed.
    g.start_again(2);
    g.r.rig.gameplay.polygon_override = [](uint32_t, uint32_t) {
      return std::optional<uint32_t>{0x00ffffff};
    };
    // Drawn after the override is set, so that the reference has the outlines too.
    const bitmap_rgb32 cpu = g.cpu_picture({scene});
    // The target road is allowed and parts are handed over, so it is the override alone that keeps
    // the frame from the GPU. Both kinds of draw are then counted together and must come to 0.
    g.gpu.straight_into_textures = true;
    picture::gpu_parts parts;
    g.renderer.reset_gpu3d_checks();
    g.frame({scene}, {&parts, false, false});
    EXPECT_EQ(g.backend->draws + g.backend->draws_into, 0);
    EXPECT_EQ(g.gpu.cpu_drawn, 1u);
    EXPECT_EQ(g.gpu.checked, 0u);
    EXPECT_FALSE(g.gpu.gpu_drew);
    EXPECT_EQ(g.r.bitmap.pixels, cpu.pixels);
    // -1 means that no texture holds this frame's 3D, so the picture has to come from the bitmap.
    EXPECT_EQ(parts.gpu_3d_texture, -1);
  }
}

// Frames drawn straight into a texture use targets 0, 1, 0 in turn, so a frame doesn't draw over
// the one just handed out. When such a draw fails, the same frame is drawn again by the road that
// returns its pixels, and later frames go there directly.
TEST(gpu_frame, the_target_road_alternates_and_a_failure_turns_it_off_for_good) {
  gpu_rig g(2);
  g.gpu.straight_into_textures = true;
  picture::gpu_parts parts;
  const std::vector<quad_spec> scene = {box_quad(5, 5, 50, 40, 0x00aabbcc)};
  for (int k = 0; k < 3; ++k) {
    g.frame({scene}, {&parts, false, false});
    EXPECT_EQ(parts.gpu_3d_texture, k % 2);
    EXPECT_EQ(g.backend->last_target, k % 2);
  }
  EXPECT_EQ(g.gpu.into_texture, 3u);
  EXPECT_EQ(g.backend->draws, 0);
  EXPECT_EQ(g.r.bitmap.row(10)[10], empty);  // nothing came back to the picture
  // The box spans y from 5 to 40 with the lower edge left out, so the rows are 5 to 39, both
  // inclusive. That is 35 rows, and the 70 row slots are twice that.
  EXPECT_EQ(g.backend->last_first_row, 5);
  EXPECT_EQ(g.backend->last_last_row, 39);
  EXPECT_EQ(g.backend->last_row_slots, 70u);

  // Edge smoothing that the GPU may not do: the picture comes back.
  g.frame({scene}, {&parts, true, false});
  EXPECT_EQ(g.backend->draws, 1);
  EXPECT_EQ(g.r.bitmap.row(10)[10], 0x00aabbccu);

  g.backend->targets_work = false;
  std::string told;
  for (int k = 0; k < 2; ++k) {
    testing::internal::CaptureStderr();
    g.frame({scene}, {&parts, false, false});
    told += testing::internal::GetCapturedStderr();
  }
  EXPECT_EQ(told,
            "the 3D on the GPU: drawing into the renderer's texture failed: the pictures come "
            "back to the CPU from now on\n");
  EXPECT_FALSE(g.gpu.straight_into_textures);
  // One draw for the smoothed frame and one for each of the two frames after the targets stopped
  // working. The GPU still drew these pictures, so failures stays 0, and gpu_frames comes to 3 + 1
  // + 2 = 6.
  EXPECT_EQ(g.backend->draws, 3);
  EXPECT_EQ(g.gpu.failures, 0u);
  EXPECT_EQ(g.gpu.gpu_frames, 6u);
}

TEST(gpu_frame, a_frame_with_nothing_to_draw_calls_no_draw) {
  gpu_rig g(2);
  // The box lies wholly outside the picture and leaves no polygon to send. The frame still counts
  // as drawn by the GPU, so an empty scene doesn't look like a failure or a fall back to the CPU.
  g.frame({{box_quad(-20, -20, -10, -10, 0x00ffffff)}});
  EXPECT_EQ(g.backend->draws, 0);
  EXPECT_EQ(g.gpu.gpu_frames, 1u);
  EXPECT_TRUE(g.gpu.gpu_drew);
  EXPECT_EQ(g.gpu.polygon_count, 0);
  // The frame's end gives the stores back.
  EXPECT_EQ(g.renderer.store.quads_in_use(), 0u);
  EXPECT_TRUE(g.lists.quad_pointers.empty());
  EXPECT_FALSE(g.renderer.gpu_frame_open);
}

TEST(gpu_frame, shadows_drawn_on_the_gpu_widen_the_marker_rows) {
  gpu_rig g(2);
  g.backend->paint = nullptr;  // only the frame's own shadow rows
  // Only the second box has a top byte other than 0, so it alone sets the marker rows: 50 to 59,
  // since its lower edge at 60 is left out. The first box's rows 5 to 39 must not appear in them.
  g.frame({{box_quad(5, 5, 50, 40, 0x00aabbcc), box_quad(10, 50, 20, 60, 0x01aabbcc)}});
  EXPECT_EQ(g.renderer.raster.marker_rows.first, 50);
  EXPECT_EQ(g.renderer.raster.marker_rows.last, 59);
}

TEST(gpu_frame, the_startup_scene_on_an_exact_gpu_and_on_a_spoilt_one) {
  gpu_rig g(1);
  {
    // The start-up scene is drawn at a size of its own, so the view is copied here to see
    // afterwards that its clip was put back.
    const render3d::view_t before = *g.renderer.view;
    // The -1 values can't come from a run that worked, so they show whether the outputs were
    // written.
    double cpu_ms = -1, gpu_ms = -1;
    int64_t differing = -1;
    EXPECT_TRUE(g.renderer.gpu3d_startup_test(496, 384, 1, &cpu_ms, &gpu_ms, &differing));
    EXPECT_GE(cpu_ms, 0.0);
    EXPECT_GE(gpu_ms, 0.0);
    EXPECT_EQ(differing, 0);
    // The start-up passes are not counted as game frames; otherwise they would shift which frames
    // get checked.
    EXPECT_EQ(g.gpu.gpu_frames, 0u);
    EXPECT_EQ(g.backend->draws, 3);  // warm-up, one timed pass, the compared pass
    EXPECT_GT(g.backend->last_count, 1000u);
    EXPECT_GT(g.backend->last_span_count, 1000u);
    EXPECT_EQ(g.renderer.view->clip_max_y, before.clip_max_y);
    EXPECT_FALSE(g.gpu.gpu_drew);
    EXPECT_EQ(g.gpu.polygon_count, 0);
  }
  {
    // Pretended differences within the limits change the count only.
    gpu_rig g(1);
    // 496 x 384 is 190464 pixels, so 1000 is about half a percent. The number is passed on in the
    // result, but no samples are printed for it.
    g.renderer.switches.from_start.gpu3d_test_diff = 1000;
    int64_t differing = -1;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(g.renderer.gpu3d_startup_test(496, 384, 1, nullptr, nullptr, &differing));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(differing, 1000);
    EXPECT_EQ(g.gpu.startup.drawn_on_one_only, 1000);
  }
  {
    // Twenty really differing pixels and every pixel pretended: the samples
    // are every third real one.
    gpu_rig g(1);
    spoil(g, 20, 0);
    g.renderer.switches.from_start.gpu3d_test_diff = -1;
    int64_t differing = -1;
    testing::internal::CaptureStderr();
    // The answer is true although every pixel counts as different: it says that the passes ran,
    // and the caller has to judge the count. Of the 3072 pixels 20 really differ, so 3052 are
    // injected.
    EXPECT_TRUE(g.renderer.gpu3d_startup_test(64, 48, 1, nullptr, nullptr, &differing));
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(differing, 64 * 48);
    EXPECT_EQ(told.substr(0, told.find('\n') + 1),
              "GPU startup mismatch samples: backend=scripted size=64x48 actual_differ=20 "
              "injected=3052\n");
    EXPECT_NE(told.find("GPU startup mismatch: sample=1 x=0 y=0 cpu=0xff000000 gpu=0xfd000000 "
                        "xor=0x02000000 kind=marker\n"),
              std::string::npos);
    // Every third of the twenty real ones gives x = 0, 3, 6 up to 18, which is seven samples. An
    // eighth would be at x = 21, beyond the last spoilt pixel, and injected differences have no
    // pixel to show.
    EXPECT_NE(told.find("sample=7 x=18 y=0 "), std::string::npos);
    EXPECT_EQ(told.find("sample=8"), std::string::npos);
  }
  {
    g.start_again(1);
    g.backend->paint = [](uint32_t*, int32_t, int32_t) { return false; };
    double cpu_ms = -1;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(g.renderer.gpu3d_startup_test(496, 384, 2, &cpu_ms, nullptr, nullptr));
    testing::internal::GetCapturedStderr();
    // A failed draw leaves the caller's timing as it was.
    EXPECT_EQ(cpu_ms, -1);
    g.gpu.backend = nullptr;
    EXPECT_FALSE(g.renderer.gpu3d_startup_test(496, 384, 1, nullptr, nullptr, nullptr));
  }
}

// A backend that overrides nothing can still draw untraced 3D, so it is usable until ray tracing
// is both allowed by the game and switched on.
TEST(gpu_frame, a_backend_that_keeps_every_default_leaves_the_3d_to_the_cpu_where_it_must) {
  gpu_rig g(2);
  g.gpu.backend = std::make_shared<kx_test::plain_gpu3d>();
  render3d::gpu3d& plain = *g.gpu.backend;
  EXPECT_FALSE(plain.can_trace());
  EXPECT_FALSE(plain.prepare_tracing());
  EXPECT_FALSE(plain.make_targets(10, 10, 2));
  EXPECT_EQ(plain.target(0), nullptr);
  EXPECT_EQ(plain.targets_version(), 0u);
  EXPECT_TRUE(g.renderer.gpu3d_usable());
  // Ray tracing that the GPU cannot do sends the machine's 3D to the CPU,
  // said once in the process.
  g.r.rig.presentation.raytrace_allowed = 1;
  g.renderer.switches.rt_shadows_override = {1, 1};
  testing::internal::CaptureStderr();
  // Both questions are asked but one message is expected. As it is said once in the process, an
  // earlier test that provokes it would use it up and make this comparison fail.
  EXPECT_FALSE(g.renderer.gpu3d_usable());
  EXPECT_FALSE(g.renderer.gpu_tracing_ready());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ray tracing: plain has no GPU tracing support; using the CPU\n");
}

TEST(gpu_frame, gpu_tracing_needs_a_switch_that_asks_for_it_and_a_backend_that_traces) {
  struct case_ {
    const char* name;
    bool allowed;                 // the game allows ray tracing
    bool from_start;              // KX_RT_SHADOWS
    render3d::switch_override o;  // the shadows override
    bool rt_gpu;                  // KX_RT_GPU
    bool gpu3d_on;
    bool tracing, usable;
  };
  // An override is a value and a mark that it is in force: {1, 1} turns shadows on, {0, 1} turns
  // them off whatever the start said, and {} leaves the start's switch in charge. That switch
  // needs KX_RT_GPU to trace on the GPU; without it the rays are the CPU's work and so is the 3D.
  // If the game forbids tracing, no switch counts and the GPU draws untraced.
  const std::vector<case_> cases = {
      {"nothing traced", true, false, {}, false, true, false, true},
      {"the start's switch alone", true, true, {}, false, true, false, false},
      {"the start's switch with KX_RT_GPU", true, true, {}, true, true, true, true},
      {"the override", true, false, {1, 1}, false, true, true, true},
      {"an override that turns it off", true, true, {0, 1}, true, true, false, true},
      {"a game without ray tracing", false, true, {1, 1}, true, true, false, true},
      {"the GPU 3D off", true, false, {1, 1}, false, false, false, false},
  };
  gpu_rig g(2);
  for (const case_& c : cases) {
    g.start_again(2);
    // The backend can trace in all the cases, so the results depend on the switches alone.
    g.backend->tracing = true;
    g.r.rig.presentation.raytrace_allowed = c.allowed;
    g.renderer.switches.from_start.rt_shadows = c.from_start;
    g.renderer.switches.from_start.rt_gpu = c.rt_gpu;
    g.renderer.switches.rt_shadows_override = c.o;
    g.gpu.gpu3d_on = c.gpu3d_on;
    EXPECT_EQ(g.renderer.gpu_tracing_ready(), c.tracing) << c.name;
    EXPECT_EQ(g.renderer.gpu3d_usable(), c.usable) << c.name;
    // Opening a frame settles whether its lists gather what tracing needs, and that must agree
    // with the answer just given.
    g.open();
    EXPECT_EQ(g.lists.tracing, c.tracing) << c.name;
  }
  g.gpu.backend = nullptr;
  EXPECT_FALSE(g.renderer.gpu3d_usable());
}

TEST(gpu_frame, a_traced_frame_hands_its_scene_to_the_traced_draw) {
  gpu_rig g(2);
  g.backend->tracing = true;
  g.r.rig.presentation.raytrace_allowed = 1;
  g.renderer.switches.rt_reflections_override = {1, 1};
  // The two inner lists are flushed one after the other and become two batches, each with one box
  // that receives rays.
  g.frame({{box_quad(5, 5, 50, 40, 0x00aabbcc)}, {box_quad(60, 5, 70, 40, 0x00aabbcc)}});
  EXPECT_EQ(g.backend->traced_draws, 1);
  const render3d::tracing_scene& scene = g.backend->last_scene;
  EXPECT_EQ(scene.batch_count, 2u);
  EXPECT_EQ(scene.reflections_on, 1);
  EXPECT_EQ(scene.shadows_on, 0);
  ASSERT_EQ(g.lists.receiver_indices.size(), 2u);
  // No light is counted, yet this slot holds a strength of 1: entries past light_count carry a set
  // value, not zero.
  EXPECT_EQ(g.lists.batch_constants[1].lights[63].strength, 1.0f);
  EXPECT_EQ(g.lists.batch_constants[1].light_count, 0u);
}

TEST(gpu_frame, copying_render_settings_shares_the_backend_and_says_what_changed) {
  struct case_ {
    const char* name;
    bool same_backend;
    bool gpu3d_on;             // the source's flag (the copy's is on)
    std::optional<bool> game;  // the game's own answer
    bool changed;
  };
  const std::vector<case_> cases = {
      {"identical", true, true, std::nullopt, false},
      {"another GPU 3D flag", true, false, std::nullopt, true},
      {"another backend", false, true, std::nullopt, true},
      {"the game says so", true, true, true, true},
      {"the game says no", true, true, false, false},
  };
  gpu_rig source(1), copy(1);
  for (const case_& c : cases) {
    source.start_again(1);
    copy.start_again(1);
    // Without this each rig keeps a backend of its own, which is what the case of another backend
    // relies on.
    if (c.same_backend) copy.gpu.backend = source.gpu.backend;
    source.gpu.gpu3d_on = c.gpu3d_on;
    // The player's choice is copied, but it doesn't count as a change: the identical case still
    // expects false.
    source.gpu.player_chose_gpu = true;
    source.gpu.straight_into_textures = true;
    // On in both rigs beforehand, so finding it off afterwards shows that the copy turns the
    // target road off instead of taking the source's value.
    copy.gpu.straight_into_textures = true;
    EXPECT_EQ(copy.renderer.copy_render_settings(source.renderer, c.game), c.changed) << c.name;
    EXPECT_EQ(copy.gpu.backend, source.gpu.backend) << c.name;
    EXPECT_EQ(copy.gpu.gpu3d_on, c.gpu3d_on) << c.name;
    EXPECT_TRUE(copy.gpu.player_chose_gpu) << c.name;
    EXPECT_FALSE(copy.gpu.straight_into_textures) << c.name;
  }
}

TEST(gpu_frame, a_board_draws_on_after_the_owner_let_the_shared_backend_go) {
  // Two boards on one backend; the owner's retry drops it (its pointer and
  // the host's), and the other board still draws through it.
  gpu_rig owner(1), other(1);
  auto shared = std::make_shared<kx_test::scripted_gpu3d>();
  owner.gpu.backend = shared;
  // The copy takes a share of the backend, not a bare pointer, so the two resets below can't
  // destroy it.
  other.renderer.copy_render_settings(owner.renderer, std::nullopt);
  owner.gpu.backend.reset();
  shared.reset();
  other.frame({{box_quad(5, 5, 50, 40, 0x00aabbcc)}});
  ASSERT_NE(other.gpu.backend, nullptr);
  // The other board is now the last holder, and the backend goes when that board lets go.
  EXPECT_EQ(other.gpu.backend.use_count(), 1);
  EXPECT_EQ(static_cast<kx_test::scripted_gpu3d&>(*other.gpu.backend).draws, 1);
  EXPECT_TRUE(other.gpu.gpu_drew);
}

}  // namespace gpu_frame_test

namespace gpu_frame_test {

// A ground rectangle seen through a pinhole camera and a blocker over it
// (traced only), with the sun above: the blocker's shadow falls on the ground.
void traced_flush(gpu_rig& g) {
  render3d::renderer_state& r = g.renderer;
  const bitmap_rgb32& bitmap = g.r.bitmap;
  // The camera sits at the origin looking along z, with a focal length of 0.8 of the picture's
  // height: 307.2 for 384 rows.
  const float focal = 0.8f * static_cast<float>(bitmap.height);
  const float cx = static_cast<float>(bitmap.width) / 2, cy = static_cast<float>(bitmap.height) / 2;
  const std::array<std::array<float, 3>, 4> ground = {
      {{-5, -1, 2}, {-5, -1, 14}, {5, -1, 14}, {5, -1, 2}}};
  const std::array<std::array<float, 3>, 4> blocker = {
      {{-1, 0.5f, 5}, {-1, 0.5f, 7}, {1, 0.5f, 7}, {1, 0.5f, 5}}};
  for (const auto* rect : {&ground, &blocker}) {
    // Two triangles are added per rectangle, so half the count before adding gives 0 for the
    // ground and 1 for the blocker. This needs an empty list at the start, which the clear at the
    // end of this function leaves for the next call.
    const int32_t id = static_cast<int32_t>(r.rt_triangles.size() / 2);
    // The rectangle is split along the diagonal from corner 0 to corner 2, and both halves get the
    // same id.
    for (const std::array<int, 3>& c : {std::array{0, 1, 2}, std::array{0, 2, 3}}) {
      raytrace::triangle t;
      for (int a = 0; a < 3; ++a) {
        t.P[a] = (*rect)[c[0]][a];
        t.Q[a] = (*rect)[c[1]][a];
        t.R[a] = (*rect)[c[2]][a];
      }
      t.id = id;
      t.colour = 0x608040;
      r.rt_triangles.push_back(t);
    }
  }
  quad_spec spec;
  for (int k = 0; k < 4; ++k) {
    const auto& p = ground[k];
    // Screen x and y come first, then the point in space that tracing works from. Height is
    // subtracted because rows count downwards: at 496 x 384 the far corner (-5, -1, 14) lands near
    // (138, 214), and the near one (-5, -1, 2) near (-520, 346), outside the picture, where
    // clipping takes over.
    spec.corners[k] = {cx + focal * p[0] / p[2], cy - focal * p[1] / p[2], p[0], p[1], p[2]};
  }
  spec.colour = 0x00608040;
  // Ties the drawn quad to the ground's triangles. The blocker gets no quad, so it can be noticed
  // only through the rays it stops.
  kx_test::add_quad(r, spec).ray_triangle = 0;
  r.order_quads();
  r.flush_quads(g.r.bitmap, g.r.bitmap.whole());
  // The triangles go right after the flush, so an open GPU frame must have taken its own copy by
  // then.
  r.rt_triangles.clear();
  // The flag lets one helper serve both runs: it is unset for the plain CPU picture and set once a
  // frame has been opened.
  r.store.end_segment(r.gpu_frame_open);
}

TEST(gpu_frame, a_traced_frame_keeps_what_its_cpu_redraw_traces_with) {
  gpu_rig g(1);
  for (const int scale : {1, 2}) {
    g.start_again(scale);
    g.backend->tracing = true;
    g.r.rig.presentation.raytrace_allowed = 1;
    g.renderer.switches.rt_shadows_override = {1, 1};
    g.renderer.view->light = {-0.3f, -1.0f, -0.2f};
    g.renderer.view->update_turn();
    // No GPU frame is open yet, so this flush draws straight into the bitmap and gives the
    // reference. The same call after open() only fills the lists, and the picture appears in
    // gpu3d_frame.
    traced_flush(g);
    const bitmap_rgb32 cpu = g.r.bitmap;
    size_t shaded = 0;
    // Counts pixels that were drawn but aren't in the ground's plain colour. Without enough of
    // them the comparison at the end would hold even if no shadow had been traced.
    for (uint32_t p : cpu.pixels) shaded += p != empty && p != 0x00608040;
    EXPECT_GT(shaded, 100u) << scale;  // the blocker's shadow

    // Wiped so that the reference picture can't pass for the result of the second run.
    g.r.clear();
    g.open();
    traced_flush(g);
    ASSERT_EQ(g.lists.batches.size(), 1u);
    // Two triangles each for ground and blocker, still there although the renderer's own list has
    // been cleared.
    EXPECT_EQ(g.lists.batches[0].triangles.size(), 4u);
    EXPECT_EQ(g.lists.receivers.size(), 1u);
    EXPECT_EQ(g.lists.receiver_indices, std::vector<int32_t>{0});
    EXPECT_EQ(g.lists.triangles.size(), 4u);
    // With a single batch its nodes are all the nodes of the frame.
    EXPECT_EQ(g.lists.batch_constants[0].node_count, g.lists.nodes.size());
    EXPECT_EQ(g.lists.receivers[0].mode, raytrace::receiver_sun_shadow);
    g.renderer.gpu3d_frame(g.r.bitmap);
    EXPECT_EQ(g.backend->traced_draws, 1) << scale;
    EXPECT_EQ(g.backend->last_scene.shadows_on, 1);
    EXPECT_EQ(g.backend->last_scene.node_count, g.lists.nodes.size());
    EXPECT_EQ(g.r.bitmap.pixels, cpu.pixels) << scale;
    // The frame's end leaves the renderer's list empty again, so no triangles carry over into a
    // later flush.
    EXPECT_TRUE(g.renderer.rt_triangles.empty());
  }
}

}  // namespace gpu_frame_test
