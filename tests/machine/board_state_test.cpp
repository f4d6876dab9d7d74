// Whole-machine capture and restore: a board restored at any line into a
// fresh board continues exactly as the original did; records that do not fit
// the board, or that hold counts no board leaves, are refused with the board
// unchanged.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/util/fnv1a.h"
#include "board/ioboard/ioboard.h"
#include "ioboard_firmware.h"
#include "machine/karvex.h"
#include "machine/simulation_state.h"
#include "tests/machine/synthetic_game.h"
#include "xgu_test_support.h"

namespace {

using state = karvex::simulation_state;

// The change-detection hash: 64-bit FNV-1a over values. A large buffer (the
// RAMs, megabytes a state) is hashed whole by the standard library's string
// hash, which is compiled optimised, and its value folded in as a value is:
// a byte loop here runs at the test's own -O0 under the sanitizers, and was
// most of a case's time there.
constexpr uint64_t fnv_start = util::fnv1a64_start;

// The value is only good for comparing states inside one run of the test: std::hash may give other
// numbers under another standard library, so no result of this function can be written down as an
// expected constant.
uint64_t fnv1a(uint64_t hash, const void* data, size_t size) {
  // Smaller values, such as a counter or one FIFO word, are hashed byte by byte. The path depends
  // on the size alone, so two boards' buffers of equal size are treated alike.
  if (size >= 256) {
    const std::string_view whole(static_cast<const char*>(data), size);
    return util::fnv1a64_step(hash, std::hash<std::string_view>{}(whole));
  }
  return util::fnv1a64({static_cast<const uint8_t*>(data), size}, hash);
}

// Hashes element by element, so the container need not be contiguous. The length itself is not
// folded in, and an empty container hands the hash back as it came.
template <typename Container>
uint64_t hash_container(uint64_t hash, const Container& values) {
  for (const auto& value : values) hash = fnv1a(hash, &value, sizeof value);
  return hash;
}

// Folds the arguments in from left to right, each as its raw bytes, so their order is part of the
// result and a whole std::array counts as one value. Floats are compared by bit pattern: 0.0 and
// -0.0 hash differently.
template <typename... Values>
uint64_t hash_values(uint64_t hash, const Values&... values) {
  // Raw bytes only stand for the value of a trivially copyable type. A vector passed here would
  // have its pointers hashed instead of its contents, which is why the FIFOs go through
  // hash_container.
  static_assert((std::is_trivially_copyable_v<Values> && ...));
  ((hash = fnv1a(hash, &values, sizeof values)), ...);
  return hash;
}

// A board's state reduced to three numbers, kept apart so that a failed comparison shows whether
// RAM, CPU or devices diverged.
struct machine_hashes {
  uint64_t ram = 0;
  uint64_t cpu = 0;
  uint64_t devices = 0;
  bool operator==(const machine_hashes&) const = default;
};

// googletest prints both sides of a failed EXPECT_EQ through this operator, which it finds because
// it stands in the same namespace as the type.
std::ostream& operator<<(std::ostream& out, const machine_hashes& h) {
  return out << std::hex << "{ram " << h.ram << ", cpu " << h.cpu << ", devices " << h.devices
             << "}";
}

// The measure of "the same state" for nearly every test here. It does not look into the sound
// board, the I/O board's own state, the low-level coprocessor or the frame history, so tests about
// those compare them separately. A field added to the machine's record has to be added here too,
// or a restore that loses it goes unnoticed.
machine_hashes hashes_of(const karvex& board) {
  machine_hashes h;
  h.ram = fnv_start;
  // Takes size() as a count of bytes, so it fits byte containers only. The 16-bit and 32-bit
  // memories below multiply their element counts by 2 and 4.
  const auto hash_bytes = [&h](const auto& ram) { h.ram = fnv1a(h.ram, ram.data(), ram.size()); };
  hash_bytes(board.nvram());
  hash_bytes(board.work_ram());
  hash_bytes(board.renderer().texture_ram);
  hash_bytes(board.renderer().polygon_ram);
  // The list holds pointers of a single type, which the deduction of the loop variable depends on.
  // A memory with another element type needs a call of its own.
  for (const auto* words :
       {&board.display_lists()[0], &board.display_lists()[1], &board.palette_ram(),
        &board.colour_table(), &board.tiles().tile_ram, &board.tiles().char_ram}) {
    h.ram = fnv1a(h.ram, words->data(), words->size() * 2);
  }
  h.ram = fnv1a(h.ram, board.coprocessor().ram.data(), board.coprocessor().ram.size() * 4);
  // The I/O register file is counted with the RAMs, so a difference in it shows up under "ram" and
  // not under "devices".
  h.ram =
      fnv1a(h.ram, board.io_window().register_file.data(), board.io_window().register_file.size());

  // The CPU is hashed as one block through its snapshot, padding and all. That gives equal hashes
  // for equal registers only because the padding holds fixed bytes.
  v60_cpu::snapshot snapshot;
  board.cpu().save_snapshot(snapshot);  // zero-filled, padding included
  h.cpu = fnv1a(fnv_start, &snapshot, sizeof snapshot);

  // Each group continues from the hash of the one before it, so d ends up depending on every value
  // and on the order in which the groups are folded in.
  uint64_t d = hash_values(
      fnv_start, board.frame_counter(), board.line_counter(), board.budget_carry(),
      board.io_window().inputs.buttons, board.latched_buttons(), board.io_window().inputs.analog,
      board.io_window().io_output, board.rom_bank().offset, board.renderer().list_control,
      board.uart().tx_hold, board.uart().tx_shift, board.uart().rx_data, board.uart().tx_cycles,
      board.uart().rx_cycles, board.io_window().substitute_command,
      board.io_window().substitute_busy_cycles, board.timers().period, board.timers().count,
      board.timers().remaining, board.control_latch(), board.interrupts().pending,
      board.interrupts().mask, board.interrupts().level);
  d = hash_values(d, board.coprocessor().regs.cycle_count, board.coprocessor().regs.out_latch,
                  board.coprocessor().regs.in_latch, board.coprocessor().regs.in_pc,
                  board.coprocessor().hle.matrix, board.coprocessor().hle.matrix_stack,
                  board.coprocessor().hle.slots, board.coprocessor().hle.stack_depth,
                  board.coprocessor().hle.scalar, board.coprocessor().regs.address,
                  board.coprocessor().regs.ram_latch, board.coprocessor().hle.read_pos,
                  board.coprocessor().hle.call66_count, board.coprocessor().fifo_in.underflow,
                  board.coprocessor().fifo_out.underflow);
  // The words waiting in both FIFOs belong to the state: a restore that dropped them would change
  // what the game reads next.
  d = hash_container(d, board.coprocessor().fifo_in.words);
  d = hash_container(d, board.coprocessor().fifo_out.words);
  // A board without a link block skips this step, so there is no null pointer to follow and
  // nothing is added to its hash.
  if (board.link_block()) {
    d = hash_values(d, board.link_block()->ram, board.link_block()->enable,
                    board.link_block()->request, board.link_block()->ready,
                    board.link_block()->pending, board.link_block()->counter);
  }
  h.devices = d;
  return h;
}

// Builds a board and resets it, which each test needs before it runs or captures anything. The
// regions are moved in, so a caller that needs two boards makes the regions twice.
std::unique_ptr<karvex> booted_board(karvex::regions regions) {
  auto board = std::make_unique<karvex>(std::move(regions));
  board->reset();
  return board;
}

void run_to(karvex& board, int frames, int line) {
  for (int frame = 0; frame < frames; ++frame) board.run_frame();
  while (board.line_counter() != line) board.run_line();
}

void run_frames(karvex& board, int frames) {
  for (int frame = 0; frame < frames; ++frame) board.run_frame();
}

// High-level coprocessor registers the synthetic game leaves alone, given
// values of their own so that a restore must carry them.
void fill_coprocessor_registers(karvex& board) {
  // The two FIFOs get different lengths and contents, so a restore that swapped them or left one
  // empty would change the device hash.
  board.coprocessor().fifo_in.words = {7, 8};
  board.coprocessor().fifo_out.words = {1, 2, 3};
  board.coprocessor().fifo_out.underflow = 1;
  board.coprocessor().hle.matrix[4] = 0.5f;
  board.coprocessor().hle.matrix_stack[3][7] = 2.5f;
  board.coprocessor().hle.slots[20][11] = -1.0f;
  // Has to stay within the 0 to 32 that a restore accepts, or the record made from this board
  // would be refused.
  board.coprocessor().hle.stack_depth = 4;
  board.coprocessor().hle.scalar = 3.0f;
  board.coprocessor().regs.address = 0x8123;
  board.coprocessor().regs.ram_latch = 0x12345678;
  board.coprocessor().hle.read_pos = 77;
  board.coprocessor().hle.call66_count = 9;
  board.coprocessor().regs.in_pc = 0xf80010;
  board.coprocessor().ram[5] = 0xdeadbeef;
}

// The parameter is the line of the third frame at which the capture is taken.
class state_at_line : public testing::TestWithParam<int> {};

// Captures at the given line, notes the hashes there and again three frames later, then demands
// both from a second board and from the original itself. Equality at the capture shows that the
// fields were carried over; equality after three frames also catches hidden state that only shows
// once the machine runs.
TEST_P(state_at_line, a_fresh_board_continues_exactly_where_the_capture_was_taken) {
  const int line = GetParam();
  auto original = booted_board(synthetic_game::make_regions());
  // Input values are part of the record as well. These differ from the 0xff of a reset board, so a
  // restore that left the inputs alone would be noticed.
  original->io_window().inputs.buttons = {0x5a, 0xfe, 0x7f};
  fill_coprocessor_registers(*original);
  run_to(*original, 2, line);
  auto saved = std::make_shared<state>();
  ASSERT_TRUE(original->capture_state(*saved, false));
  const machine_hashes at_capture = hashes_of(*original);
  run_frames(*original, 3);
  const machine_hashes after = hashes_of(*original);
  // Without this the later comparison could pass on a machine that does nothing, where a restore
  // that had no effect would look right.
  ASSERT_NE(after.ram, at_capture.ram) << "the game changes its RAM from frame to frame";

  // A board that has run a timeline of its own first.
  auto fresh = booted_board(synthetic_game::make_regions());
  // One frame and 17 lines put this board at a place of its own, so the restore has to replace
  // live state and cannot lean on what a reset leaves behind.
  run_to(*fresh, 1, 17);
  ASSERT_TRUE(fresh->restore_state(*saved, false));
  EXPECT_EQ(hashes_of(*fresh), at_capture);
  EXPECT_EQ(fresh->line_counter(), line);
  run_frames(*fresh, 3);
  EXPECT_EQ(hashes_of(*fresh), after);

  // The same record restores again, into the original too.
  ASSERT_TRUE(original->restore_state(*saved, false));
  run_frames(*original, 3);
  EXPECT_EQ(hashes_of(*original), after);
}

// 0 and 423 are the ends of the accepted range; the damaged records further down use -1 and 424,
// which are refused. 383 and 384 are neighbours, so that a capture on either side of that boundary
// is tried.
INSTANTIATE_TEST_SUITE_P(lines, state_at_line, testing::Values(0, 1, 200, 383, 384, 423));

// A fresh record is all zero, the UART's registers empty as on a reset
// board; the devices' own start values (mask 0xff, bank 0x1000000, buttons
// 0xff) are not the record's.
TEST(board_state, a_fresh_record_is_zero_but_for_the_uart) {
  const state fresh;
  EXPECT_EQ(fresh.interrupts.mask, 0);
  EXPECT_EQ(fresh.interrupts.pending, 0);
  EXPECT_EQ(fresh.rom_bank.offset, 0u);
  EXPECT_EQ(fresh.io.inputs.buttons, (std::array<uint8_t, 3>{0, 0, 0}));
  EXPECT_EQ(fresh.io.register_file[0], 0);
  EXPECT_EQ(fresh.timers.remaining, (std::array<int64_t, 2>{0, 0}));
  // -1 means that a UART register holds no byte. Zero would not do, as it is a byte like the
  // others: the accepted values run from -1 to 255.
  EXPECT_EQ(fresh.uart.tx_hold, -1);
  EXPECT_EQ(fresh.uart.tx_shift, -1);
  EXPECT_EQ(fresh.uart.rx_data, -1);
  EXPECT_EQ(fresh.uart.tx_cycles, 0);
  EXPECT_EQ(fresh.xgu_low_level, nullptr);
  EXPECT_FALSE(fresh.link_present);
}

TEST(board_state, a_mid_frame_record_finishes_its_frame_from_the_captured_line) {
  auto original = booted_board(synthetic_game::make_regions());
  run_to(*original, 1, 200);
  state saved;
  ASSERT_TRUE(original->capture_state(saved, false));

  auto fresh = booted_board(synthetic_game::make_regions());
  ASSERT_TRUE(fresh->restore_state(saved, false));
  EXPECT_EQ(fresh->line_counter(), 200);
  std::vector<int> lines;
  // Notes each line as the board runs it, which shows the order and the extent of the frame and
  // not just its end.
  fresh->line_hook = [&](int line) { lines.push_back(line); };
  fresh->run_frame();
  // 424 lines in a frame less the 200 already run leaves 224, from 200 up to and including 423.
  ASSERT_EQ(lines.size(), 224u);
  EXPECT_EQ(lines.front(), 200);
  EXPECT_EQ(lines.back(), 423);
  // One frame was complete at the capture and the resumed one makes two. The part run before the
  // capture is not counted as a frame of its own.
  EXPECT_EQ(fresh->frame_counter(), 2u);
}

// Captures twice into one record and compares the buffers' addresses: the second capture must
// write into the memory already there. Code that captures often relies on this to avoid allocating
// megabytes each time.
TEST(board_state, a_capture_reuses_the_record_it_is_given) {
  auto board = booted_board(synthetic_game::make_regions());
  state saved;
  ASSERT_TRUE(board->capture_state(saved, false));
  const uint8_t* work_ram = saved.work_ram.data();
  const uint8_t* polygon_ram = saved.polygon_ram.data();
  // Moves the machine on so that the second capture has something new to write. The checks on the
  // frame counter and the work RAM then show that the buffers were refilled and not just left
  // alone.
  run_frames(*board, 1);
  ASSERT_TRUE(board->capture_state(saved, false));
  EXPECT_EQ(saved.work_ram.data(), work_ram);
  EXPECT_EQ(saved.polygon_ram.data(), polygon_ram);
  EXPECT_EQ(saved.frame_counter, 1u);
  EXPECT_EQ(saved.work_ram, board->work_ram());
}

// The sound board's state is not carried over: a restore empties its queues and the samples made
// so far. The UART and the timers on the main board's side must still come out with the record's
// values, so the sound board's reset may not disturb them.
TEST(board_state, a_restore_resets_the_sound_board_and_the_machine_goes_on) {
  auto original = booted_board(synthetic_game::make_regions());
  original->create_sound_board();
  run_to(*original, 2, 100);
  state saved;
  ASSERT_TRUE(original->capture_state(saved, false));

  auto fresh = booted_board(synthetic_game::make_regions());
  fresh->create_sound_board();
  run_to(*fresh, 1, 50);
  // Makes sure there are samples to throw away, since the check for an empty buffer after the
  // restore would otherwise prove nothing.
  ASSERT_FALSE(fresh->audio_samples().empty());
  // Bytes from the abandoned timeline, placed directly in the queues. If they outlived the
  // restore, they would reach a machine that had never asked for them.
  fresh->sound_board()->reply_queue = {1, 2, 3};
  fresh->sound_board()->command_queue = {4};
  ASSERT_TRUE(fresh->restore_state(saved, false));
  EXPECT_TRUE(fresh->audio_samples().empty());
  EXPECT_TRUE(fresh->sound_board()->reply_queue.empty());
  EXPECT_TRUE(fresh->sound_board()->command_queue.empty());
  EXPECT_EQ(fresh->uart().tx_shift, saved.uart.tx_shift);
  EXPECT_EQ(fresh->uart().tx_cycles, saved.uart.tx_cycles);
  EXPECT_EQ(fresh->timers().remaining, saved.timers.remaining);
  EXPECT_EQ(hashes_of(*fresh), hashes_of(*original));
  // Both boards go on from the capture, one with a freshly reset sound board and one with a sound
  // board that has been running. The hashes leave the sound board out, so this compares the main
  // machine alone.
  run_frames(*original, 2);
  run_frames(*fresh, 2);
  EXPECT_EQ(hashes_of(*fresh), hashes_of(*original));
}

// A restore treats two kinds of data differently. The per-word tracking of the display lists and
// the renderer's colour view come from the record, while the receiver's frame history, redraw
// information and layer caches belong to its old timeline and are reset around its newest frame.
TEST(board_state, the_frame_history_starts_again_around_the_restored_tracking) {
  auto original = booted_board(synthetic_game::make_regions());
  run_to(*original, 1, 10);
  original->write16(0x600010, 0x1234);
  // Tracking entries set by hand, each with a recognisable value, to be found again in the other
  // board at the end.
  history::list_tracking& kept = original->frames().lists[1];
  kept.word_object_ids.assign(0x8000, 0);
  kept.word_object_ids[8] = 0x400100;
  kept.word_annotations[8].resize(2);
  kept.camera_position = {8, true};
  original->renderer().view->colours[9].specular_class = 0x42;
  state saved;
  ASSERT_TRUE(original->capture_state(saved, false));

  auto fresh = booted_board(synthetic_game::make_regions());
  // Gives the receiving board a history, a written list, redraw information and a cache key of its
  // own, so that each reset checked below has something to clear.
  fresh->set_record_logic_frames(true);
  run_frames(*fresh, 2);
  fresh->write16(0x610000, 1);
  fresh->record_redraw_information(true, 2.5);
  fresh->compositor().layer_caches[3].key = 12;
  // Marks the frames to tell them apart. With 5 in the newest and 3 in the oldest, the restore
  // must leave 5, 5 and 0: the newest is kept and copied to the middle place, and the oldest is
  // cleared.
  fresh->frames().newer.hash = 5;
  fresh->frames().oldest.hash = 3;
  ASSERT_TRUE(fresh->restore_state(saved, false));
  // The newest frame stays drawable; the older ones are gone.
  EXPECT_EQ(fresh->frames().newer.hash, 5u);
  EXPECT_EQ(fresh->frames().older.hash, 5u);
  EXPECT_EQ(fresh->frames().oldest.hash, 0u);
  EXPECT_FALSE(fresh->redraw_info().redraw_recorded);
  // -1 stands for a list not written in any frame. Frame numbers of the old timeline would mean
  // nothing against the restored frame counter.
  EXPECT_EQ(fresh->list_written_frame(), (std::array<int64_t, 2>{-1, -1}));
  EXPECT_EQ(fresh->compositor().layer_caches[3].key, -1);
  const history::list_tracking& restored = fresh->frames().lists[1];
  ASSERT_EQ(restored.word_object_ids.size(), 0x8000u);
  EXPECT_EQ(restored.word_object_ids[8], 0x400100);
  EXPECT_EQ(restored.word_annotations.at(8).size(), 2u);
  EXPECT_TRUE(restored.camera_position.found);
  EXPECT_EQ(fresh->renderer().view->colours[9].specular_class, 0x42u);
  EXPECT_TRUE(fresh->tiles().all_dirty);
}

// The list being drawn is worked out again from the restored control word, whatever the receiver
// had selected.
TEST(board_state, the_current_display_list_follows_the_restored_control_word) {
  auto original = booted_board(synthetic_game::make_regions());
  original->write16(0x680000, render3d::control_draw_list1);
  state saved;
  ASSERT_TRUE(original->capture_state(saved, false));
  auto fresh = booted_board(synthetic_game::make_regions());
  // Both fields are set against the expected result, list 0 and a skipped frame, so the test
  // passes only if the restore sets them itself.
  fresh->renderer().current_list = 0;
  fresh->renderer().skip_frame = true;
  ASSERT_TRUE(fresh->restore_state(saved, false));
  EXPECT_EQ(fresh->renderer().current_list, 1);
  EXPECT_FALSE(fresh->renderer().skip_frame);
}

// --- boards of each kind, for the refusals ---

enum class board_kind { plain, linked, linked_external, low_level, ioboard, ioboard2 };

std::unique_ptr<karvex> board_of(board_kind kind) {
  karvex::regions regions = synthetic_game::make_regions();
  if (kind == board_kind::low_level) {
    regions.xgu_program =
        xgu_test::program_image(xgu_test::fifo_program(xgu_test::dsp_program::echo));
  }
  // One zero byte is enough here: the region only has to be non-empty for the board to count as
  // having an I/O board.
  if (kind == board_kind::ioboard) regions.ioboard = {0x00};
  if (kind == board_kind::ioboard2) regions.ioboard2 = {0x00};
  auto board = booted_board(std::move(regions));
  if (kind == board_kind::linked || kind == board_kind::linked_external) {
    board->attach_link_block();
    // Set for both linked kinds, so that the exchange mode is the one thing in which they differ.
    board->set_external_link_exchange(kind == board_kind::linked_external);
  }
  run_to(*board, 1, 30);
  return board;
}

// A halt belongs to the timeline that ran into it: restoring a record taken
// before it brings back a running machine, exactly as it was captured.
TEST(board_state, a_restore_takes_a_halted_machine_back_to_the_record) {
  auto board = board_of(board_kind::plain);
  state saved;
  ASSERT_TRUE(board->capture_state(saved, false));
  const machine_hashes captured = hashes_of(*board);
  // Makes the guest program run into a fault within the next two frames. The request is undone by
  // the restore along with the rest of memory, otherwise the machine would halt again in the last
  // two frames of the test.
  board->write32(synthetic_game::fault_request_address, 1);
  // Takes up whatever the fault writes to stderr, which is expected here and would only clutter
  // the test's output.
  testing::internal::CaptureStderr();
  run_frames(*board, 2);
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(board->halted());
  ASSERT_TRUE(board->restore_state(saved, false));
  EXPECT_FALSE(board->halted());
  EXPECT_EQ(board->halt_message(), "");
  EXPECT_EQ(hashes_of(*board), captured);
  // A cleared flag alone would not show that the machine runs again, so the frame counter must
  // also advance by two.
  const uint64_t frame = board->frame_counter();
  run_frames(*board, 2);
  EXPECT_FALSE(board->halted());
  EXPECT_EQ(board->frame_counter(), frame + 2);
}

// The kinds of board the record comes from and goes to, and whether the restore may carry a link.
// The capture itself is made with the link allowed, so the refusal under test is always the
// restore's.
struct mismatch_case {
  const char* name;
  board_kind source;
  board_kind target;
  bool allow_link;
};

class state_mismatch : public testing::TestWithParam<mismatch_case> {};

TEST_P(state_mismatch, is_refused_with_the_board_unchanged) {
  const mismatch_case& c = GetParam();
  auto source = board_of(c.source);
  run_to(*source, 1, 99);
  state saved;
  ASSERT_TRUE(source->capture_state(saved, true));
  auto target = board_of(c.target);
  const machine_hashes before = hashes_of(*target);
  EXPECT_FALSE(target->restore_state(saved, c.allow_link));
  EXPECT_EQ(hashes_of(*target), before);
}

// The first three cases turn on the link: forbidden by the caller, absent from the record, or
// present with another exchange mode. The others pair boards whose hardware differs. The names
// become test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    cases, state_mismatch,
    testing::Values(
        mismatch_case{"link_not_allowed", board_kind::linked, board_kind::linked, false},
        mismatch_case{"record_without_link", board_kind::plain, board_kind::linked, true},
        mismatch_case{"other_exchange_mode", board_kind::linked, board_kind::linked_external, true},
        mismatch_case{"linked_record_unlinked_board", board_kind::linked, board_kind::plain, true},
        mismatch_case{"second_io_board", board_kind::plain, board_kind::ioboard2, true},
        mismatch_case{"low_level_record_high_level_board", board_kind::low_level, board_kind::plain,
                      true},
        mismatch_case{"high_level_record_low_level_board", board_kind::plain, board_kind::low_level,
                      true},
        mismatch_case{"io_board_record_board_without", board_kind::ioboard, board_kind::plain,
                      true},
        mismatch_case{"record_without_io_board_board_with", board_kind::plain, board_kind::ioboard,
                      true}),
    [](const testing::TestParamInfo<mismatch_case>& info) { return std::string(info.param.name); });

