// The synthetic game on the board, run four ways: the board's interpreter
// loop, a runtime that interprets, native code and native code without the
// inline forms, through karvex::native_run as the hosts set it. The boards
// must agree on the CPU after every scanline and on their RAM after every frame.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "chips/rec/rec.h"
#include "machine/karvex.h"
#include "rec_machine.h"
#include "tests/machine/synthetic_game.h"

namespace rec_test {
namespace rec_board_test {

struct cabinet {
  explicit cabinet(path how_) : how(how_) {
    board.reset();
    auto acknowledge = board.cpu().m_irq_ack;
    // Wraps the board's own acknowledge, which still runs and gives the result; the PC is noted
    // before it is called. The lambda holds `this`, so a cabinet must stay where it was built, and
    // the test keeps each one behind a unique_ptr.
    board.cpu().m_irq_ack = [this, acknowledge] {
      interrupt_pcs.push_back(board.cpu().m_reg[v60_reg::pc]);
      return acknowledge();
    };
  }
  // Several cabinets hold a runtime at the same time, so this one's is selected before its CPU is
  // detached. The board and the runtime are still alive here, as members are destroyed only after
  // this body. A cabinet on the interpreter path made no runtime and has nothing to undo.
  ~cabinet() {
    if (!runtime) return;
    rec::select_runtime(runtime);
    rec::detach_cpu(&board.cpu());
  }

  // Attaches after the reset, as the hosts do, builds and sets native_run.
  bool start() {
    if (how == path::interpreter) return true;
    rec::make_runtime(runtime);
    chip_switches switches;
    switches.no_native_ops = how == path::native_no_ops;
    rec::attach_cpu_to_runtime(runtime, &board.cpu(), std::string(synthetic_game::id), switches);
    if (how != path::runtime_only) {
      // The handlers are named beside the boot address because interrupts lead to them. The test
      // later expects no misses at all, so the map has to cover everything the game runs.
      rec::hints code_map;
      code_map.entries.insert(synthetic_game::boot_address);
      for (uint32_t handler :
           {synthetic_game::vblank_handler_address, synthetic_game::timer_handler_address,
            synthetic_game::uart_handler_address}) {
        code_map.entries.insert(handler);
      }
      bool built =
          rec::build_native(board.images().maincpu, code_map, rec_test::board_code_areas(), &stats);
      // A failed build leaves the CPU attached and native_run unset; the destructor still detaches
      // it.
      if (!built) return false;
    }
    board.native_run = [this](int& budget) { rec::run_runtime(runtime, budget); };
    return true;
  }

  path how;
  // Declared before the runtime, so that it is destroyed after it.
  karvex board{synthetic_game::make_regions()};
  rec::runtime_handle runtime;
  rec::native_stats stats;
  std::vector<uint32_t> interrupt_pcs;
};

// The cabinets advance in lockstep, one scanline each and then a comparison, so a failure names
// the first line at which a path departs. Cabinet 0 is the interpreter and serves as the
// reference, since the cabinets follow the order of all_paths.
TEST(rec_board_test, SyntheticGameRunsAlikeOnAllFourPaths) {
  std::vector<std::unique_ptr<cabinet>> cabinets;
  for (path how : all_paths) {
    cabinets.push_back(std::make_unique<cabinet>(how));
    ASSERT_TRUE(cabinets.back()->start()) << path_name(how);
  }
  const karvex& first = cabinets[0]->board;
  for (int frame = 0; frame < 4; ++frame) {
    for (int line = 0; line < 424; ++line) {
      for (auto& c : cabinets) c->board.run_line();
      for (size_t i = 1; i < cabinets.size(); ++i) {
        const karvex& other = cabinets[i]->board;
        const char* name = path_name(cabinets[i]->how);
        for (int r = 0; r < 68; ++r) {
          ASSERT_EQ(other.cpu().m_reg[r], first.cpu().m_reg[r])
              << name << " register " << r << " frame " << frame << " line " << line;
        }
        ASSERT_EQ(*other.cpu().m_live_cycles, *first.cpu().m_live_cycles)
            << name << " line " << line;
        ASSERT_EQ(other.cpu().m_irq_line, first.cpu().m_irq_line) << name << " line " << line;
        // These lists are never cleared, so each comparison covers every interrupt since the
        // start.
        ASSERT_EQ(cabinets[i]->interrupt_pcs, cabinets[0]->interrupt_pcs) << name;
      }
    }
    // The memories are compared once per frame, not after each of the 424 lines as the registers
    // are.
    for (size_t i = 1; i < cabinets.size(); ++i) {
      ASSERT_EQ(cabinets[i]->board.work_ram(), first.work_ram()) << path_name(cabinets[i]->how);
      ASSERT_EQ(cabinets[i]->board.nvram(), first.nvram()) << path_name(cabinets[i]->how);
      ASSERT_EQ(cabinets[i]->board.io_window().register_file, first.io_window().register_file);
    }
  }
  EXPECT_GT(cabinets[0]->interrupt_pcs.size(), 3u) << "the handlers ran";
  // Index 2 is the native path in all_paths. More than three means at least one function for each
  // of the four entries in the code map.
  EXPECT_GT(cabinets[2]->stats.functions, 3u);
  EXPECT_EQ(cabinets[2]->runtime->miss_count, 0u) << "all of the game ran as native code";
}

}  // namespace rec_board_test
}  // namespace rec_test
