// A replay scene from outside input restored into a playback machine: the
// presentation stream and the logic-frame streams of a real capture, damaged
// by the input (bytes changed, cut short, or replaced by the input), go
// through the restore's readers. The machine must refuse or take them
// without a read or write past its memories.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "machine/replay_scenes.h"
#include "support/fuzz_input.h"
#include "tests/machine/synthetic_game.h"

namespace {

using input = kx_test::fuzz_input;

// Built once and kept for the whole run: a scene captured from the live machine, its undamaged
// streams as the starting point for each input, and the playback machine that every input restores
// into, so its state carries over from one input to the next.
struct machines {
  std::unique_ptr<karvex> live;
  std::unique_ptr<karvex> playback;
  std::shared_ptr<const karvex::render_scene> scene;
  history::scene_stream presentation;
  std::vector<history::scene_stream> logic;
};

std::unique_ptr<karvex> board_on(karvex::regions&& regions) {
  auto board = std::make_unique<karvex>(std::move(regions));
  board->reset();
  return board;
}

machines& shared_machines() {
  static machines m = [] {
    machines made;
    made.live = board_on(synthetic_game::make_picture_regions());
    // Switched on before the eight frames run, so that they are recorded and the logic frames
    // written below come from a running game.
    made.live->set_record_logic_frames(true);
    for (int i = 0; i < 8; ++i) made.live->run_frame();
    uint64_t allocated = 0;
    karvex::capture_replay_scene(*made.live, made.scene, allocated);
    karvex::write_presentation(*made.live, made.presentation);
    // This order sets what the index j means in the fuzz entry: 0 is older, 1 newer, 2 oldest.
    for (const history::logic_frame* frame :
         {&made.live->frames().older, &made.live->frames().newer, &made.live->frames().oldest}) {
      made.logic.emplace_back();
      karvex::write_logic_frame(made.logic.back(), *frame);
    }
    karvex::regions regions = synthetic_game::make_picture_regions();
    regions.isolated_playback = true;
    made.playback = board_on(std::move(regions));
    made.playback->gameplay().load_scene_data = [](const std::vector<uint8_t>& data) {
      return data.size() == 2;
    };
    return made;
  }();
  return m;
}

// Works on a copy, so the shared stream stays intact for later inputs.
history::scene_stream damaged(const history::scene_stream& stream, input& in) {
  history::scene_stream out = stream;
  std::vector<uint8_t>& bytes = out.bytes;
  const int edits = in.byte() % 24;
  for (int e = 0; e < edits && !bytes.empty(); ++e) {
    // Counts and flags lie at section starts more than anywhere else.
    uint32_t at = in.value();
    // An odd value aims at a section: 7 with five sections gives 7 >> 1 = 3, so the edit lands 0
    // to 15 bytes past the start of section 3. The modulo below wraps a position past the end.
    if ((at & 1) != 0 && !out.sections.empty())
      at = static_cast<uint32_t>(out.sections[(at >> 1) % out.sections.size()].offset) +
           in.byte() % 16;
    bytes[at % bytes.size()] = in.byte();
  }
  const uint8_t mode = in.byte();
  // The + 1 lets the full length stand and keeps the divisor above zero when the stream is empty.
  if (mode & 1) bytes.resize(in.value() % (bytes.size() + 1));
  if (mode & 2) bytes.insert(bytes.end(), in.byte(), in.byte());
  // Needs both bits, so it is rarer than the other two, and it discards their work. The bytes
  // taken are not consumed: later reads see them again.
  if ((mode & 12) == 12) bytes.assign(in.data + in.at, in.data + in.size);
  // The old offsets may no longer fit the changed length, so one section covers everything.
  out.sections = {{0, "frame"}};
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  machines& m = shared_machines();
  input in{data, size};
  const karvex::render_scene& base = *m.scene;
  auto scene = std::make_shared<karvex::render_scene>();
  scene->game_id = base.game_id;
  scene->nvram = base.nvram;
  scene->work_ram = base.work_ram;
  scene->storage = base.storage;
  scene->polygon_pages = base.polygon_pages;
  scene->texture_pages = base.texture_pages;
  scene->character_pages = base.character_pages;
  history::scene_storage& storage = *base.storage;
  uint64_t allocated = 0;
  // Bit 0 damages the presentation, bits 1 to 3 the logic streams: 5 damages the presentation and
  // logic stream 1.
  const uint8_t which = in.byte();
  const history::scene_stream presentation =
      (which & 1) ? damaged(m.presentation, in) : m.presentation;
  history::pack_stream(presentation, scene->presentation, storage.packed_chunks,
                       storage.piece_chunks, storage.table, nullptr, allocated, nullptr, "");
  for (size_t j = 0; j < 3; ++j) {
    if ((which >> (1 + j) & 1) == 0) {
      // An undamaged logic stream reuses the captured packet, while the presentation is packed
      // anew either way.
      scene->logic[j] = base.logic[j];
      continue;
    }
    scene->logic[j] = std::make_shared<history::scene_packet>();
    history::pack_stream(damaged(m.logic[j], in), *scene->logic[j], storage.packed_chunks,
                         storage.piece_chunks, storage.table, nullptr, allocated, nullptr, "");
  }
  karvex::restore_replay_scene(*m.playback, *scene);
  // The machine draws whatever it took.
  m.playback->redraw_frame();
  return 0;
}
