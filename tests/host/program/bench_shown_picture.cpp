// The host's time per shown picture: the test game in its window on a
// virtual X display, stepped at 120 pictures a second with nothing pacing
// the passes but the loop's own short rest, at render scale 2 in 16:9 in a
// 1280 x 720 window, its pictures put together on the GPU (road 2: our
// Vulkan renderer and the GPU 3D on the machine's Vulkan device, lavapipe
// here), on the CPU on that renderer (road 1, KX_CPU_2D) or on the CPU on
// SDL's software renderer (road 0), with the screen filter off or on CRT.
// Reported per
// shown picture: the CPU time of the program and its display server, and
// the trace's picture columns (draw, compose, upload, present) as medians;
// the filter's cost is the difference of the two filter runs.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_folder.h"
#include "tests/host/program/program_runner.h"
#include "tests/host/program/start_test_game.h"

namespace {

double children_cpu_ms() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  const auto ms = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
  };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

double median_of(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void bm_shown_picture(benchmark::State& state) {
  const int road = static_cast<int>(state.range(0));
  const bool gpu = road == 2;
  const int filter = static_cast<int>(state.range(1));
  temp_folder root;
  const std::string program = place_program(KX_START_TEST_PROGRAM, root.file("app"));
  const std::string data = root.file("data");
  start_test_game::write_set(root.file("app/assets"), data + "/roms");
  std::ofstream(data + "/settings.ini") << "fps = 120\nscale = 2\npicture_shape = 3\n"
                                        << "screen_filter = " << filter << "\n";
  const std::string trace = data + "/trace.txt";
  std::map<std::string, std::string> env = {{"KX_DATA", data},
                                            {"KX_3D", road > 0 ? "gpu" : "cpu"},
                                            {"SDL_VIDEODRIVER", "x11"},
                                            {"SDL_AUDIODRIVER", "dummy"},
                                            {"HOME", root.file("home")},
                                            {"PATH", "/usr/bin:/bin"},
                                            {"KX_WINDOW", "1280x720"},
                                            {"KX_STEP_HZ", "120"},
                                            {"KX_NO_EVEN_PACE", "1"},
                                            {"KX_TEST_CUBE", "1"},
                                            {"KX_TEST_SINGLE_CABINET", "1"},
                                            {"KX_QUIT_AFTER", "240"},
                                            {"KX_TRACE", trace}};
  if (road == 1) env["KX_CPU_2D"] = "1";
  if (road == 0) env["SDL_RENDER_DRIVER"] = "software";
  const std::vector<std::string> arguments = {"-a", "-s", "-screen 0 1280x720x24", program};
  std::vector<double> cpu_per_picture;
  std::vector<double> picture_ms;
  for (auto _ : state) {
    const double before = children_cpu_ms();
    const program_result result = run_program("/usr/bin/xvfb-run", arguments, env, root.path());
    const double cpu_ms = children_cpu_ms() - before;
    if (result.exit_code != 0) {
      state.SkipWithError("the program failed");
      break;
    }
    std::ifstream file(trace);
    int shown = 0;
    for (std::string line; std::getline(file, line);) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream row(line);
      std::vector<std::string> columns;
      for (std::string column; row >> column;) columns.push_back(column);
      if (columns.size() < 10 || columns[9] == "S" || columns[9] == "X") continue;
      shown += 1;
      picture_ms.push_back(std::stod(columns[5]) + std::stod(columns[6]) + std::stod(columns[7]) +
                           std::stod(columns[8]));
    }
    if (shown > 0) cpu_per_picture.push_back(cpu_ms / shown);
    std::ifstream log(data + "/log.txt");
    const std::string text{std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()};
    if (gpu && text.find("pictures put together on the GPU") == std::string::npos) {
      state.SkipWithError("no GPU composition here");
      break;
    }
  }
  state.counters["cpu_ms_per_picture"] = median_of(cpu_per_picture);
  state.counters["picture_ms"] = median_of(picture_ms);
}
BENCHMARK(bm_shown_picture)
    ->ArgNames({"road", "filter"})
    ->ArgsProduct({{0, 1, 2}, {0, 2}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