// A refused capture must leave the caller's record as it was, so that an earlier good record is
// not lost by trying.
TEST(board_state, a_linked_board_captures_only_when_the_link_is_allowed) {
  auto plain = board_of(board_kind::plain);
  state saved;
  ASSERT_TRUE(plain->capture_state(saved, false));
  const state kept = saved;

  auto linked = board_of(board_kind::linked);
  // Puts the linked board a frame ahead of the plain one, 2 frames against 1, so that a partly
  // written record would show in the counters.
  run_frames(*linked, 1);
  EXPECT_FALSE(linked->capture_state(saved, false));
  EXPECT_EQ(saved.frame_counter, kept.frame_counter);
  EXPECT_EQ(saved.line_counter, kept.line_counter);
  EXPECT_EQ(saved.work_ram, kept.work_ram);
  EXPECT_EQ(std::memcmp(&saved.cpu, &kept.cpu, sizeof saved.cpu), 0);
  EXPECT_FALSE(saved.link_present);

  // Allowing the link does not help here: a board with the second I/O board refuses to be captured
  // at all.
  EXPECT_FALSE(board_of(board_kind::ioboard2)->capture_state(saved, true));
  EXPECT_EQ(saved.work_ram, kept.work_ram);
}

// Some link registers are written through the bus as the game would do it, the others set
// directly. The values are mostly distinct, so fields mixed up in the restore would be noticed.
TEST(board_state, a_linked_record_carries_the_link_block) {
  auto source = board_of(board_kind::linked);
  source->write16(0xb01000, 1);  // enable
  source->write16(0xb01002, 1);  // request
  source->write16(0xb00010, 0xbeef);
  source->link_block()->ready = 1;
  source->link_block()->pending = 2;
  source->link_block()->counter = 77;
  state saved;
  ASSERT_TRUE(source->capture_state(saved, true));
  EXPECT_TRUE(saved.link_present);

  auto target = board_of(board_kind::linked);
  ASSERT_TRUE(target->restore_state(saved, true));
  EXPECT_EQ(target->link_block()->ram, source->link_block()->ram);
  EXPECT_EQ(target->link_block()->enable, 1);
  EXPECT_EQ(target->link_block()->request, 1);
  EXPECT_EQ(target->link_block()->ready, 1);
  EXPECT_EQ(target->link_block()->pending, 2);
  EXPECT_EQ(target->link_block()->counter, 77u);
  EXPECT_EQ(hashes_of(*target), hashes_of(*source));
}

