// Who draws the 3D, over a temporary data folder and scripted backends: the
// start under the GPU start marker, the start-up check's verdict and the
// driver retry, the decision for each setting, the value texts, the notices
// and their lines, the watch, and the Display items stepping the settings.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "base/log/log_capture.h"
#include "host/display/gpu_start_marker.h"
#include "host/display/renderer_choice.h"
#include "host/settings/build_info.h"
#include "host/settings/host_settings.h"
#include "machine/karvex.h"
#include "support/temp_folder.h"
#include "tests/host/display/renderer_choice_rig.h"
#include "tests/machine/synthetic_game.h"
#include "tests/video/render3d/scripted_gpu3d.h"

namespace {

using kx_test::choice_rig;
using kx_test::startup_outcome;

// Runs the steps that pick the GPU or the CPU for the 3D and compares what they leave behind: the
// choice's state, the notice, the value text, the log and the marker file. Most tests fill a rig's
// script first and then call start(), which returns what the four start steps logged; a few call
// one step or check directly. The rigs share one board and making a rig resets that board's GPU
// frame state, so an older rig's board must be looked at before the next rig is made. The log
// search here finds a line anywhere, so it pins presence, not order or count.
bool has(const std::string& log, const std::string& line) {
  return log.find(line) != std::string::npos;
}

// The marker's content decides whether this build crashed; anything but
// exactly this build's string is another build's, told escaped and cut.
TEST(renderer_choice, the_markers_content_decides_the_start) {
  const std::string build = build_string();
  std::string binary;
  // 37 is odd, so any 256 steps in a row give every byte value once: the 4096 bytes hold each
  // value 16 times, line ends, zeros and bytes above 0x7e among them.
  for (int i = 0; i < 4096; ++i) binary += static_cast<char>(i * 37 + 11);
  struct marker_case {
    const char* what;
    bool present;
    std::string content;
    bool crashed;
    std::string told;  // the "tries it again" line's content; empty: no such line
  };
  // Equality is by the byte: one missing, one extra or a trailing line end makes it another
  // build's marker. The two longer contents are told as just the build string because the text is
  // cut to its length, which also drops the line end. The binary row takes its expected text from
  // printable_marker_text itself, so it pins that the log uses that text; the escaping has its own
  // expectations in the next test.
  const marker_case cases[] = {
      {"absent", false, "", false, ""},
      {"this build's", true, build, true, ""},
      {"a byte short", true, build.substr(0, build.size() - 1), false,
       build.substr(0, build.size() - 1)},
      {"a byte longer", true, build + "x", false, build},
      {"with a line end", true, build + "\n", false, build},
      {"empty", true, "", false, "an older build"},
      {"kilobytes of binary", true, binary, false, printable_marker_text(binary)},
  };
  for (const marker_case& test : cases) {
    SCOPED_TRACE(test.what);
    choice_rig rig;
    rig.settings.renderer_3d = 1;
    // Written after the rig is made, because the marker's path comes from the choice, and before
    // the start, whose first step has to find it. A new rig for each case has its own folder, so
    // no marker is carried over.
    if (test.present) put_file(rig.choice->marker, test.content);
    const std::string log = rig.start();
    solo_renderer_3d& choice = *rig.choice;
    EXPECT_EQ(choice.crashed, test.crashed);
    // A crash keeps the start from making any backend, so the pointer stays null; in the other
    // cases the scripted one is made.
    EXPECT_EQ(choice.backend != nullptr, !test.crashed);
    EXPECT_EQ(renderer_3d_value_text(choice),
              test.crashed ? "CPU (GPU crashed: choose to retry)" : "GPU");
    EXPECT_EQ(has(log, "the 3D on the CPU: the last start closed while starting the GPU's (" +
                           choice.marker + "; a new build tries it again)\n"),
              test.crashed);
    if (test.crashed) {
      EXPECT_EQ(choice.notice.text,
                "the graphics driver closed the game the last time the GPU started. Press left "
                "or right on Display > 3D renderer to try it again from the next start.");
      EXPECT_EQ(file_text(choice.marker), build) << "kept for the player's press";
    } else {
      EXPECT_TRUE(choice.state.gpu_chosen);
      std::error_code error;
      EXPECT_FALSE(gpu_start_marker_exists(choice.marker, error)) << "removed after the start";
    }
    // With nothing to tell, the searched text has two spaces after the colon and must be missing,
    // so the same line covers the cases that log no retry.
    EXPECT_EQ(has(log, "the GPU: " + test.told +
                           " closed while starting it: this build tries "
                           "it again\n"),
              !test.told.empty())
        << log;
    // No byte of the file reaches the log raw.
    for (const char c : log) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7f)) << log;
  }
}

