// The Orva Karvex board: main CPU, RAMs, devices, memory map and the scanline
// and frame loop. The board is the V60's bus.
//
// Map of this folder:
//   karvex.h             this header: the board class
//   karvex.cpp           construction, destruction, the switches the board reads, the game's
//                        records and the services of the renderer, 2D video and frame history
//   memory_map.cpp       the 24-bit map: read_word, write_word, the v60_bus operations, the read
//                        filters and the write log
//   interrupts.cpp       interrupt controller and ROM bank register
//   timers.cpp           the two timers
//   uart.cpp             serial link to the sound board; creating the sound board
//   io_window.cpp        I/O window, built-in input substitute, analog inputs, profile RAM byte
//   coprocessor_window.cpp  the high-level coprocessor's window onto its RAM and FIFOs
//   frame_loop.cpp       run_line, run_frame, reset
//   simulation_state.h   whole-machine capture and restore (simulation_state.cpp)
//   board_switches.h     the KX_ switches the board reads once per process
// The coprocessor itself (both kinds) lives in core/xgu, the I/O boards in core/ioboard.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "core/game/gameplay.h"
#include "core/game/records.h"
#include "core/romset/regions.h"
#include "core/v60/v60.h"
#include "core/xgu/xgu.h"
#include "host/app/side_job.h"
#include "host/session/kxcomm.h"
#include "sound/board/kxaudio.h"
#include "video/history/frame_history.h"
#include "video/picture/picture_geometry.h"
#include "video/render3d/render_state.h"
#include "video/tiles/tile_generator.h"

class io_board;
class io_board_adv;
struct write_watch;

class karvex final : public v60_bus {
 public:
  using regions = karvex_regions;
  using view_t = render3d::view_t;
  using logic_frame = history::logic_frame;
  using xgu_lle = xgu::lle;

  // Board timing: a 16 MHz clock, 656 cycles (41 microseconds) a scanline,
  // 424 lines a frame; the V60 spends 8 of its budget per instruction.
  static constexpr int lines_per_frame = 424;
  static constexpr int vblank_line = 384;
  static constexpr int cycles_per_line = 656;
  static constexpr double line_microseconds = 41.0;
  static constexpr double line_budget_cycles = 5248.0;
  static constexpr int picture_width = 496;
  static constexpr int picture_height = 384;

  // Interrupt levels.
  static constexpr int timer_irq = 0;
  static constexpr int vblank_irq = 1;
  static constexpr int uart_irq = 3;

  // Three active-low button bytes (0xff: nothing pressed), then the analog bytes.
  struct input_bytes {
    std::array<uint8_t, 3> buttons{0xff, 0xff, 0xff};
    std::array<uint8_t, 8> analog{};
  };

  // A high-level coprocessor FIFO.
  using xgu_fifo = xgu::fifo;

  // A cached picture of one tile layer; key -1 redraws it.
  struct layer_cache {
    int64_t key = -1;
  };

  // --- karvex.cpp ---
  // Builds the board on the game's images (moved in). Not reset: the host calls
  // reset() and create_sound_board() afterwards.
  explicit karvex(regions&& images);
  ~karvex() override;
  karvex(const karvex&) = delete;
  karvex& operator=(const karvex&) = delete;

  // Display-list control (0) and status (1) words, at 0x680000 and 0x680002.
  uint16_t read_list_control(int index) const;
  void write_list_control(int index, uint16_t data, uint16_t mask);
  // Palette entry `index` (0-8191) under the lane mask, with its 24-bit colour.
  uint32_t write_palette(uint32_t index, uint16_t data, uint16_t mask);
  // The renderer state the board owns: view, polygon RAM, texture RAM, the
  // geometry stores, and the board memories the renderer reads.
  void alloc_renderer();
  // The display lists' frame step at line 384 (`run` 0 does nothing).
  void end_list_frame(int run);
  // Walks the current display list into `bitmap` (overlay pass 0 or 1).
  void display_list_walk(bitmap_rgb32& bitmap, const rectangle& clip, int overlay_pass);
  // Picture geometry: render scale 1-12 and aspect (side width); both resize
  // the frame bitmap and place the 3D window again.
  void set_render_scale(int n);
  void set_aspect(float a);
  void alloc_frame_buffer();
  bool copy_picture_from(const karvex& other);
  // Observers of display-list and scroll-word writes.
  void note_list_write(int list, uint32_t word_index);
  void note_scroll_write(uint32_t address);
  // Frame history at frame end (`draw`: the frame is drawn there), at line 0
  // and after a restore.
  void record_logic_frame(bool draw);
  void keep_presented_state();
  void clear_logic_frames();
  void set_smoothing(bool on);
  // The frame-end drawing of the board's own picture.
  void draw_frame();
  // True when the game names no ready word, else when that work-RAM word is non-zero.
  bool game_ready() const;

  // --- memory_map.cpp ---
  // The 16-bit word at `address` (low 16 bits count); 0xffff where nothing answers.
  uint32_t read_word(uint32_t address);
  // Stores the lanes of `mask` (0x00ff low byte, 0xff00 high byte) of a word.
  void write_word(uint32_t address, uint32_t data, uint32_t mask);

