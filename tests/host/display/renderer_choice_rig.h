// A solo 3D renderer choice over a temporary data folder and one board of the
// synthetic game (shared by the rigs of a test program), with scripted
// backends, a scripted start-up test, a scripted hardware answer and clock.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/log/log_capture.h"
#include "host/display/renderer_choice.h"
#include "host/settings/host_settings.h"
#include "machine/karvex.h"
#include "support/temp_folder.h"
#include "tests/machine/synthetic_game.h"
#include "tests/video/render3d/scripted_gpu3d.h"

namespace kx_test {

// A backend of a given name and device kind.
struct named_gpu3d : plain_gpu3d {
  std::string label = "scripted";
  bool soft = false;
  const char* name() const override { return label.c_str(); }
  bool software() const override { return soft; }
};

// What a scripted start-up test finds.
enum class startup_outcome {
  equal,       // every pixel the CPU's
  rounding,    // a few pixels apart by rounding: passes
  wrong,       // most pixels drawn on one only: fails
  incomplete,  // the GPU did not draw
  given,       // `difference` as it is
};

// The board the rigs share; each rig starts it with a fresh GPU frame at its
// first picture size.
inline karvex& shared_choice_board() {
  static std::unique_ptr<karvex> board = [] {
    auto made = std::make_unique<karvex>(synthetic_game::make_regions());
    return made;
  }();
  return *board;
}

struct choice_rig {
  temp_folder folder;  // the data folder unless one is given
  host_settings settings;
  bool settings_changed = false;
  std::unique_ptr<solo_renderer_3d> choice;

  // The script.
  bool hardware = false;
  int hardware_asked = 0;
  bool software = false;
  std::string first_name = "scripted";
  bool first_made = true;
  bool retry_made = true;
  std::vector<startup_outcome> outcomes{startup_outcome::equal};
  render3d::picture_difference difference;
  uint64_t now_ns = 1;

  // What happened.
  int saves = 0;
  int checks_run = 0;
  std::vector<std::string> drivers_asked;  // "default" for SDL's default

  explicit choice_rig(const std::string& data_folder = "") {
    karvex& b = board();
    static const int32_t width = b.picture().width;
    static const int32_t height = b.picture().height;
    b.compositor().geometry.frame_bitmap.resize(width, height);
    b.renderer().gpu = render3d::gpu_frame_state{};
    choice = std::make_unique<solo_renderer_3d>(b, settings, settings_changed,
                                                data_folder.empty() ? folder.path() : data_folder);
    gpu3d_services& services = choice->services;
    services.make_own = [this](const char* driver, bool) -> std::shared_ptr<render3d::gpu3d> {
      drivers_asked.push_back(driver ? driver : "default");
      const bool first = drivers_asked.size() == 1;
      if (!(first ? first_made : retry_made)) return nullptr;
      auto made = std::make_shared<named_gpu3d>();
      if (first) made->label = first_name;
      made->soft = software;
      return made;
    };
    services.make_shared = [](gpu::device*) { return nullptr; };
    services.hardware_gpu = [this] {
      hardware_asked += 1;
      return hardware;
    };
    services.clock_ns = [this] { return now_ns; };
    services.startup_test = [this](karvex& on, double* cpu_ms, double* gpu_ms, int64_t* differing) {
      checks_run += 1;
      const startup_outcome outcome =
          outcomes[std::min<size_t>(static_cast<size_t>(checks_run - 1), outcomes.size() - 1)];
      render3d::picture_difference d;
      if (outcome == startup_outcome::rounding) {
        d.differing = 10;
        d.largest = 3;
      } else if (outcome == startup_outcome::wrong) {
        d.differing = d.drawn_on_one_only = 200000;
      } else if (outcome == startup_outcome::given) {
        d = difference;
      }
      *cpu_ms = 2.0;
      *gpu_ms = 1.0;
      if (outcome == startup_outcome::incomplete) return false;
      on.renderer().gpu.startup = d;
      *differing = d.differing;
      return true;
    };
    choice->save_settings = [this] {
      saves += 1;
      return true;
    };
  }

  karvex& board() { return shared_choice_board(); }

  // The start's steps around the GPU, in their order; what they logged.
  // The renderer's device and whether the pictures are put together on the
  // GPU are handed to the backend's start.
  std::string start(gpu::device* renderer_device = nullptr, bool pictures_on_gpu = false) {
    log_capture log;
    {
      log_scope scope(log.record());
      prepare_gpu_start(*choice);
      start_gpu3d(*choice, renderer_device, pictures_on_gpu);
      choose_3d_renderer(*choice, "the start");
      finish_gpu_start(*choice);
    }
    return log.text();
  }
};

}  // namespace kx_test