TEST(renderer_choice, the_marker_is_written_committed_and_read_within_its_bounds) {
  temp_folder folder;
  const std::string marker = gpu_start_marker_path(folder.path());
  bool written = false;
  write_gpu_start_marker_once(written, marker);
  EXPECT_TRUE(written);
  EXPECT_EQ(file_text(marker), build_string());
  // Far more than a build string, to show that the read is bounded. One byte over the build
  // string's length is enough to tell a longer content from an equal one, so the size expected
  // below is that length plus 1.
  put_file(marker, std::string(100000, 'a'));
  const gpu_start_marker_content content = read_gpu_start_marker_bytes(marker);
  EXPECT_TRUE(content.read);
  EXPECT_EQ(content.bytes.size(), build_string().size() + 1);
  // The length 5 is given by hand, and the literal is split after \x01 because the letter a is a
  // hex digit and would join the escape. A backslash is printable and passes through single: the
  // two in a row in the result are the byte itself and the start of the next escape, \x7f.
  EXPECT_EQ(printable_marker_text(std::string("\x01"
                                              "a\\\x7f\xff",
                                              5)),
            "\\x01a\\\\x7f\\xff");

  // A write into a folder that isn't there fails, is told, and leaves the
  // flag false so the next guarded step tries again.
  log_capture log;
  {
    log_scope scope(log.record());
    bool missed = false;
    write_gpu_start_marker_once(missed, folder.file("missing/x"));
    EXPECT_FALSE(missed);
    // The same flag again, now with a folder that exists: since the failure left it false, this
    // call writes and sets it.
    write_gpu_start_marker_once(missed, marker);
    EXPECT_TRUE(missed);
  }
  EXPECT_TRUE(has(log.text(), "couldn't write GPU start marker " + folder.file("missing/x") +
                                  ": No such file or directory\n"));
  // A full disk fails at the flush.
  log_capture full;
  {
    log_scope scope(full.record());
    // On Linux /dev/full opens normally and refuses the written bytes for lack of space. A short
    // buffered write only meets that at the flush, so a writer that checked the open and the write
    // alone would report success.
    EXPECT_FALSE(write_gpu_start_marker("/dev/full"));
  }
  EXPECT_TRUE(has(full.text(), "couldn't flush GPU start marker /dev/full: "));
}

// After this build crashed on Vulkan first with a hardware GPU, the start
// takes the other driver from now on, saves it and tries the GPU again.
TEST(renderer_choice, a_crash_on_vulkan_first_moves_to_the_other_driver) {
  struct driver_case {
    bool hardware;
    const char* gpu_driver;
    int graphics;
    bool moves;
  };
  // The move needs all three: a hardware GPU, no driver forced by the switch, and the graphics
  // setting still at 0. Each later row breaks exactly one of them, and the crash then stands.
  const driver_case cases[] = {
      {true, nullptr, 0, true},
      {false, nullptr, 0, false},
      {true, "vulkan", 0, false},
      {true, nullptr, 1, false},
  };
  for (const driver_case& test : cases) {
    SCOPED_TRACE(testing::Message()
                 << test.hardware << " " << (test.gpu_driver != nullptr) << " " << test.graphics);
    choice_rig rig;
    rig.hardware = test.hardware;
    rig.settings.graphics = test.graphics;
    if (test.gpu_driver) rig.choice->switches.gpu_driver = test.gpu_driver;
    // The marker with this build's own string is what makes the start below see a crash.
    put_file(rig.choice->marker, build_string());
    const std::string log = rig.start();
    EXPECT_EQ(rig.saves, test.moves ? 1 : 0);
    EXPECT_EQ(rig.settings.graphics, test.moves ? 1 : test.graphics);
    // Moving clears the crash, so this same start goes on to try the GPU; otherwise the 3D would
    // stay on the CPU although a new driver was picked.
    EXPECT_EQ(rig.choice->crashed, !test.moves);
    // False in the moved row too: the GPU is tried again in this start, and by then Vulkan no
    // longer goes first.
    EXPECT_FALSE(rig.choice->vulkan_first);
    EXPECT_EQ(has(log, "the GPU: the last start closed while starting it on Vulkan"), test.moves);
  }
}

// Vulkan goes first on a hardware GPU for the GPU's 3D and for Auto; with
// the CPU's 3D the machine's devices are not even asked for.
TEST(renderer_choice, vulkan_first_is_asked_only_for_the_gpus_3d) {
  for (const int renderer_3d : {0, 1, 2}) {
    SCOPED_TRACE(renderer_3d);
    choice_rig rig;
    rig.hardware = true;
    rig.settings.renderer_3d = renderer_3d;
    // Only the first of the start's steps runs, so the order of the drivers must be settled before
    // any backend is made.
    prepare_gpu_start(*rig.choice);
    EXPECT_EQ(rig.choice->vulkan_first, renderer_3d != 0);
    EXPECT_EQ(rig.hardware_asked > 0, renderer_3d != 0);
  }
}

