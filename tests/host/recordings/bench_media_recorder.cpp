// The host's share of one recorded video frame at 1366 x 768: the frame's
// bytes written into the pipe of an "ffmpeg" that drains them to nothing (a
// stand-in first on the search path), so that only our side is measured.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "host/recordings/media_recorder.h"
#include "support/temp_folder.h"

namespace {

void bm_video_frame_into_a_draining_pipe(benchmark::State& state) {
  temp_folder folder;
  const std::string script = folder.file("ffmpeg");
  std::ofstream(script) << "#!/bin/sh\nexec cat > /dev/null\n";
  ::chmod(script.c_str(), 0755);
  const char* path = std::getenv("PATH");
  ::setenv("PATH", (folder.path() + ":" + (path ? path : "")).c_str(), 1);
  media_recorder recorder;
  if (!recorder.start(folder.file("out"), 1366, 768, 60)) std::abort();
  std::vector<uint8_t> picture(1366 * 768 * 4, 0x5a);
  for (auto _ : state) {
    if (!recorder.add_video_rgba(picture.data(), 1366 * 4)) std::abort();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * picture.size()));
  recorder.finish();
}

}  // namespace

BENCHMARK(bm_video_frame_into_a_draining_pipe)->Unit(benchmark::kMillisecond);
