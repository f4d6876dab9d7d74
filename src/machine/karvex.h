// The machine: the Orva Karvex board as a whole: main CPU, RAMs, the devices
// wired, memory map and the scanline and frame loop. The board is the V60's bus.
//
// Map of this folder:
//   karvex.h             this header: the board class
//   karvex.cpp           construction, destruction, the switches the board reads, the game's
//                        records and the services of the renderer, 2D video and frame history
//   address_map.h        the 24-bit map as a table of named regions, and the register
//                        addresses other folders need
//   memory_map.cpp       read_word and write_word over that table, the v60_bus operations,
//                        the read filters, the write log and the direct pages
//   devices.cpp          the wiring between the devices, the sound board behind the
//                        UART, the link block, the profile's RAM byte
//   frame_loop.cpp       run_line, run_frame, reset, the halt a guest fault leaves
//   picture.cpp          the board's picture: the record handed to the compositor
//                        (video/picture/compositor.h), the frame-end drawing, the
//                        host's take_picture and the compositor's operations under
//                        the board's names (the decision to draw is frame_loop's)
//   replay_camera.cpp    the replay camera's inputs from the lists and logic frames, its
//                        outputs to the 3D and the sky
//   smoothed_picture.cpp render_smooth and its roads: the replay view, the parts picture, the
//                        frame end's picture in smooth mode and the redraw of the last one
//   work_figures.h       the picture work's counts the host's pass trace reads
//   presented_state.h    the copy kept for redraws of a smoothed picture and the record of
//                        that picture (kept and exchanged in presented_state.cpp)
//   simulation_state.h   whole-machine capture and restore (simulation_state.cpp)
//   replay_scenes.h      replay scenes: a captured scene, the restore's decode cache
//                        (captured, written and restored in replay_scenes.cpp)
//   board_switches.h     the write watch of the board's switches (its part of the machine's
//                        switch record, given at construction)
//   linked_pair.h        cabinets linked in one process: the lockstep frame and the group
//                        exchange of their link blocks (linked_pair.cpp)
//   input_replay/        input recordings: their reader, the RAM hash and the scenario
//                        player of a recording (input_replay/input_replay.h)
// The devices themselves live in board/devices (interrupt controller, timers,
// UART, ROM bank, I/O window, coprocessor window, link block), the
// coprocessor (both kinds) in board/xgu, the I/O boards in board/ioboard, the
// sound board in board/sound_board.
//
// The board's public surface is its operations: construct, reset, run a
// line or a frame, inputs, audio out (audio_samples), the picture out
// (take_picture), capture and restore, the memory regions, the EEPROM and the
// host hooks. Everything it owns is private and reached by name: the CPU
// (cpu()), the devices (interrupts(), timers(), uart(), rom_bank(),
// io_window(), coprocessor(), sound_board(), link_block(), eeprom()), the
// RAMs (nvram(), work_ram(), display_lists(), palette_ram(), colour_table(),
// palette_colours()), the picture's parts (renderer(), compositor(),
// frames(), tiles(), layers()), the game's records (game_handle(),
// gameplay(), presentation(), profile(), controls(), images()) and the
// counters (frame_counter(), line_counter() ...). A register that older code and the board's
// descriptions call a field "on the board" (irq_pending, timer_period, uart_tx_hold,
// rom_bank_offset, register_file, inputs, xgu_fifo_in, xgu_matrix ...) is a
// field of its device: interrupts().pending, timers().period, uart().tx_hold,
// rom_bank().offset, io_window().register_file, coprocessor().fifo_in,
// coprocessor().hle.matrix.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/log/log_record.h"
#include "base/switches/switch_record.h"
#include "board/devices/coprocessor_window.h"
#include "board/devices/interrupt_controller.h"
#include "board/devices/io_window.h"
#include "board/devices/link_block.h"
#include "board/devices/rom_bank.h"
#include "board/devices/timers.h"
#include "board/devices/uart.h"
#include "board/game/gameplay.h"
#include "board/game/records.h"
#include "board/romset/regions.h"
#include "board/sound_board/kxaudio.h"
#include "board/xgu/xgu.h"
#include "chips/v60/v60.h"
#include "machine/board_switches.h"
#include "machine/presented_state.h"
#include "machine/work_figures.h"
#include "video/history/frame_history.h"
#include "video/history/scene_sections.h"
#include "video/picture/compositor.h"
#include "video/picture/picture_geometry.h"
#include "video/picture/picture_parts.h"
#include "video/render3d/render_state.h"
#include "video/render3d/replay_camera.h"
#include "video/sky/sky.h"
#include "video/tiles/tile_generator.h"
#include "video/tiles/tile_layers.h"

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
  // UART: a byte takes uart_byte_cycles board cycles each way.
  static constexpr int32_t uart_byte_cycles = uart_link::byte_cycles;

  // Interrupt levels.
  static constexpr int timer_irq = interrupt_controller::timer_irq;
  static constexpr int vblank_irq = interrupt_controller::vblank_irq;
  static constexpr int uart_irq = interrupt_controller::uart_irq;

  // Three active-low button bytes (0xff: nothing pressed), then the analog bytes.
  using input_bytes = ::io_window::input_bytes;

  // A high-level coprocessor FIFO.
  using xgu_fifo = xgu::fifo;

  using layer_cache = picture::compositor::layer_cache;
  using content_copy = picture::compositor::content_copy;
  using padded_picture = picture::compositor::padded_picture;
  using camera_pose = picture::camera_pose;
  using replay_camera_override = picture::replay_camera_override;

  // --- karvex.cpp ---
  // Builds the board on the game's images (moved in). Not reset: the host calls
  // reset() and create_sound_board() afterwards. The switches are the
  // machine's part of the program's switch record, read once at start.
  explicit karvex(regions&& images, const machine_switches& switches = {});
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
  // Takes another machine's render settings (render scale, aspect, edge
  // smoothing, smooth mode, background filter and the 3D's switches and GPU
  // backend), true when the picture may change. The GPU 3D (the backend and
  // its switches live with the renderer's GPU frame): re-arms the picture
  // checks; draws the start-up scene on the CPU and the GPU at the frame
  // bitmap's size.
  bool copy_render_settings(const karvex& source);
  void reset_gpu3d_checks() { renderer_.reset_gpu3d_checks(); }
  bool gpu3d_startup_test(int repeats, double* cpu_ms, double* gpu_ms, int64_t* differing);
  // Observers of display-list and scroll-word writes.
  void note_list_write(int list, uint32_t word_index);
  void note_scroll_write(uint32_t address);
  // Frame history at frame end, at line 0 and after a restore. True when the
  // history asks for the frame to be drawn now (`draw`, and a list without
  // objects leaves nothing to smooth).
  bool record_logic_frame(bool draw);
  void clear_logic_frames();
  void set_smoothing(bool on);
  // Blending of the slots of two logic frames, and the renderer's queries
  // while a smoothed picture is drawn (answers "none" outside one).
  void blend_slots(const logic_frame& a, const logic_frame& b, double x);
  bool smoothed_matrix(float pose[12]);
  void lookup_view_override(const unsigned key[8], float& a, float& b) const;
  void smoothed_object_matrix(int annotation, const float in[12], float out[12]) const;
  bool frame_shows_object(unsigned value) const;
  int smooth_status(float& weight, int& older_frame, int& newer_frame, float* mean_position) const;
  bool row_scroll_at(int row, int scene, double x, float& value) const;
  static bool basis_turned(const float a[9], const float b[9]) {
    return history::basis_turned(a, b);
  }
  // The smoothed picture's draw at time `t` with its row scroll.
  void draw_with_row_scroll(double t);
  // True when the game names no ready word, else when that work-RAM word is non-zero.
  bool game_ready() const;

  // --- smoothed_picture.cpp ---
  // One picture at time `t` (logic frames' numbers) between the two newest
  // logic frames; `redraw`: recorded for drawing again. Always true.
  bool render_smooth(double t, bool redraw);
  // The same through the replay camera; true when the camera was applied.
  bool render_replay_view(double t);
  // The same collected into the caller's parts: 0 nothing drawn, 1 the parts
  // are ready, 2 the picture was drawn on the CPU instead.
  int render_smooth_parts(double t, picture::gpu_parts& parts, bool redraw);
  // The frame end's own picture in smooth mode, and that picture when the
  // frame end held it back while the game thread ran (the counter is the
  // frame's own for the draw).
  void draw_presentation();
  void redraw_if_pending();

  // --- presented_state.cpp ---
  // The copy of what a smoothed picture reads, taken by the frame loop at
  // line 0 of the frame after a picture recorded for redrawing; the exchange
  // of that copy with the live state (twice around a redraw of a picture of
  // an earlier frame; nothing before the first keep); the record of a
  // smoothed draw made for the host (`redraw`) or drawn again.
  void keep_presented_state();
  void exchange_presented_state();
  void record_redraw_information(bool redraw, double t);
  const presented_state& kept_presentation() const { return presented_; }
  const redraw_information& redraw_info() const { return redraw_; }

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

  // --- devices.cpp: the wiring between the devices ---
  // The mask register 0xe00002: a new mask, and the UART's level raised again
  // when it now may be.
  void write_irq_mask(uint8_t value);
  // The timers' step; an expiry raises level 0 unless masked.
  void run_timers(int cycles);
  // The UART's step and the bytes it moves to and from the sound board (or
  // the replay hook).
  void run_uart(int cycles);
  // A new sound board on the sndcpu, pcm1 and pcm2 images (and the MPEG board
  // when both its images exist), reset.
  void create_sound_board();
  void set_sound_volumes(float first, float second);
  // A V60 read of the I/O window register: polling the window spends one
  // cycle of the V60's budget.
  uint8_t io_window_read(uint32_t index) {
    int32_t& live = *cpu_.m_live_cycles;
    if (live > INT32_MIN) live -= 1;
    return io_.read(index);
  }
  // The game's mode byte, or 0 when the profile names none (or names no RAM).
  int read_profile_byte() const;
  // The I/O board's EEPROM words; null on a board without an I/O board.
  eeprom_words* eeprom() { return io_.eeprom(); }
  const eeprom_words* eeprom() const { return io_.eeprom(); }
  // A board without an I/O board keeps its game's 128-byte EEPROM here (bytes
  // in big-endian word order, 0xff when blank); the saves read and write it.
  eeprom_image& substitute_eeprom() { return substitute_eeprom_; }
  const eeprom_image& substitute_eeprom() const { return substitute_eeprom_; }

  // What a scenario run asks of the board: whether the I/O board has put the
  // maker's signature into the I/O window, whether the advanced I/O board has
  // completed its hand-shake, whether the game's high-level coprocessor met a
  // call it does not handle, and how many words of geometry the game pushed
  // into the coprocessor in the frame that ran last (or is running).
  bool io_signature_present() const { return holds_io_signature(io_.register_file); }
  bool io_handshake_complete() const { return io_.ioboard2 && io_.ioboard2->handshake_complete; }
  bool unhandled_xgu_call() const { return !coprocessor_.undecoded_calls.empty(); }
  uint32_t geometry_submitted() const { return coprocessor_.frame_geometry_words; }

  // The main CPU, by name.
  v60_cpu& cpu() { return cpu_; }
  const v60_cpu& cpu() const { return cpu_; }

  // The picture's parts, by name: the 3D renderer (its cameras hold the free
  // camera's mode and matrix), the compositor (it owns the picture geometry:
  // render scale, side width and the frame bitmap the host takes through
  // take_picture), the frame history, the tile generator and the tile layers.
  render3d::renderer_state& renderer() { return renderer_; }
  const render3d::renderer_state& renderer() const { return renderer_; }
  picture::compositor& compositor() { return compositor_; }
  const picture::compositor& compositor() const { return compositor_; }
  history::frame_history& frames() { return frames_; }
  const history::frame_history& frames() const { return frames_; }
  tile_generator& tiles() { return tiles_; }
  const tile_generator& tiles() const { return tiles_; }
  tiles::tile_layers& layers() { return layers_; }
  const tiles::tile_layers& layers() const { return layers_; }

  // The game's records, looked up by the game handle of the images at
  // construction: its gameplay hooks (which tests and the game module may
  // set), its presentation rules, profile and controls. The images are the
  // game's ROM regions the board was built on.
  std::string_view game_handle() const { return game_handle_; }
  game::gameplay_callbacks& gameplay() { return gameplay_; }
  const game::gameplay_callbacks& gameplay() const { return gameplay_; }
  const game::presentation* presentation() const { return presentation_; }
  // A test's own presentation rules in place of the game's.
  void set_presentation(const game::presentation* rules) { presentation_ = rules; }
  const game::profile* profile() const { return profile_; }
  const game::controls* controls() const { return controls_; }
  regions& images() { return images_; }
  const regions& images() const { return images_; }
  // The switches the board was built with (the game modules read theirs).
  const machine_switches& switches() const { return switches_; }

  // The devices, by name.
  interrupt_controller& interrupts() { return interrupts_; }
  const interrupt_controller& interrupts() const { return interrupts_; }
  board_timers& timers() { return timers_; }
  const board_timers& timers() const { return timers_; }
  uart_link& uart() { return uart_; }
  const uart_link& uart() const { return uart_; }
  rom_bank_register& rom_bank() { return rom_bank_; }
  const rom_bank_register& rom_bank() const { return rom_bank_; }
  ::io_window& io_window() { return io_; }
  const ::io_window& io_window() const { return io_; }
  coprocessor_window& coprocessor() { return coprocessor_; }
  const coprocessor_window& coprocessor() const { return coprocessor_; }
  // The sound board behind the UART; null until create_sound_board.
  kxaudio* sound_board() { return sound_board_.get(); }
  const kxaudio* sound_board() const { return sound_board_.get(); }
  // The link block; null while the cabinet is not linked.
  kxcomm* link_block() { return link_.get(); }
  const kxcomm* link_block() const { return link_.get(); }
  // Links the cabinet to a new, cleared block (in place of any it had);
  // detach_link_block unlinks it.
  kxcomm& attach_link_block();
  void detach_link_block() { link_.reset(); }

  // The board's RAMs, fixed in size at construction: NVRAM (64 KB, battery
  // backed), the two display lists (32768 words each) and the palette RAM
  // (8192 words).
  std::vector<uint8_t>& nvram() { return nvram_; }
  const std::vector<uint8_t>& nvram() const { return nvram_; }
  std::array<std::vector<uint16_t>, 2>& display_lists() { return display_lists_; }
  const std::array<std::vector<uint16_t>, 2>& display_lists() const { return display_lists_; }
  std::vector<uint16_t>& palette_ram() { return palette_ram_; }
  const std::vector<uint16_t>& palette_ram() const { return palette_ram_; }
  // Work RAM (the game's own), the colour table (24576 words: the shading
  // the 3D reads) and each palette entry's 24-bit colour.
  std::vector<uint8_t>& work_ram() { return work_ram_; }
  const std::vector<uint8_t>& work_ram() const { return work_ram_; }
  const std::vector<uint16_t>& colour_table() const { return colour_table_; }
  const std::vector<uint32_t>& palette_colours() const { return palette_colours_; }
  // Changes of the 24-bit colour of a palette entry below 0x1000.
  uint64_t tile_colour_changes() const { return tile_colour_changes_; }
  // The frame each display list was last written in (-1: not since reset).
  const std::array<int64_t, 2>& list_written_frame() const { return list_written_frame_; }
  void set_list_written_frame(const std::array<int64_t, 2>& frames) {
    list_written_frame_ = frames;
  }
  // The word at 0xe00006; nothing on the board reads it.
  uint16_t control_latch() const { return control_latch_; }
  void set_control_latch(uint16_t word) { control_latch_ = word; }

  // --- frame_loop.cpp ---
  // A halted machine runs no line or frame (the picture stays as it was
  // drawn, the sound board is silent); a halt during a frame ends it after
  // the current line.
  void run_line();
  void run_frame();
  void reset();  // also clears a halt; the board shows its boot screen again
  // The host's fast boot: the boot screen is off while the machine runs
  // ahead to the game's title, and the board counts as booted once there.
  // A reset turns the boot screen on and the booted mark off.
  bool boot_screen() const { return boot_screen_; }
  void set_boot_screen(bool on) { boot_screen_ = on; }
  bool booted() const { return booted_; }
  void mark_booted() { booted_ = true; }
  // Whether guest code halted the machine (a CPU fault), and its message.
  bool halted() const { return cpu_.halted(); }
  const std::string& halt_message() const { return cpu_.halt_message(); }
  // The frame the board is in and the line the next run_line runs (0-423).
  uint64_t frame_counter() const { return frame_counter_; }
  int32_t line_counter() const { return line_counter_; }
  // The fraction of a V60 cycle the last line's budget left over (0 to 1).
  double budget_carry() const { return budget_carry_; }
  // The buttons the game reads this frame: the I/O window's, taken at line 0.
  const std::array<uint8_t, 3>& latched_buttons() const { return latched_buttons_; }
  // The sound the board made since the host last took it (stereo pairs);
  // the host queues it and clears it.
  std::vector<int16_t>& audio_samples() { return audio_samples_; }
  const std::vector<int16_t>& audio_samples() const { return audio_samples_; }
  // Whether the cabinet's game is shown: the session clears it while it
  // boots the machine and when it takes the cabinet out of play, and sets it
  // once the game has booted. A reset leaves it as it is.
  bool game_shown() const { return game_shown_; }
  void set_game_shown(bool on) { game_shown_ = on; }
  // This machine's log record, for a caller that reports on the machine's
  // behalf between its lines.
  log_record& log() { return log_; }
  // True while someone other than the board exchanges the link block at
  // line 384 (the board then leaves the exchange out).
  bool external_link_exchange() const { return external_link_exchange_; }
  void set_external_link_exchange(bool on) { external_link_exchange_ = on; }
  // What the frame end does: draw the picture, and keep the frame's logic
  // record for the frame history (smooth mode keeps it in any case).
  void set_draw_at_frame_end(bool on) { draw_at_frame_end_ = on; }
  void set_record_logic_frames(bool on) { record_logic_frames_ = on; }
  // Smooth mode (set_smoothing): the history draws the pictures.
  bool smoothing() const { return smoothing_; }
  // A test's case at a given frame, line or budget carry.
  void set_frame_counter(uint64_t frame) { frame_counter_ = frame; }
  void set_line_counter(int32_t line) { line_counter_ = line; }
  void set_budget_carry(double carry) { budget_carry_ = carry; }

  // --- picture.cpp ---
  // What the host asks of the picture it takes: the picture as the frame end
  // left it (a draw the frame end held back is made now), or the picture
  // drawn again while the machine is stopped (in smooth mode the last
  // smoothed picture). Smooth mode's due pictures are render_smooth's.
  enum class picture_request { finished, again };
  // The finished picture for the host: the only way it reaches the frame bitmap.
  const bitmap_rgb32& take_picture(picture_request request = picture_request::finished);
  // The picture as it stands, without drawing (sizes, pixels for a test).
  const bitmap_rgb32& picture() const { return compositor_.geometry.frame_bitmap; }
  // Frame-end pictures drawn so far.
  uint64_t pictures_drawn() const { return compositor_.pictures_drawn; }
  // The picture work's totals so far and the last picture's state.
  work_figures picture_work() const;
  // The record of what the compositor reads of the board this frame.
  picture::frame_inputs picture_inputs();
  // The frame-end drawing of the board's own picture.
  void draw_frame();
  // The compositor's operations under the board's names (compositor.h).
  void screen_update(bitmap_rgb32& frame, const rectangle& clip);
  void update_layer_inputs();
  void marker_pass(bitmap_rgb32& frame, const rectangle& clip);
  void redraw_frame();
  uint32_t colour_under_3d(int x, int y) const { return compositor_.colour_under_3d(x, y); }
  void layer_buffer(bitmap_rgb32& target, uint64_t& key, uint64_t& version,
                    std::initializer_list<int> list);
  void build_overlay_mask(bitmap_rgb32& frame, const rectangle& clip);
  void apply_overlay_stencil(bitmap_rgb32& frame, const rectangle& clip);
  void parts_begin(bitmap_rgb32& frame);
  void parts_end(bitmap_rgb32& frame);
  void compose_cpu(const picture::gpu_parts& parts, int w, int h, std::vector<unsigned>& out) {
    compositor_.compose_cpu(parts, w, h, out);
  }
  void screen_update_parts();
  bool hand_off_parts();
  void add_lower_layer_parts();
  void add_layer_part(int layer, int flags, const bitmap_rgb32& picture, uint64_t source_version,
                      bool stretch, float dx, float dy);
  uint64_t content_version(content_copy& cache, const bitmap_rgb32& picture,
                           uint64_t source_version) {
    return compositor_.content_version(cache, picture, source_version);
  }
  const bitmap_rgb32& padded_layer(const bitmap_rgb32& picture, padded_picture& cache,
                                   uint64_t source_version);
  const bitmap_rgb32& stretched(int index, const bitmap_rgb32& source, int first_row, int rows,
                                float x, bool padded, uint64_t key);
  void add_overlay_parts(const rectangle& clip);
  static bool upper_visible(uint32_t v) { return picture::compositor::upper_visible(v); }
  void edge_smooth(bitmap_rgb32& frame, bool parts);
  void set_free_camera_mode(bool on) { compositor_.set_free_camera_mode(renderer_, on); }
  void reset_free_camera() { compositor_.reset_free_camera(renderer_); }
  void set_free_camera(const camera_pose& pose) { compositor_.set_free_camera(renderer_, pose); }
  void move_free_camera(float forward, float sideways, float up, float turn, float tilt) {
    compositor_.move_free_camera(renderer_, forward, sideways, up, turn, tilt);
  }
  // The rear view held by the player (Look back), one flag with the 3D's
  // cameras; the free camera's switch as the menus and the game's hooks read it.
  bool look_back() const { return renderer_.cameras.look_back_view; }
  void set_look_back(bool on) { renderer_.cameras.look_back_view = on; }
  bool free_camera_on() const { return renderer_.cameras.free_camera_on; }
  bool set_replay_camera(const replay_camera_override& o) {
    return compositor_.set_replay_camera(renderer_, isolated_playback_, o);
  }
  // --- replay_camera.cpp ---
  // The replay camera of an isolated playback machine, placed again for the
  // picture about to be drawn (the walk calls it at its start); the cars it
  // can follow in the newest logic frame, and a car's recorded pose there.
  void replay_camera();
  std::vector<uint32_t> replay_camera_cars() const;
  std::optional<render3d::car_pose> find_replay_car(uint32_t object_number) const;
  // The sky (video/sky/sky.h): the names the host loads pictures under, its
  // pictures, the named backdrops a game module gives, the background filter
  // setting and the finished sky picture for the GPU compositor.
  sky::sky_state& sky() { return sky_; }
  const sky::sky_state& sky() const { return sky_; }
  std::vector<std::string> sky_names();
  bool set_sky_picture(std::string_view name, std::vector<uint32_t>&& pixels, int32_t width,
                       int32_t height);
  bool load_backdrop_art(std::string_view name, std::vector<uint32_t>&& pixels, int32_t width,
                         int32_t height);
  void set_background_filter(bool on) { sky_.set_background_filter(on); }
  bool sky_picture(sky::sky_picture_view& out) const { return sky_.sky_picture(out); }
  // The game's backdrop word: the work-RAM word the profile names, else 0.
  uint32_t backdrop_word() const;
  // The sky's record of the board, for calls between frames.
  void prepare_sky();

  // --- simulation_state.cpp ---
  // A whole-machine snapshot (simulation_state.h).
  struct simulation_state;
  // False, leaving `out` as it was, with a link block and `allow_link` false or
  // with the second I/O board variant; `out`'s vectors are reused.
  bool capture_state(simulation_state& out, bool allow_link);
  // False, changing nothing, when the record does not fit this board (link,
  // coprocessor kind and its shared RAM, I/O board, RAM sizes) or holds
  // counts no board leaves. A restored machine is not halted.
  bool restore_state(const simulation_state& in, bool allow_link);

  // --- replay_scenes.cpp (replay_scenes.h) ---
  // A scene of the chain `scene` names (empty: a new chain); the board stays
  // as it is. A restore puts a scene back into an isolated playback machine.
  // Both give an error text, empty on success.
  struct render_scene;
  struct scene_restore_refs;
  struct replay_decode_cache;
  static std::string capture_replay_scene(const karvex& board,
                                          std::shared_ptr<const render_scene>& scene,
                                          uint64_t& allocated);
  static std::string restore_replay_scene(karvex& board, const render_scene& scene);
  // The streams a scene keeps, and the element readers of the restore.
  static void write_logic_frame(history::scene_stream& stream, const logic_frame& frame) {
    history::write_logic_frame(stream, frame);
  }
  static void write_presentation(const karvex& board, history::scene_stream& stream);
  static void read_visibility(history::scene_reader& reader,
                              std::vector<history::visibility_record>& records) {
    history::read_visibility(reader, records);
  }
  static void read_object_records(history::scene_reader& reader,
                                  std::vector<history::object_record>& records) {
    history::read_object_records(reader, records);
  }
  // Logic frames decoded by restores so far, and the restores' cache.
  uint64_t restored_frames() const { return restored_frames_; }
  const replay_decode_cache* decode_cache() const { return decode_cache_.get(); }

  // The hooks, the only public members besides the operations and the
  // constants: set by the host and by tests, all empty at construction.
  std::function<void(uint64_t frame, kxcomm& link)> link_replay_hook;
  std::function<void(uint64_t frame, const kxcomm& link)> link_record_hook;
  // Returns a byte in the low half when the high half is non-zero.
  std::function<uint16_t(uint64_t frame, int line)> uart_replay_hook;
  std::function<void(uint64_t frame, int line, uint8_t byte)> uart_record_hook;
  std::function<void(uint32_t pc)> instruction_hook;
  std::function<void(int& budget)> native_run;
  std::function<void(int line)> line_hook;

 private:
  // The capture's field lists (simulation_state.cpp) reach the fields below.
  friend struct simulation_state_fields;
  // So do the replay scenes' presentation stream and its reader.
  friend struct scene_presentation;

  // The picture, 2D, 3D and frame-history state.
  render3d::renderer_state renderer_;
  picture::compositor compositor_;
  history::frame_history frames_;
  history::walk_lookups walk_lookups_{frames_};
  // The tile layers' row-scroll query while a smoothed picture is drawn.
  const std::function<bool(int layer, float* rows)> row_scroll_query_ =
      [this](int layer, float* rows) { return frames_.smoothed_row_scroll(layer, rows); };
  // The caller's parts a smoothed picture is collected into (null: the
  // board's own way), and whether this picture had to go to the CPU.
  picture::gpu_parts* smooth_parts_ = nullptr;
  bool smooth_parts_on_cpu_ = false;
  presented_state presented_;
  redraw_information redraw_;
  std::shared_ptr<replay_decode_cache> decode_cache_;
  uint64_t restored_frames_ = 0;

  std::vector<int16_t> audio_samples_;
  bool game_shown_ = false;
  bool external_link_exchange_ = false;
  int32_t line_counter_ = 0;
  std::array<uint8_t, 3> latched_buttons_{0xff, 0xff, 0xff};

  regions images_;
  std::string_view game_handle_;
  bool isolated_playback_ = false;

  game::gameplay_callbacks gameplay_;
  const game::presentation* presentation_ = nullptr;
  const game::profile* profile_ = nullptr;
  const game::controls* controls_ = nullptr;

  v60_cpu cpu_;
  tile_generator tiles_;
  tiles::tile_layers layers_;
  // Destroyed before the tiles it reads; its destruction waits for a pending job.
  sky::sky_state sky_;

  uint64_t frame_counter_ = 0;
  std::vector<uint8_t> work_ram_;
  std::array<int64_t, 2> list_written_frame_{-1, -1};
  std::vector<uint16_t> colour_table_;
  std::vector<uint32_t> palette_colours_;
  uint64_t tile_colour_changes_ = 0;
  uint16_t control_latch_ = 0;

  double budget_carry_ = 0.0;
  bool draw_at_frame_end_ = true;
  bool boot_screen_ = true;
  bool booted_ = false;
  bool record_logic_frames_ = false;
  bool smoothing_ = false;

  // Smoothed drawing's steps (smoothed_picture.cpp): the walk set to draw a
  // logic frame, the picture composed, the probe of an extrapolation, the
  // choice between blending and carrying on, the scroll after a cut, the
  // draw with its hook, and the redraw of the last smoothed picture.
  void walk_logic_frame(const logic_frame& drawn, bool blend_applies, float weight);
  void compose_smoothed_picture();
  bool probe_extrapolation();
  void choose_smoothed_frame(double w, bool cut);
  void check_scroll_after_cut();
  void draw_smoothed_picture(double t);
  void redraw_smoothed_picture();
  // A picture drawn once more, whole on the CPU, as a repeat render.
  void render_again_on_cpu(double t, bool redraw);

  // V60 PC of the executing instruction, as the read filters and the write log see it.
  uint32_t current_pc() const { return cpu_.m_reg[v60_reg::pc]; }
  // Whether the game's read filter sees the reads of this moment: those of
  // the code in its program-counter range (often one instruction).
  bool read_filtered() const;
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
  // the hooks set now: no read page while a filter of all reads is set, none
  // in the 32-bit read filter's range while that one is, no write page
  // that the write log or the watched word lies in. Renewed at every line.
  void share_pages_with_cpu();
  std::array<uint8_t*, 256> cpu_write_pages_{};
  std::array<const uint8_t*, 256> cpu_read_pages_{};  // less the 32-bit read filter's range
  // The V60's device page for the I/O window's 64 KB page (none while a
  // filter of all reads is set): its byte reads as read8 makes them, without
  // the bus between.
  std::array<v60_device_page, 256> cpu_device_pages_{};
  static uint8_t window_page_read8(void* board, uint32_t address);
  // The byte each address of the I/O window reads, for the device page's
  // byte sources; made once the I/O board is fitted.
  void give_window_sources();
  static constexpr uint32_t window_bytes = 0x1000;
  std::array<const uint8_t*, window_bytes> window_sources_{};
  // A byte of the I/O window at a 24-bit address within it: a register is
  // the low byte of its word; the high byte reads all ones.
  uint8_t window_byte(uint32_t a);
  int32_t cpu_watched_page_ = -2;  // left out for on_watch_write; -1 none, -2 not built
  // The switches this board was built with, and the write watch they ask for.
  const machine_switches switches_;
  const write_watch watch_;

  // 5248 / the game's cycles per instruction: the V60's budget a scanline.
  double line_budget_ = 0.0;

  std::vector<uint8_t> nvram_;
  std::array<std::vector<uint16_t>, 2> display_lists_;
  std::vector<uint16_t> palette_ram_;
  std::unique_ptr<kxcomm> link_;
  // Owned devices; declared last so that they go before the images they read.
  interrupt_controller interrupts_;
  board_timers timers_;
  uart_link uart_;
  rom_bank_register rom_bank_;
  ::io_window io_;
  eeprom_image substitute_eeprom_ = [] {
    eeprom_image blank{};
    blank.fill(0xff);
    return blank;
  }();
  coprocessor_window coprocessor_;
  std::unique_ptr<kxaudio> sound_board_;
  // This machine's log record: what its chips and devices report while it
  // runs counts here, and it tells this cabinet's repeats when it ends.
  log_record log_;
};
