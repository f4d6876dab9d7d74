// The frame history on the board: the synthetic game's frames become logic
// frames, and the tracking's reads never reach a device.
#include <gtest/gtest.h>

#include <memory>

#include "machine/karvex.h"
#include "support/display_list_builder.h"
#include "tests/machine/synthetic_game.h"

namespace {

TEST(board_history, the_games_frames_become_logic_frames) {
  synthetic_game::display_scene scene;
  kx_test::display_list_builder list;
  list.screen_window(248, 192, 0, 495, 0, 383).scale(64, 64);
  for (int k = 0; k < 3; ++k) {
    list.matrix(kx_test::translation_matrix(static_cast<float>(k), 0, 8))
        .draw_object(0x40100, 0x30000000 + static_cast<uint32_t>(k), 0);
  }
  list.end();
  scene.list = list.words();
  auto board = std::make_unique<karvex>(synthetic_game::make_scene_regions(scene));
  board->create_sound_board();
  board->reset();
  board->set_smoothing(true);
  for (int frame = 0; frame < 3; ++frame) board->run_frame();

  const history::logic_frame& newer = board->frames().newer;
  ASSERT_EQ(newer.list.size(), 0x8000u);
  EXPECT_EQ(newer.list, list.ring());
  EXPECT_EQ(newer.hash, history::list_hash(list.ring()));
  EXPECT_EQ(newer.object_count, 3u);
  ASSERT_EQ(newer.slots.size(), 4u);
  EXPECT_EQ(newer.slots[3].pose[9], 2.0f);
  EXPECT_EQ(newer.slots[2].identities, (std::vector<uint32_t>{0x30000001}));
  EXPECT_EQ(newer.views.size(), 1u);
  // The list stays as it is: the later frames are the same logic frame.
  EXPECT_EQ(newer.frame, 0);
  EXPECT_TRUE(board->frames().older.list.empty());
  EXPECT_EQ(board->frames().frame_object_count, 3);
  EXPECT_EQ(board->frames().scroll_ring[2].frame, 2);
  EXPECT_EQ(board->pictures_drawn(), 0u);  // smoothing draws elsewhere

  board->set_smoothing(true);  // the same setting keeps the history
  EXPECT_EQ(board->frames().newer.list.size(), 0x8000u);
  board->set_smoothing(false);  // a new one empties it
  EXPECT_TRUE(board->frames().newer.list.empty());
}

TEST(board_history, the_tracking_reads_ram_and_rom_but_no_device) {
  karvex board{synthetic_game::make_regions()};
  board.native_run = [](int&) {};
  game::presentation rules = *board.presentation();
  rules.track_lists = 1;
  rules.annotation_range = {0x500000, 0x540000};
  rules.list_annotations = {{.pc = 0x1234, .register_number = 1, .caller = 0x99, .indirect = 1}};
  board.frames().board.presentation = &rules;
  board.set_smoothing(true);
  board.cpu().m_reg[v60_reg::pc] = 0x1234;

  // The caller is read at the stack pointer; here it points at the UART's
  // data register, which a read would empty.
  board.uart().rx_data = 0x55;
  board.cpu().m_reg[v60_reg::sp] = 0xc40000;
  board.write16(0x600000, 1);
  EXPECT_EQ(board.uart().rx_data, 0x55);
  EXPECT_EQ(board.frames().lists[0].word_object_ids.at(0), 0);  // no caller matched

  // An indirect id read from the UART reads 0 (outside the id range: 1); one
  // from work RAM and one from ROM read the memory.
  rules.list_annotations[0].caller = 0;
  struct row {
    uint32_t address;
    int32_t id;
  };
  board.write32(0x500100, 0x500200);
  for (const row r : {row{0xc40000, 1}, row{0x500100, 0x500200}, row{0xf80000, 1}}) {
    board.cpu().m_reg[1] = r.address;
    board.write16(0x600002, 1);
    EXPECT_EQ(board.frames().lists[0].word_object_ids.at(1), r.id) << std::hex << r.address;
    EXPECT_EQ(board.uart().rx_data, 0x55);
  }
  EXPECT_EQ(board.read_memory32(0xf80000), board.read32(0xf80000));
  EXPECT_EQ(board.read_memory32(0x500100), 0x500200u);
  EXPECT_EQ(board.read_memory32(0xc40000), 0u);
  EXPECT_EQ(board.read_memory32(0x680000), 0u);  // the list control word is a device
  EXPECT_EQ(board.uart().rx_data, 0x55);
}

}  // namespace