// The decision for each setting, device and verdict: who draws, whether the
// CPU draws for the rest of the run, the value text, the notice and the
// deciding line.
TEST(renderer_choice, the_setting_the_device_and_the_verdict_decide_who_draws) {
  struct decision_case {
    int renderer_3d;
    bool software;
    startup_outcome check;
    bool gpu_chosen;
    bool cpu_for_this_run;
    const char* value_text;
    const char* notice;
    const char* line;
  };
  // The setting is 0 for the CPU, 1 for the GPU and 2 for Auto. A software device is kept when the
  // player chose the GPU, but Auto turns it down even though its picture passed; that is a
  // decision, so cpu_for_this_run stays false. A failed check overrides both settings and sets it,
  // while the value text still leads with the player's setting.
  const decision_case cases[] = {
      {0, false, startup_outcome::equal, false, false, "CPU", "",
       "3D renderer: CPU (the start): the CPU (no GPU 3D here)\n"},
      {1, false, startup_outcome::equal, true, false, "GPU", "",
       "3D renderer: the player's setting (the start): the GPU\n"},
      {1, true, startup_outcome::equal, true, false, "GPU", "",
       "the 3D on the GPU (scripted): its test picture is the CPU's, pixel for pixel\n"},
      {2, false, startup_outcome::equal, true, false, "Auto (GPU)", "",
       "3D renderer: Auto (the start) at 2x, antialiasing 1: the GPU\n"},
      {2, true, startup_outcome::rounding, false, false, "Auto (CPU)",
       "this computer has no graphics driver for its GPU, so the CPU's own 3D is faster here. "
       "Installing the graphics card's driver puts it on the GPU.",
       "3D renderer: Auto (the start) at 2x, antialiasing 1: the CPU (its GPU is drawn on the "
       "CPU)\n"},
      {1, false, startup_outcome::wrong, false, true, "GPU (CPU for this run)",
       "the GPU drew the 3D wrongly here. Updating the graphics driver may help; the next start "
       "tries the GPU again.",
       "the 3D on the GPU (scripted): its test picture isn't the CPU's (200000 of "},
      {2, false, startup_outcome::incomplete, false, true, "Auto (CPU for this run)",
       "the GPU's 3D failed its test here. Updating the graphics driver may help; the next start "
       "tries the GPU again.",
       "the 3D on the GPU (scripted): its test picture failed\n"},
  };
  for (const decision_case& test : cases) {
    SCOPED_TRACE(testing::Message() << test.renderer_3d << " " << test.software << " "
                                    << static_cast<int>(test.check));
    choice_rig rig;
    rig.settings.renderer_3d = test.renderer_3d;
    rig.software = test.software;
    rig.outcomes = {test.check};
    const std::string log = rig.start();
    solo_renderer_3d& choice = *rig.choice;
    EXPECT_EQ(choice.state.gpu_chosen, test.gpu_chosen);
    EXPECT_EQ(choice.state.cpu_for_this_run, test.cpu_for_this_run);
    // The board's frame state has to agree with the choice's own state, since the two are kept in
    // different places.
    EXPECT_EQ(rig.board().renderer().gpu.gpu3d_on, test.gpu_chosen);
    EXPECT_EQ(rig.board().renderer().gpu.player_chose_gpu, test.renderer_3d == 1);
    EXPECT_EQ(renderer_3d_value_text(choice), test.value_text);
    EXPECT_EQ(choice.notice.text, test.notice);
    EXPECT_EQ(choice.notice.is_new, test.notice[0] != '\0');
    EXPECT_TRUE(has(log, test.line)) << log;
    // With the CPU's setting no backend is made, so there is nothing to check. A failed check
    // still counts once here, because a backend named "scripted" gets no retry on another driver.
    EXPECT_EQ(rig.checks_run, test.renderer_3d == 0 ? 0 : 1);
    // Auto's finding is kept as scale, x, antialiasing, colon and a letter: "2x1:g" means the GPU
    // at scale 2 with antialiasing 1. Row five, a software device, stores "2x1:c". After a failed
    // check the stored finding is left unexamined here.
    if (test.renderer_3d == 2 && !test.cpu_for_this_run) {
      EXPECT_EQ(rig.settings.auto_3d, std::string("2x1:") + (test.gpu_chosen ? "g" : "c"));
    }
  }
}

