// The test driver of the single-cabinet loop (see test_driver.h).
#include "host/test_driver/test_driver.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "base/log/log.h"
#include "host/display/display_settings.h"
#include "host/display/gpu_pictures.h"
#include "host/display/screenshots.h"
#include "host/display/single_cabinet.h"
#include "host/pacing/loop_clock.h"
#include "host/pictures/png_writer.h"
#include "host/render/vk_renderer.h"
#include "machine/karvex.h"

// Reads the window's own pixels, not the logical picture: the logical size is switched off for the
// measuring and reading, and put back before any return so that later drawing is not affected.
bool write_window_png(kxr::renderer& renderer, const std::string& path) {
  int width = 0;
  int height = 0;
  int logical_width = 0;
  int logical_height = 0;
  renderer.logical_size(logical_width, logical_height);
  renderer.set_logical_size(0, 0);
  bool ok = renderer.output_size(width, height);
  // Negative sizes count as 0, and the product is formed in size_t rather than int.
  std::vector<uint32_t> pixels(static_cast<size_t>(std::max(width, 0)) * std::max(height, 0));
  ok = ok && renderer.read_pixels(nullptr, kxr::pixel_format::argb8888, pixels.data(), width * 4);
  renderer.set_logical_size(logical_width, logical_height);
  if (!ok) {
    log_once({"display", "cannot read the window back"},
             "display: cannot read the window back: %s\n", SDL_GetError());
    return false;
  }
  std::error_code error;
  // A folder that could not be made shows up as a failure of write_png.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
  return write_png(path, pixels.data(), width, height);
}

// The pass numbers are clamped before they are narrowed to int; a negative one becomes 0, which
// the checks below read as not set.
test_driver::test_driver(const host_switches& switches)
    : quit_after_(static_cast<int>(std::clamp(switches.quit_after, 0L, long{INT32_MAX}))),
      save_at_quit_(switches.save),
      shot_at_(static_cast<int>(std::clamp(switches.shot_at, 0L, long{INT32_MAX}))),
      step_hz_(switches.step_hz),
      menu_keys_(menu_key_names(switches.menu_keys ? switches.menu_keys->c_str() : nullptr)),
      timed_events_(read_timed_events(switches.events_at ? switches.events_at->c_str() : nullptr)) {
  // "8:20" sets 8 ms of load for 20 seconds. If only the first number reads, the seconds keep
  // their initial value.
  if (switches.test_load)
    std::sscanf(switches.test_load->c_str(), "%lf:%lf", &load_ms_, &load_seconds_);
}

// Says yes from pass quit_after_ on, and saves the current display picture on the way. The run
// ends even when there is no picture to save.
bool test_driver::run_over(int64_t pass, cabinet_run& run) const {
  if (quit_after_ <= 0 || pass < quit_after_) return false;
  const uint32_t* shown = current_display_picture(run);
  const picture_size size = display_picture_size(run.machine, run.settings);
  std::error_code error;
  std::filesystem::create_directories(run.data_folder + "/build", error);
  if (shown) write_png(run.data_folder + "/build/host_last.png", shown, size.width, size.height);
  return true;
}

void test_driver::before_events(int64_t pass, cabinet_run& run) {
  // One menu key is sent every sixth pass, at 30, 36, 42 and so on. A name without a scancode
  // still uses up its turn.
  if (next_menu_key_ < menu_keys_.size() && pass >= 30 && (pass - 30) % 6 == 0) {
    const SDL_Scancode code = menu_key_scancode(menu_keys_[next_menu_key_++]);
    if (code != SDL_SCANCODE_UNKNOWN) {
      SDL_Event key = injected_key_down(code);
      SDL_PushEvent(&key);
    }
  }
  // The leading :: is needed because the method of the same name hides the type inside the class.
  for (const ::timed_event& event : timed_events_) {
    if (event.pass != pass) continue;
    log_event("test", "test: pass %ld: %s\n", event.pass, event.action.c_str());
    timed_event(event.action, run);
  }
  // This comes after the timed events, so a gulp already empties the sound queue in the pass that
  // starts it. 0 means that none is under way.
  if (gulp_until_ms_ != 0) {
    if (SDL_GetTicks64() < gulp_until_ms_) {
      run.sound.clear();
    } else {
      gulp_until_ms_ = 0;
    }
  }
}

