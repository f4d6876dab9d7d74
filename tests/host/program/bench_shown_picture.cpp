// The host's time per shown picture: the test game in its window on a
// virtual X display, stepped at 120 pictures a second with nothing pacing
// the passes but the loop's own short rest, at render scale 2 in 16:9 in a
// 1280 x 720 window, its pictures put together on the GPU (road 2: our
// Vulkan renderer and the GPU 3D on the machine's Vulkan device, lavapipe
// here), on the CPU on that renderer (road 1, KX_CPU_2D) or on the CPU on
// SDL's software renderer (road 0), with the screen filter off or on CRT.
// Reported per shown picture: the CPU time of the program and its display
// server, and the trace's picture columns (draw, compose, upload, present)
// as medians; the filter's cost is the difference of the two filter runs.
//
// And F3 in PC play in the same window, on the interpreter (0) and on
// native code (1) with the code patched so that the reset rebuilds it: the
// time from the end of the pass before the reset to the end of the first
// pass after it that showed a new picture (the reset's black frame, the
// rebuild, the fast boot and the picture's present), and the rebuild's own
// time from its line.
//
// And the cabinet session runner with one cabinet against the single-cabinet
// way: 1,200 machine frames each at render scale 2 on SDL's software
// renderer on the real clock, run in turn, the CPU time per machine frame of
// each pair's session run over its single-cabinet run (min, median, max of
// the pairs).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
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

// One pass of the trace: its number, its end in milliseconds since the loop
// began, the machine frame, its picture kind and its picture columns' sum.
struct pass_row {
  long long pass = 0;
  double t_ms = 0;
  unsigned long long frame = 0;
  char kind = 'S';
  double picture_ms = 0;
};

// A pass that showed a picture.
bool shown(const pass_row& row) {
  return row.kind != 'S' && row.kind != 'X';
}

// The test game in a 1280 x 720 window on a virtual X display, stepped at
// 120 passes a second, with a trace of its passes.
struct window_run {
  temp_folder root;
  std::string program = place_program(KX_START_TEST_PROGRAM, root.file("app"));
  std::string data = root.file("data");
  std::string trace = data + "/trace.txt";
  std::map<std::string, std::string> env = {{"KX_DATA", data},
                                            {"KX_3D", "cpu"},
                                            {"SDL_VIDEODRIVER", "x11"},
                                            {"SDL_AUDIODRIVER", "dummy"},
                                            {"HOME", root.file("home")},
                                            {"PATH", "/usr/bin:/bin"},
                                            {"KX_WINDOW", "1280x720"},
                                            {"KX_STEP_HZ", "120"},
                                            {"KX_NO_EVEN_PACE", "1"},
                                            {"KX_TEST_CUBE", "1"},
                                            {"KX_TEST_SINGLE_CABINET", "1"},
                                            {"KX_TRACE", trace}};
  std::vector<pass_row> rows;
  std::string log;

  explicit window_run(const std::string& settings) {
    start_test_game::write_set(root.file("app/assets"), data + "/roms");
    std::ofstream(data + "/settings.ini") << settings;
  }

  // One run; the CPU milliseconds it and its display server took, or a
  // negative number when it failed.
  double run(const std::vector<std::string>& options = {}) {
    std::vector<std::string> arguments = {"-a", "-s", "-screen 0 1280x720x24", program};
    arguments.insert(arguments.end(), options.begin(), options.end());
    const double before = children_cpu_ms();
    const program_result result = run_program("/usr/bin/xvfb-run", arguments, env, root.path());
    const double cpu_ms = children_cpu_ms() - before;
    rows.clear();
    std::ifstream file(trace);
    for (std::string line; std::getline(file, line);) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream text(line);
      std::vector<std::string> columns;
      for (std::string column; text >> column;) columns.push_back(column);
      if (columns.size() < 10) continue;
      rows.push_back({std::stoll(columns[0]), std::stod(columns[1]), std::stoull(columns[3]),
                      columns[9][0],
                      std::stod(columns[5]) + std::stod(columns[6]) + std::stod(columns[7]) +
                          std::stod(columns[8])});
    }
    std::ifstream words(data + "/log.txt");
    log.assign(std::istreambuf_iterator<char>(words), std::istreambuf_iterator<char>());
    return result.exit_code == 0 ? cpu_ms : -1.0;
  }
};