TEST(renderer_choice, the_start_up_check_judges_within_its_limits) {
  struct limit_case {
    int32_t width;
    int32_t height;
    bool player_chose_gpu;
    int64_t beyond_rounding;
    int64_t drawn_on_one_only;
    bool passed;
  };
  // Each limit is a share of the picture and sits on the passing side. Of 600000 pixels, 1% or
  // 6000 may differ beyond rounding and 5% or 30000 may be drawn on one side only; when the player
  // chose the GPU it is 10% and 25%, so 60000 and 150000. Small pictures get at least 64 pixels:
  // 1% of 50x50 is only 25 and 5% of 30x30 only 45, yet 64 passes and 65 fails in both.
  const limit_case cases[] = {
      {1000, 600, false, 6000, 0, true},      {1000, 600, false, 6001, 0, false},
      {1000, 600, false, 0, 30000, true},     {1000, 600, false, 0, 30001, false},
      {1000, 600, true, 60000, 150000, true}, {1000, 600, true, 60001, 0, false},
      {1000, 600, true, 0, 150001, false},    {50, 50, false, 64, 64, true},
      {50, 50, false, 65, 0, false},          {30, 30, false, 64, 64, true},
      {30, 30, false, 0, 65, false},
  };
  choice_rig rig;
  for (const limit_case& test : cases) {
    SCOPED_TRACE(testing::Message() << test.width << "x" << test.height << " "
                                    << test.beyond_rounding << " " << test.drawn_on_one_only);
    // The check takes its pixel count from this bitmap, so the size has to be set before the call;
    // one rig serves all rows, and each sets every value that it depends on.
    rig.board().compositor().geometry.frame_bitmap.resize(test.width, test.height);
    rig.board().renderer().gpu.player_chose_gpu = test.player_chose_gpu;
    rig.difference = {};
    rig.difference.beyond_rounding = test.beyond_rounding;
    rig.difference.drawn_on_one_only = test.drawn_on_one_only;
    rig.difference.differing = test.beyond_rounding + test.drawn_on_one_only;
    rig.outcomes = {startup_outcome::given};
    kx_test::scripted_gpu3d backend;
    // No count can be negative, so -2 would still be here if the check returned without storing
    // its result. It must store the count for a failed check as well as for a passed one.
    int64_t differing = -2;
    log_capture log;
    {
      log_scope scope(log.record());
      EXPECT_EQ(gpu_startup_check(rig.board(), backend, false, &differing, rig.choice->services),
                test.passed);
    }
    EXPECT_EQ(differing, rig.difference.differing);
    char line[200];
    // The expected text ends at the space after the rounding limit, so whatever the line says
    // after that is left open. The channel delta is 0 because the scripted difference is cleared
    // for each row and its largest value is never set.
    std::snprintf(line, sizeof line,
                  "GPU startup check: %s backend=scripted shared=0 completed=1 pixels=%d "
                  "differ=%lld coverage=%lld beyond_rounding=%lld max_channel_delta=0 "
                  "rounding_limit=8 ",
                  test.passed ? "passed" : "FAILED", test.width * test.height,
                  static_cast<long long>(rig.difference.differing),
                  static_cast<long long>(test.drawn_on_one_only),
                  static_cast<long long>(test.beyond_rounding));
    EXPECT_TRUE(has(log.text(), line)) << log.text();
    EXPECT_TRUE(has(log.text(), "GPU startup check: begin backend=scripted shared=0 size=" +
                                    std::to_string(test.width) + "x" + std::to_string(test.height) +
                                    "\n"));
  }
}

