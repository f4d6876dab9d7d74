// Four players in the cabinet session: the test program in its window on a
// virtual X display at render scale 1 on SDL's software renderer, the test
// pads joining players 2 to 4, under KX_PERF. The cabinets run native code
// from the test game's code map (1) or the interpreter (0, --interp).
// Reported over the "two cabinets perf" lines of four cabinets (each over
// 120 machine frames): their frame-interval p95 and emulation average
// (median over the lines), the frames a second, the intervals above 26 ms,
// and the program's CPU time per machine frame over the whole run.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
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

struct perf_line {
  int cabinets = 0;
  int frames = 0;
  double fps = 0;
  double p95_ms = 0;
  int late = 0;
  double emulation_ms = 0;
};

bool read_perf_line(const std::string& line, perf_line& out) {
  double seconds = 0, p50 = 0, largest = 0;
  return std::sscanf(line.c_str(),
                     "two cabinets perf: %d cabinet(s), %d frames in %lfs (%lf fps), frame "
                     "interval p50/p95/max %lf/%lf/%lf ms (%d >26ms), emulation avg/p95/max %lf",
                     &out.cabinets, &out.frames, &seconds, &out.fps, &p50, &out.p95_ms, &largest,
                     &out.late, &out.emulation_ms) == 9;
}

constexpr int machine_frames = 900;

void bm_four_players(benchmark::State& state) {
  const bool native = state.range(0) != 0;
  temp_folder root;
  const std::string program = place_program(KX_START_TEST_PROGRAM, root.file("app"));
  const std::string data = root.file("data");
  start_test_game::write_set(root.file("app/assets"), data + "/roms");
  std::ofstream(data + "/settings.ini") << "scale = 1\n";
  const std::map<std::string, std::string> env = {
      {"KX_DATA", data},
      {"KX_3D", "cpu"},
      {"SDL_VIDEODRIVER", "x11"},
      {"SDL_RENDER_DRIVER", "software"},
      {"SDL_FRAMEBUFFER_ACCELERATION", "0"},
      {"SDL_AUDIODRIVER", "disk"},
      {"SDL_DISKAUDIOFILE", root.file("sound.raw")},
      {"HOME", root.file("home")},
      {"PATH", "/usr/bin:/bin"},
      {"KX_PERF", "1"},
      {"KX_QUIT_AFTER", std::to_string(machine_frames)},
      {"KX_EVENTS_AT", "2:fourpads,4:tap1,8:tap2,30:tap3,60:tap4"}};
  std::vector<std::string> arguments = {"-a", "-s", "-screen 0 1280x720x24", program};
  if (!native) arguments.push_back("--interp");
  std::vector<double> p95s;
  std::vector<double> emulation;
  std::vector<double> fps;
  std::vector<double> cpu_per_frame;
  int late = 0;
  int frames = 0;
  for (auto _ : state) {
    const double before = children_cpu_ms();
    const program_result result = run_program("/usr/bin/xvfb-run", arguments, env, root.path());
    const double cpu_ms = children_cpu_ms() - before;
    std::ifstream file(data + "/log.txt");
    const std::string log{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (result.exit_code != 0) {
      state.SkipWithError("the program failed");
      break;
    }
    if ((log.find(" compiled ") != std::string::npos) != native) {
      state.SkipWithError(native ? "no native code was built" : "native code was built");
      break;
    }
    cpu_per_frame.push_back(cpu_ms / machine_frames);
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
      perf_line read;
      if (!read_perf_line(line, read) || read.cabinets != 4) continue;
      p95s.push_back(read.p95_ms);
      emulation.push_back(read.emulation_ms);
      fps.push_back(read.fps);
      late += read.late;
      frames += read.frames;
    }
    if (p95s.empty()) {
      state.SkipWithError("no perf line of four cabinets");
      break;
    }
  }
  state.counters["p95_ms"] = median_of(p95s);
  state.counters["emulation_ms"] = median_of(emulation);
  state.counters["fps"] = median_of(fps);
  state.counters["late_share"] = frames ? static_cast<double>(late) / frames : 0.0;
  state.counters["perf_lines"] = static_cast<double>(p95s.size());
  state.counters["cpu_ms_per_frame"] = median_of(cpu_per_frame);
}
BENCHMARK(bm_four_players)
    ->ArgNames({"native"})
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