// The exchange mode only has to agree when there is a link block. On plain boards a differing mode
// is no reason to refuse, and the restore leaves the receiver's setting alone.
TEST(board_state, an_unlinked_board_keeps_its_own_exchange_mode) {
  auto source = board_of(board_kind::plain);
  state saved;
  ASSERT_TRUE(source->capture_state(saved, false));
  auto target = board_of(board_kind::plain);
  target->set_external_link_exchange(true);
  ASSERT_TRUE(target->restore_state(saved, false));
  EXPECT_TRUE(target->external_link_exchange());
}

// --- damaged or foreign records ---

struct damage_case {
  const char* name;
  std::function<void(state&)> damage;
};

class damaged_state : public testing::TestWithParam<damage_case> {};

// Source and target are of the same kind, so an undamaged record would be accepted and the refusal
// comes from the damage alone. The target runs one more frame, which makes it differ from the
// record and exposes a restore that copies first and checks later.
TEST_P(damaged_state, is_refused_with_the_board_unchanged) {
  auto source = board_of(board_kind::plain);
  state saved;
  ASSERT_TRUE(source->capture_state(saved, false));
  GetParam().damage(saved);
  auto target = board_of(board_kind::plain);
  run_frames(*target, 1);
  const machine_hashes before = hashes_of(*target);
  EXPECT_FALSE(target->restore_state(saved, false));
  EXPECT_EQ(hashes_of(*target), before);
}