// A failed check retries once on the other driver, only in the first attempt
// and only without SDL_GPU_DRIVER; here the other driver makes no device.
TEST(renderer_choice, a_failed_check_retries_once_on_the_other_driver) {
  struct retry_case {
    const char* what;
    const char* first_name;
    bool hardware;           // Vulkan first
    const char* gpu_driver;  // SDL_GPU_DRIVER
    bool second_made;        // the retry's driver makes a backend
    std::vector<startup_outcome> outcomes;
    std::vector<std::string> drivers_asked;  // after the first
    bool cpu_for_this_run;
    bool cpu_line;
    const char* trying;
  };
  // The backend's name tells which driver just failed, and extra words after it, as in "vulkan
  // (SPIR-V)", don't matter. A failed Vulkan goes on to Direct3D 12 only if Vulkan was put first,
  // while a failed Direct3D 12 goes on to Vulkan even without a hardware answer. When the other
  // driver makes nothing, the "none here" line ends the matter and the line about the CPU for this
  // run is not logged.
  const retry_case cases[] = {
      {"Vulkan first, the other makes none",
       "vulkan (SPIR-V)",
       true,
       nullptr,
       false,
       {startup_outcome::wrong},
       {"direct3d12"},
       true,
       false,
       "the 3D on the GPU: trying Direct3D 12 instead: none here\n"},
      {"Vulkan first, the other passes",
       "vulkan (SPIR-V)",
       true,
       nullptr,
       true,
       {startup_outcome::wrong, startup_outcome::equal},
       {"direct3d12"},
       false,
       false,
       "the 3D on the GPU: trying Direct3D 12 instead: scripted\n"},
      {"no second retry",
       "direct3d12 x",
       false,
       nullptr,
       true,
       {startup_outcome::wrong, startup_outcome::wrong},
       {"vulkan"},
       true,
       true,
       "the 3D on the GPU: trying Vulkan instead: scripted\n"},
      {"SDL_GPU_DRIVER set",
       "vulkan (SPIR-V)",
       true,
       "vulkan",
       true,
       {startup_outcome::wrong},
       {},
       true,
       true,
       nullptr},
      {"Vulkan not first",
       "vulkan (SPIR-V)",
       false,
       nullptr,
       true,
       {startup_outcome::wrong},
       {},
       true,
       true,
       nullptr},
  };
  for (const retry_case& test : cases) {
    SCOPED_TRACE(test.what);
    choice_rig rig;
    rig.settings.renderer_3d = 1;
    rig.hardware = test.hardware;
    rig.first_name = test.first_name;
    if (test.gpu_driver) rig.choice->switches.gpu_driver = test.gpu_driver;
    rig.retry_made = test.second_made;
    rig.outcomes = test.outcomes;
    const std::string log = rig.start();
    // Drops the first request, which every start makes here since the setting is the GPU and no
    // marker exists. Without such a request begin() + 1 would run past the end of an empty list.
    const std::vector<std::string> retries(rig.drivers_asked.begin() + 1, rig.drivers_asked.end());
    EXPECT_EQ(retries, test.drivers_asked);
    // Each row lists one outcome for each check it expects: one when no second backend comes up,
    // two when the retry's backend is checked too.
    EXPECT_EQ(rig.checks_run, static_cast<int>(test.outcomes.size()));
    EXPECT_EQ(rig.choice->state.cpu_for_this_run, test.cpu_for_this_run);
    EXPECT_EQ(rig.board().renderer().gpu.gpu3d_on, !test.cpu_for_this_run);
    EXPECT_EQ(has(log, "the 3D on the GPU: the CPU for this run\n"), test.cpu_line) << log;
    if (test.trying) {
      EXPECT_TRUE(has(log, test.trying)) << log;
    }
    EXPECT_EQ(rig.choice->notice.text.starts_with("the GPU drew the 3D wrongly here."),
              test.cpu_for_this_run);
  }
}

TEST(renderer_choice, auto_replaces_its_finding_for_the_scale_and_antialiasing) {
  // The old 2x1 entry and the empty one between the commas go, and the new finding is added at the
  // end. "2x10" begins with "2x1" but must survive, so an entry has to be matched on its whole key
  // up to the colon.
  EXPECT_EQ(updated_auto_findings("2x1:g,,2x10:c", 2, 1, false), "2x10:c,2x1:c");
  EXPECT_EQ(updated_auto_findings("", 3, 2, true), "3x2:g");
  EXPECT_EQ(updated_auto_findings("3x2:c", 3, 2, true), "3x2:g");

  choice_rig rig;
  // The same list through a whole start at scale 2 and antialiasing 1: the software device turns
  // the finding from g to c and leaves 2x10 alone.
  rig.settings.auto_3d = "2x1:g,,2x10:c";
  rig.software = true;
  rig.start();
  EXPECT_EQ(rig.settings.auto_3d, "2x10:c,2x1:c");
}

