// The Orva Karvex board: main CPU, RAMs, devices, memory map and the scanline
// and frame loop. The board is the V60's bus.
//
// Map of this folder:
//   karvex.h             this header: the board class
//   karvex.cpp           construction, destruction, the switches the board reads, the game's
//                        records and the services of the renderer, 2D video and frame history
//   address_map.h        the 24-bit map as a table of named regions, and the register
//                        addresses other folders need
//   memory_map.cpp       read_word and write_word over that table, the v60_bus operations,
//                        the read filters, the write log and the direct pages
//   devices.cpp          the wiring of the devices: their operations under the board's
//                        names, the sound board behind the UART, the profile's RAM byte
//   interrupt_controller.h  interrupt controller (interrupt_controller.cpp)
//   rom_bank.h           ROM bank register
//   timers.h             the two timers (timers.cpp)
//   uart.h               serial link to the sound board (uart.cpp)
//   io_window.h          I/O window, built-in input substitute, analog inputs, the I/O
//                        boards (io_window.cpp)
//   coprocessor_window.h the V60's window onto the coprocessor, decoded once for both
//                        kinds, and the coprocessor state the board holds
//   frame_loop.cpp       run_line, run_frame, reset
//   edge_smoothing.cpp   the edge-smoothing pass over the 3D
//   free_camera.cpp      the free camera's pose and matrix, the replay-camera override
//   picture_parts.cpp    the frame as parts: begin, end, composition, hand-off
//   screen_update.cpp    the picture of one frame in its fixed order: tiles, backdrop,
//                        lower layers, the 3D, markers, upper layers, overlays, sides
//   simulation_state.h   whole-machine capture and restore (simulation_state.cpp)
//   board_switches.h     the KX_ switches the board reads once per process
//   link_block.h         the link board block (kxcomm): its RAM and flags, the V60's window
//                        onto them and the per-frame exchange
// The coprocessor itself (both kinds) lives in core/xgu, the I/O boards in core/ioboard.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "base/log/log_record.h"
#include "core/board/coprocessor_window.h"
#include "core/board/interrupt_controller.h"
#include "core/board/io_window.h"
#include "core/board/link_block.h"
#include "core/board/rom_bank.h"
#include "core/board/timers.h"
#include "core/board/uart.h"
#include "core/game/gameplay.h"
#include "core/game/records.h"
#include "core/romset/regions.h"
#include "core/v60/v60.h"
#include "core/xgu/xgu.h"
#include "sound/board/kxaudio.h"
#include "video/history/frame_history.h"
#include "video/picture/picture_geometry.h"
#include "video/picture/picture_parts.h"
#include "video/render3d/render_state.h"
#include "video/tiles/tile_generator.h"
#include "video/tiles/tile_layers.h"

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
  static constexpr int timer_irq = interrupt_controller::timer_irq;
  static constexpr int vblank_irq = interrupt_controller::vblank_irq;
  static constexpr int uart_irq = interrupt_controller::uart_irq;

  // Three active-low button bytes (0xff: nothing pressed), then the analog bytes.
  using input_bytes = io_window::input_bytes;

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

  // --- devices.cpp: the devices' operations under the board's names ---
  // Interrupt controller (interrupt_controller.h).
  int acknowledge_irq() { return interrupts.acknowledge(); }
  void write_irq_control(uint8_t value) { interrupts.write_control(value); }  // 0x10, 0x20
  uint16_t irq_mask_read() const { return interrupts.mask; }
  void write_irq_mask(uint8_t value);
  void raise_irq(int level) { interrupts.raise(level); }
  void check_uart_irq() { uart.check_irq(); }
  // ROM bank register 0xe00004 (rom_bank.h): low nibble 1 selects bank (data >> 4) & 7.
  void write_rom_bank(uint16_t data, uint16_t mask) { rom_bank.write(data, mask); }

  // Timers (timers.h).
  void timer_write(int timer, uint16_t data) { timers.write(timer, data); }
  uint16_t timer_read(int timer) { return timers.read(timer); }
  void run_timers(int cycles);

  // UART (uart.h) and the sound board behind it.
  void uart_write(uint8_t value) { uart.write(value); }
  uint8_t uart_read() { return uart.read(); }
  uint8_t uart_status() const { return uart.status(); }
  void run_uart(int cycles);
  // A new sound board on the sndcpu, pcm1 and pcm2 images (and the MPEG board
  // when both its images exist), reset.
  void create_sound_board();
  void set_sound_volumes(float first, float second);

  // I/O window (io_window.h).
  // A V60 read of the window register: polling the window spends one cycle
  // of the V60's budget.
  uint8_t io_window_read(uint32_t index) {
    int32_t& live = *cpu.m_live_cycles;
    if (live > INT32_MIN) live -= 1;
    return io.read(index);
  }
  void io_window_write(uint32_t index, uint8_t value) { io.write(index, value); }
  void run_io_boards(int cycles) { io.run(cycles); }
  bool analog_live(int channel) const { return io.analog_live(channel); }
  // Stores an analog byte when the channel is live; false otherwise.
  bool set_analog(int channel, uint8_t value) { return io.set_analog(channel, value); }
  // The game's mode byte, or 0 when the profile names none (or names no RAM).
  int read_profile_byte() const;

  // --- coprocessor_window.h ---
  // The high-level coprocessor's machine reset (coprocessor_window::reset_hle_state).
  void reset_xgu_hle_state() { coprocessor.reset_hle_state(); }
  // All cycles the low-level coprocessor has run.
  uint64_t xgu_cycles() const { return coprocessor.regs.cycle_count; }

  // --- frame_loop.cpp ---
  void run_line();
  void run_frame();
  void reset();

  // --- screen_update.cpp ---
  // One picture of the board into `frame` (the frame bitmap or a picture of
  // its size) inside `clip`.
  void screen_update(bitmap_rgb32& frame, const rectangle& clip);
  // The board's picture state as the tile layers read it.
  void update_layer_inputs();
  // Resolves the marker and blended pixels of the marker rows inside `clip`.
  void marker_pass(bitmap_rgb32& frame, const rectangle& clip);
  // Draws the current picture again into the frame bitmap.
  void redraw_frame();
  // The colour the 2D picture has under the 3D at frame pixel (x, y).
  uint32_t colour_under_3d(int x, int y) const;
  // The listed layers put together into one one-scale picture; `version`
  // moves when its pixels change.
  void layer_buffer(bitmap_rgb32& target, uint64_t& key, uint64_t& version,
                    std::initializer_list<int> list);
  // Overlay objects under the upper layers: the mask of where they show (with
  // the frame's pixels there saved) and the saved pixels put back.
  void build_overlay_mask(bitmap_rgb32& frame, const rectangle& clip);
  void apply_overlay_stencil(bitmap_rgb32& frame, const rectangle& clip);

  // --- picture_parts.cpp ---
  // The frame as parts (slots and placements) instead of pixels: the start
  // (the 3D's old footprint cleared, the backdrop placed) and the end (the
  // 3D's new footprint and the changed rectangles of slot 7).
  void parts_begin(bitmap_rgb32& frame);
  void parts_end(bitmap_rgb32& frame);
  // Every output pixel of `parts` through the pixel rule, rows on the row pool.
  void compose_cpu(const picture::gpu_parts& parts, int w, int h, std::vector<unsigned>& out);
  // The frame-end picture: parts when the host composes them, else plain.
  void screen_update_parts();
  // Runs the host's one-shot hand-off when the frame's parts can be composed.
  bool hand_off_parts();
  // The layers under the 3D as slots 0 or 2, 1 or 3, and 4; slot 9 from the
  // overlay picture.
  void add_lower_layer_parts();
  // One tile layer's one-scale picture as a slot and its placement: as it is,
  // spread over the whole frame width (`stretch`), or shifted by a sub-pixel
  // scroll (dx, dy one-scale pixels) through a copy padded by its edges.
  void add_layer_part(int layer, int flags, const bitmap_rgb32& picture, uint64_t source_version,
                      bool stretch, float dx, float dy);
  // A copy of a layer picture and the version that moves only when its
  // pixels do.
  struct content_copy {
    const bitmap_rgb32* picture = nullptr;
    uint64_t source_version = 0;
    std::vector<uint32_t> pixels;
    uint64_t version = 0;
  };
  uint64_t content_version(content_copy& cache, const bitmap_rgb32& picture,
                           uint64_t source_version);
  // The 4:3 area of a layer picture with 32 edge pixels repeated all round.
  struct padded_picture {
    bitmap_rgb32 picture;
    uint64_t key = ~uint64_t{0};
    uint64_t version = 0;
  };
  const bitmap_rgb32& padded_layer(const bitmap_rgb32& picture, padded_picture& cache,
                                   uint64_t source_version);
  // Rows [first_row, first_row + rows) of a layer picture (plain: its 4:3
  // columns; padded: a padded picture shifted by x) spread over the frame width.
  const bitmap_rgb32& stretched(int index, const bitmap_rgb32& source, int first_row, int rows,
                                float x, bool padded, uint64_t key);
  void add_overlay_parts(const rectangle& clip);
  // An upper-layer pixel that hides overlay objects: drawn and not near black.
  static bool upper_visible(uint32_t v) {
    return v != 0xff000000 && (((v >> 16) & 0xff) > 8 || ((v >> 8) & 0xff) > 8 || (v & 0xff) > 8);
  }

  // --- free_camera.cpp ---
  // The free camera's pose: position and the turn (yaw) and tilt (pitch), radians.
  struct camera_pose {
    float x = 0.0f, y = 0.0f, z = 0.0f, yaw = 0.0f, pitch = 0.0f;
  };
  // A replay camera chosen by the game module for an isolated playback machine.
  struct replay_camera_override {
    float x = 0.0f, y = 0.0f, z = 0.0f, yaw = 0.0f, pitch = 0.0f;
    int32_t view = 0;  // 0 to 5
    uint32_t mounted = 0;
    uint32_t car = 0;  // 0: no car named
    uint32_t recorded_view = 0;
    uint32_t valid = 0;  // the override is active
  };
  // Switches the mode; the pose goes back to the origin either way.
  void set_free_camera_mode(bool on);
  void reset_free_camera();
  // Ignored when any value is not finite.
  void set_free_camera(const camera_pose& pose);
  // Moves along the view direction, to the right and up, and turns and tilts.
  void move_free_camera(float forward, float sideways, float up, float turn, float tilt);
  // False, with a message, off an isolated playback machine or for a valid
  // override with a bad view or pose.
  bool set_replay_camera(const replay_camera_override& o);

  // --- edge_smoothing.cpp ---
  // Pulls pixels on strong edges of the 3D part way towards the neighbour
  // across the edge; `parts`: the frame is the parts' 3D picture.
  void edge_smooth(bitmap_rgb32& frame, bool parts);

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

  std::vector<int16_t> audio_samples;
  std::unique_ptr<kxcomm> link;
  bool external_link_exchange = false;
  int32_t line_counter = 0;
  std::array<uint8_t, 3> latched_buttons{0xff, 0xff, 0xff};

  regions images;
  std::string_view game_handle;
  bool isolated_playback = false;

  game::gameplay_callbacks gameplay;
  game::presentation* presentation = nullptr;
  const game::profile* profile = nullptr;
  const game::controls* controls = nullptr;

  v60_cpu cpu;
  tile_generator tiles;
  tiles::tile_layers layers;

  // The frame update's state and statistics.
  uint64_t tile_update_frame = UINT64_MAX;  // frame_counter at the last tile update
  uint64_t list_walk_ns = 0;                // the last normal walk's duration
  int32_t tiles_full = 0;                   // tile updates that decoded everything
  int64_t tiles_ns = 0;
  int64_t layers_ns = 0;
  int64_t edge_ns = 0;
  // Edge smoothing's changes of one band: pixel index and new colour.
  std::array<std::vector<std::pair<int32_t, uint32_t>>, 64> edge_fixups;
  int32_t last_quads_drawn = 0;
  bool edge_smoothing_on = false;
  // The free camera: the mode and matrix live with the 3D's cameras.
  bool& free_camera_on = renderer.cameras.free_camera_on;
  camera_pose free_camera_pose;
  replay_camera_override replay_override;
  // The replay camera's outputs besides the 3D's own.
  bool replay_camera_set = false;
  std::array<float, 2> replay_sky_shift{};
  bool replay_sky_scroll_valid = false;
  bool redrawing = false;
  // The upper layers' one-scale picture and the overlay pass's mask and saved pixels.
  bitmap_rgb32 upper_layers;
  uint64_t upper_key = 0;
  uint64_t upper_version = 0;
  std::vector<std::pair<int32_t, int32_t>> upper_spans;  // per row: columns [first, end) shown
  rectangle overlay_rect{0, -1, 0, -1};                  // the last mask's rectangle and scale
  int32_t overlay_scale = 1;
  std::vector<uint8_t> overlay_mask;
  std::vector<uint32_t> overlay_colours;
  // Picture parts: the machine's own record, the one being filled (null in
  // the plain form) and the finished frame's (null when the frame is plain).
  picture::gpu_parts own_parts;
  picture::gpu_parts* collecting_parts = nullptr;
  const picture::gpu_parts* frame_parts = nullptr;
  bool picture_in_parts = false;
  bool compose_parts = false;  // the host puts frames together from their parts
  std::vector<std::pair<int16_t, int16_t>> row_spans;  // per row: last frame's 3D columns
  std::function<void()> parts_hand_off;                // one-shot, run by hand_off_parts
  bitmap_rgb32 lower_parts;                            // slot 4: layers 2 and 0
  uint64_t lower_key = 0;
  uint64_t lower_version = 0;
  std::array<content_copy, 2> layer_contents;   // 0 other layers, 1 layer 4
  std::array<padded_picture, 2> padded_layers;  // 0 other layers, 1 layer 4
  struct stretched_picture {
    bitmap_rgb32 picture;
    uint64_t key = 0;
    uint64_t version = 0;
  };
  std::array<stretched_picture, 2> stretched_layers;  // 0 other layers, 1 layer 4
  bitmap_rgb32 overlay_picture;                       // slot 9
  uint64_t overlay_version = 0;
  // Called with each step's name as screen_update reaches it; empty: nothing.
  std::function<void(std::string_view step)> frame_step_hook;

  uint64_t frame_counter = 0;
  std::vector<uint8_t> nvram;
  std::vector<uint8_t> work_ram;
  std::array<std::vector<uint16_t>, 2> display_lists;
  std::array<int64_t, 2> list_written_frame{-1, -1};
  std::vector<uint16_t> palette_ram;
  std::vector<uint16_t> colour_table;
  std::vector<uint32_t> palette_colours;
  // Changes of the 24-bit colour of a palette entry below 0x1000.
  uint64_t tile_colour_changes = 0;

  // UART: a byte takes uart_byte_cycles board cycles each way.
  static constexpr int32_t uart_byte_cycles = uart_link::byte_cycles;
  // The word at 0xe00006; nothing on the board reads it.
  uint16_t control_latch = 0;

  double budget_carry = 0.0;
  bool draw_at_frame_end = true;
  bool record_logic_frames = false;
  bool smoothing = false;

  // Render scale, side width and the frame bitmap.
  picture::picture_geometry geometry;
  uint64_t pictures_drawn = 0;

  // Owned devices; declared last so that they go before the images they read.
  interrupt_controller interrupts;
  board_timers timers;
  uart_link uart;
  rom_bank_register rom_bank;
  io_window io;
  coprocessor_window coprocessor;
  std::unique_ptr<kxaudio> sound_board;

  // The devices' fields under the board's names.
  // Interrupt controller, timers, ROM bank.
  uint8_t& irq_pending = interrupts.pending;
  uint8_t& irq_mask = interrupts.mask;
  int32_t& irq_level = interrupts.level;
  std::array<uint16_t, 2>& timer_period = timers.period;
  std::array<uint16_t, 2>& timer_count = timers.count;
  std::array<int64_t, 2>& timer_remaining = timers.remaining;
  uint32_t& rom_bank_offset = rom_bank.offset;
  // UART.
  int32_t& uart_tx_hold = uart.tx_hold;
  int32_t& uart_tx_shift = uart.tx_shift;
  int32_t& uart_rx_data = uart.rx_data;
  int32_t& uart_tx_cycles = uart.tx_cycles;
  int32_t& uart_rx_cycles = uart.rx_cycles;
  // I/O window, its input substitute and the I/O boards.
  io_register_file& register_file = io.register_file;
  input_bytes& inputs = io.inputs;
  uint8_t& io_output = io.io_output;
  uint8_t& substitute_command = io.substitute_command;
  int64_t& substitute_busy_cycles = io.substitute_busy_cycles;
  std::unique_ptr<io_board>& ioboard = io.ioboard;
  std::unique_ptr<io_board_adv>& ioboard2 = io.ioboard2;
  // Coprocessor window and the coprocessor state (coprocessor_window.h).
  uint16_t& xgu_address = coprocessor.regs.address;
  uint32_t& xgu_ram_latch = coprocessor.regs.ram_latch;
  uint32_t& xgu_in_latch = coprocessor.regs.in_latch;
  uint32_t& xgu_out_latch = coprocessor.regs.out_latch;
  uint32_t& xgu_in_pc = coprocessor.regs.in_pc;
  uint64_t& xgu_cycle_count = coprocessor.regs.cycle_count;
  std::map<uint32_t, uint64_t>& xgu_starved_reads = coprocessor.starved_reads;
  xgu_fifo& xgu_fifo_in = coprocessor.fifo_in;
  xgu_fifo& xgu_fifo_out = coprocessor.fifo_out;
  std::array<float, 12>& xgu_matrix = coprocessor.hle.matrix;
  std::array<std::array<float, 12>, 32>& xgu_matrix_stack = coprocessor.hle.matrix_stack;
  int32_t& xgu_stack_depth = coprocessor.hle.stack_depth;
  std::array<std::array<float, 12>, 21>& xgu_slots = coprocessor.hle.slots;
  float& xgu_scalar = coprocessor.hle.scalar;
  std::vector<uint32_t>& xgu_ram = coprocessor.ram;
  uint16_t& xgu_read_pos = coprocessor.hle.read_pos;
  uint32_t& xgu_call66_count = coprocessor.hle.call66_count;
  std::map<int, uint64_t>& xgu_call_counts = coprocessor.call_counts;
  std::map<int, uint64_t>& xgu_undecoded_calls = coprocessor.undecoded_calls;
  std::function<void()>& xgu_hle_run = coprocessor.hle_run;
  std::function<void()>& xgu_hle_reset = coprocessor.hle_reset;
  std::unique_ptr<xgu_lle>& xgu_low_level = coprocessor.low_level;

 private:
  // V60 PC of the executing instruction, as the read filters and the write log see it.
  uint32_t current_pc() const { return cpu.m_reg[v60_reg::pc]; }
  uint16_t filter_word(uint32_t address, uint16_t value);
  [[gnu::noinline]] uint8_t read8_slow(uint32_t address);
  [[gnu::noinline]] uint16_t read16_slow(uint32_t address);
  [[gnu::noinline]] uint32_t read32_slow(uint32_t address);
  uint32_t read_register(uint32_t address);
  void write_register(uint32_t address, uint32_t data, uint32_t mask);
  void write_tile_word(uint32_t address, uint32_t data, uint32_t mask);
  void write_char_word(uint32_t address, uint32_t data, uint32_t mask);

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
  // The KX_WATCHW range, read once per process on the first write of any
  // board; write_watch::unread() until this board's first write.
  const write_watch* watch_;

  // 5248 / the game's cycles per instruction: the V60's budget a scanline.
  double line_budget_ = 0.0;

  // This machine's log record: what its chips and devices report while it
  // runs counts here, and it tells this cabinet's repeats when it ends.
  log_record log_;
};
