// The frame history on a renderer rig with the board memories it reads: work
// RAM, tile RAM, the V60's registers and a memory answering the tracking's
// reads, so that tests write display lists word by word as a game does.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "support/display_list_builder.h"
#include "support/render_rig.h"
#include "video/history/frame_history.h"

namespace kx_test {

// The first object id the tests' list annotations give.
inline constexpr uint32_t first_id = 0x400000;

struct history_rig {
  render_rig render;
  std::vector<uint8_t> work_ram = std::vector<uint8_t>(0x40000);
  std::vector<uint16_t> tile_ram = std::vector<uint16_t>(0x8000);
  std::array<uint32_t, 68> registers{};
  std::map<uint32_t, uint32_t> memory;  // what read_memory32 answers, 0 elsewhere
  bool smoothing = true;
  bool keep_logic_frames = false;
  int draws = 0;
  history::frame_history frames;

  history_rig() {
    render.presentation.track_lists = 1;
    frames.board = {.renderer = &render.renderer,
                    .frame_counter = &render.frame_counter,
                    .work_ram = &work_ram,
                    .tile_ram = &tile_ram,
                    .presentation = &render.presentation,
                    .gameplay = &render.gameplay,
                    .picture = &render.picture,
                    .v60_registers = registers.data(),
                    .smoothing = &smoothing,
                    .keep_logic_frames = &keep_logic_frames,
                    .read_memory32 = [this](uint32_t address) {
                      const auto found = memory.find(address);
                      return found == memory.end() ? 0u : found->second;
                    }};
  }

  void set_pc(uint32_t pc) { registers[32] = pc; }

  // Stores the words of `list` from word 0 on and notes each write, as the
  // board's write handler does; then marks the list complete.
  void write_list(int list, const std::vector<uint16_t>& words) {
    std::vector<uint16_t>& ram = render.lists[list & 1];
    for (size_t i = 0; i < words.size(); ++i) {
      ram[i & 0x7fff] = words[i];
      render.list_written_frame[list & 1] = static_cast<int64_t>(render.frame_counter);
      frames.note_list_write(list, static_cast<uint32_t>(i));
    }
    render.renderer.list_control[0] = list ? render3d::control_start_list1 : 0;
    render.renderer.list_control[1] = render3d::status_list_ready;
  }
  void write_list(int list, const display_list_builder& builder) {
    write_list(list, builder.ring());
  }

  // The frame end: the logic frame, then the next frame number.
  void end_frame(bool draw = false) {
    if (frames.record_logic_frame(draw)) draws += 1;
    render.frame_counter += 1;
  }
  void put_work_word(uint32_t address, uint16_t value) {
    work_ram[address - 0x500000] = static_cast<uint8_t>(value);
    work_ram[address - 0x500000 + 1] = static_cast<uint8_t>(value >> 8);
  }
};

// A list of `objects` matrices each drawing one object, object k at x = k.
inline display_list_builder object_list(int objects, float shift = 0.0f) {
  display_list_builder list;
  for (int k = 0; k < objects; ++k) {
    list.matrix(translation_matrix(static_cast<float>(k) + shift, 0, 10))
        .draw_object(0x40000, 0x1000 + static_cast<uint32_t>(k), 0);
  }
  list.end();
  return list;
}

}  // namespace kx_test