// The watch gives the GPU up for the run on a raised failure count, with
// the notice that fits what went wrong; the check runs once per backend.
TEST(renderer_choice, the_watch_turns_the_gpu_off_for_the_run_on_a_failure) {
  for (const bool wrong : {true, false}) {
    SCOPED_TRACE(wrong);
    choice_rig rig;
    rig.settings.renderer_3d = 1;
    rig.start();
    render3d::gpu_frame_state& gpu = rig.board().renderer().gpu;
    ASSERT_TRUE(gpu.gpu3d_on);
    log_capture log;
    {
      log_scope scope(log.record());
      // Nothing has failed yet, so this call must stay silent. The log is compared whole below, so
      // any extra line would show.
      watch_gpu3d(*rig.choice);
      gpu.failures += 1;
      // This second counter alone picks the notice: raised together with the failures it means
      // wrong pictures, otherwise the GPU's 3D stopped working.
      if (wrong) gpu.wrong_pictures += 1;
      watch_gpu3d(*rig.choice);
      // A further failure after the GPU was given up must not log or announce it a second time.
      gpu.failures += 1;
      watch_gpu3d(*rig.choice);
      // Choosing again, as for a new scale, must not bring the GPU back: the CPU stays for the
      // run, and the passed start-up check isn't repeated.
      choose_3d_renderer(*rig.choice, "a new scale or antialiasing");
    }
    EXPECT_EQ(log.text(),
              "3D renderer: the GPU failed: the CPU for this run\n"
              "3D renderer: GPU (a new scale or antialiasing): the CPU (no GPU 3D here)\n");
    EXPECT_FALSE(gpu.gpu3d_on);
    EXPECT_TRUE(rig.choice->state.cpu_for_this_run);
    EXPECT_EQ(rig.choice->notice.text,
              wrong ? "the GPU drew the 3D wrongly here. Updating the graphics driver may help; "
                      "the next start tries the GPU again."
                    : "the GPU's 3D stopped working. The next start tries the GPU again.");
    EXPECT_EQ(renderer_3d_value_text(*rig.choice), "GPU (CPU for this run)");
    EXPECT_EQ(rig.checks_run, 1);
  }
}

// Every ten seconds one line: the GPU's pictures before the CPU's, nothing
// for a drawer without pictures, then the GPU's parts and the checks.
TEST(renderer_choice, the_statistics_line_puts_the_gpu_first) {
  choice_rig rig;
  rig.settings.renderer_3d = 1;
  rig.start();
  render3d::gpu_frame_state& gpu = rig.board().renderer().gpu;
  // Plays one frame: sets who drew it and its times, then lets the watch count it at the rig's
  // present clock.
  const auto frame = [&](bool gpu_drew, double ms) {
    gpu.gpu_drew = gpu_drew;
    gpu.picture_ms = ms;
    gpu.recording_ms = 0.5;
    gpu.gpu_ms = 1.5;
    watch_gpu3d(*rig.choice);
  };
  log_capture log;
  {
    log_scope scope(log.record());
    rig.now_ns = 1000;
    frame(false, 0.005);  // too short to count, and no window yet
    rig.now_ns = 2000;
    frame(false, 3.0);
    // Two pictures of 2 and 4 ms give the GPU's 3.00 ms (2); the single one of 3 ms before them is
    // the CPU's.
    frame(true, 2.0);
    frame(true, 4.0);
    gpu.into_texture += 2;
    gpu.checked = 3;
    gpu.differing_checks = 1;
    // Exactly ten seconds after the window opened at 2000, which is enough for a line. The frame
    // of 0.0 ms only lets the watch look at the clock and is not counted as a picture.
    rig.now_ns = 2000 + 10000000000ull;
    frame(false, 0.0);
    rig.now_ns += 10000000000ull;
    // The frame that closes a window still belongs to it, hence 5.00 ms (1). This line has no GPU
    // times because the GPU drew nothing in the window, and no texture count although the test
    // never lowers that counter: it is told per window, while the checks are told as running
    // totals.
    frame(false, 5.0);
    rig.now_ns += 10000000000ull;
    // With no checks and no pictures each optional part drops out, and only the name of the chosen
    // drawer is left.
    gpu.checked = 0;
    frame(false, 0.0);
  }
  EXPECT_EQ(log.text(),
            "the 3D: GPU, the GPU 3.00 ms a picture (2), the CPU 3.00 ms a picture (1) [GPU: "
            "recording 0.50 ms, on the GPU 1.50 ms], 2 straight into the renderer's texture (not "
            "waited for), checked 3, 1 differ\n"
            "the 3D: GPU, the CPU 5.00 ms a picture (1), checked 3, 1 differ\n"
            "the 3D: GPU\n");
}