// Makes a damage function that drops the last element of the named vector, the smallest possible
// size error. It needs a filled record, since pop_back on an empty vector is undefined. The
// display lists sit in an array and cannot be named this way, hence their own lambdas.
template <typename Vector>
std::function<void(state&)> shorten(Vector state::*member) {
  return [member](state& s) { (s.*member).pop_back(); };
}

// Most numbers stand just outside an accepted range or at the extremes of their type. The carry
// must be at least 0 and below 1, and a NaN fails too. A timer may have at most 0xffff * 2048 =
// 134215680 cycles left, so one more is refused. Interrupt levels are checked against those the
// devices raise, so 2 is refused although it lies between accepted ones.
INSTANTIATE_TEST_SUITE_P(
    cases, damaged_state,
    testing::Values(
        damage_case{"short_nvram", shorten(&state::nvram)},
        damage_case{"short_work_ram", shorten(&state::work_ram)},
        damage_case{"short_display_list_1", [](state& s) { s.display_lists[1].pop_back(); }},
        damage_case{"long_display_list_0", [](state& s) { s.display_lists[0].push_back(0); }},
        damage_case{"short_palette_ram", shorten(&state::palette_ram)},
        damage_case{"short_colour_table", shorten(&state::colour_table)},
        damage_case{"short_char_ram", shorten(&state::char_ram)},
        damage_case{"empty_tile_ram", [](state& s) { s.tile_ram.clear(); }},
        damage_case{"short_texture_ram", shorten(&state::texture_ram)},
        damage_case{"short_polygon_ram", shorten(&state::polygon_ram)},
        damage_case{"short_coprocessor_ram", shorten(&state::xgu_ram)},
        damage_case{"short_palette_colours", shorten(&state::palette_colours)},
        damage_case{"line_below_0", [](state& s) { s.line_counter = -1; }},
        damage_case{"line_424", [](state& s) { s.line_counter = 424; }},
        damage_case{"carry_nan", [](state& s) { s.budget_carry = std::nan(""); }},
        damage_case{"carry_1", [](state& s) { s.budget_carry = 1.0; }},
        damage_case{"carry_negative", [](state& s) { s.budget_carry = -0.25; }},
        damage_case{"uart_tx_cycles_int_min", [](state& s) { s.uart.tx_cycles = INT32_MIN; }},
        damage_case{"uart_tx_cycles_int_max", [](state& s) { s.uart.tx_cycles = INT32_MAX; }},
        damage_case{"uart_rx_cycles_int_min", [](state& s) { s.uart.rx_cycles = INT32_MIN; }},
        damage_case{"uart_rx_cycles_past_a_byte", [](state& s) { s.uart.rx_cycles = 5121; }},
        damage_case{"uart_hold_not_a_byte", [](state& s) { s.uart.tx_hold = 256; }},
        damage_case{"uart_shift_below_empty", [](state& s) { s.uart.tx_shift = -2; }},
        damage_case{"uart_rx_int_min", [](state& s) { s.uart.rx_data = INT32_MIN; }},
        damage_case{"timer_remaining_int_min", [](state& s) { s.timers.remaining[1] = INT64_MIN; }},
        damage_case{"timer_remaining_past_a_period",
                    [](state& s) { s.timers.remaining[0] = 0xffffLL * 2048 + 1; }},
        damage_case{"substitute_busy_int_max",
                    [](state& s) { s.io.substitute_busy_cycles = INT64_MAX; }},
        damage_case{"irq_level_8", [](state& s) { s.interrupts.level = 8; }},
        damage_case{"irq_level_no_device_raises", [](state& s) { s.interrupts.level = 2; }},
        damage_case{"irq_pending_no_device_raises", [](state& s) { s.interrupts.pending = 0x40; }},
        damage_case{"irq_level_negative", [](state& s) { s.interrupts.level = -1; }},
        damage_case{"stack_depth_33", [](state& s) { s.xgu_hle.stack_depth = 33; }},
        damage_case{"stack_depth_negative", [](state& s) { s.xgu_hle.stack_depth = -1; }},
        damage_case{"cpu_cycles_int_max", [](state& s) { s.cpu.cycles = INT32_MAX; }},
        damage_case{"cpu_live_cycles_int_min", [](state& s) { s.cpu.live_cycles = INT32_MIN; }},
        damage_case{"default_record", [](state& s) { s = state{}; }}),
    [](const testing::TestParamInfo<damage_case>& info) { return std::string(info.param.name); });

