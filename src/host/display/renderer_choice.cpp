/*
 * Decides whether the 3D is drawn by the GPU or the CPU, and keeps that decision current during a
 * run. prepare_gpu_start settles which driver comes first, start_gpu3d writes the crash marker and
 * makes a backend, choose_3d_renderer tests it against the CPU's picture and applies the setting,
 * and finish_gpu_start removes the marker. watch_gpu3d then looks for new failures and logs
 * timings, while the menu's changes come in through change_renderer_3d and change_graphics_driver.
 * The shared state is the solo_renderer_3d and the board's gpu_frame_state, which must agree on
 * the backend and on whether the GPU draws.
 */
#include "host/display/renderer_choice.h"

#include <SDL.h>
#include <time.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string_view>
#include <system_error>

#include "base/log/log.h"
#include "base/switches/switch_record.h"
#include "host/display/gpu_start_marker.h"
#include "host/settings/host_settings.h"
#include "machine/karvex.h"
#include "video/gpu/gpu.h"
#include "video/gpu3d/gpu3d_sdlgpu.h"

namespace {

// The attribute lets the compiler check the arguments against the format, as it does for printf.
void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const char* format, ...) {
  va_list args;
  va_start(args, format);
  log_event_v("renderer", format, args);
  va_end(args);
}

render3d::gpu_frame_state& gpu_of(karvex& board) {
  return board.renderer().gpu;
}

const char* setting_name(int renderer_3d) {
  return renderer_3d == 0 ? "CPU" : renderer_3d == 1 ? "GPU" : "Auto";
}

int stepped(int value, int step) {
  // The second modulo keeps the result in 0 to 2 for steps back as well: 0 with step -1 gives -1,
  // then 2; 2 with step 1 gives 0.
  return ((value + step) % 3 + 3) % 3;
}

constexpr const char* update_driver_advice =
    "Updating the graphics driver may help; the next start tries the GPU again.";

// A backend the start made: its repeat count, the board's check period and
// judged checks, and whether it may draw straight into the renderer's
// textures.
void adopt_backend(solo_renderer_3d& choice) {
  render3d::gpu_frame_state& gpu = gpu_of(choice.board);
  // A null backend is stored as well, so the board never keeps one that the choice has given up;
  // the remaining setup is then skipped.
  gpu.backend = choice.backend;
  gpu.straight_into_textures = false;
  if (!choice.backend) return;
  if (choice.switches.repeat)
    choice.backend->repeat = static_cast<int32_t>(std::max(1L, *choice.switches.repeat));
  // KX_G3_NO_TARGET keeps the shared device but reads every picture back,
  // so the line would not be true then.
  if (choice.shares_device && !choice.switches.no_target) {
    say("the 3D on the GPU: on the renderer's device, straight into its textures\n");
    gpu.straight_into_textures = true;
  }
  // The switch values are clamped: a repeat count is at least 1 and a check period at least 0, so
  // a period of -5 becomes 0.
  if (choice.switches.check_period)
    gpu.check_period = static_cast<int32_t>(std::max(0L, *choice.switches.check_period));
  reset_judged_checks(choice.board, choice.switches.script_run);
}

void cpu_for_this_run(solo_renderer_3d& choice) {
  render3d::gpu_frame_state& gpu = gpu_of(choice.board);
  // The setting and the backend are left alone, so the next start can try the GPU again.
  // choose_3d_renderer refuses the GPU for as long as `cpu_for_this_run` is set, and nothing here
  // clears it.
  choice.state.gpu_chosen = false;
  choice.state.cpu_for_this_run = true;
  gpu.gpu3d_on = false;
  gpu.player_chose_gpu = choice.settings.renderer_3d == 1;
}

bool starts_with(const char* text, std::string_view prefix) {
  return text != nullptr && std::string_view(text).starts_with(prefix);
}

}  // namespace

void set_gpu3d_notice(gpu3d_notice& notice, bool render_driver_set, const char* reason,
                      const char* advice) {
  // The first notice wins: later reasons are dropped while a text is held, so the player reads the
  // original cause. With a render driver set by switch no notice is stored at all.
  if (!notice.text.empty() || render_driver_set) return;
  notice.text = std::string(reason) + ".";
  if (advice != nullptr && advice[0] != '\0') notice.text += std::string(" ") + advice;
  notice.is_new = true;
}