// The Display items: the setting cycles both ways, with a backend the
// choice is made again at once, without one it counts from the next start;
// a press after a crash first only clears the crash (and the marker).
TEST(renderer_choice, the_display_items_step_the_settings) {
  choice_rig rig;
  rig.settings.renderer_3d = 0;
  rig.start();
  std::vector<std::string> toasts;
  const toast_function toast = [&](const std::string& text, double seconds, int side) {
    EXPECT_EQ(seconds, 4.0);
    EXPECT_EQ(side, 0);
    toasts.push_back(text);
  };
  // No backend (the setting was the CPU): the next start.
  std::vector<std::string> texts;
  // Steps 0 to 1, 2 and back to 0. The false result says that nothing changed for the running
  // game, and the last text has no "from the next start" since the CPU is already drawing.
  for (int k = 0; k < 3; ++k) {
    EXPECT_FALSE(change_renderer_3d(*rig.choice, +1, toast));
    texts.push_back(renderer_3d_value_text(*rig.choice));
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"GPU (from the next start)",
                                             "Auto (from the next start)", "CPU"}));
  EXPECT_TRUE(rig.settings_changed);

  choice_rig with_backend;
  with_backend.settings.renderer_3d = 2;
  with_backend.start();
  std::vector<int> values;
  // From 2 the steps down give 1, 0 and then 2 by wrapping around; the steps up give 0 by
  // wrapping, then 1 and 2.
  for (const int step : {-1, -1, -1, +1, +1, +1}) {
    EXPECT_TRUE(change_renderer_3d(*with_backend.choice, step, toast));
    values.push_back(with_backend.settings.renderer_3d);
  }
  EXPECT_EQ(values, (std::vector<int>{1, 0, 2, 0, 1, 2}));
  // Passing through the CPU's setting twice keeps the backend and its verdict, so returning to the
  // GPU needs no new check.
  EXPECT_EQ(with_backend.checks_run, 1);
  EXPECT_TRUE(with_backend.board().renderer().gpu.gpu3d_on);
  for (const std::string& text : toasts) EXPECT_EQ(text, "");

  choice_rig crashed;
  crashed.settings.renderer_3d = 1;
  put_file(crashed.choice->marker, build_string());
  crashed.start();
  ASSERT_TRUE(crashed.choice->crashed);
  // The first press is used up by the crash: it removes the marker and leaves the setting at 1.
  // Only the second press, further down, steps it to Auto.
  EXPECT_FALSE(change_renderer_3d(*crashed.choice, +1, toast));
  std::error_code error;
  EXPECT_FALSE(gpu_start_marker_exists(crashed.choice->marker, error));
  EXPECT_EQ(crashed.settings.renderer_3d, 1);
  EXPECT_EQ(renderer_3d_value_text(*crashed.choice), "GPU (from the next start)");
  EXPECT_FALSE(change_renderer_3d(*crashed.choice, +1, toast));
  EXPECT_EQ(renderer_3d_value_text(*crashed.choice), "Auto (from the next start)");

  // Puts the crash back by hand, file and flag, to show that changing the graphics driver clears
  // both as well, and here steps its setting in the same press.
  put_file(crashed.choice->marker, build_string());
  crashed.choice->crashed = true;
  change_graphics_driver(*crashed.choice, toast);
  EXPECT_EQ(crashed.settings.graphics, 1);
  EXPECT_FALSE(crashed.choice->crashed);
  EXPECT_FALSE(gpu_start_marker_exists(crashed.choice->marker, error));
}

// Without any backend: the value text and the notice say the GPU won't start.
TEST(renderer_choice, no_backend_leaves_the_3d_to_the_cpu_with_its_notice) {
  choice_rig rig;
  rig.settings.renderer_3d = 2;
  // The scripted factory returns null for the first request, as on a machine where no GPU device
  // can be made.
  rig.first_made = false;
  const std::string log = rig.start();
  EXPECT_TRUE(has(log, "the 3D on the GPU: none here (the CPU's 3D) ("));
  EXPECT_TRUE(has(log, "3D renderer: Auto (the start): the CPU (no GPU 3D here)\n"));
  EXPECT_EQ(renderer_3d_value_text(*rig.choice), "Auto (CPU: the GPU won't start)");
  EXPECT_EQ(rig.choice->notice.text,
            "the GPU's 3D couldn't start here. Updating the graphics driver may help; the next "
            "start tries the GPU again.");
  // Under SDL_RENDER_DRIVER no notice is kept.
  choice_rig quiet;
  quiet.first_made = false;
  quiet.choice->switches.render_driver_set = true;
  quiet.start();
  EXPECT_EQ(quiet.choice->notice.text, "");
}

