// Any EEPROM image, game RAM, settings text and coprocessor data: the racing
// host and the EEPROM accessors neither crash nor leave a changed image
// unsealed, and the wheel stays a byte.
//
// Input: one flags byte (bit 0 signs the image, bits 1-2 the link role, bit 3
// clears it, bit 4 Arcade play), 128 image bytes, 16 RAM bytes, 64 bytes of
// coprocessor data and words, then settings text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "board/game/game_context.h"
#include "board/game/registry.h"
#include "games/qd/host.h"
#include "host/settings/settings_lines.h"
#include "host/controls/player_controls.h"
#include "qd_test_board.h"

namespace qd = game::qd;

namespace {

// Hands out the fuzz input in order and gives zeros once it runs out, so an input of any length,
// even an empty one, fills every field. The position never passes the size.
struct reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t byte() { return at < size ? data[at++] : 0; }
  // Builds the word low byte first: the bytes 1, 2, 0, 0 give 0x201.
  uint32_t word() {
    uint32_t value = 0;
    for (int n = 0; n < 4; ++n) value |= uint32_t{byte()} << (8 * n);
    return value;
  }
};

// Reports on stdout because stderr is sent to /dev/null, then aborts so that the fuzzer records
// the input as a failure.
void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stdout, "qd fuzz: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The messages for bad values are expected here by the thousand.
  static std::FILE* quiet = std::freopen("/dev/null", "w", stderr);
  (void)quiet;
  // The board is kept from one input to the next, so whatever an input sets must be overwritten or
  // cleared in each run; otherwise a failure could depend on earlier inputs.
  static std::unique_ptr<karvex> board = qd_test::racing_board();
  reader in{data, size};

  const uint8_t flags = in.byte();
  qd_test::image bytes{};
  for (uint8_t& b : bytes) b = in.byte();
  // Only the signature is forced. The checksum stays as the input gave it, so a signed image may
  // well start out unsealed.
  if (flags & 1) std::memcpy(bytes.data(), "ORVA", 4);
  qd_test::put_image(*board, bytes);
  board->work_ram().assign(board->work_ram().size(), 0);
  board->nvram().assign(board->nvram().size(), 0);
  // An odd byte selects the value that course selection requires. An even one takes a further byte
  // as the value, which moves all later fields along by one.
  qd_test::put_ram_word(*board, 0x5017f0, (in.byte() & 1) ? 0x502150 : in.byte());
  qd_test::put_ram_byte(*board, 0x501138, in.byte());
  qd_test::put_ram_byte(*board, 0x503002, in.byte());
  qd_test::put_ram_byte(*board, 0x501d02, in.byte());
  qd_test::put_ram_word(*board, 0x400d14, in.word());
  qd_test::put_ram_word(*board, 0x5018fc, in.byte());
  const uint8_t buttons = in.byte();
  const uint8_t stick = in.byte();
  const uint8_t delta = in.byte();
  const uint8_t extra = in.byte();
  board->images().copro_data.assign(32, 0);
  for (uint8_t& b : board->images().copro_data) b = in.byte();
  std::vector<uint32_t> words;
  for (int n = 0; n < 8; ++n) words.push_back(in.word());
  // The position is at most the size, so the subtraction cannot wrap; a short input leaves the
  // text empty.
  const std::string text(reinterpret_cast<const char*>(data + in.at), size - in.at);

  std::istringstream lines(text);
  const std::map<std::string, std::string> settings = read_settings_lines(lines);

  auto host_object = qd::make_host();
  auto& host = static_cast<qd::host&>(*host_object);
  host.read_settings(settings);
  uint8_t play_style = (flags & 16) ? 0 : 1;
  game_context context;
  context.machine = board.get();
  context.pc_play_style = &play_style;
  context.link_role = (flags >> 1) & 3;
  context.clear_link_role = (flags & 8) != 0;
  context.changed = [] {};
  host.attach(context);

  // Taken after attaching and before the EEPROM is prepared, so the checks near the end cover
  // every change from here on.
  const qd_test::image before = qd_test::image_of(*board);
  host.prepare_eeprom();
  for (int round = 0; round < 2; ++round) {
    std::vector<menu_item> items =
        round ? host.display_quality_menu_items() : host.game_menu_items();
    for (menu_item& item : items) {
      // The byte is passed as signed, so 0xff steps a row by -1. The value text is checked after
      // the change, when a bad step would show.
      if (item.change) item.change(static_cast<int8_t>(delta));
      if (item.value) check(!item.value().empty(), "a row without a value text");
    }
  }
  host.apply_pending_settings();
  host.player_game_menu_items();
  host.commit_pending_settings();
  host.shared_race_settings();
  // Offers zero to three raw input bytes as the shared settings, held to the input's size so the
  // span stays inside it.
  host.apply_shared_race_settings({data, std::min<size_t>(size, extra & 3)});
  for (int channel = 0; channel < 3; ++channel) {
    for (int frame = 0; frame < 3; ++frame) {
      board->set_frame_counter(static_cast<uint64_t>(frame));
      // Stored as unsigned, so a negative result would turn into a huge number and fail the same
      // check.
      const unsigned value =
          host.digital_axis_value(*board, channel, buttons & 1, buttons & 2, stick, buttons & 4);
      check(value <= 255, "a wheel value beyond a byte");
    }
  }
  input_replay::input_frame inputs;
  inputs.buttons = {buttons, static_cast<uint8_t>(~buttons), stick};
  inputs.host_inputs = extra;
  host.before_frame(inputs);
  host.in_attract();
  host.ready_for_lan();
  host.trace_state(*board);

  const int index = static_cast<int8_t>(extra);
  // The reader gets the index unmasked, from -128 to 127, while the writer below gets only 0 to 3
  // so that its values are exercised.
  qd::machine_setting(*board, index);
  qd::set_machine_setting(*board, index & 3, static_cast<int8_t>(delta));
  qd::set_coin_setting(*board, stick);
  qd::set_link_player(*board, extra & 3);
  qd::set_monitor_type(*board, delta & 3);
  // The remainder keeps the sign, so this gives -2 to 2, both valid languages and refused ones.
  qd::set_language(*board, static_cast<int8_t>(delta) % 3);
  qd::monitor_type(*board);
  qd::coin_setting(*board);
  qd::language(*board);
  const qd_test::image after = qd_test::image_of(*board);
  // The seal is required only after a change, because the input's own image may have had a wrong
  // checksum from the start.
  check(after == before || qd_test::sealed(after), "a changed image left unsealed");
  check((after == before) || std::memcmp(after.data(), "ORVA", 4) == 0,
        "an unsigned image changed");

  // Both players' bindings read and written.
  const control_layout& layout = host.control_layout();
  for (int player = 0; player < 2; ++player) {
    player_controls controls = player_controls::defaults(player, game::game_controls("qd"));
    controls.read(settings, player, layout);
    char* out = nullptr;
    size_t out_size = 0;
    FILE* stream = open_memstream(&out, &out_size);
    controls.write(stream, player, layout);
    // Closing the stream completes the buffer and its size; the buffer belongs to the caller and
    // is freed afterwards.
    std::fclose(stream);
    std::free(out);
  }

  // The coprocessor functions over the data and words given.
  qd::xgu_functions functions(*board);
  for (uint32_t word : words) board->coprocessor().fifo_in.push(word);
  for (uint32_t number : {0x0du, 0x36u, 0x18u, 0x2cu, 0x30u, 0x2eu, 0x47u, 0x41u}) {
    // Each function gets four words from a different starting point: 0x36 is 54, and 54 modulo 8
    // is 6, so it gets words 6, 7, 0 and 1.
    for (int n = 0; n < 4; ++n)
      board->coprocessor().fifo_in.push(words[(number + n) % words.size()]);
    functions.call(number);
  }
  // Words left in either queue would otherwise reach the next input through the shared board.
  board->coprocessor().fifo_in.words.clear();
  board->coprocessor().fifo_out.words.clear();
  return 0;
}