int renderer_3d_under_switch(const host_switches& host, int setting) {
  // Without the switch the setting stands. A value other than "cpu" or "gpu" means 2, Auto.
  if (!host.choice_3d) return setting;
  const std::string& value = *host.choice_3d;
  return value == "cpu" ? 0 : value == "gpu" ? 1 : 2;
}

renderer_choice_switches renderer_choice_switches_of(const host_switches& host, bool validate) {
  renderer_choice_switches switches;
  switches.gpu_driver = host.gpu_driver;
  switches.render_driver_set = host.render_driver.has_value();
  switches.script_run = host.script_set;
  switches.own_device = host.gpu3d_own_device;
  switches.no_target = host.gpu3d_no_target;
  switches.repeat = host.gpu3d_repeat;
  switches.check_period = host.gpu3d_check;
  switches.validate = validate;
  return switches;
}

std::shared_ptr<render3d::gpu3d> gpu3d_services::own(const char* driver, bool validate) const {
  // The services call a supplied function when there is one and the real implementation otherwise;
  // the other methods follow the same pattern.
  if (make_own) return make_own(driver, validate);
  return gpu3d_backend::make_gpu3d_sdlgpu(driver, validate);
}

std::shared_ptr<render3d::gpu3d> gpu3d_services::shared(gpu::device* device) const {
  if (make_shared) return make_shared(device);
  return gpu3d_backend::make_gpu3d_sdlgpu_shared(device);
}

bool gpu3d_services::has_hardware_gpu() const {
  return hardware_gpu ? hardware_gpu() : gpu::has_hardware_gpu();
}

bool gpu3d_services::run_startup_test(karvex& board, double* cpu_ms, double* gpu_ms,
                                      int64_t* differing) const {
  if (startup_test) return startup_test(board, cpu_ms, gpu_ms, differing);
  return board.gpu3d_startup_test(1, cpu_ms, gpu_ms, differing);
}