// The backend on the renderer's device only when the pictures are put
// together on the GPU and KX_G3_OWN_DEVICE is unset; straight into the
// renderer's textures, with its line, unless KX_G3_NO_TARGET.
TEST(renderer_choice, the_backend_shares_the_renderers_device_when_the_pictures_allow_it) {
  static char device_token;
  gpu::device* const renderer_device = reinterpret_cast<gpu::device*>(&device_token);
  struct sharing_case {
    const char* name;
    bool device;
    bool pictures_on_gpu;
    bool own_device;
    bool no_target;
    bool shares;
    bool straight;
  };
  // Sharing needs a device, pictures put together on the GPU and no own_device switch; the last
  // three rows each lack one of these. Drawing straight into textures needs sharing too, and
  // no_target turns off just that part.
  const sharing_case cases[] = {
      {"the renderer's device", true, true, false, false, true, true},
      {"KX_G3_NO_TARGET: shared, read back", true, true, false, true, true, false},
      {"KX_G3_OWN_DEVICE", true, true, true, false, false, false},
      {"pictures drawn on the CPU", true, false, false, false, false, false},
      {"a renderer without a device", false, true, false, false, false, false},
  };
  for (const sharing_case& c : cases) {
    SCOPED_TRACE(c.name);
    choice_rig rig;
    rig.settings.renderer_3d = 1;
    rig.choice->switches.own_device = c.own_device;
    rig.choice->switches.no_target = c.no_target;
    gpu::device* asked = nullptr;
    // Replaces the rig's factory, which makes nothing, with one that notes the device it was
    // handed. In rows that don't share it must not be called, so the noted pointer stays null.
    rig.choice->services.make_shared = [&](gpu::device* on) -> std::shared_ptr<render3d::gpu3d> {
      asked = on;
      auto made = std::make_shared<kx_test::named_gpu3d>();
      made->label = "shared";
      return made;
    };
    const std::string log = rig.start(c.device ? renderer_device : nullptr, c.pictures_on_gpu);
    EXPECT_EQ(asked, c.shares ? renderer_device : nullptr);
    EXPECT_EQ(rig.choice->shares_device, c.shares);
    // The two factories exclude each other: once a shared backend is made, no driver is asked for
    // a device of its own.
    EXPECT_EQ(rig.drivers_asked.empty(), c.shares);
    EXPECT_EQ(rig.board().renderer().gpu.straight_into_textures, c.straight);
    EXPECT_EQ(has(log, "the 3D on the GPU: on the renderer's device, straight into its textures\n"),
              c.straight)
        << log;
    EXPECT_TRUE(
        has(log, c.shares ? "the 3D on the GPU: shared (" : "the 3D on the GPU: scripted ("))
        << log;
    EXPECT_TRUE(has(
        log, "GPU startup check: begin backend=" + std::string(c.shares ? "shared" : "scripted") +
                 " shared=" + (c.shares ? "1" : "0")))
        << log;
  }
}

// The marker across a real death: a start killed by SIGKILL inside the
// guarded step leaves this build's marker; the next start takes the CPU with
// the crash texts, and one press of the setting removes the marker.
TEST(renderer_choice, a_start_killed_while_starting_the_gpu_is_blamed_on_the_next_start) {
  temp_folder data;
  // Made before the fork so that both processes start with a finished board; what the child then
  // does to its copy doesn't reach the parent's.
  kx_test::shared_choice_board();
  int inside[2];
  ASSERT_EQ(pipe(inside), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(inside[0]);
    choice_rig rig(data.path());
    rig.settings.renderer_3d = 1;
    // Stands in for a driver that hangs: it tells the parent that the guarded step was reached and
    // then never returns, so the start can't go on to remove the marker.
    rig.choice->services.make_own = [&](const char*, bool) -> std::shared_ptr<render3d::gpu3d> {
      const char byte = 1;
      if (write(inside[1], &byte, 1) != 1) _exit(2);
      for (;;) pause();
    };
    rig.start();
    // Reached only if the start came back. _exit ends the child without running the parent's exit
    // handlers or the rest of the tests a second time.
    _exit(3);
  }
  // The parent must give up its own write end. If the child dies before writing, the read below
  // then gets end of file and fails the test instead of waiting forever.
  close(inside[1]);
  char byte = 0;
  ASSERT_EQ(read(inside[0], &byte, 1), 1) << "the child reached the guarded step";
  close(inside[0]);
  // Read while the child still hangs in the step, so the marker was on disk before the driver was
  // called and not put there on the way out.
  EXPECT_EQ(file_text(gpu_start_marker_path(data.path())), build_string());
  // SIGKILL can't be caught, so the child gets no chance to clean up, much like a real sudden
  // death.
  ASSERT_EQ(kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);

  // Uses the same data folder as the killed child, which is how the marker gets from one start to
  // the next.
  choice_rig next(data.path());
  next.settings.renderer_3d = 1;
  const std::string log = next.start();
  EXPECT_TRUE(has(log, "the 3D on the CPU: the last start closed while starting the GPU's (" +
                           next.choice->marker + "; a new build tries it again)\n"))
      << log;
  EXPECT_TRUE(next.drivers_asked.empty()) << "no GPU started";
  EXPECT_EQ(renderer_3d_value_text(*next.choice), "CPU (GPU crashed: choose to retry)");
  EXPECT_TRUE(next.choice->notice.is_new);
  EXPECT_FALSE(change_renderer_3d(*next.choice, +1, nullptr));
  std::error_code error;
  EXPECT_FALSE(gpu_start_marker_exists(next.choice->marker, error));
  // A false answer could also mean that the file couldn't be looked up; the clear error shows that
  // the marker is really gone.
  EXPECT_FALSE(error);
}

}  // namespace
