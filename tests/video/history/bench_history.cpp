// Recording a logic frame of a busy list: 2,000 objects under 500 matrices,
// each frame a new list (one word changed), with identified objects, a
// turning camera and visibility records, so that every step runs.
#include <benchmark/benchmark.h>

#include <cmath>

#include "tests/video/history/history_rig.h"

namespace {

constexpr int matrices = 500;
constexpr int objects_per_matrix = 4;

void record_logic_frame_of_2000_objects(benchmark::State& state) {
  auto rig = std::make_unique<kx_test::history_rig>();
  kx_test::history_rig& r = *rig;
  r.render.presentation.annotation_range = {0x400000, 0x410000};
  r.render.presentation.list_annotations = {{.pc = 0x2000, .register_number = 3, .kind = 1}};
  r.set_pc(0x2000);
  r.registers[3] = 0x400000;
  float angle = 0.0f;
  r.render.gameplay.list_camera = [&angle](int) {
    game::list_camera_record camera;
    camera.rows = {{{std::cos(angle), 0, std::sin(angle), 0},
                    {0, 1, 0, 0},
                    {-std::sin(angle), 0, std::cos(angle), 0}}};
    camera.valid = true;
    return camera;
  };
  std::vector<game::visibility_record> visible;
  for (int m = 0; m < matrices; ++m) {
    visible.push_back({0x400000u + static_cast<uint32_t>(m), {0, 0, 0}, 1});
  }
  r.render.gameplay.object_visibility = [&visible](uint32_t) { return visible; };

  kx_test::display_list_builder list;
  std::vector<uint32_t> matrix_words;
  for (int m = 0; m < matrices; ++m) {
    matrix_words.push_back(list.position());
    list.matrix(kx_test::translation_matrix(static_cast<float>(m % 20), 0,
                                            10.0f + static_cast<float>(m / 20)));
    for (int k = 0; k < objects_per_matrix; ++k) {
      list.draw_object(0x40000, 0x1000 + static_cast<uint32_t>(m * objects_per_matrix + k), 0);
    }
  }
  list.end();
  r.write_list(0, list);
  for (int m = 0; m < matrices; ++m) {
    r.frames.lists[0].word_object_ids[matrix_words[m]] = 0x400000 + m;
  }
  // The first matrix's x, changed every frame.
  const uint32_t changed_word = matrix_words[0] + 2 + 2 * 9 + 1;
  uint16_t step = 0;
  const auto next_frame = [&] {
    // The game writes the changed word; the camera turned a little.
    angle += 0.01f;
    r.render.lists[0][changed_word] = static_cast<uint16_t>(0x3f00 + (step++ & 0x3f));
    r.frames.note_list_write(0, changed_word);
    r.frames.record_logic_frame(false);
    r.render.frame_counter += 1;
  };
  next_frame();  // the first frames measure no turn yet
  next_frame();
  for (auto _ : state) next_frame();
  if (r.frames.newer.object_count != matrices * objects_per_matrix ||
      r.frames.newer.object_motion.size() != static_cast<size_t>(matrices)) {
    state.SkipWithError("the list did not record as intended");
  }
}
BENCHMARK(record_logic_frame_of_2000_objects)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
