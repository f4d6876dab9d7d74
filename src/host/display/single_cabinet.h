// The single-cabinet run after the board is built and SDL's video is up: the
// window, renderer, picture texture, sound and menu (window_start.cpp), the
// main loop with its clock, machine frames on the game thread, the picture
// and the sound (single_cabinet_loop.cpp), and the saves and shutdown at its
// end (cabinet_shutdown.cpp).
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/switches/switch_record.h"
#include "host/compositor/gpu_compositor.h"
#include "host/controls/gamepads.h"
#include "host/controls/live_inputs.h"
#include "host/display/fullscreen.h"
#include "host/display/gpu_checks.h"
#include "host/display/gpu_pictures.h"
#include "host/pacing/loop_clock.h"
#include "host/render/colour_pass.h"
#include "host/render/renderer.h"
#include "host/render/screen_filter.h"
#include "host/sound/sound_output.h"
#include "video/picture/bitmap.h"

class bg_saver;
class game_host;
struct game_context;
class game_thread;
class karvex;
class machine_saves;
class menu_ui;
struct native_code;
struct host_settings;
struct solo_renderer_3d;
class test_driver;
struct input_replay_request;
namespace game {
class auto_play;
}

struct cabinet_run {
  cabinet_run(karvex& machine, game_host& host, host_settings& settings, machine_saves& saves,
              bg_saver& saver, bool& settings_changed, std::string data_folder, std::string assets);
  ~cabinet_run();
  cabinet_run(const cabinet_run&) = delete;
  cabinet_run& operator=(const cabinet_run&) = delete;

  karvex& machine;
  game_host& host;
  host_settings& settings;
  machine_saves& saves;
  bg_saver& saver;
  bool& settings_changed;
  std::string data_folder;
  std::string assets;
  bool hidden = false;
  // The host's part of the program's switches, read once at start, and the
  // machine's GPU3D_VALIDATE, which the host's GPU 3D backend heeds too.
  host_switches switches;
  bool gpu3d_validate = false;

  // Made at the start.
  SDL_Window* window = nullptr;
  std::unique_ptr<kxr::renderer> renderer;
  std::string renderer_name;
  kxr::texture* picture = nullptr;  // the board's picture at the display size, streamed
  // Draws the picture into the window with the CRT colours, brightness and gamma.
  colour_pass colours;
  // The Scanlines or CRT overlay drawn over the picture in window pixels.
  screen_filter filter;
  // The board's picture parts put together on the GPU (pictures_on_gpu: the
  // start's self test passed), the texture that leaves the picture in for
  // the window (null: `picture`), the GPU 3D's targets wrapped for it (with
  // the backend's targets version they were wrapped at), and a parts
  // picture put together on the CPU when the GPU could not.
  gpu_compositor compositor;
  bool pictures_on_gpu = false;
  kxr::texture* composed_picture = nullptr;
  // Its `failed`: the GPU 3D's pictures come back to the CPU for the rest of
  // the run, its targets could not be textures of the renderer.
  gpu3d_texture_pair gpu_3d;
  // The parts of a smoothed picture prepared for the compositor.
  picture::gpu_parts smooth_parts;
  // The checks of the pictures put together on the GPU (gpu_checks.h); tests
  // put a read-back here in place of the compositor's.
  gpu_check_state gpu_checks;
  std::function<bool(std::vector<uint32_t>& out)> read_back_gpu_picture;
  // The replay's 3D draws on the CPU for the rest of the run.
  bool replay_gpu3d_on_cpu = false;
  std::vector<unsigned> parts_pixels;
  bitmap_rgb32 parts_picture;
  int picture_width = 0;
  int picture_height = 0;
  // Makes the picture texture (null: a streaming ARGB texture on the
  // renderer); tests put a maker here that fails at chosen sizes.
  std::function<kxr::texture*(kxr::renderer&, int width, int height)> make_picture_texture;
  // The display picture when the board draws supersampled, and for screenshots.
  bitmap_rgb32 scratch_picture;
  fullscreen_state fullscreen;
  int32_t display_trace_frames = 0;
  sound_output sound;
  std::unique_ptr<menu_ui> menu;
  // Who draws the 3D (renderer_choice.h): made by the start, its backend
  // released at shutdown before SDL quits.
  std::unique_ptr<solo_renderer_3d> renderer_3d;
  std::unique_ptr<game_thread> thread;
  // A machine frame runs on the game thread from the picture preparation on
  // (the early frame): what still reads the machine before the present
  // waits for it first (wait_for_frame_in_flight, gpu_pictures.h).
  bool frame_in_flight = false;

