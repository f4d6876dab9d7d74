// Who draws the board's 3D: the CPU rasteriser, or the GPU through a `gpu3d`
// backend, or Auto (the GPU unless its device is a software rasteriser). The
// GPU start runs under the GPU start marker (gpu_start_marker.h); the
// start-up check judges a new backend against the CPU; a GPU that fails its
// check or later fails a frame leaves the 3D to the CPU for the rest of the
// run; and the Display page's 3D renderer and Graphics driver items step the
// settings, taking effect now or from the next start.
//
// Everything here runs on the main thread between pictures.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "video/render3d/gpu3d.h"

class karvex;
struct host_settings;
struct host_switches;
namespace gpu {
struct device;
}

// The 3D notice the menu shows: only the first of a run is kept.
struct gpu3d_notice {
  std::string text;
  bool is_new = false;  // not shown yet
};
// Stores reason + "." (+ " " + advice) unless a notice is stored already or
// SDL's renderer was chosen by its variable.
void set_gpu3d_notice(gpu3d_notice& notice, bool render_driver_set, const char* reason,
                      const char* advice);

// What the choice reads of the environment, once at the start.
struct renderer_choice_switches {
  std::optional<std::string> gpu_driver;  // SDL_GPU_DRIVER
  bool render_driver_set = false;         // SDL_RENDER_DRIVER
  bool script_run = false;                // a test script drives the run: no judged checks
  bool own_device = false;                // KX_G3_OWN_DEVICE: never the renderer's device
  bool no_target = false;                 // KX_G3_NO_TARGET: never straight into its textures
  std::optional<long> repeat;             // GPU3D_REPEAT
  std::optional<long> check_period;       // KX_GPU3D_CHECK
  bool validate = false;                  // GPU3D_VALIDATE
};
renderer_choice_switches renderer_choice_switches_of(const host_switches& host, bool validate);
// The 3D renderer setting under KX_3D: "cpu" 0, "gpu" 1, any other text 2
// (automatic); the setting itself when the switch is unset.
int renderer_3d_under_switch(const host_switches& host, int setting);

// How backends are made and judged. Each empty member is the real one
// (make_gpu3d_sdlgpu, make_gpu3d_sdlgpu_shared, has_hardware_gpu, the
// board's start-up test, the monotonic clock); tests put scripted ones here.
struct gpu3d_services {
  std::function<std::shared_ptr<render3d::gpu3d>(const char* driver, bool validate)> make_own;
  std::function<std::shared_ptr<render3d::gpu3d>(gpu::device* device)> make_shared;
  std::function<bool()> hardware_gpu;
  std::function<bool(karvex& board, double* cpu_ms, double* gpu_ms, int64_t* differing)>
      startup_test;
  std::function<uint64_t()> clock_ns;

  std::shared_ptr<render3d::gpu3d> own(const char* driver, bool validate) const;
  std::shared_ptr<render3d::gpu3d> shared(gpu::device* device) const;
  bool has_hardware_gpu() const;
  bool run_startup_test(karvex& board, double* cpu_ms, double* gpu_ms, int64_t* differing) const;
  uint64_t now_ns() const;
};

// The judged checks back to three, or none under KX_G3_NO_VERIFY (the board
// reads it) or in a test-script run.
void reset_judged_checks(karvex& board, bool script_run);

// The verdict on one backend: the start-up test's pictures compared within
// the limits (looser when the board's player chose the GPU); two lines.
// `differing`, when given, gets the differing pixels, -1 when the test did
// not complete.
bool gpu_startup_check(karvex& board, const render3d::gpu3d& backend, bool shared,
                       int64_t* differing, const gpu3d_services& services);

// Auto's findings with the entry for this scale and antialiasing replaced.
std::string updated_auto_findings(const std::string& findings, int scale, int antialiasing,
                                  bool gpu);

struct renderer_3d_state {
  bool gpu_chosen = false;        // the GPU draws the 3D in this run
  bool cpu_for_this_run = false;  // the GPU failed in this run
  uint64_t failures_seen = 0;     // the board's failures when the GPU was last accepted
  bool check_done = false;        // the start-up check ran on the current backend
};

// The watch's ten-second window of picture times, by drawer (0 CPU, 1 GPU).
struct gpu3d_watch_window {
  uint64_t began_ns = 0;  // 0: no picture yet
  int32_t count[2] = {};
  double picture_ms[2] = {};
  double recording_ms = 0.0;
  double gpu_ms = 0.0;
  uint64_t into_texture_seen = 0;
};

// The single cabinet's 3D renderer choice.
struct solo_renderer_3d {
  solo_renderer_3d(karvex& board, host_settings& settings, bool& settings_changed,
                   const std::string& data_folder);

  karvex& board;
  host_settings& settings;
  bool& settings_changed;
  std::string marker;  // the data folder's GPU start marker
  renderer_choice_switches switches;
  gpu3d_services services;
  // Writes settings.ini at once (the crash moves to the other driver first).
  std::function<bool()> save_settings;

  std::shared_ptr<render3d::gpu3d> backend;
  renderer_3d_state state;
  bool crashed = false;         // this build's GPU start crashed last time: no GPU this run
  bool pending = false;         // no GPU 3D this run; a new setting counts from the next start
  bool marker_written = false;  // the marker was written in this run
  bool vulkan_first = false;    // Vulkan is tried before the default device
  bool shares_device = false;   // the backend runs on the renderer's device
  gpu3d_notice notice;
  gpu3d_watch_window watch;
};

// True when this build's GPU start crashed last time (with the notice set);
// another build's marker is told and left for the next write to replace.
bool check_gpu_start_marker(gpu3d_notice& notice, bool render_driver_set,
                            const std::string& marker);

// The start's first steps: after a crash on Vulkan first with a hardware GPU,
// the other driver first from now on; then whether Vulkan comes first.
void prepare_gpu_start(solo_renderer_3d& choice);
// The start's 3D step: the backend, first success wins: on the renderer's
// device (null: the renderer has none) when the pictures are put together
// on the GPU, else on Vulkan when it comes first, else on the default device.
void start_gpu3d(solo_renderer_3d& choice, gpu::device* renderer_device, bool pictures_on_gpu);
// The start's last step: the marker goes, a crash from here on is not the
// GPU start's.
void finish_gpu_start(solo_renderer_3d& choice);
// The backend released (before SDL quits).
void release_gpu3d(solo_renderer_3d& choice);

// Decides who draws the 3D ("the start", "chosen", "a new scale or
// antialiasing"), running the start-up check once per backend.
void choose_3d_renderer(solo_renderer_3d& choice, const char* reason);
// The GPU draws the board's 3D no more in this run.
void gpu3d_cpu_for_this_run(solo_renderer_3d& choice);
// Once per displayed frame: a raised failure count turns the GPU off for the
// run; every ten seconds one line of picture times.
void watch_gpu3d(solo_renderer_3d& choice);
// The Display > 3D renderer value text (also in the render-state line).
std::string renderer_3d_value_text(const solo_renderer_3d& choice);

// Shows a toast (text, seconds, side); an empty text removes it.
using toast_function = std::function<void(const std::string& text, double seconds, int side)>;
// The Display page's 3D renderer item stepped by +1 or -1. True when the
// choice was made again on the backend: the host then redraws a standing
// picture and logs its render state.
bool change_renderer_3d(solo_renderer_3d& choice, int step, const toast_function& toast);
// The Display page's Graphics driver item: from the next start.
void change_graphics_driver(solo_renderer_3d& choice, const toast_function& toast);