// The counterpart of the damaged records: values on the very edge must be accepted, and the board
// must then run on with them.
TEST(board_state, the_edges_of_the_accepted_counts_restore_and_run) {
  auto source = board_of(board_kind::plain);
  state saved;
  ASSERT_TRUE(source->capture_state(saved, false));
  saved.line_counter = 423;
  saved.uart.tx_shift = 0x12;
  saved.uart.tx_cycles = -karvex::uart_byte_cycles;
  saved.uart.rx_cycles = karvex::uart_byte_cycles;
  // Both signs are accepted up to 65535 * 2048 = 134215680, the longest period there is.
  saved.timers.remaining = {-0xffffLL * 2048, 0xffffLL * 2048};
  saved.timers.period = {1, 0xffff};
  saved.xgu_hle.stack_depth = 32;
  saved.interrupts.level = 3;
  // Bits 0, 1 and 3, all of which a restore accepts; the damaged records try bit 6 for one that it
  // does not.
  saved.interrupts.pending = 0x0b;
  auto target = board_of(board_kind::plain);
  ASSERT_TRUE(target->restore_state(saved, false));
  run_frames(*target, 2);
  EXPECT_EQ(target->line_counter(), 0);
  EXPECT_EQ(target->frame_counter(), saved.frame_counter + 2);
}

