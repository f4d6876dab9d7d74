/*
 * Builds the board from a game's images and joins its CPU, devices, renderer, compositor and frame
 * history, largely by handing them pointers and callbacks into the board itself. Those pointers
 * tie everything to one object at a fixed address, which is why the order of steps in the
 * constructor matters. After construction the methods mostly forward to the renderer, compositor
 * or history. Operations that can resize the frame share one helper, which keeps the 3D view and
 * the GPU picture checks in step with the bitmap. Switching smooth mode also drops the picture
 * recorded for redrawing.
 */
#include "machine/karvex.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <utility>

#include "base/log/log.h"
#include "board/game/registry.h"
#include "board/ioboard/ioboard.h"
#include "machine/address_map.h"
#include "video/render3d/palette.h"

namespace {

// The per-line budget 5248 / cycles per instruction; a profile whose value
// cannot give a budget is a fault of the game module.
double line_budget_for(const game::profile& profile) {
  // A profile value of 8 gives 5248 / 8 = 656 budget units a line.
  const double budget = karvex::line_budget_cycles / profile.cycles_per_instruction;
  // Written as a negated range so that NaN fails as well: every comparison with NaN is false. A
  // divisor of 0 gives infinity and a negative one a negative budget, and both end here too.
  if (!(budget >= 0.0 && budget < 1e9)) {
    // The id is printed with an explicit length, so it needs no terminating zero.
    log_event("board", "board: game \"%.*s\" has an invalid cycles per instruction (%g)\n",
              static_cast<int>(profile.id.size()), profile.id.data(),
              profile.cycles_per_instruction);
    std::abort();
  }
  return budget;
}

// The 3D window follows the frame's scale and side width.
void place_view_in_frame(karvex& board) {
  // Dereferences the view, so the renderer must have been allocated before this runs.
  board.renderer().view->take_frame_geometry(
      static_cast<float>(board.compositor().geometry.render_scale),
      board.compositor().geometry.hi_res_raster,
      static_cast<float>(board.compositor().geometry.side_width));
}

}  // namespace

