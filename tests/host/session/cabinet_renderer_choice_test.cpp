// Two cabinets in temporary folders, each with its own board, settings file
// and GPU start marker: the cabinet marker check, the backend start in its
// order with the start-up check, the value texts, and the Display items with
// the session's error flag and its zeroed record.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/log/log_capture.h"
#include "board/game/control_layout.h"
#include "board/romset/romset.h"
#include "games/game_host/game_host.h"
#include "host/display/gpu_start_marker.h"
#include "host/session/cabinet.h"
#include "host/session/cabinet_renderer_choice.h"
#include "host/settings/build_info.h"
#include "machine/karvex.h"
#include "support/temp_folder.h"
#include "tests/host/display/renderer_choice_rig.h"
#include "tests/machine/synthetic_game.h"

namespace fs = std::filesystem;

namespace {

// A plain substring search, so a caller can give just the start of a line whose end varies, or
// include the newline to pin its end.
bool has(const std::string& log, const std::string& line) {
  return log.find(line) != std::string::npos;
}

// The board's game host, for the settings file.
class test_host final : public game_host {
 public:
  const ::romset& romset() const override { return *find_romset(synthetic_game::id); }
  const ::control_layout& control_layout() override { return layout_; }

 private:
  ::control_layout layout_;
};

// Built on first use and kept until the program ends, so both tests and table rows share the same
// two boards. State left on a board by one rig is still there for the next. The index must be 0 or
// 1.
karvex& cabinet_board(int index) {
  static std::array<std::unique_ptr<karvex>, 2> boards;
  if (!boards[index]) boards[index] = std::make_unique<karvex>(synthetic_game::make_regions());
  return *boards[index];
}

struct cabinets_rig {
  temp_folder root;
  test_host host;
  std::array<cabinet, 2> cabinets;
  cabinet_choice_context context;
  bool hardware = true;
  // Copied into a backend when it is made; changing it later leaves existing backends as they are.
  bool software = false;
  // The verdict per check, in the order they run; past the end: passed.
  std::vector<bool> verdicts;
  // One entry per make_own call, with a null driver name kept as "default". Its length also picks
  // the next entry of made_names.
  std::vector<std::string> drivers_asked;
  // With this single name the second backend asked for comes back null, so a test that needs one
  // for each cabinet has to list more.
  std::vector<std::string> made_names{"vulkan (SPIR-V)"};  // by make, past the end: none
  int checks = 0;

  // The lambdas stored in context capture this, so a rig must stay where it was built: a copy
  // would still call into the first one.
  cabinets_rig() {
    for (int i = 0; i < 2; ++i) {
      cabinet& cab = cabinets[i];
      cab.board = &cabinet_board(i);
      // The boards outlive the rig, so the GPU state of the previous test is wiped before this one
      // reads it.
      cab.board->renderer().gpu = render3d::gpu_frame_state{};
      cab.host = &host;
      // A folder each keeps the two markers and settings files apart.
      cab.folder = root.file("cabinet" + std::to_string(i + 1));
      fs::create_directories(cab.folder);
      cab.settings_file = cab.folder + "/settings.ini";
      cab.settings.renderer_3d = 1;
    }
    gpu3d_services& services = context.services;
    // Notes the driver before deciding, so an attempt that yields no backend still shows in
    // drivers_asked.
    services.make_own = [this](const char* driver, bool) -> std::shared_ptr<render3d::gpu3d> {
      drivers_asked.push_back(driver ? driver : "default");
      // The index of this call: the first call has pushed one entry and takes made_names[0].
      const size_t made = drivers_asked.size() - 1;
      if (made >= made_names.size()) return nullptr;
      auto backend = std::make_shared<kx_test::named_gpu3d>();
      backend->label = made_names[made];
      backend->soft = software;
      return backend;
    };
    // No shared backend is offered, so the backends here come from make_own and leave their trace
    // in drivers_asked.
    services.make_shared = [](gpu::device*) { return nullptr; };
    services.hardware_gpu = [this] { return hardware; };
    services.startup_test = [this](karvex& board, double* cpu_ms, double* gpu_ms,
                                   int64_t* differing) {
      // With verdicts {false} the first check fails and the second, past the end, passes. The size
      // is compared first so that the index stays in range.
      const bool passed = static_cast<size_t>(checks) >= verdicts.size() || verdicts[checks];
      checks += 1;
      // Cleared first because the board may still hold the counts of an earlier failed check.
      board.renderer().gpu.startup = {};
      if (!passed) board.renderer().gpu.startup.drawn_on_one_only = 1000000;
      *differing = passed ? 0 : 1000000;
      *cpu_ms = *gpu_ms = 1.0;
      // True for a failed verdict too: the failure is told through differing and the board's
      // startup counts.
      return true;
    };
  }