// --- the I/O board and the low-level coprocessor ---

void clear_core_links(io_board::state& s) {
  // Two boards hold different pointers here, so their states could not match byte for byte unless
  // it is cleared in both.
  s.core.context = nullptr;  // the board's own; a restore keeps the receiver's
}

// Runs the original on for three frames, restores its record into a second board with the same
// firmware and lets that run three frames too. As hashes_of leaves the I/O board's own state out,
// that is saved from both boards and compared in full.
TEST(board_state_ioboard, a_restored_io_board_continues_exactly) {
  const std::vector<uint8_t> firmware = ioboard_test::firmware(1);
  ASSERT_FALSE(firmware.empty());
  const auto make = [&] {
    karvex::regions regions = synthetic_game::make_regions();
    regions.ioboard = firmware;
    return booted_board(std::move(regions));
  };
  auto original = make();
  ASSERT_NE(original->io_window().ioboard, nullptr);
  // Inputs set on the original alone. The second board never receives them, so the analog value
  // found there after the restore can only have come from the record.
  original->io_window().inputs.buttons = {0x3c, 0xff, 0xf0};
  ASSERT_TRUE(original->io_window().set_analog(0, 0x91));
  run_to(*original, 2, 250);
  state saved;
  ASSERT_TRUE(original->capture_state(saved, false));
  EXPECT_TRUE(saved.ioboard_present);
  run_frames(*original, 3);

  auto fresh = make();
  run_to(*fresh, 1, 5);
  ASSERT_TRUE(fresh->restore_state(saved, false));
  EXPECT_EQ(fresh->io_window().ioboard->analog[0], 0x91);
  run_frames(*fresh, 3);
  EXPECT_EQ(hashes_of(*fresh), hashes_of(*original));
  io_board::state kept, restored;
  original->io_window().ioboard->save_state(kept);
  fresh->io_window().ioboard->save_state(restored);
  clear_core_links(kept);
  clear_core_links(restored);
  EXPECT_EQ(std::memcmp(&kept, &restored, sizeof kept), 0);
  // Shows that the I/O board's clock moved after the capture; two boards standing still would be
  // equal as well.
  EXPECT_GT(kept.time, saved.ioboard.time);
}

