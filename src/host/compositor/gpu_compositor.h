// The GPU compositor: a frame's picture parts (video/picture/picture_parts.h)
// put together by the window's renderer instead of the CPU. It keeps one
// streaming texture per slot and uploads only what changed (slots by
// version, the 3D's slot by its dirty rectangles), draws the placements into
// a picture render target with the parts' blend (transparency byte 0
// replaces, 0xff keeps, others blend), can take the 3D straight from one of
// two textures the GPU 3D drew into, runs the 3D's edge smoothing as a render
// state of the renderer, fills the sky's background texture in slices over
// several frames and resolves supersampled pictures down to the window's
// size. Before the host trusts it, self_test puts a fixed record together on
// the GPU and the CPU and compares the two.
//
// Every operation that fails leaves its reason in SDL's error text. Main
// (renderer) thread only; the record must not change while compose runs.
//
// Files of the compositor:
//   gpu_compositor.h            this header
//   gpu_compositor.cpp          attach, compose, the edge pass, scale_down,
//                               read_back, the background upload, releases
//   gpu_compositor_self_test.cpp  the self test's record and its two passes
//   shaders/edge_pass.frag      the edge pass's fragment shader
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/render/renderer.h"
#include "video/picture/picture_parts.h"

struct host_switches;
namespace sky {
struct sky_picture_view;
}

class gpu_compositor {
 public:
  // Puts a record together on the CPU (the board's compose_cpu); the self
  // test's reference.
  using cpu_composer = std::function<void(const picture::gpu_parts& parts, int w, int h,
                                          std::vector<unsigned>& out)>;

  gpu_compositor() = default;
  ~gpu_compositor() = default;
  gpu_compositor(const gpu_compositor&) = delete;
  gpu_compositor& operator=(const gpu_compositor&) = delete;

  // Binds the compositor to a renderer: false for SDL's software renderer.
  // The texture limit is the renderer's, or KX_GPU_MAX's when that is set.
  bool attach(kxr::renderer& renderer, const host_switches& switches);
  // The edge pass's shader on the renderer's GPU device: false under
  // KX_CPU_EDGE, on a renderer other than "gpu" or without a device.
  bool make_edge_shader();
  bool edge_shader_ready() const { return edge_shader_ != nullptr; }
  // The parts into the picture texture at w x h; `mode` is the picture
  // texture's scaling when it is drawn (linear for supersampled pictures).
  bool compose(const picture::gpu_parts& parts, int w, int h, kxr::scale_mode mode);
  // The picture texture resolved into the downscale target of w x h; level 3
  // goes through a target of twice that size. False below level 2.
  bool scale_down(int level, int w, int h);
  // The picture texture's pixels as 0x00RRGGBB, row by row.
  bool read_back(std::vector<uint32_t>& out);
  // At most `budget` pixels of the sky picture into the background texture,
  // rows after the ones already there.
  void upload_background(const sky::sky_picture_view& sky, int64_t budget);
  // Every texture made here goes; the renderer, the limit, the edge shader,
  // the GPU 3D textures and the statistics stay.
  void release_textures();
  // The textures and the edge shader (the renderer goes away).
  void release();
  // The fixed record on the GPU and on the CPU, twice (the second time with
  // dirty rectangles and a new version of one slot); false with `error` set
  // when they differ by more than rounding or a step fails.
  bool self_test(std::string& error);

  // The two textures the GPU 3D draws into (the host wraps them from the
  // backend's targets); a record's gpu_3d_texture picks one.
  void set_gpu_3d_textures(kxr::texture* first, kxr::texture* second);
  // The picture as composed, and as scaled down.
  kxr::texture* picture_texture() const { return picture_.texture; }
  kxr::texture* downscaled_texture() const { return downscale_.texture; }
  int texture_limit() const { return texture_limit_; }
  kxr::renderer* renderer() const { return renderer_; }
  // The self test's reference composer (empty: the pixel rule row by row).
  cpu_composer compose_on_cpu;

  // Statistics.
  uint32_t textures_made = 0;
  uint64_t pixels_uploaded = 0;

 private:
  struct target_texture {
    kxr::texture* texture = nullptr;
    int width = 0;
    int height = 0;
  };
  struct slot_texture {
    kxr::texture* texture = nullptr;
    int width = 0;
    int height = 0;
    uint64_t version = ~uint64_t{0};
  };
  struct background_texture {
    kxr::texture* texture = nullptr;
    int width = 0;
    int height = 0;
    int rows_uploaded = 0;
    uint64_t key = ~uint64_t{0};
  };

  bool make_target(target_texture& target, int w, int h, kxr::scale_mode mode);
  bool upload_slot(int index, const picture::part_slot& slot, const picture::gpu_parts& parts);
  bool upload_rows(kxr::texture* texture, const picture::part_slot& slot, const SDL_Rect& area);
  kxr::render_state* edge_state_for(int index);
  bool run_edge_pass();
  // The test mark (a band over the top eighth) on the picture just put
  // together, from KX_TEST_GPU_MARK's picture on.
  bool mark_picture();
  void composed_on_cpu(const picture::gpu_parts& parts, int w, int h, std::vector<unsigned>& out);

  std::vector<uint32_t> saved_3d_;  // the self test's slot 7 after its first pass
  background_texture background_;
  kxr::renderer* renderer_ = nullptr;
  target_texture picture_;
  target_texture downscale_;
  target_texture intermediate_;
  std::array<kxr::texture*, 2> gpu_3d_textures_{};
  int picture_width_ = 0;
  int picture_height_ = 0;
  int texture_limit_ = 0;
  std::array<slot_texture, picture::slot_count> slots_{};
  bool cpu_edge_ = false;  // KX_CPU_EDGE
  // KX_TEST_GPU_MARK: the first picture marked (0: none), the pictures put
  // together so far (the self test's not counted), and whether the self
  // test is running.
  long mark_from_ = 0;
  long pictures_composed_ = 0;
  bool self_testing_ = false;
  kxr::render_state* edge_shader_ = nullptr;  // the edge pass's shader, proven on the device
  target_texture edge_;
  bool drawn_3d_ = false;
  std::array<kxr::render_state*, 2> edge_states_{};
  std::array<kxr::texture*, 2> edge_state_textures_{};
  kxr::render_state* active_edge_state_ = nullptr;  // the one of this picture's 3D texture
  kxr::scale_mode picture_scale_ = kxr::scale_mode::nearest;
};