// Members are initialised in the order the class declares them, not in the order listed here. The
// source is moved from first, so later entries read images_ instead. The I/O window looks up its
// controls directly because controls_ is still null until the body runs.
karvex::karvex(regions&& source, const machine_switches& switches)
    : images_(std::move(source)),
      game_handle_(images_.game),
      isolated_playback_(images_.isolated_playback),
      cpu_(*this),
      layers_(),
      work_ram_(board_map::work_ram.size(), 0),
      colour_table_(24576, 0),
      palette_colours_(8192, 0),
      switches_(switches),
      watch_(switches.board),
      nvram_(board_map::nvram.size(), 0xff),
      display_lists_{std::vector<uint16_t>(32768), std::vector<uint16_t>(32768)},
      palette_ram_(8192, 0),
      interrupts_(cpu_),
      uart_(interrupts_),
      io_(game::game_controls(images_.game)),
      coprocessor_(cpu_, gameplay_) {
  // The CPU's pointers lead back into this same object, which would go wrong in a copied board.
  // io_window_read takes its polling cycle off the budget through m_live_cycles.
  cpu_.m_live_cycles = &cpu_.m_cycles;
  cpu_.m_opcode_bus = this;
  // Both spaces use the board as their bus; the flag is what tells a program access from an I/O
  // access.
  cpu_.m_program_space = {this, false};
  cpu_.m_io_space = {this, true};
  cpu_.m_program = &cpu_.m_program_space;
  cpu_.m_io = &cpu_.m_io_space;
  // On the 24-bit map this start address falls at 0xfffff0, sixteen bytes below the top.
  cpu_.m_start_pc = 0xfffffff0;

  presentation_ = &game::game_presentation(game_handle_);
  profile_ = &game::game_profile(game_handle_);
  controls_ = &game::game_controls(game_handle_);
  line_budget_ = line_budget_for(*profile_);

  cpu_.m_irq_ack = [this] { return interrupts_.acknowledge(); };

  // The game's factories receive a board that is only partly built: its records are set, but the
  // frame buffer and the renderer's memory do not exist yet and no I/O board is attached.
  gameplay_ = game::create_game_gameplay(game_handle_, *this);
  auto xgu_functions = game::create_game_xgu_hle(game_handle_, *this);
  coprocessor_.hle_run = std::move(xgu_functions.first);
  coprocessor_.hle_reset = std::move(xgu_functions.second);

  map_pages();
  share_pages_with_cpu();

  // The compositor is called directly, since the board's own alloc_frame_buffer would place a view
  // that alloc_renderer has yet to create. The buffer comes first because alloc_renderer ends by
  // reading the frame geometry.
  compositor_.alloc_frame_buffer();
  alloc_renderer();
  reset_free_camera();
  // The compositor holds the board's record from the start: its pointers do
  // not move, and every drawing hands it afresh.
  compositor_.take_inputs(picture_inputs());
  // Fields given by address, such as smoothing_ and the frame counter, let the history see later
  // changes without being told.
  frames_.board = {.renderer = &renderer_,
                   .frame_counter = &frame_counter_,
                   .work_ram = &work_ram_,
                   .tile_ram = &tiles_.tile_ram,
                   .presentation = presentation_,
                   .gameplay = &gameplay_,
                   .picture = &compositor_.geometry,
                   .v60_registers = cpu_.m_reg,
                   .smoothing = &smoothing_,
                   .keep_logic_frames = &record_logic_frames_,
                   .read_memory32 = [this](uint32_t address) { return read_memory32(address); },
                   .log_smooth = switches.video.log_smooth,
                   .no_turn_blend = switches.video.no_turn_blend};

  if (isolated_playback_) renderer_.place_replay_camera = [this] { replay_camera(); };
  cpu_.m_log_unhandled = switches.chips.v60_log;
  layers_.skipped_layers = switches.video.tile_skip;
  // Without a program image, or with xgu_sim set, no low-level coprocessor is created here, hence
  // the null test before its log switch is set.
  if (!images_.xgu_program.empty() && !switches.board.xgu_sim) {
    xgu_lle::create(coprocessor_.low_level, images_.xgu_program, images_.copro_tables,
                    images_.copro_data);
  }
  if (coprocessor_.low_level)
    coprocessor_.low_level->core.log_unhandled = switches.chips.mb86233_log;
  if (!switches.board.io_standin) io_.attach_io_board(images_.ioboard, images_.ioboard2);
  give_window_sources();
}

karvex::~karvex() = default;

uint16_t karvex::read_list_control(int index) const {
  return renderer_.read_list_control(index);
}

void karvex::write_list_control(int index, uint16_t data, uint16_t mask) {
  renderer_.write_list_control(index, data, mask);
}

uint32_t karvex::write_palette(uint32_t index, uint16_t data, uint16_t mask) {
  // The raw entry, its 24-bit colour and the change counter are handed over together. A direct
  // store into palette_ram_ would leave the other two behind.
  return render3d::write_palette({palette_ram_, palette_colours_, &tile_colour_changes_}, index,
                                 data, mask);
}

void karvex::alloc_renderer() {
  renderer_.switches.from_start = switches_.video;
  renderer_.allocate();
  render3d::board_inputs& in = renderer_.board;
  // The renderer keeps bare addresses into these vectors, so resizing one later would leave it
  // reading freed memory.
  in.lists = {display_lists_[0].data(), display_lists_[1].data()};
  in.list_written_frame = &list_written_frame_;
  in.palette_ram = palette_ram_.data();
  in.palette_colours = palette_colours_.data();
  in.shading_table = colour_table_.data();
  in.polygon_rom = images_.polygons;
  in.frame_counter = &frame_counter_;
  in.presentation = presentation_;
  in.gameplay = &gameplay_;
  in.picture = &compositor_.geometry;
  // Guards the index below at compile time: 0x1138 is byte 4408, so the work RAM must hold at
  // least 4409 bytes.
  static_assert(board_map::work_ram.size() > 0x1138);
  in.scene = &work_ram_[0x1138];
  in.isolated_playback = isolated_playback_;
  place_view_in_frame(*this);
}