// Like damage_case, but the function is handed only the I/O board's part of the record.
struct damaged_io_case {
  const char* name;
  std::function<void(io_board::state&)> damage;
};

class damaged_io_state : public testing::TestWithParam<damaged_io_case> {};

// Looks at the I/O board's own state before and after, as hashes_of would not show a change there.
TEST_P(damaged_io_state, is_refused_with_the_board_unchanged) {
  auto source = board_of(board_kind::ioboard);
  state saved;
  ASSERT_TRUE(source->capture_state(saved, false));
  GetParam().damage(saved.ioboard);
  auto target = board_of(board_kind::ioboard);
  io_board::state before, after;
  target->io_window().ioboard->save_state(before);
  EXPECT_FALSE(target->restore_state(saved, false));
  target->io_window().ioboard->save_state(after);
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
}

// An EEPROM address of 64 and a bit count below -1 are out of range. The owed time must be an
// ordinary number of modest size: NaN and 1e300 are both refused.
INSTANTIATE_TEST_SUITE_P(
    cases, damaged_io_state,
    testing::Values(
        damaged_io_case{"eeprom_address_64",
                        [](io_board::state& s) { s.eeprom_protocol.ee_address = 64; }},
        damaged_io_case{"eeprom_count_int_max",
                        [](io_board::state& s) { s.eeprom_protocol.ee_count = INT32_MAX; }},
        damaged_io_case{"eeprom_count_below_minus_1",
                        [](io_board::state& s) { s.eeprom_protocol.ee_count = -2; }},
        damaged_io_case{"owed_time_nan",
                        [](io_board::state& s) { s.cycle_remainder = std::nan(""); }},
        damaged_io_case{"owed_time_huge", [](io_board::state& s) { s.cycle_remainder = 1e300; }}),
    [](const testing::TestParamInfo<damaged_io_case>& info) {
      return std::string(info.param.name);
    });