  uint8_t read8(uint32_t address) override;
  void write8(uint32_t address, uint8_t value) override;
  uint16_t read16(uint32_t address) override;
  void write16(uint32_t address, uint16_t value) override;
  uint32_t read32(uint32_t address) override;
  // A 32-bit read of plain RAM and ROM pages only; 0 where a device answers.
  uint32_t read_memory32(uint32_t address) const;
  void write32(uint32_t address, uint32_t value) override;
  uint8_t io_read8(uint32_t port) override;
  void io_write8(uint32_t port, uint8_t value) override;
  uint16_t io_read16(uint32_t port) override;
  void io_write16(uint32_t port, uint16_t value) override;
  uint32_t io_read32(uint32_t port) override;
  void io_write32(uint32_t port, uint32_t value) override;

  // --- interrupts.cpp ---
  // The V60's acknowledge: the lowest pending level, or the last one when none is pending.
  int acknowledge_irq();
  void write_irq_control(uint8_t value);  // 0x10 clears all, 0x20 the acknowledged level
  uint16_t irq_mask_read() const;
  void write_irq_mask(uint8_t value);
  void raise_irq(int level);
  void check_uart_irq();
  // ROM bank register 0xe00004: low nibble 1 selects bank (data >> 4) & 7.
  void write_rom_bank(uint16_t data, uint16_t mask);

  // --- timers.cpp ---
  void timer_write(int timer, uint16_t data);
  uint16_t timer_read(int timer);
  void run_timers(int cycles);

  // --- uart.cpp ---
  void uart_write(uint8_t value);
  uint8_t uart_read();
  uint8_t uart_status() const;
  void run_uart(int cycles);
  // A new sound board on the sndcpu, pcm1 and pcm2 images (and the MPEG board
  // when both its images exist), reset.
  void create_sound_board();
  void set_sound_volumes(float first, float second);

  // --- io_window.cpp ---
  uint8_t io_window_read(uint32_t index);
  void io_window_write(uint32_t index, uint8_t value);
  void run_io_boards(int cycles);
  bool analog_live(int channel) const;
  // Stores an analog byte when the channel is live; false otherwise.
  bool set_analog(int channel, uint8_t value);
  // The game's mode byte, or 0 when the profile names none (or names no RAM).
  int read_profile_byte() const;

  // --- coprocessor_window.cpp ---
  uint16_t xgu_window_read(uint32_t address);
  void xgu_window_write(uint32_t address, uint16_t data, uint16_t mask);
  void reset_xgu_hle_state();

  // --- frame_loop.cpp ---
  void run_line();
  void run_frame();
  void reset();

  // --- simulation_state.cpp ---
  // A whole-machine snapshot (simulation_state.h).
  struct simulation_state;
  // False, leaving `out` as it was, with a link block and `allow_link` false or
  // with the second I/O board variant; `out`'s vectors are reused.
  bool capture_state(simulation_state& out, bool allow_link);
  // False, changing nothing, when the record does not fit this board (link,
  // coprocessor kind, I/O board, RAM sizes) or holds counts no board leaves.
  bool restore_state(const simulation_state& in, bool allow_link);

  // Host hooks, all empty at construction.
  std::function<void(uint64_t frame, kxcomm& link)> link_replay_hook;
  std::function<void(uint64_t frame, const kxcomm& link)> link_record_hook;
  // Returns a byte in the low half when the high half is non-zero.
  std::function<uint16_t(uint64_t frame, int line)> uart_replay_hook;
  std::function<void(uint64_t frame, int line, uint8_t byte)> uart_record_hook;
  std::function<void(uint32_t pc)> instruction_hook;
  std::function<void(int& budget)> native_run;
  std::function<void(int line)> line_hook;

  // The picture, 2D, 3D and frame-history state.
  std::array<layer_cache, 8> layer_caches{};
  render3d::renderer_state renderer;
  history::frame_history frames;
  side_job tile_prerender;

  std::array<uint8_t, 2048> register_file{};
  input_bytes inputs;
  uint8_t io_output = 0;
  std::vector<int16_t> audio_samples;
  std::unique_ptr<kxcomm> link;
  bool external_link_exchange = false;
  int32_t line_counter = 0;
  std::array<uint8_t, 3> latched_buttons{0xff, 0xff, 0xff};

  regions images;
  std::string_view game_handle;
  bool isolated_playback = false;

  std::function<void()> xgu_hle_reset;
  game::gameplay_callbacks gameplay;
  game::presentation* presentation = nullptr;
  const game::profile* profile = nullptr;
  const game::controls* controls = nullptr;

  v60_cpu cpu;
  tile_generator tiles;