void bm_shown_picture(benchmark::State& state) {
  const int road = static_cast<int>(state.range(0));
  const bool gpu = road == 2;
  const int filter = static_cast<int>(state.range(1));
  window_run run(
      "fps = 120\nscale = 2\npicture_shape = 3\nscreen_filter = " + std::to_string(filter) + "\n");
  run.env["KX_3D"] = road > 0 ? "gpu" : "cpu";
  run.env["KX_QUIT_AFTER"] = "240";
  if (road == 1) run.env["KX_CPU_2D"] = "1";
  if (road == 0) run.env["SDL_RENDER_DRIVER"] = "software";
  std::vector<double> cpu_per_picture;
  std::vector<double> picture_ms;
  for (auto _ : state) {
    const double cpu_ms = run.run();
    if (cpu_ms < 0) {
      state.SkipWithError("the program failed");
      break;
    }
    int pictures = 0;
    for (const pass_row& row : run.rows) {
      if (!shown(row)) continue;
      pictures += 1;
      picture_ms.push_back(row.picture_ms);
    }
    if (pictures > 0) cpu_per_picture.push_back(cpu_ms / pictures);
    if (gpu && run.log.find("pictures put together on the GPU") == std::string::npos) {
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

void bm_reset_to_first_picture(benchmark::State& state) {
  const bool native = state.range(0) != 0;
  window_run run("fps = 60\nscale = 2\npicture_shape = 3\n");
  run.env["KX_QUIT_AFTER"] = "100";
  run.env["KX_EVENTS_AT"] = "60:F3";
  run.env["KX_TEST_PATCHED_CODE"] = "1";
  std::vector<double> reset_ms;
  std::vector<double> rebuild_ms;
  for (auto _ : state) {
    if (run.run(native ? std::vector<std::string>{} : std::vector<std::string>{"--interp"}) < 0) {
      state.SkipWithError("the program failed");
      break;
    }
    // The reset's pass, as the log tells it, and the first pass from it on
    // that showed a picture.
    const size_t told = run.log.find(": F3\n");
    const size_t line = told == std::string::npos ? told : run.log.rfind("test: pass ", told);
    const long long reset_pass =
        line == std::string::npos ? -1 : std::atoll(run.log.c_str() + line + 11);
    size_t reset = 1;
    while (reset < run.rows.size() && run.rows[reset].pass < reset_pass) ++reset;
    size_t picture = reset;
    while (picture < run.rows.size() && !shown(run.rows[picture])) ++picture;
    if (reset_pass < 1 || picture >= run.rows.size()) {
      state.SkipWithError("no reset with a picture after it in the trace");
      break;
    }
    reset_ms.push_back(run.rows[picture].t_ms - run.rows[reset - 1].t_ms);
    // The second rebuild's line is the reset's.
    const std::string said = "recompiled ";
    const size_t first = run.log.find(said);
    const size_t second = first == std::string::npos ? first : run.log.find(said, first + 1);
    if (native && second == std::string::npos) {
      state.SkipWithError("the reset rebuilt no native code");
      break;
    }
    if (second != std::string::npos) {
      const size_t in = run.log.find(" of native code in ", second);
      if (in != std::string::npos) rebuild_ms.push_back(std::atof(run.log.c_str() + in + 19));
    }
  }
  state.counters["reset_to_picture_ms"] = median_of(reset_ms);
  state.counters["rebuild_ms"] = median_of(rebuild_ms);
}
BENCHMARK(bm_reset_to_first_picture)
    ->ArgName("native")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void bm_session_against_single_cabinet(benchmark::State& state) {
  const int frames = 1200;
  window_run session("fps = 60\nscale = 2\npicture_shape = 3\n");
  window_run single("fps = 60\nscale = 2\npicture_shape = 3\n");
  for (window_run* run : {&session, &single}) {
    run->env["KX_QUIT_AFTER"] = std::to_string(frames);
    run->env["SDL_RENDER_DRIVER"] = "software";
    run->env.erase("KX_TRACE");
    // Both on the real clock, as a player runs them.
    run->env.erase("KX_STEP_HZ");
    run->env.erase("KX_NO_EVEN_PACE");
  }
  session.env.erase("KX_TEST_SINGLE_CABINET");
  std::vector<double> ratios, session_ms, single_ms;
  for (auto _ : state) {
    const double a = session.run();
    const double b = single.run();
    if (a < 0 || b < 0 || session.log.find("two cabinets: build ") == std::string::npos) {
      state.SkipWithError("a run failed, or the session runner did not run");
      break;
    }
    session_ms.push_back(a / frames);
    single_ms.push_back(b / frames);
    ratios.push_back(a / b);
  }
  std::sort(ratios.begin(), ratios.end());
  if (!ratios.empty()) {
    state.counters["ratio_min"] = ratios.front();
    state.counters["ratio_median"] = median_of(ratios);
    state.counters["ratio_max"] = ratios.back();
  }
  state.counters["session_cpu_ms_per_frame"] = median_of(session_ms);
  state.counters["single_cpu_ms_per_frame"] = median_of(single_ms);
}
BENCHMARK(bm_session_against_single_cabinet)->Iterations(5)->Unit(benchmark::kSecond);

}  // namespace