// Pushes three words into the coprocessor and reads one back, as the game's
// code would between two lines.
void feed_coprocessor(karvex& board, uint32_t round) {
  // Successive rounds give an unbroken run of numbers: round 0 sends 0x100 to 0x102 and round 4
  // sends 0x10c to 0x10e. A word lost, doubled or out of order in the FIFOs is therefore visible.
  for (uint32_t i = 0; i < 3; ++i) board.write32(0xd80000, round * 3 + i + 0x100);
  (void)board.read32(0xd80000);
}

// Feeds the coprocessor, captures with words still waiting in its output, and has both boards
// carry on with the same rounds 4 to 9. The low-level state is captured again at the end and
// compared directly, as hashes_of does not look into it.
TEST(board_state_coprocessor, a_restored_low_level_coprocessor_continues_exactly) {
  auto original = board_of(board_kind::low_level);
  for (uint32_t round = 0; round < 4; ++round) {
    feed_coprocessor(*original, round);
    original->run_line();
  }
  state saved;
  ASSERT_TRUE(original->capture_state(saved, false));
  ASSERT_NE(saved.xgu_low_level, nullptr);
  // Each round sends three words and takes one back, and the program echoes what it gets, so two
  // stay behind: four rounds leave 8.
  EXPECT_EQ(saved.xgu_low_level->fifo_out.size(), 8u);
  const auto continue_run = [](karvex& board) {
    for (uint32_t round = 4; round < 10; ++round) {
      feed_coprocessor(board, round);
      board.run_frame();
    }
  };
  continue_run(*original);

  auto fresh = board_of(board_kind::low_level);
  // Puts words into the receiver that the record does not have. If the restore kept them, the
  // output FIFO would differ at the end.
  feed_coprocessor(*fresh, 99);
  ASSERT_TRUE(fresh->restore_state(saved, false));
  continue_run(*fresh);
  EXPECT_EQ(hashes_of(*fresh), hashes_of(*original));
  const auto kept = original->coprocessor().low_level->capture();
  const auto restored = fresh->coprocessor().low_level->capture();
  EXPECT_EQ(restored->fifo_out, kept->fifo_out);
  EXPECT_EQ(restored->counts, kept->counts);
  EXPECT_EQ(restored->registers, kept->registers);
  // Ten rounds in all, 30 words in and 10 out, leave 20. The fixed number guards against both
  // boards being wrong in the same way.
  EXPECT_EQ(restored->fifo_out.size(), 20u);
  EXPECT_EQ(fresh->coprocessor().regs.cycle_count, original->coprocessor().regs.cycle_count);

  // Each capture makes a state of its own.
  const std::shared_ptr<xgu::lle::state> first = saved.xgu_low_level;
  ASSERT_TRUE(fresh->capture_state(saved, false));
  EXPECT_NE(saved.xgu_low_level, first);
}

// A coprocessor record whose shared RAM has another size is refused before
// anything changes: the board, the coprocessor and the CPU stay as they were.
TEST(board_state_coprocessor, a_coprocessor_state_of_another_shared_ram_size_is_refused) {
  auto source = board_of(board_kind::low_level);
  state saved;
  ASSERT_TRUE(source->capture_state(saved, false));
  const size_t right_size = saved.xgu_low_level->shared_ram.size();
  // Too short, empty, and one word too long: the size has to match exactly, not merely be large
  // enough.
  for (const size_t size : {size_t{10}, size_t{0}, right_size + 1}) {
    SCOPED_TRACE(size);
    saved.xgu_low_level->shared_ram.assign(size, 0x5a5a5a5a);
    // A new target for each size, so that one refusal cannot hide the effects of another.
    auto target = board_of(board_kind::low_level);
    // Leaves the coprocessor with words and registers of its own, so the comparison after the
    // refusal has something to lose.
    feed_coprocessor(*target, 7);
    run_frames(*target, 2);
    const machine_hashes before = hashes_of(*target);
    const auto coprocessor_before = target->coprocessor().low_level->capture();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(target->restore_state(saved, false));
    // The message must be the only output and must name the size found. It comes from the
    // coprocessor's own check, which shows that the record was refused for this reason and not for
    // another.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "xgu state: invalid shared RAM size " + std::to_string(size) + "\n");
    EXPECT_EQ(hashes_of(*target), before);
    // The hashes do not reach into the low-level coprocessor, so its registers, shared RAM, FIFOs
    // and counts are compared one by one with the capture made before the attempt.
    const auto coprocessor_after = target->coprocessor().low_level->capture();
    EXPECT_EQ(coprocessor_after->registers, coprocessor_before->registers);
    EXPECT_EQ(coprocessor_after->shared_ram, coprocessor_before->shared_ram);
    EXPECT_EQ(coprocessor_after->fifo_in, coprocessor_before->fifo_in);
    EXPECT_EQ(coprocessor_after->fifo_out, coprocessor_before->fifo_out);
    EXPECT_EQ(coprocessor_after->counts, coprocessor_before->counts);
  }
}

}  // namespace