// Carries out one action by name; a word that is no known action is taken as a key name.
void test_driver::timed_event(const std::string& action, cabinet_run& run) {
  SDL_Event event{};
  if (action == "sleep") {
    keepalive_gap_ = true;
  } else if (action == "gulp") {
    gulp_until_ms_ = SDL_GetTicks64() + 2000;
  } else if (action == "stall") {
    run.sound.pause(true);
  } else if (action == "unstall") {
    run.sound.pause(false);
  } else if (action == "lose_gpu") {
    // As if the window's GPU device was lost in the middle of this frame.
    if (auto* gpu = dynamic_cast<kxr::vk_renderer*>(run.renderer.get())) gpu->declare_lost();
  } else if (action == "reset" || action == "targets") {
    // Only the event is posted; the renderer itself is not touched here.
    event.type = action == "reset" ? SDL_RENDER_DEVICE_RESET : SDL_RENDER_TARGETS_RESET;
    SDL_PushEvent(&event);
  } else {
    // "shift+KEY": the key pressed with Shift held.
    constexpr std::string_view shift = "shift+";
    // "shift+F5" is split into Shift and "F5". A bare "shift+" has no key after it and is looked
    // up whole.
    const bool shifted = action.rfind(shift, 0) == 0 && action.size() > shift.size();
    const std::string key = shifted ? action.substr(shift.size()) : action;
    // SDL's own name for this key is "Escape", so the short form needs its own case.
    const SDL_Scancode code =
        key == "esc" ? SDL_SCANCODE_ESCAPE : SDL_GetScancodeFromName(key.c_str());
    if (code == SDL_SCANCODE_UNKNOWN) return;
    event = injected_key_down(code);
    // Shift exists only as a modifier of this one event; no Shift key press is sent.
    if (shifted) event.key.keysym.mod |= KMOD_LSHIFT;
    SDL_PushEvent(&event);
  }
}

// Reports a "sleep" action once: reading the flag clears it.
bool test_driver::take_keepalive_gap() {
  const bool gap = keepalive_gap_;
  keepalive_gap_ = false;
  return gap;
}

void test_driver::before_present(int64_t pass, cabinet_run& run) const {
  // The pictures go to the data folder's build folder, never the current one.
  const auto shoot = [&](const char* path) {
    // A picture that could not be written gets no log line here, so a logged line means that the
    // file was written.
    if (!write_window_png(*run.renderer, run.data_folder + "/" + path)) return;
    // The machine is read here: an early frame runs to its end first.
    wait_for_frame_in_flight(run);
    const history::frame_history& frames = run.machine.frames();
    log_event("test", "test: pass %lld: %s at machine frame %llu, logic frames %d and %d\n",
              static_cast<long long>(pass), path,
              static_cast<unsigned long long>(run.machine.frame_counter()), frames.older.frame,
              frames.newer.frame);
  };
  if (shot_at_ > 0 && pass == shot_at_) shoot("build/host_window_at.png");
  // run_over ends the run at pass quit_after_, so the last pass to present is the one before it:
  // with 100, the picture is taken in pass 99.
  if (quit_after_ > 0 && pass + 1 == quit_after_) shoot("build/host_window.png");
}

// Imitates a slower machine by keeping the thread busy. The cost grows with the number of pixels
// and is load_ms_ per frame at scale 3: 6 ms, two frames and scale 1.5 give 6 * 2 * 2.25 / 9 = 3
// ms.
void test_driver::load(int frames, double scale, uint64_t loop_ns) const {
  if (load_ms_ <= 0.0 || frames <= 0 || static_cast<double>(loop_ns) / 1e9 >= load_seconds_) return;
  const uint64_t until =
      loop_now_ns() + static_cast<uint64_t>(load_ms_ * frames * scale * scale / 9.0 * 1e6);
  // Spinning keeps the processor occupied, which a sleep would not.
  while (loop_now_ns() < until) {
  }
}

std::unique_ptr<test_driver> make_test_driver(const host_switches& switches) {
  // The save switch is not in this list, so alone it creates no driver. The result is then null,
  // which the caller has to expect.
  const bool any = switches.test_load || switches.quit_after > 0 || switches.shot_at > 0 ||
                   switches.step_hz > 0.0 || switches.menu_keys || switches.events_at;
  if (!any) return nullptr;
  return std::make_unique<test_driver>(switches);
}