uint64_t gpu3d_services::now_ns() const {
  if (clock_ns) return clock_ns();
  timespec now{};
  // The monotonic clock keeps the start time and the watch window right when the system's time of
  // day is changed.
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

void reset_judged_checks(karvex& board, bool script_run) {
  // The order matters: the reset comes first, then a script run sets the remaining checks to zero
  // so that none are judged.
  board.reset_gpu3d_checks();
  if (script_run) gpu_of(board).checks_left = 0;
}

bool gpu_startup_check(karvex& board, const render3d::gpu3d& backend, bool shared,
                       int64_t* differing_out, const gpu3d_services& services) {
  const bitmap_rgb32& frame = board.picture();
  say("GPU startup check: begin backend=%s shared=%d size=%dx%d\n", backend.name(), shared ? 1 : 0,
      frame.width, frame.height);
  // Output buffered for stderr is pushed out before the test enters the driver, since a crash
  // there would lose it.
  std::fflush(stderr);
  // Old SDL errors are cleared so that the one logged at the end doesn't stem from an earlier
  // call.
  SDL_ClearError();
  int64_t differing = -1;
  double cpu_ms = 0.0;
  double gpu_ms = 0.0;
  const bool completed = services.run_startup_test(board, &cpu_ms, &gpu_ms, &differing);
  // A test that didn't complete hands back -1, which the caller reads as a failed test; a positive
  // count means a wrong picture.
  if (differing_out != nullptr) *differing_out = completed ? differing : -1;
  const render3d::gpu_frame_state& gpu = gpu_of(board);
  const long long pixels = static_cast<long long>(frame.width) * frame.height;
  long long coverage = -1;
  long long beyond = -1;
  bool passed = false;
  if (!completed) {
    differing = -1;
  } else if (differing >= 0) {
    coverage = gpu.startup.drawn_on_one_only;
    beyond = gpu.startup.beyond_rounding;
    // Differing pixels alone don't fail the check; exceeding the limits for this picture size
    // does. The limits also depend on `player_chose_gpu`, so the caller must set it before
    // calling.
    passed = !render3d::picture_limits(frame.width, frame.height, gpu.player_chose_gpu)
                  .exceeded_by(gpu.startup);
  }
  const char* sdl_error = SDL_GetError();
  say("GPU startup check: %s backend=%s shared=%d completed=%d pixels=%lld differ=%lld "
      "coverage=%lld beyond_rounding=%lld max_channel_delta=%d rounding_limit=%d cpu_ms=%.3f "
      "gpu_ms=%.3f SDL_error=%s\n",
      passed ? "passed" : "FAILED", backend.name(), shared ? 1 : 0, completed ? 1 : 0, pixels,
      static_cast<long long>(differing), coverage, beyond, completed ? gpu.startup.largest : -1,
      render3d::rounding_step, cpu_ms, gpu_ms,
      sdl_error && sdl_error[0] ? sdl_error : "none reported");
  std::fflush(stderr);
  return passed;
}

// Replaces or adds one entry in a comma-separated list. From "1x0:c,2x4:c", scale 2, antialiasing
// 4 and the GPU, the key is "2x4:"; the first entry is kept, the second dropped, and the result is
// "1x0:c,2x4:g". The updated entry always ends up last.
std::string updated_auto_findings(const std::string& findings, int scale, int antialiasing,
                                  bool gpu) {
  // The colon belongs to the key so that "2x4:" doesn't also match an entry for "2x45:".
  const std::string key = std::to_string(scale) + "x" + std::to_string(antialiasing) + ":";
  std::string kept;
  size_t start = 0;
  // An empty list or a trailing comma gives one empty entry, which is skipped. At the last entry
  // `end` is the list's size, so `start` passes it and the loop ends.
  while (start <= findings.size()) {
    size_t end = findings.find(',', start);
    if (end == std::string::npos) end = findings.size();
    const std::string_view entry(findings.data() + start, end - start);
    if (!entry.empty() && !entry.starts_with(key)) {
      if (!kept.empty()) kept += ",";
      kept += entry;
    }
    start = end + 1;
  }
  if (!kept.empty()) kept += ",";
  return kept + key + (gpu ? "g" : "c");
}

solo_renderer_3d::solo_renderer_3d(karvex& board, host_settings& settings, bool& settings_changed,
                                   const std::string& data_folder)
    : board(board),
      settings(settings),
      settings_changed(settings_changed),
      marker(gpu_start_marker_path(data_folder)) {}

bool check_gpu_start_marker(gpu3d_notice& notice, bool render_driver_set,
                            const std::string& marker) {
  std::error_code error;
  // A marker whose existence can't be determined counts as absent, so the GPU start goes ahead.
  if (!gpu_start_marker_exists(marker, error)) return false;
  const gpu_start_marker_content content = read_gpu_start_marker_bytes(marker);
  if (!content.read)
    say("couldn't read GPU start marker %s: %s\n", marker.c_str(), content.error.c_str());
  // True is returned for this build's marker alone. Another build's marker, or one that couldn't
  // be read, doesn't block the GPU. The file is left in place here; start_gpu3d overwrites it when
  // it goes on.
  if (is_this_builds_marker(content.bytes)) {
    set_gpu3d_notice(notice, render_driver_set,
                     "the graphics driver closed the game the last time the GPU started",
                     "Press left or right on Display > 3D renderer to try it again from the next "
                     "start.");
    return true;
  }
  // An empty or unreadable file has no text to show, so the line names an older build instead.
  say("the GPU: %s closed while starting it: this build tries it again\n",
      content.bytes.empty() ? "an older build" : printable_marker_text(content.bytes).c_str());
  return false;
}

// Must run before start_gpu3d, which uses `vulkan_first` and refuses to start while this build's
// marker lies there. A first crash with graphics 0 changes the setting to 1 and removes the
// marker, so the GPU gets another try with the other driver order. A second crash, now with
// graphics 1, skips this block, and start_gpu3d stays on the CPU.
void prepare_gpu_start(solo_renderer_3d& choice) {
  host_settings& settings = choice.settings;
  const bool no_driver_asked = !choice.switches.gpu_driver;
  if (settings.renderer_3d != 0 && no_driver_asked && settings.graphics == 0 &&
      choice.services.has_hardware_gpu()) {
    std::error_code error;
    if (gpu_start_marker_exists(choice.marker, error) &&
        is_this_builds_marker(read_gpu_start_marker_bytes(choice.marker).bytes)) {
      say("the GPU: the last start closed while starting it on Vulkan: the default GPU device "
          "first from now on (Display > Graphics driver)\n");
      settings.graphics = 1;
      choice.settings_changed = true;
      // The change is saved right away if possible, before a driver is entered again. If the save
      // fails or there is no save function, `settings_changed` stays true.
      if (choice.save_settings && choice.save_settings()) choice.settings_changed = false;
      remove_gpu_start_marker(choice.marker, error);
    }
  }
  // Only the GPU's 3D tries a driver first, so a run whose 3D is the CPU's
  // asks no Vulkan loader for the machine's devices: the drivers it would
  // load and unload leave their own allocations behind.
  choice.vulkan_first = settings.renderer_3d != 0 && no_driver_asked && settings.graphics == 0 &&
                        choice.services.has_hardware_gpu();
}

void start_gpu3d(solo_renderer_3d& choice, gpu::device* renderer_device, bool pictures_on_gpu) {
  // No backend is made under the CPU setting, so choosing the GPU later in this run can't take
  // effect before the next start. `pending` records that.
  if (choice.settings.renderer_3d == 0) {
    say("the 3D on the CPU (the setting): the GPU's from the next start if chosen\n");
    choice.pending = true;
    return;
  }
  // A marker this run has already written is its own and no sign of a crash, so the check is
  // skipped then.
  if (!choice.marker_written &&
      check_gpu_start_marker(choice.notice, choice.switches.render_driver_set, choice.marker)) {
    say("the 3D on the CPU: the last start closed while starting the GPU's (%s; a new build "
        "tries it again)\n",
        choice.marker.c_str());
    // Both flags are set: `crashed` selects the menu text and makes the player's next press a
    // retry, while `pending` says that the change waits for the next start.
    choice.crashed = true;
    choice.pending = true;
    return;
  }
  const uint64_t began = choice.services.now_ns();
  // The marker has to be on disk before a backend is made, or a crash in the driver would leave no
  // trace. A failed write is logged and doesn't stop the start.
  write_gpu_start_marker_once(choice.marker_written, choice.marker);
  choice.shares_device = false;
  // Backends are tried in order until one is made: the renderer's own device, then Vulkan if it
  // goes first, then the driver asked for by switch, or a null name if none was.
  if (pictures_on_gpu && renderer_device != nullptr && !choice.switches.own_device) {
    choice.backend = choice.services.shared(renderer_device);
    choice.shares_device = choice.backend != nullptr;
  }
  if (!choice.backend && choice.vulkan_first)
    choice.backend = choice.services.own("vulkan", choice.switches.validate);
  if (!choice.backend) {
    const char* driver = choice.switches.gpu_driver ? choice.switches.gpu_driver->c_str() : nullptr;
    choice.backend = choice.services.own(driver, choice.switches.validate);
  }
  // Nanoseconds to milliseconds: 250000000 becomes 250. The time includes writing the marker and
  // any attempts that failed.
  const double ms = static_cast<double>(choice.services.now_ns() - began) / 1e6;
  say("the 3D on the GPU: %s (%.0f ms to start)\n",
      choice.backend ? choice.backend->name() : "none here (the CPU's 3D)", ms);
  if (!choice.backend)
    set_gpu3d_notice(choice.notice, choice.switches.render_driver_set,
                     "the GPU's 3D couldn't start here", update_driver_advice);
  // Called without a backend too, so that the board's state is cleared to match.
  adopt_backend(choice);
}

void finish_gpu_start(solo_renderer_3d& choice) {
  // A run that wrote no marker must not remove one: the marker that made start_gpu3d stay on the
  // CPU has to last until the player chooses to retry.
  if (!choice.marker_written) return;
  std::error_code error;
  remove_gpu_start_marker(choice.marker, error);
}

void release_gpu3d(solo_renderer_3d& choice) {
  render3d::gpu_frame_state& gpu = gpu_of(choice.board);
  // The board and the choice each hold a shared pointer, so both must let go before the backend
  // can be destroyed. The board's flags are cleared with them, so it won't try to draw with a
  // backend that has gone.
  gpu.backend.reset();
  gpu.gpu3d_on = false;
  gpu.straight_into_textures = false;
  choice.backend.reset();
}

void gpu3d_cpu_for_this_run(solo_renderer_3d& choice) {
  cpu_for_this_run(choice);
}

void choose_3d_renderer(solo_renderer_3d& choice, const char* reason) {
  render3d::gpu_frame_state& gpu = gpu_of(choice.board);
  renderer_3d_state& state = choice.state;
  const host_settings& settings = choice.settings;
  const bool chose_gpu = settings.renderer_3d == 1;
  // Once the GPU has been given up for the run, a later change of setting ends here as well and
  // the CPU stays.
  if (!choice.backend || state.cpu_for_this_run) {
    state.gpu_chosen = false;
    gpu.gpu3d_on = false;
    gpu.player_chose_gpu = chose_gpu;
    say("3D renderer: %s (%s): the CPU (no GPU 3D here)\n", setting_name(settings.renderer_3d),
        reason);
    return;
  }
  // At most two backends are tested. A pass leaves `check_done` set, so the next round breaks out;
  // a failure that allows a retry swaps the backend and clears the flag, so the second round tests
  // the new one. Script runs skip the test and go straight to the setting.
  for (int attempt = 0; !choice.switches.script_run && attempt < 2; ++attempt) {
    // Under the CPU setting the test isn't done or marked as done, so it still runs when the
    // player moves to GPU or Auto. After a pass, later changes don't repeat it.
    if (settings.renderer_3d == 0 || state.check_done) break;
    state.check_done = true;
    // Set before the check because the permitted difference depends on it.
    gpu.player_chose_gpu = settings.renderer_3d == 1;
    int64_t differing = -1;
    const long long pixels =
        static_cast<long long>(choice.board.picture().width) * choice.board.picture().height;
    const char* name = choice.backend->name();
    if (gpu_startup_check(choice.board, *choice.backend, choice.shares_device, &differing,
                          choice.services)) {
      if (differing == 0) {
        say("the 3D on the GPU (%s): its test picture is the CPU's, pixel for pixel\n", name);
      } else {
        say("the 3D on the GPU (%s): its test picture: %lld of %lld pixels differ by rounding "
            "(%lld drawn on one only, %lld by more than %d, colours by %d at most): keeping the "
            "GPU\n",
            name, static_cast<long long>(differing), pixels,
            static_cast<long long>(gpu.startup.drawn_on_one_only),
            static_cast<long long>(gpu.startup.beyond_rounding), render3d::rounding_step,
            gpu.startup.largest);
      }
      // Failures counted up to here belong to the test; without this, watch_gpu3d would take them
      // for new ones and switch to the CPU.
      state.failures_seen = gpu.failures;
      continue;
    }
    if (differing <= 0) {
      say("the 3D on the GPU (%s): its test picture failed\n", name);
    } else {
      say("the 3D on the GPU (%s): its test picture isn't the CPU's (%lld of %lld pixels "
          "differ, %lld drawn on one only, %lld by more than %d)\n",
          name, static_cast<long long>(differing), pixels,
          static_cast<long long>(gpu.startup.drawn_on_one_only),
          static_cast<long long>(gpu.startup.beyond_rounding), render3d::rounding_step);
    }
    // Worked out before the backend is released below, since `name` comes from that backend.
    const bool direct3d12 = starts_with(name, "direct3d12");
    // One retry is allowed, and not when a driver was asked for by switch. Direct3D 12 is followed
    // by Vulkan, and Vulkan by Direct3D 12, but the latter only if Vulkan was to go first.
    const bool retry = attempt == 0 && !choice.switches.gpu_driver &&
                       (direct3d12 || (starts_with(name, "vulkan") && choice.vulkan_first));
    const char* failure_reason =
        differing > 0 ? "the GPU drew the 3D wrongly here" : "the GPU's 3D failed its test here";
    if (!retry) {
      cpu_for_this_run(choice);
      say("the 3D on the GPU: the CPU for this run\n");
      set_gpu3d_notice(choice.notice, choice.switches.render_driver_set, failure_reason,
                       update_driver_advice);
      return;
    }
    // Both references are dropped before the replacement is made, so the two don't hold on to the
    // failed backend while the new one starts. The replacement has a device of its own, hence
    // `shares_device` is cleared before adopt_backend reads it.
    gpu.backend.reset();
    gpu.straight_into_textures = false;
    choice.shares_device = false;
    choice.backend.reset();
    choice.backend =
        choice.services.own(direct3d12 ? "vulkan" : "direct3d12", choice.switches.validate);
    say("the 3D on the GPU: trying %s instead: %s\n", direct3d12 ? "Vulkan" : "Direct3D 12",
        choice.backend ? choice.backend->name() : "none here");
    if (!choice.backend) {
      cpu_for_this_run(choice);
      set_gpu3d_notice(choice.notice, choice.switches.render_driver_set, failure_reason,
                       update_driver_advice);
      return;
    }
    adopt_backend(choice);
    // Lets the second round test the replacement; otherwise it would be used untested.
    state.check_done = false;
  }
  if (settings.renderer_3d != 2) {
    // With the CPU chosen the backend is kept, so the player can go back to the GPU within the
    // same run.
    state.gpu_chosen = chose_gpu;
    say("3D renderer: the player's setting (%s): the %s\n", reason, chose_gpu ? "GPU" : "CPU");
  } else {
    // Auto takes the GPU unless the backend says it is drawn in software; the test's timings play
    // no part. The outcome is noted for the current scale and antialiasing.
    state.gpu_chosen = !choice.backend->software();
    choice.settings.auto_3d = updated_auto_findings(settings.auto_3d, settings.scale,
                                                    settings.antialiasing, state.gpu_chosen);
    say("3D renderer: Auto (%s) at %dx, antialiasing %d: the %s\n", reason, settings.scale,
        settings.antialiasing, state.gpu_chosen ? "GPU" : "CPU (its GPU is drawn on the CPU)");
    if (!state.gpu_chosen)
      set_gpu3d_notice(choice.notice, choice.switches.render_driver_set,
                       "this computer has no graphics driver for its GPU, so the CPU's own 3D is "
                       "faster here",
                       "Installing the graphics card's driver puts it on the GPU.");
  }
  // This is the one place here that can turn the board's GPU 3D on; the other paths turn it off.
  gpu.gpu3d_on = choice.backend && !state.cpu_for_this_run && state.gpu_chosen;
  gpu.player_chose_gpu = chose_gpu;
}

// Adds the board's latest times to a window on each call, so it expects one call per picture for
// the averages to be right. Failures are handled first, and a call that finds a new one adds
// nothing to the window.
void watch_gpu3d(solo_renderer_3d& choice) {
  if (!choice.backend) return;
  render3d::gpu_frame_state& gpu = gpu_of(choice.board);
  renderer_3d_state& state = choice.state;
  // `failures` is a running count, so a difference from the number last seen means something new
  // went wrong. It is noted at once, which keeps the same failure from being handled again on the
  // next call.
  if (gpu.failures != state.failures_seen) {
    state.failures_seen = gpu.failures;
    if (!state.cpu_for_this_run) {
      say("3D renderer: the GPU failed: the CPU for this run\n");
      if (gpu.wrong_pictures != 0) {
        set_gpu3d_notice(choice.notice, choice.switches.render_driver_set,
                         "the GPU drew the 3D wrongly here", update_driver_advice);
      } else {
        set_gpu3d_notice(choice.notice, choice.switches.render_driver_set,
                         "the GPU's 3D stopped working", "The next start tries the GPU again.");
      }
    }
    cpu_for_this_run(choice);
    return;
  }
  gpu3d_watch_window& watch = choice.watch;
  const uint64_t now = choice.services.now_ns();
  if (gpu.picture_ms > 0.01) {
    // The window opens with the first picture that has a measurable time, not at the start of the
    // run.
    if (watch.began_ns == 0) {
      watch.began_ns = now;
      watch.into_texture_seen = gpu.into_texture;
    }
    // Index 1 collects the GPU's pictures and index 0 the CPU's, so a window in which the drawer
    // changed reports both.
    const int drawer = gpu.gpu_drew ? 1 : 0;
    watch.count[drawer] += 1;
    watch.picture_ms[drawer] += gpu.picture_ms;
    if (drawer == 1) {
      watch.recording_ms += gpu.recording_ms;
      watch.gpu_ms += gpu.gpu_ms;
    }
  }
  // A line is due after ten seconds, counted here in nanoseconds.
  if (watch.began_ns == 0 || now - watch.began_ns < 10000000000ull) return;
  std::string line = "the 3D: " + renderer_3d_value_text(choice);
  char piece[160];
  for (const int drawer : {1, 0}) {
    // Skipping a drawer without pictures also avoids dividing by zero. 600 pictures taking 1200 ms
    // in all print as 2.00 ms a picture (600).
    if (watch.count[drawer] == 0) continue;
    std::snprintf(piece, sizeof piece, ", the %s %.2f ms a picture (%d)",
                  drawer == 1 ? "GPU" : "CPU", watch.picture_ms[drawer] / watch.count[drawer],
                  watch.count[drawer]);
    line += piece;
  }
  if (watch.count[1] != 0) {
    std::snprintf(piece, sizeof piece, " [GPU: recording %.2f ms, on the GPU %.2f ms]",
                  watch.recording_ms / watch.count[1], watch.gpu_ms / watch.count[1]);
    line += piece;
  }
  // `into_texture` keeps counting across windows, so the value at the window's start is
  // subtracted: from 500 to 560 prints 60. The check counts below are printed as they stand, not
  // per window.
  if (gpu.into_texture > watch.into_texture_seen) {
    std::snprintf(piece, sizeof piece,
                  ", %llu straight into the renderer's texture (not waited for)",
                  static_cast<unsigned long long>(gpu.into_texture - watch.into_texture_seen));
    line += piece;
  }
  if (gpu.checked != 0) {
    std::snprintf(piece, sizeof piece, ", checked %llu, %llu differ",
                  static_cast<unsigned long long>(gpu.checked),
                  static_cast<unsigned long long>(gpu.differing_checks));
    line += piece;
  }
  say("%s\n", line.c_str());
  // The next window starts now rather than with the next measured picture, so later windows follow
  // on without a gap.
  watch = {};
  watch.began_ns = now;
  watch.into_texture_seen = gpu.into_texture;
}

std::string renderer_3d_value_text(const solo_renderer_3d& choice) {
  const int r = choice.settings.renderer_3d;
  const renderer_3d_state& state = choice.state;
  // The order of the cases matters. A live backend outranks the flags, and `crashed` must come
  // before `pending`, because a start refused over the marker sets both.
  if (choice.backend) {
    if (r == 0) return "CPU";
    if (state.cpu_for_this_run) return std::string(r == 1 ? "GPU" : "Auto") + " (CPU for this run)";
    if (r == 2) return state.gpu_chosen ? "Auto (GPU)" : "Auto (CPU)";
    return "GPU";
  }
  if (choice.crashed) return "CPU (GPU crashed: choose to retry)";
  if (choice.pending)
    return r == 2 ? "Auto (from the next start)" : r == 1 ? "GPU (from the next start)" : "CPU";
  if (r != 0) return std::string(r == 2 ? "Auto" : "GPU") + " (CPU: the GPU won't start)";
  return "CPU";
}

// Returns true when the change took effect in this run, which needs a backend; false means it
// waits for the next start. The marker is removed in either case, so that start isn't refused
// because of an old crash.
bool change_renderer_3d(solo_renderer_3d& choice, int step, const toast_function& toast) {
  std::error_code error;
  remove_gpu_start_marker(choice.marker, error);
  const bool was_crashed = choice.crashed;
  choice.crashed = false;
  if (toast) toast("", 4.0, 0);
  if (choice.backend) {
    choice.settings.renderer_3d = stepped(choice.settings.renderer_3d, step);
    choice.settings_changed = true;
    choose_3d_renderer(choice, "chosen");
    return true;
  }
  // After a crash the first press only allows a retry and keeps the setting: with GPU set, the
  // text goes from the crash message to "GPU (from the next start)". The next press steps the
  // setting as usual.
  if (choice.pending && was_crashed) return false;
  choice.settings.renderer_3d = stepped(choice.settings.renderer_3d, step);
  choice.settings_changed = true;
  // Also set when the GPU failed to start in this run, so the menu then says that the choice
  // applies from the next start.
  choice.pending = true;
  return false;
}

void change_graphics_driver(solo_renderer_3d& choice, const toast_function& toast) {
  // Switches between 0 and 1. The running backend isn't touched, since the driver order is settled
  // in prepare_gpu_start. Removing the marker and clearing `crashed` gives the new choice its own
  // try.
  choice.settings.graphics = 1 - choice.settings.graphics;
  choice.settings_changed = true;
  std::error_code error;
  remove_gpu_start_marker(choice.marker, error);
  choice.crashed = false;
  if (toast) toast("", 4.0, 0);
}
