// The checks of the pictures the GPU puts together: at the start the GPU's
// pictures 1, 60 and 600 are compared with the same parts put together on
// the CPU (a real difference is tried again at the next picture, and a third
// one moves the pictures to the CPU for the run), and with KX_GPU_CHECK = n
// every n-th picture is compared and a difference only told (its pictures
// written into KX_GPU_CHECK_DUMP's folder). The schedule and the verdicts
// are plain functions of the record; run_gpu_check does the reading back,
// the lines, the pictures and the fall-backs. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/pictures/picture_compare.h"

struct cabinet_run;

struct gpu_check_state {
  int64_t gpu_pictures = 0;  // pictures put together on the GPU so far
  int stage = 0;             // start-up checks passed: 0, 1, 2 (3: all done)
  int retries = 0;           // real differences of the current start-up check
  int64_t next_startup = 1;  // the GPU picture of the next start-up check
  long period = 0;           // KX_GPU_CHECK (0: no periodic checks)
  int64_t checked = 0;       // periodic checks made
  int64_t differing = 0;     // of those, the ones that differed
  bool dumped = false;       // a start-up difference wrote its two pictures
  bool off = false;          // a check moved the pictures to the CPU: no more checks
  // The picture being made: it is checked, and its time (machine frames).
  bool this_picture = false;
  double moment = 0.0;
};

// The start-up checks at the GPU's pictures 1, 60 and 600, three tries each.
inline constexpr int64_t gpu_startup_checks[3] = {1, 60, 600};
inline constexpr int gpu_startup_tries = 3;

// Whether the GPU's next picture (number gpu_pictures + 1) is checked.
bool gpu_check_due(const gpu_check_state& state);

enum class gpu_check_verdict {
  same,          // no pixel counted
  rounding,      // pixels differ, within rounding: kept on the GPU
  try_next,      // a start-up check differs really: the next picture is checked again
  cpu_from_now,  // the third real difference: the pictures go to the CPU for the run
  told,          // a periodic check differs: told, nothing else
};

// The verdict on the GPU's picture `number` (the count after it was put
// together), stepping the schedule: a start-up check when `number` is the
// next one due, else a periodic one.
gpu_check_verdict judge_gpu_check(gpu_check_state& state, int64_t number,
                                  const picture_difference& difference);

// Where a check writes its pictures, and the moment it tells of.
struct gpu_check_place {
  std::string folder;       // the start-up difference's pair: "/gpu_check_gpu.png" and "_cpu"
  std::string dump_folder;  // KX_GPU_CHECK_DUMP: every periodic difference's pair (empty: none)
  uint64_t frame = 0;       // the machine's frame counter
};

// What the check of one picture came to.
struct gpu_check_outcome {
  bool read = false;  // the GPU's picture was read back whole
  int64_t number = 0;
  gpu_check_verdict verdict = gpu_check_verdict::same;
  picture_difference difference;
};

// The GPU's picture (`read` false, or the wrong size: it could not be read
// back) judged against `cpu` (0x00RRGGBB, `width` x `height`): the schedule
// stepped, the lines of a rounding, a retry and a periodic difference, and
// the pictures written. Both front ends' checks; the fall-backs are theirs.
gpu_check_outcome check_gpu_picture(gpu_check_state& state, bool read,
                                    const std::vector<uint32_t>& gpu, const uint32_t* cpu,
                                    int width, int height, const gpu_check_place& place);

// The check of the picture just put together (the compositor's picture at
// `width` x `height`) against `cpu` (0x00RRGGBB, the same size): the
// schedule stepped, its line, the pictures written on a difference, and the
// fall-back when the picture cannot be read back or differs for good. True
// while the GPU keeps putting the pictures together.
bool run_gpu_check(cabinet_run& run, const uint32_t* cpu, int width, int height);

// "gpu check: %d pictures put together on the GPU checked, %d differ", at the
// run's end when periodic checks were on.
void log_gpu_check_totals(const gpu_check_state& state);
