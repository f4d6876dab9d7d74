// kx_frame: runs the synthetic game's whole picture and writes chosen frames
// as PNG files, so that a person can look at what the golden hashes hold.
//
//   kx_frame [--gpu] FOLDER [FRAME...]
//
// Writes FOLDER/kxtest_<scale>x_<aspect>_<frame>.png for render scales 1 and
// 2, aspects 4:3 and 16:9, and the frames given (1, 60 and 300 without any).
// With --gpu the 3D is drawn by the GPU backend on a device of its own, and
// the files are named gpu_kxtest_...
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host/pictures/png_writer.h"
#include "machine/karvex.h"
#include "tests/machine/synthetic_game.h"
#include "video/gpu3d/gpu3d_sdlgpu.h"

int main(int argc, char** argv) {
  const bool gpu = argc > 1 && std::string(argv[1]) == "--gpu";
  const int first = gpu ? 2 : 1;
  if (argc <= first) {
    std::fprintf(stderr, "usage: kx_frame [--gpu] FOLDER [FRAME...]\n");
    return 2;
  }
  std::shared_ptr<render3d::gpu3d> backend;
  if (gpu) {
    backend = gpu3d_backend::make_gpu3d_sdlgpu(nullptr, false);
    if (!backend) {
      std::fprintf(stderr, "kx_frame: no GPU device for the 3D\n");
      return 1;
    }
  }
  const std::string folder = argv[first];
  std::vector<int> frames;
  for (int i = first + 1; i < argc; ++i) {
    char* end = nullptr;
    const long frame = std::strtol(argv[i], &end, 10);
    if (end == argv[i] || *end != '\0' || frame < 1 || frame > 100000) {
      std::fprintf(stderr, "kx_frame: \"%s\" is no frame number (1-100000)\n", argv[i]);
      return 2;
    }
    frames.push_back(static_cast<int>(frame));
  }
  if (frames.empty()) frames = {1, 60, 300};
  int last = 0;
  for (int frame : frames) last = std::max(last, frame);

  struct shape {
    int scale;
    float aspect;
    const char* name;
  };
  for (const shape& s : {shape{1, 4.0f / 3.0f, "4x3"}, shape{2, 4.0f / 3.0f, "4x3"},
                         shape{1, 16.0f / 9.0f, "16x9"}, shape{2, 16.0f / 9.0f, "16x9"}}) {
    auto board = std::make_unique<karvex>(synthetic_game::make_picture_regions());
    board->set_render_scale(s.scale);
    board->set_aspect(s.aspect);
    board->create_sound_board();
    board->reset();
    if (backend) {
      board->renderer().gpu.backend = backend;
      board->renderer().gpu.gpu3d_on = true;
    }
    for (int frame = 1; frame <= last; ++frame) {
      board->run_frame();
      bool wanted = false;
      for (int f : frames) wanted = wanted || f == frame;
      if (!wanted) continue;
      const bitmap_rgb32& picture = board->picture();
      const std::string path = folder + (gpu ? "/gpu_kxtest_" : "/kxtest_") +
                               std::to_string(s.scale) + "x_" + s.name + "_" +
                               std::to_string(frame) + ".png";
      if (!write_png(path, picture.pixels.data(), picture.width, picture.height)) return 1;
      std::printf("%s\n", path.c_str());
    }
  }
  return 0;
}
