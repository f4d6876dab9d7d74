// The air-combat game's scenario players: the factory's names, the held
// inputs, and the boot and attract checks on synthetic boards (the I/O
// window's signature, the advanced I/O board's hand-shake, the coprocessor's
// program, the geometry counted per frame, frame 7199 against 7200).
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "board/game/auto_play.h"
#include "board/game/registry.h"
#include "games/ventrabe/ventrabe.h"
#include "machine/karvex.h"
#include "support/temp_folder.h"
#include "games/zph/zph_fixture.h"

namespace ventrabe = game::ventrabe;

namespace {

// The first kind comes with the fixture's own regions; the advanced kind fills ioboard2, the only
// one with a hand-shake flag.
enum class io_kind { none, first, advanced };

// A board of the game on synthetic images: an I/O board of either kind or
// none, and the coprocessor's program (so that it runs at low level) or not.
std::unique_ptr<karvex> air_board(io_kind io, bool program) {
  karvex::regions regions = zph_test::space_regions(io == io_kind::first, ventrabe::game_id);
  if (io == io_kind::advanced) regions.ioboard2 = {0x18, 0xfe};  // jr $: the firmware waits
  if (program) regions.xgu_program.assign(0x4000, 0);
  return std::make_unique<karvex>(std::move(regions));
}

// The I/O board's answer: the maker's signature in the window, and the
// advanced board's hand-shake.
void answer(karvex& board, bool signature, bool handshake) {
  // Zeros are written when the signature is not wanted, so a board shared between cases does not
  // keep the one from an earlier case.
  for (size_t n = 0; n < io_signature.size(); ++n)
    board.io_window().register_file[io_signature_offset + n] = signature ? io_signature[n] : 0;
  // Boards without the advanced I/O board have no ioboard2, and the hand-shake argument is then
  // ignored.
  if (board.io_window().ioboard2) board.io_window().ioboard2->handshake_complete = handshake;
}

// Runs the checks of frames first to last, with geometry submitted in every
// frame of `geometry` (a frame predicate); the first failure and its frame.
struct checked {
  // Empty when every frame passed; frame then stays 0.
  std::string failure;
  int frame = 0;
};
template <typename geometry_frames>
checked run_checks(game::auto_play& play, karvex& board, int first, int last,
                   geometry_frames geometry) {
  for (int frame = first; frame <= last; ++frame) {
    // Set before the check, which reads the count for the current frame. Here 12 means a frame
    // with geometry and 0 one without.
    board.coprocessor().frame_geometry_words = geometry(frame) ? 12 : 0;
    std::string failure = play.check_frame(frame, board);
    if (!failure.empty()) return {failure, frame};
  }
  return {};
}

const auto every_frame = [](int) { return true; };

// With strict off the boot player has a frame limit of 0 and reports no failure or verdict, even
// on a board that strict play refuses.
std::unique_ptr<game::auto_play> make(std::string_view name, bool strict = true) {
  return ventrabe::create_auto_play(name, 0, strict);
}

TEST(ventrabe_scripted_play, the_factory_knows_its_names_and_limits) {
  for (const char* name : {"", "attract", "boot"}) EXPECT_NE(make(name), nullptr) << name;
  // Names are matched by case, so "Boot" is unknown although "boot" is not.
  for (const char* name : {"gunner", "Boot", "x"}) EXPECT_EQ(make(name), nullptr) << name;
  // The registry reaches the factory.
  EXPECT_NE(game::create_game_auto_play(ventrabe::game_id, "boot", 0, true), nullptr);
  EXPECT_EQ(game::create_game_auto_play(ventrabe::game_id, "gunner", 0, true), nullptr);
  EXPECT_EQ(make("")->frame_limit(), 7200);
  EXPECT_EQ(make("attract")->frame_limit(), 7200);
  EXPECT_EQ(make("boot")->frame_limit(), 700);
  EXPECT_EQ(make("boot", false)->frame_limit(), 0);

  // The boot script presses nothing: the buttons and cheat bits are zero at a frame picked from
  // the middle of the run.
  const input_replay::input_frame frame = make("boot")->script_inputs(123);
  EXPECT_EQ(frame.buttons, (std::array<uint8_t, 3>{}));
  EXPECT_EQ(frame.analog, (std::array<int32_t, 8>{128, 128, 1, -1, -1, -1, -1, -1}));
  EXPECT_EQ(frame.cheat_bits, 0u);
}

TEST(ventrabe_scripted_play, the_recorded_scenarios_play_their_recordings_from_the_current_folder) {
  temp_folder folder;
  // The recordings are opened by relative path, so in this empty folder both scenarios fail to
  // load and the factory returns null with a message for each.
  const current_folder inside(folder.path());
  testing::internal::CaptureStderr();
  EXPECT_EQ(make("complete"), nullptr);
  EXPECT_EQ(make("recording"), nullptr);
  const std::string missing = testing::internal::GetCapturedStderr();
  EXPECT_NE(missing.find("Ventrabe recording scenario (run from the repository's folder): cannot "
                         "open input replay: tests/games/ventrabe/recordings/"
                         "manual-complete-game.inputs"),
            std::string::npos);
  EXPECT_NE(missing.find("tests/games/ventrabe/recordings/manual-playthrough.inputs"),
            std::string::npos);
  std::filesystem::create_directories("tests/games/ventrabe/recordings");
  // A header and one frame. The row's last eight numbers are the analog values, so the third of
  // them, 1, comes back as analog[2] at frame 1, and the single row makes the frame limit 1.
  const std::string one_frame = "KXINPUT 1 ventrabe 1 0\n0 0 0 128 128 1 -1 -1 -1 -1 -1 \n";
  put_file("tests/games/ventrabe/recordings/manual-complete-game.inputs", one_frame);
  put_file("tests/games/ventrabe/recordings/manual-playthrough.inputs", one_frame);
  const std::unique_ptr<game::auto_play> complete = make("complete");
  const std::unique_ptr<game::auto_play> recording = make("recording");
  ASSERT_NE(complete, nullptr);
  ASSERT_NE(recording, nullptr);
  EXPECT_EQ(complete->script_inputs(1).analog[2], 1);
  EXPECT_EQ(recording->frame_limit(), 1);
}

TEST(ventrabe_scripted_play, the_board_must_be_the_real_game) {
  struct board_case {
    const char* name;
    io_kind io;
    bool program;
    std::string failure;
  };
  // Each failing case lacks just one part, so its message can come from nothing else. Either kind
  // of I/O board passes at frame 1; the hand-shake is judged only at frame 700.
  for (const board_case& c : std::vector<board_case>{
           {"no_io_board", io_kind::none, true, "Ventrabe script requires the Advanced I/O board ROM"},
           {"no_program", io_kind::advanced, false, "Ventrabe script requires the real XGU program"},
           {"first_io_board", io_kind::first, true, ""}}) {
    SCOPED_TRACE(c.name);
    auto board = air_board(c.io, c.program);
    auto play = make("boot");
    EXPECT_EQ(play->check_frame(1, *board), c.failure);
    EXPECT_EQ(make("boot", false)->check_frame(1, *board), "");
  }
  auto board = air_board(io_kind::advanced, true);
  auto play = make("boot");
  EXPECT_EQ(play->check_frame(1, *board), "");
  // The same player passed frame 1, so this shows that unhandled calls are looked for on later
  // frames too.
  board->coprocessor().undecoded_calls[0x44] = 1;
  EXPECT_EQ(play->check_frame(2, *board), "Ventrabe script encountered an unhandled XGU call");
}

TEST(ventrabe_scripted_play, the_boot_checkpoint_at_frame_700) {
  auto board = air_board(io_kind::advanced, true);
  auto first = air_board(io_kind::first, true);
  struct boot_case {
    const char* name;
    karvex* board;
    bool signature;
    bool handshake;
    int geometry_from;  // geometry in every frame from this one on
    std::string failure;
  };
  const std::string no_handshake = "Ventrabe boot did not complete the I/O board handshake";
  const std::string no_geometry = "Ventrabe boot did not reach sustained geometry submission";
  // The checkpoint needs 100 frames of geometry: 601 to 700 is exactly 100, 602 to 700 is 99. A
  // missing signature is reported as the hand-shake failure. With the signature but no completed
  // hand-shake, geometry in every frame still ends in the geometry failure, and so does the first
  // I/O board, which has no hand-shake to complete.
  for (const boot_case& c : std::vector<boot_case>{
           {"reached", board.get(), true, true, 601, ""},
           {"99_frames_of_geometry", board.get(), true, true, 602, no_geometry},
           {"no_signature", board.get(), false, true, 1, no_handshake},
           {"signature_without_hand_shake", board.get(), true, false, 1, no_geometry},
           {"first_io_board", first.get(), true, true, 1, no_geometry}}) {
    SCOPED_TRACE(c.name);
    // The cases share two boards, so the signature and hand-shake must be written again before
    // each run. The player is new each time, so no progress carries over.
    answer(*c.board, c.signature, c.handshake);
    auto play = make("boot");
    const checked r =
        run_checks(*play, *c.board, 1, 700, [&c](int frame) { return frame >= c.geometry_from; });
    EXPECT_EQ(r.failure, c.failure);
    if (!c.failure.empty()) {
      // Even a fault present from frame 1 is held back until the checkpoint.
      EXPECT_EQ(r.frame, 700);
      EXPECT_EQ(play->verdict(), "Ventrabe script ended before its boot/attract checkpoint");
    } else {
      EXPECT_EQ(play->verdict(), "");
    }
  }
  // The fourth case left this board without its hand-shake.
  answer(*board, true, true);
  auto early = make("boot");
  // One frame short of the checkpoint no check fails, and only the verdict tells that the run is
  // incomplete.
  EXPECT_EQ(run_checks(*early, *board, 1, 699, every_frame).failure, "");
  EXPECT_EQ(early->verdict(), "Ventrabe script ended before its boot/attract checkpoint");
  EXPECT_EQ(make("boot", false)->verdict(), "");
}

TEST(ventrabe_scripted_play, the_attract_run_is_judged_at_frame_7200_on_its_late_geometry) {
  auto board = air_board(io_kind::advanced, true);
  answer(*board, true, true);
  struct attract_case {
    const char* name;
    int last;
    int late_geometry;  // frames after 700 with geometry
    std::string verdict;
  };
  // The 100 late frames need not reach the end of the run: 5001 to 5100 is enough, while 5001 to
  // 5099 is one too few. At 7199 frames the same geometry does not count, because the run stops
  // before its checkpoint.
  for (const attract_case& c : std::vector<attract_case>{
           {"frame_7200", 7200, 100, ""},
           {"frame_7199", 7199, 100, "Ventrabe script ended before its boot/attract checkpoint"},
           {"99_late_frames", 7200, 99, "Ventrabe attract run did not sustain geometry submission"}}) {
    SCOPED_TRACE(c.name);
    auto play = make("attract");
    const checked r = run_checks(*play, *board, 1, c.last, [&c](int frame) {
      // Geometry up to frame 700 carries the run past the boot checkpoint; the gap from 701 to
      // 5000 must not fail it.
      return frame <= 700 || (frame > 5000 && frame <= 5000 + c.late_geometry);
    });
    // A shortage of late geometry is not a frame failure; it appears only in the verdict.
    EXPECT_EQ(r.failure, "");
    EXPECT_EQ(play->verdict(), c.verdict);
  }
}

}  // namespace