  uint64_t frame_counter = 0;
  std::vector<uint8_t> nvram;
  std::vector<uint8_t> work_ram;
  std::array<std::vector<uint16_t>, 2> display_lists;
  std::array<int64_t, 2> list_written_frame{-1, -1};
  std::vector<uint16_t> palette_ram;
  std::vector<uint16_t> colour_table;
  uint32_t rom_bank_offset = 0x1000000;
  std::vector<uint32_t> palette_colours;
  // Changes of the 24-bit colour of a palette entry below 0x1000.
  uint64_t tile_colour_changes = 0;

  // UART. A byte takes uart_byte_cycles board cycles each way.
  static constexpr int32_t uart_byte_cycles = 5120;
  int32_t uart_tx_hold = -1;
  int32_t uart_tx_shift = -1;
  int32_t uart_rx_data = -1;
  int32_t uart_tx_cycles = 0;
  int32_t uart_rx_cycles = 0;
  // Built-in input substitute.
  uint8_t substitute_command = 0;
  int64_t substitute_busy_cycles = 0;
  // Timers.
  std::array<uint16_t, 2> timer_period{};
  std::array<uint16_t, 2> timer_count{};
  std::array<int64_t, 2> timer_remaining{};
  uint16_t control_latch = 0;
  // Interrupt controller.
  uint8_t irq_pending = 0;
  uint8_t irq_mask = 0xff;
  int32_t irq_level = 0;

  // Coprocessor window and the high-level coprocessor's state.
  uint64_t xgu_cycle_count = 0;
  // All cycles the low-level coprocessor has run.
  uint64_t xgu_cycles() const { return xgu_cycle_count; }
  uint16_t xgu_address = 0;
  uint32_t xgu_ram_latch = 0;
  uint32_t xgu_in_latch = 0;
  uint32_t xgu_out_latch = 0;
  std::map<uint32_t, uint64_t> xgu_starved_reads;  // by V60 PC
  uint32_t xgu_in_pc = 0;
  xgu_fifo xgu_fifo_in;
  xgu_fifo xgu_fifo_out;
  std::array<float, 12> xgu_matrix{};
  std::array<std::array<float, 12>, 32> xgu_matrix_stack{};
  int32_t xgu_stack_depth = 0;
  std::array<std::array<float, 12>, 21> xgu_slots{};
  float xgu_scalar = 0.0f;
  std::vector<uint32_t> xgu_ram;
  uint16_t xgu_read_pos = 0;      // RAM read position of the high-level functions
  uint32_t xgu_call66_count = 0;  // calls of the translate-and-echo function
  // Kept by the game's consumer, by function number: calls made, words not decoded.
  std::map<int, uint64_t> xgu_call_counts;
  std::map<int, uint64_t> xgu_undecoded_calls;
  std::function<void()> xgu_hle_run;

  double budget_carry = 0.0;
  bool draw_at_frame_end = true;
  bool record_logic_frames = false;
  bool smoothing = false;

  // Render scale, side width and the frame bitmap.
  picture::picture_geometry geometry;
  uint64_t pictures_drawn = 0;

  // Owned devices; declared last so that they go before the images they read.
  std::unique_ptr<xgu_lle> xgu_low_level;
  std::unique_ptr<kxaudio> sound_board;
  std::unique_ptr<io_board> ioboard;
  std::unique_ptr<io_board_adv> ioboard2;

 private:
  // V60 PC of the executing instruction, as the read filters and the write log see it.
  uint32_t current_pc() const { return cpu.m_reg[v60_reg::pc]; }
  uint16_t filter_word(uint32_t address, uint16_t value);
  [[gnu::noinline]] uint8_t read8_slow(uint32_t address);
  [[gnu::noinline]] uint16_t read16_slow(uint32_t address);
  [[gnu::noinline]] uint32_t read32_slow(uint32_t address);
  void write_tile_word(uint32_t address, uint32_t data, uint32_t mask);
  void write_char_word(uint32_t address, uint32_t data, uint32_t mask);
  uint32_t read_link_word(uint32_t address) const;
  void write_link_word(uint32_t address, uint32_t data, uint32_t mask);
  uint8_t substitute_read(uint32_t index) const;
  void run_uart_transmit(int cycles);
  void run_uart_receive(int cycles);

  // Direct pointers for the plain memory of each 64 KB page (ROM areas the
  // image fills, NVRAM, work RAM) so that most accesses skip the dispatch.
  static constexpr uint32_t page_bytes = 0x10000;
  void map_pages();
  bool plain_write(uint32_t c) const;
  std::array<const uint8_t*, 256> read_pages_{};
  std::array<uint8_t*, 256> write_pages_{};
  // The same pages handed to the V60 for its fetches and data accesses, for
  // the hooks set now: no read page while a read filter is set, no write page
  // that the write log or the watched word lies in. Renewed at every line.
  void share_pages_with_cpu();
  std::array<uint8_t*, 256> cpu_write_pages_{};
  int32_t cpu_watched_page_ = -2;  // left out for on_watch_write; -1 none, -2 not built
  // The KX_WATCHW range, read once per process.
  const write_watch* watch_ = nullptr;

  // 5248 / the game's cycles per instruction: the V60's budget a scanline.
  double line_budget_ = 0.0;
};
