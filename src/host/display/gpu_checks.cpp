/*
 * Decides which GPU-made pictures are compared with the CPU's, judges the result and acts on it.
 * The schedule lives in one gpu_check_state: the due test looks one picture ahead, the picture is
 * then made and counted, and the check judges it under the number it now has. A start-up failure
 * ends the checks and sends the pictures to the CPU, while a periodic difference is counted and
 * logged.
 */
#include "host/display/gpu_checks.h"

#include <vector>

#include "base/log/log.h"
#include "host/display/picture_fallbacks.h"
#include "host/display/single_cabinet.h"
#include "host/pictures/png_writer.h"
#include "machine/karvex.h"

// The test uses >= so that a start-up check whose exact number was passed unchecked is still made
// at the next picture. With a period of 100, picture 200 is due because 200 % 100 is 0.
bool gpu_check_due(const gpu_check_state& state) {
  if (state.off) return false;
  const int64_t number = state.gpu_pictures + 1;
  if (state.stage < 3 && number >= state.next_startup) return true;
  return state.period > 0 && number % state.period == 0;
}

gpu_check_verdict judge_gpu_check(gpu_check_state& state, int64_t number,
                                  const picture_difference& difference) {
  // The start-up check goes before the periodic one: with a period of 60, picture 60 counts as
  // start-up and leaves `checked` alone.
  if (state.stage < 3 && number >= state.next_startup) {
    if (!difference.significant) {
      state.stage += 1;
      state.retries = 0;
      // The table has three entries, so stage 3 must not index it.
      if (state.stage < 3) state.next_startup = gpu_startup_checks[state.stage];
      return difference.differing == 0 ? gpu_check_verdict::same : gpu_check_verdict::rounding;
    }
    state.retries += 1;
    // If picture 60 really differs, 61 and 62 are tried; a third difference at 62 switches the
    // checks off. A pass in between sets the retries to 0, so the next stage has its own three
    // tries.
    if (state.retries >= gpu_startup_tries) {
      state.off = true;
      return gpu_check_verdict::cpu_from_now;
    }
    state.next_startup = number + 1;
    return gpu_check_verdict::try_next;
  }
  state.checked += 1;
  // The `significant` mark is not asked here: one differing pixel is enough to be told.
  if (difference.differing == 0) return gpu_check_verdict::same;
  state.differing += 1;
  return gpu_check_verdict::told;
}

namespace {

void write_pair(const std::string& gpu_path, const std::string& cpu_path, const uint32_t* gpu,
                const uint32_t* cpu, int width, int height) {
  if (!write_png(gpu_path, gpu, width, height) || !write_png(cpu_path, cpu, width, height))
    log_event("display", "gpu check: couldn't write %s and %s\n", gpu_path.c_str(),
              cpu_path.c_str());
}

}  // namespace

gpu_check_outcome check_gpu_picture(gpu_check_state& state, bool read,
                                    const std::vector<uint32_t>& gpu, const uint32_t* cpu,
                                    int width, int height, const gpu_check_place& place) {
  state.this_picture = false;
  gpu_check_outcome outcome;
  outcome.number = state.gpu_pictures;
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  // The size is compared before the pixels are, since compare_pictures is given `count` pixels of
  // both buffers. The verdict keeps its default `same` on this way out, so callers must look at
  // `read` first.
  if (!read || gpu.size() != count) {
    state.off = true;
    return outcome;
  }
  outcome.read = true;
  const int64_t number = outcome.number;
  const picture_difference d = compare_pictures(gpu.data(), cpu, count, true);
  outcome.difference = d;
  // Worked out before the judging, which moves the schedule: once picture 60 passes, next_startup
  // is 600 and this test would be false.
  const bool startup = state.stage < 3 && number >= state.next_startup;
  outcome.verdict = judge_gpu_check(state, number, d);
  if (startup && d.differing > 0 && !state.dumped) {
    state.dumped = true;
    write_pair(place.folder + "/gpu_check_gpu.png", place.folder + "/gpu_check_cpu.png", gpu.data(),
               cpu, width, height);
  }
  // Each format passed here must take these six values in this order and with these types.
  const auto counts = [&](const char* format) {
    log_event("display", format, static_cast<int>(number), static_cast<long long>(d.differing),
              width, height, static_cast<long long>(d.beyond_8), static_cast<int>(d.largest));
  };
  switch (outcome.verdict) {
    case gpu_check_verdict::same:
    case gpu_check_verdict::cpu_from_now:
      break;
    case gpu_check_verdict::rounding:
      counts(
          "the GPU's picture %d: %lld of %d x %d pixels differ by rounding (%lld by more than 8, "
          "colours by %d at most): kept on the GPU\n");
      break;
    case gpu_check_verdict::try_next:
      counts(
          "the GPU's picture %d differs from the CPU's (%lld of %d x %d pixels, %lld by more than "
          "8, colours by %d at most): checking the next\n");
      break;
    case gpu_check_verdict::told: {
      log_event("display", "gpu check: picture %d: %lld pixels differ (frame %llu, moment %.4f)\n",
                static_cast<int>(number), static_cast<long long>(d.differing),
                static_cast<unsigned long long>(place.frame), state.moment);
      if (!place.dump_folder.empty()) {
        const std::string n = std::to_string(number);
        write_pair(place.dump_folder + "/gpu_" + n + ".png",
                   place.dump_folder + "/cpu_" + n + ".png", gpu.data(), cpu, width, height);
      }
      break;
    }
  }
  return outcome;
}

bool run_gpu_check(cabinet_run& run, const uint32_t* cpu, int width, int height) {
  std::vector<uint32_t> gpu;
  const bool read =
      run.read_back_gpu_picture ? run.read_back_gpu_picture(gpu) : run.compositor.read_back(gpu);
  gpu_check_place place;
  place.folder = run.data_folder;
  if (run.switches.gpu_check_dump) place.dump_folder = *run.switches.gpu_check_dump;
  place.frame = run.machine.frame_counter();
  const gpu_check_outcome outcome =
      check_gpu_picture(run.gpu_checks, read, gpu, cpu, width, height, place);
  if (!outcome.read) {
    gpu_check_read_back_failed(run, outcome.number);
    return false;
  }
  // check_gpu_picture logs nothing for this verdict; the fall-back is started here with the
  // measured difference.
  if (outcome.verdict == gpu_check_verdict::cpu_from_now) {
    gpu_check_differed(run, outcome.number, outcome.difference, width, height);
    return false;
  }
  return true;
}

void log_gpu_check_totals(const gpu_check_state& state) {
  // Start-up checks are not in these totals.
  if (state.period <= 0) return;
  log_event("display", "gpu check: %d pictures put together on the GPU checked, %d differ\n",
            static_cast<int>(state.checked), static_cast<int>(state.differing));
}