  std::array<cabinet*, 2> pointers() { return {&cabinets[0], &cabinets[1]}; }
  // Worked out from the folder at each call, so it follows a test that moves the cabinet's folder.
  std::string marker(int i) const { return gpu_start_marker_path(cabinets[i].folder); }

  // Starts every cabinet; what was logged. False results are kept in `started`.
  std::string start_all() {
    // The text is read while the scope is still open, and covers both cabinets in the order they
    // start.
    log_capture log;
    log_scope scope(log.record());
    for (cabinet& cab : cabinets)
      started.push_back(start_cabinet_gpu3d(cab, cab.settings.renderer_3d, context));
    return log.text();
  }
  // Two entries are added per start_all and none are cleared, so a second call would append to the
  // first call's results.
  std::vector<bool> started;
};

TEST(cabinet_renderer_choice, each_cabinet_starts_its_gpu_under_its_own_marker) {
  cabinets_rig rig;
  // One name for each cabinet; with the default list the second would get no backend.
  rig.made_names = {"vulkan (SPIR-V)", "vulkan (SPIR-V)"};
  // The marker is there while the cabinet's GPU starts, and only its own.
  rig.context.services.startup_test = [&, inner = rig.context.services.startup_test](
                                          karvex& board, double* a, double* b, int64_t* d) {
    // The check is handed a board, not a cabinet, so the board's address tells which cabinet is
    // starting.
    const bool first = &board == rig.cabinets[0].board;
    EXPECT_EQ(fs::exists(rig.marker(0)), first);
    EXPECT_EQ(fs::exists(rig.marker(1)), !first);
    EXPECT_EQ(file_text(rig.marker(first ? 0 : 1)), build_string());
    // inner is a copy of the rig's own check, taken before the assignment replaced it; calling
    // through the context here would call this lambda again without end.
    return inner(board, a, b, d);
  };
  const std::string log = rig.start_all();
  EXPECT_EQ(rig.started, (std::vector<bool>{true, true}));
  EXPECT_EQ(rig.drivers_asked, (std::vector<std::string>{"vulkan", "vulkan"}));
  for (int i = 0; i < 2; ++i) {
    const cabinet& cab = rig.cabinets[i];
    SCOPED_TRACE(i);
    // The marker seen during the check is gone once the start has succeeded, so the next launch
    // won't take it for a crash.
    EXPECT_FALSE(fs::exists(rig.marker(i)));
    EXPECT_FALSE(cab.marker_written);
    EXPECT_TRUE(cab.gpu_result);
    EXPECT_TRUE(cab.board->renderer().gpu.gpu3d_on);
    EXPECT_EQ(cab.board->renderer().gpu.checks_left, 3);
    EXPECT_EQ(cab.board->renderer().gpu.backend, cab.backend);
    EXPECT_TRUE(
        has(log, "two cabinets: cabinet " + cab.folder + " 3D renderer: vulkan (SPIR-V)\n"));
  }
  EXPECT_EQ(cabinet_renderer_3d_value_text(rig.cabinets[0]), "GPU (vulkan (SPIR-V))");
}

// The cabinet's marker and device decide each start, by the order of the
// backends and with the texts of its variant.
TEST(cabinet_renderer_choice, the_marker_the_device_and_the_check_decide_each_cabinet) {
  // One row is one start of the first cabinet in a fresh rig: what it finds, then what it must ask
  // for, store and say.
  struct cabinet_case {
    const char* what;
    const char* marker;  // null: none; "build": this build's
    int renderer_3d;
    bool hardware;
    bool software;
    std::vector<bool> verdicts;
    std::vector<std::string> made;
    // True in every row, since falling back to the CPU still counts as a start; the failing starts
    // have a test of their own below.
    bool started;
    std::vector<std::string> asked;
    // The graphics setting after the start, 0 beforehand; it becomes 1 where a crash moves the
    // cabinet off Vulkan.
    int graphics;
    const char* value_text;
    const char* line;
  };
  // In the second row, "vulkan" takes the one name and fails its check by verdicts[0]. "default"
  // is then call 1, past the end of the names, and gets null. The cabinet ends on the CPU with
  // both drivers in asked.
  const cabinet_case cases[] = {
      {"no GPU 3D wanted", nullptr, 0, true, false, {}, {"v"}, true, {}, 0, "CPU", nullptr},
      {"Vulkan fails its check, the default device makes none",
       nullptr,
       1,
       true,
       false,
       {false},
       {"vulkan (SPIR-V)"},
       true,
       {"vulkan", "default"},
       0,
       "GPU (CPU fallback)",
       "two cabinets: Vulkan failed startup or its picture check; trying the default GPU "
       "device\n"},
      {"Auto on a software device",
       nullptr,
       2,
       false,
       true,
       {},
       {"lavapipe"},
       true,
       {"default"},
       0,
       "Auto (CPU)",
       "two cabinets: Auto chose CPU for "},
      {"this build crashed on Vulkan first",
       "build",
       1,
       true,
       false,
       {},
       {},
       true,
       {"default"},
       1,
       "GPU (CPU fallback)",
       "two cabinets: Vulkan crashed; trying the default GPU device\n"},
      {"this build crashed without Vulkan first",
       "build",
       2,
       false,
       false,
       {},
       {"v"},
       true,
       {},
       0,
       "CPU (GPU crashed: choose to retry)",
       "two cabinets: The graphics driver closed the game while starting the GPU. Drawing on the "
       "CPU. Choose Display > 3D renderer to retry on the next launch.\n"},
      {"another build's marker",
       "0.0.9",
       1,
       true,
       false,
       {},
       {"vulkan (SPIR-V)"},
       true,
       {"vulkan"},
       0,
       "GPU (vulkan (SPIR-V))",
       "two cabinets: an older build's GPU marker; retrying with this build\n"},
  };
  for (const cabinet_case& test : cases) {
    SCOPED_TRACE(test.what);
    cabinets_rig rig;
    rig.hardware = test.hardware;
    rig.software = test.software;
    rig.verdicts = test.verdicts;
    rig.made_names = test.made;
    cabinet& cab = rig.cabinets[0];
    cab.settings.renderer_3d = test.renderer_3d;
    // Written before the start, as a launch that never finished would have left it. The text is
    // compared as a string because marker is a plain char pointer.
    if (test.marker)
      put_file(rig.marker(0), std::string(test.marker) == "build" ? build_string() : test.marker);
    log_capture log;
    bool started = false;
    {
      log_scope scope(log.record());
      started = start_cabinet_gpu3d(cab, test.renderer_3d, rig.context);
    }
    EXPECT_EQ(started, test.started);
    EXPECT_EQ(rig.drivers_asked, test.asked);
    EXPECT_EQ(cab.settings.graphics, test.graphics);
    EXPECT_EQ(cabinet_renderer_3d_value_text(cab), test.value_text);
    if (test.line) {
      EXPECT_TRUE(has(log.text(), test.line)) << log.text();
    }
    EXPECT_EQ(cab.board->renderer().gpu.gpu3d_on, cab.gpu_result);
    // The settings file holds the driver the crash moved to.
    EXPECT_EQ(file_text(cab.settings_file).find("graphics = 1") != std::string::npos,
              test.graphics == 1);
    // Holds for the row that crashed with no Vulkan to move away from. That marker stays, so the
    // GPU is left alone until the player asks for a retry; the other rows end with none.
    const bool crashed_kept = test.marker && !test.hardware;
    EXPECT_EQ(fs::exists(rig.marker(0)), crashed_kept);
  }
}

// A marker that can't be read or tested, and a settings file that can't be
// written, stop the cabinet's start.
TEST(cabinet_renderer_choice, an_unreadable_marker_or_settings_file_stops_the_start) {
  {
    cabinets_rig rig;
    fs::create_directories(rig.marker(0));  // a folder in the marker's place
    log_capture log;
    {
      log_scope scope(log.record());
      EXPECT_FALSE(start_cabinet_gpu3d(rig.cabinets[0], 1, rig.context));
    }
    EXPECT_TRUE(has(log.text(), "two cabinets: read GPU marker: Is a directory\n")) << log.text();
  }
  {
    cabinets_rig rig;
    put_file(rig.marker(0), build_string());
    // This build's marker makes the start change the graphics setting, which has to be saved.
    // Without a host the settings can't be written, and the start gives up.
    rig.cabinets[0].host = nullptr;
    EXPECT_FALSE(start_cabinet_gpu3d(rig.cabinets[0], 1, rig.context));
  }
  {
    cabinets_rig rig;
    // This folder is never created, so the marker can't be written and the GPU isn't started
    // without one.
    rig.cabinets[0].folder = rig.root.file("missing");
    log_capture log;
    {
      log_scope scope(log.record());
      EXPECT_FALSE(start_cabinet_gpu3d(rig.cabinets[0], 1, rig.context));
    }
    EXPECT_TRUE(has(log.text(), "couldn't write GPU start marker ")) << log.text();
  }
}

TEST(cabinet_renderer_choice, the_display_items_act_on_every_cabinet) {
  std::vector<std::string> toasts;
  const toast_function toast = [&](const std::string& text, double seconds, int side) {
    EXPECT_EQ(seconds, 4.0);
    EXPECT_EQ(side, 0);
    toasts.push_back(text);
  };
  // After a crash the first press schedules a retry: markers gone, pending.
  {
    cabinets_rig rig;
    rig.hardware = false;
    // Only the second cabinet has crashed, yet the press below must reach both.
    put_file(rig.marker(1), build_string());
    rig.start_all();
    ASSERT_TRUE(rig.cabinets[1].crashed);
    bool error = false;
    // Nonzero values, so that a record left alone and a zeroed one can be told apart.
    cabinet_session_record record{1, 2, 3, 4, 5};
    change_cabinet_renderer_3d(rig.pointers(), +1, error, record, rig.context, toast);
    EXPECT_FALSE(error);
    EXPECT_EQ(toasts, (std::vector<std::string>{"GPU retry scheduled for the next launch."}));
    EXPECT_EQ(record, (cabinet_session_record{1, 2, 3, 4, 5}));
    for (int i = 0; i < 2; ++i) {
      EXPECT_FALSE(fs::exists(rig.marker(i)));
      EXPECT_TRUE(rig.cabinets[i].pending);
      EXPECT_FALSE(rig.cabinets[i].crashed);
      // The +1 was spent on scheduling the retry: the setting is still 1 and hasn't stepped to 2.
      EXPECT_EQ(rig.cabinets[i].settings.renderer_3d, 1);
    }
    EXPECT_EQ(cabinet_renderer_3d_value_text(rig.cabinets[0]), "GPU (next launch)");
  }
  // Without a crash the new value starts every cabinet again.
  {
    cabinets_rig rig;
    // The first start takes "a" and "b", the change to Auto takes "c" and "d". The step back to 1
    // then finds no name left and shows the CPU fallback.
    rig.made_names = {"a", "b", "c", "d"};
    rig.start_all();
    bool error = false;
    cabinet_session_record record{1, 2, 3, 4, 5};
    change_cabinet_renderer_3d(rig.pointers(), +1, error, record, rig.context, toast);
    EXPECT_FALSE(error);
    EXPECT_EQ(record, (cabinet_session_record{}));
    for (const cabinet& cab : rig.cabinets) {
      EXPECT_EQ(cab.settings.renderer_3d, 2);
      EXPECT_TRUE(cab.settings_changed);
    }
    EXPECT_EQ(cabinet_renderer_3d_value_text(rig.cabinets[0]), "Auto (GPU)");
    change_cabinet_renderer_3d(rig.pointers(), -1, error, record, rig.context, toast);
    EXPECT_EQ(cabinet_renderer_3d_value_text(rig.cabinets[0]), "GPU (CPU fallback)")
        << "no backend was left to make";
  }
  // A marker that can't be removed raises the session's error and stops.
  {
    cabinets_rig rig;
    rig.hardware = false;
    put_file(rig.marker(0), build_string());
    rig.start_all();
    // A folder with something in it can't be removed as a marker file would be. It is made after
    // the start, which would otherwise have stopped on it while reading the marker.
    fs::create_directories(rig.marker(1) + "/inside");
    bool error = false;
    cabinet_session_record record{};
    log_capture log;
    {
      log_scope scope(log.record());
      change_cabinet_renderer_3d(rig.pointers(), +1, error, record, rig.context, toast);
    }
    EXPECT_TRUE(error);
    EXPECT_TRUE(has(log.text(), "two cabinets: clear GPU marker: ")) << log.text();
    // Reset so that the second change has to raise the flag itself; the same blocked marker stops
    // it too.
    error = false;
    change_cabinet_graphics_driver(rig.pointers(), error, toast);
    EXPECT_TRUE(error);
  }
  // The graphics driver: every cabinet takes the other one from the next launch.
  {
    cabinets_rig rig;
    rig.hardware = false;
    put_file(rig.marker(0), build_string());
    rig.start_all();
    toasts.clear();
    bool error = false;
    change_cabinet_graphics_driver(rig.pointers(), error, toast);
    EXPECT_FALSE(error);
    EXPECT_EQ(
        toasts,
        (std::vector<std::string>{"Graphics driver change takes effect on the next launch."}));
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(rig.cabinets[i].settings.graphics, 1);
      EXPECT_TRUE(rig.cabinets[i].settings_changed);
      EXPECT_FALSE(rig.cabinets[i].crashed);
      EXPECT_FALSE(fs::exists(rig.marker(i)));
    }
    // Both cabinets take the new driver, but only the one that had crashed is left pending.
    EXPECT_TRUE(rig.cabinets[0].pending);
    EXPECT_FALSE(rig.cabinets[1].pending);
  }
}

}  // namespace