  // The display settings' state (display_settings.h): the shape the window
  // shows, the game's answer to the last shape change (true: it wants a
  // reset), a picture the loop has not uploaded yet (a new texture or a
  // stopped redraw) and the screenshots taken in this run.
  float displayed_aspect = 4.0f / 3.0f;
  bool reset_requested = false;
  bool picture_new = false;
  int32_t screenshot_counter = 0;
  // Run with a screenshot's path after the check that no file holds it and
  // before the file is put there; tests plant a file there.
  std::function<void(const std::string& path)> before_screenshot_file;
  // Run by a shape or scale change: the loop's interpolation hold goes back
  // to no hold, and its picture counters start again.
  std::function<void()> reset_interpolation_hold;
  std::function<void()> restart_picture_counters;
  // Run by a frame-rate change: a picture is due at once.
  std::function<void()> restart_picture_timing;
  // The board's render scales whose composition failed on the GPU: their
  // pictures are put together on the CPU for the rest of the run.
  std::set<int> cpu_render_scales;
  // What the picture's road did so far in the run, for the trace's rows:
  // the time spent putting pictures together from their parts (on the GPU,
  // or on the CPU for a check or after a failure) and sending pictures to
  // the picture texture, the pixels sent there, and the picture textures
  // made. The compositor and the screen filter count their own.
  struct picture_totals {
    uint64_t compose_ns = 0;
    uint64_t upload_ns = 0;
    uint64_t pixels_uploaded = 0;
    uint32_t textures_made = 0;
  } picture_figures;

  // The players' live inputs: their open gamepads (null: none), what the
  // mapping keeps between frames, and the front end's play-style byte, the
  // one the game reads through its context (null counts as PC play).
  std::array<SDL_GameController*, 2> pads{};
  std::array<SDL_JoystickID, 2> wanted_pads{no_gamepad, no_gamepad};  // asked for by a page
  bool swap_pads = false;
  std::array<held_inputs, 2> held{};
  service_menu_assist assist = idle_service_menu_assist();
  const uint8_t* play_style = nullptr;
  // The machine's game context: its replay flag (the game records races),
  // its place in a linked game and the menu callbacks the game's rows use.
  game_context* context = nullptr;
  // The game's native code (null or on the interpreter: the interpreter
  // runs the game).
  native_code* native = nullptr;
  // The replay machine of a race replay shown in place of the live game
  // (null: none), and its moment's offset from its newest frame (the
  // playback's direction times its phase), which screenshots draw at.
  karvex* replay_machine = nullptr;
  double replay_moment_offset = 0.0;

  // The pacing switches, read at the start.
  bool no_even_pace = false;    // KX_NO_EVEN_PACE
  bool no_early_frame = false;  // KX_NO_EARLY_FRAME
  double hidden_hz = 120.0;     // KX_HZ
  // The test switches' driver, made by the start only when one is set.
  std::unique_ptr<test_driver> tests;
  // An input replay given on the command line, run to its hand-off before
  // the first pass (input_handoff.h), and a scripted player that drives the
  // run instead of the players; either makes the run keep no saves.
  std::unique_ptr<input_replay_request> input_replay;
  std::unique_ptr<game::auto_play> scenario;
};

// The window, graphics, sound, menu, test switches and game thread. 0 when
// the loop may begin, else the exit code of a start failure (already shown).
int open_cabinet_window(cabinet_run& run);

// Runs until the player quits or a test switch ends the run, then saves and
// shuts down SDL; the exit code.
int run_single_cabinet_loop(cabinet_run& run);

// The menu, the picture texture, the renderer and the window, in that order;
// with SDL2 they go before SDL_Quit, which would leave them behind.
void close_cabinet_window(cabinet_run& run);

// The board's picture at the display picture size into the picture texture
// (made again when that size changed; downscaled when the board draws
// supersampled). False, with SDL's error set, when it could not be uploaded.
bool upload_board_picture(cabinet_run& run);

// Whether the board's pictures are put together on the GPU: the compositor
// attached to the renderer and self-tested (unless KX_CPU_2D), one line with
// the answer; the board collects its pictures as parts while it is. When the
// test fails on our Vulkan renderer, SDL's usual renderer is made instead
// (the window again, at `width` x `height`) and tried in turn. False when no
// renderer is left.
bool start_picture_compositor(cabinet_run& run, int width, int height);
// The compositor's textures and shader and the wrapped GPU 3D targets go,
// and the board draws whole pictures (before the renderer goes).
void release_picture_compositor(cabinet_run& run);

// After the GPU device was lost: one line, and the window made again with
// SDL's usual renderer, the picture texture and the menu's drawings with it.
// False when that renderer cannot be made either.
bool fall_back_to_usual_renderer(cabinet_run& run);

// The window's first size: 1366 x 768, or `kx_window` ("WxH") as it is;
// shrunk to at most nine tenths of the display's usable area when that is
// known (`usable_width`, `usable_height` above 0) and no full size was given.
struct window_size {
  int width = 1366;
  int height = 768;
};
window_size start_window_size(const char* kx_window, int usable_width, int usable_height);
