// The GPU start as the program makes it at render scale 2, from the marker's
// write to its removal: the device, the kernels' pipelines and the start-up
// check, on whatever Vulkan device the machine has (lavapipe here). The
// check's CPU and GPU medians are reported beside it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "base/log/log_capture.h"
#include "host/display/renderer_choice.h"
#include "host/settings/host_settings.h"
#include "machine/karvex.h"
#include "support/temp_folder.h"
#include "tests/machine/synthetic_game.h"

namespace {

void gpu_start(benchmark::State& state) {
  auto board = std::make_unique<karvex>(synthetic_game::make_regions());
  board->set_render_scale(2);
  host_settings settings;
  settings.renderer_3d = 1;
  bool changed = false;
  temp_folder data;
  std::vector<double> cpu_ms;
  std::vector<double> gpu_ms;
  log_capture log;
  log_scope scope(log.record());
  for (auto _ : state) {
    solo_renderer_3d choice(*board, settings, changed, data.path());
    choice.services.startup_test = [&](karvex& on, double* cpu, double* gpu, int64_t* differing) {
      const bool done = on.gpu3d_startup_test(1, cpu, gpu, differing);
      cpu_ms.push_back(*cpu);
      gpu_ms.push_back(*gpu);
      return done;
    };
    start_gpu3d(choice, nullptr, false);
    choose_3d_renderer(choice, "the start");
    finish_gpu_start(choice);
    if (!choice.state.gpu_chosen) {
      state.SkipWithError("no GPU 3D here");
      break;
    }
    release_gpu3d(choice);
  }
  const auto median = [](std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  state.counters["check_cpu_ms"] = median(cpu_ms);
  state.counters["check_gpu_ms"] = median(gpu_ms);
}
BENCHMARK(gpu_start)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
