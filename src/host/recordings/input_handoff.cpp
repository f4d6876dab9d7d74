/*
 * Feeds a recording into the board frame by frame, then decides whether the machine may go to the
 * player: first by the RAM hash, then, for the credits preview, by two bytes of the game's memory.
 * Each false return has already logged its reason, and a failed end check opens an error box too.
 * The path lookup is separate and only picks a file name.
 */
#include "host/recordings/input_handoff.h"

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "base/log/log.h"
#include "machine/input_replay/board_frames.h"
#include "machine/karvex.h"

namespace {

// The byte pair the space-combat game keeps at its ending sequence.
constexpr uint32_t ending_address = 0x40f008;
constexpr uint8_t ending_bytes[2] = {0x0d, 0x09};

std::string hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%" PRIx64, value);
  return text;
}

}  // namespace

bool replay_input_frames(karvex& board, const input_replay_request& request,
                         const handoff_window& window, uint64_t& hash) {
  window.set_title("ZPH: replaying inputs to manual handoff...");
  board.set_draw_at_frame_end(false);
  const std::vector<input_replay::input_frame>& frames = request.recording.frames;
  for (size_t j = 0; j < frames.size(); ++j) {
    // Frame 0 passes this test too, so a cancel is looked for before anything runs; 300 frames
    // give checks at 0, 120 and 240.
    if (j % 120 == 0) {
      window.set_title("ZPH: replaying inputs " + std::to_string(j) + "/" +
                       std::to_string(frames.size()) + " (Esc cancels)");
      if (window.cancel_asked()) {
        log_event("input replay", "input replay: cancelled\n");
        return false;
      }
    }
    // The inputs must be in the board before run_frame. The log counts from 1, so j = 0 is
    // reported as frame 1.
    const std::string error = input_replay::apply_frame(board, frames[j]);
    if (!error.empty()) {
      log_event("input replay", "input replay frame %zu: %s\n", j + 1, error.c_str());
      return false;
    }
    board.run_frame();
    board.audio_samples().clear();
  }
  // Set before both checks, so the caller also has it when one of them fails; the earlier returns
  // leave it untouched.
  hash = input_replay::ram_hash(board);
  if (!request.first_frames_only && hash != request.recording.ram_hash) {
    const std::string text =
        "Input replay diverged before handoff; refusing manual play. Expected RAM hash " +
        hex(request.recording.ram_hash) + ", got " + hex(hash);
    log_event("input replay", "%s\n", text.c_str());
    window.show_error(text);
    return false;
  }
  if (request.preview_credits && (board.read8(ending_address) != ending_bytes[0] ||
                                  board.read8(ending_address + 1) != ending_bytes[1])) {
    window.show_error("Credits preview: the verified recording did not reach the ending.");
    log_event("credits preview", "credits preview: ending sequence missing\n");
    return false;
  }
  return true;
}

std::string test_recording_path(const std::string& assets_folder) {
  const std::string own = assets_folder + "/games/zph/manual-complete-game.inputs";
  std::error_code error;
  // The error_code form does not throw: a folder that cannot be looked at counts as having no
  // file.
  if (std::filesystem::is_regular_file(std::filesystem::path(own), error)) return own;
  return assets_folder + "/../tests/games/zph/recordings/manual-complete-game.inputs";
}