void karvex::end_list_frame(int run) {
  renderer_.end_list_frame(run != 0);
}

void karvex::display_list_walk(bitmap_rgb32& bitmap, const rectangle& clip, int overlay_pass) {
  // Done before the walk on each call, so a picture walked for both overlay passes does it twice.
  renderer_.view->update_turn();
  renderer_.display_list_walk(bitmap, clip, overlay_pass);
}

// A new frame-buffer size compares the next GPU pictures with the CPU's again.
template <typename change>
static void change_frame_buffer(karvex& board, render3d::renderer_state& renderer,
                                const change& apply) {
  // The frame is a reference and shows the new size once the change is applied; the old width and
  // height must therefore be copied first.
  const bitmap_rgb32& frame = board.picture();
  const int32_t width = frame.width, height = frame.height;
  apply();
  if (frame.width != width || frame.height != height) renderer.reset_gpu3d_checks();
  // Placed again even when the bitmap kept its size, because the view depends on the scale and
  // side width.
  place_view_in_frame(board);
}

void karvex::set_render_scale(int n) {
  change_frame_buffer(*this, renderer_,
                      [&] { compositor_.set_render_scale(n, switches_.board.fixed_raster); });
}

void karvex::set_aspect(float a) {
  change_frame_buffer(*this, renderer_, [&] { compositor_.set_aspect(a); });
}

void karvex::alloc_frame_buffer() {
  change_frame_buffer(*this, renderer_, [&] { compositor_.alloc_frame_buffer(); });
}

bool karvex::copy_render_settings(const karvex& source) {
  // Three answers are possible: empty when the game has no hook, otherwise its yes or no. The
  // renderer receives which one it was.
  std::optional<bool> game_answer;
  if (gameplay_.accepts_render_settings_from) {
    game_answer = gameplay_.accepts_render_settings_from(source);
  }
  bool changed = renderer_.copy_render_settings(source.renderer_, game_answer);
  const picture::picture_geometry& from = source.compositor_.geometry;
  // Each setting is compared before it is set, so equal machines cause no resize and report no
  // change. Differences go through the board's own setters, which also carry out the follow-up
  // work.
  if (compositor_.geometry.render_scale != from.render_scale) {
    set_render_scale(from.render_scale);
    changed = true;
  }
  if (compositor_.geometry.aspect != from.aspect) {
    set_aspect(from.aspect);
    changed = true;
  }
  if (compositor_.edge_smoothing_on != source.compositor_.edge_smoothing_on) {
    compositor_.edge_smoothing_on = source.compositor_.edge_smoothing_on;
    changed = true;
  }
  if (smoothing_ != source.smoothing_) {
    set_smoothing(source.smoothing_);
    changed = true;
  }
  if (sky_.background_filter() != source.sky_.background_filter()) {
    sky_.set_background_filter(source.sky_.background_filter());
    changed = true;
  }
  return changed;
}

bool karvex::gpu3d_startup_test(int repeats, double* cpu_ms, double* gpu_ms, int64_t* differing) {
  const bitmap_rgb32& frame = compositor_.geometry.frame_bitmap;
  return renderer_.gpu3d_startup_test(frame.width, frame.height, repeats, cpu_ms, gpu_ms,
                                      differing);
}

bool karvex::copy_picture_from(const karvex& other) {
  return compositor_.geometry.copy_picture_from(other.compositor_.geometry);
}

void karvex::note_list_write(int list, uint32_t word_index) {
  frames_.note_list_write(list, word_index);
}

void karvex::note_scroll_write(uint32_t address) {
  frames_.note_scroll_write(address);
}

bool karvex::record_logic_frame(bool draw) {
  return frames_.record_logic_frame(draw);
}

void karvex::clear_logic_frames() {
  frames_.clear_logic_frames();
}

void karvex::set_smoothing(bool on) {
  // Setting the mode it already has keeps the recorded redraw.
  if (on == smoothing_) return;
  smoothing_ = on;
  redraw_.redraw_recorded = false;
  // Called after the flag is stored, since the history reads smoothing_ through the pointer it was
  // given at construction.
  frames_.smoothing_changed();
}

void karvex::blend_slots(const logic_frame& a, const logic_frame& b, double x) {
  frames_.blend_slots(a, b, x);
}

bool karvex::smoothed_matrix(float pose[12]) {
  history::pose_matrix blended{};
  // On false the caller's array is left untouched.
  if (!frames_.smoothed_matrix(blended)) return false;
  std::copy(blended.begin(), blended.end(), pose);
  return true;
}

void karvex::lookup_view_override(const unsigned key[8], float& a, float& b) const {
  history::view_key view{};
  std::copy_n(key, view.size(), view.begin());
  frames_.lookup_view_override(view, a, b);
}

void karvex::smoothed_object_matrix(int annotation, const float in[12], float out[12]) const {
  // Input and output pass through local copies, so both may be the same array. Unlike
  // smoothed_matrix, this writes the output on every call.
  history::pose_matrix from{};
  history::pose_matrix to{};
  std::copy_n(in, from.size(), from.begin());
  frames_.smoothed_object_matrix(annotation, from, to);
  std::copy(to.begin(), to.end(), out);
}

bool karvex::frame_shows_object(unsigned value) const {
  return frames_.frame_shows_object(value);
}

int karvex::smooth_status(float& weight, int& older_frame, int& newer_frame,
                          float* mean_position) const {
  return frames_.smooth_status(weight, older_frame, newer_frame, mean_position);
}

bool karvex::row_scroll_at(int row, int scene, double x, float& value) const {
  return frames_.row_scroll_at(row, scene, x, value);
}

void karvex::draw_with_row_scroll(double t) {
  // A picture whose row scroll is written into tile RAM is composed on the
  // CPU; the parts setting comes back however the draw ends.
  struct parts_setting {
    bool& setting;
    // The same field is given twice below: the reference binds to it, while this member copies its
    // value from before the draw.
    bool kept;
    ~parts_setting() { setting = kept; }
  } parts{compositor_.compose_parts, compositor_.compose_parts};
  // The history calls back into the board through these functions. Tile words are written with the
  // full mask, replacing both bytes. The layer number is cut to 0-7, so 9 would reach cache 1, and
  // a built_frame of -1 marks that cache as not built.
  frames_.draw_with_row_scroll(
      t, {.write_tile = [this](uint32_t word,
                               uint16_t value) { tiles_.write_tile_ram(word, value, 0xffff); },
          .compose = [this] { compose_smoothed_picture(); },
          .invalidate_layer = [this](int layer) { layers_.caches[layer & 7].built_frame = -1; },
          .compose_on_cpu =
              [this] {
                compositor_.compose_parts = false;
                // Only a draw collecting parts for a caller needs this mark; it outlasts the draw,
                // unlike compose_parts, which is put back.
                if (smooth_parts_ != nullptr) smooth_parts_on_cpu_ = true;
              },
          .remainder = &layers_.offset_layer});
}

bool karvex::game_ready() const {
  if (!profile_->ready_word) return true;
  // Kept in 64 bits so the bounds check cannot wrap: 0xfffffffe + 4 is 0x100000002 and is refused,
  // where 32 bits would give 2 and pass.
  const uint64_t offset = *profile_->ready_word;
  // A word outside the work RAM reads 0.
  if (offset + 4 > work_ram_.size()) return false;
  const uint8_t* bytes = work_ram_.data() + offset;
  // Joining the four bytes with OR tests for non-zero without regard to byte order or alignment:
  // 00 00 01 00 counts as ready.
  return (bytes[0] | bytes[1] | bytes[2] | bytes[3]) != 0;
}
