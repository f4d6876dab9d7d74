// The display-list walk: every command of the current list applied to the
// view, the RAMs and the decoder, and the flush of a view's quads.
#include <cmath>

#include "board/game/gameplay.h"
#include "board/game/records.h"
#include "video/render3d/render_state.h"

namespace render3d {

namespace {

// Compares the floats exactly, so a listed centre must equal the value the walk computes. For a
// window that is the value after the y flip but before the wide shift: a list word of 38 has to be
// listed as 384. A null list matches nothing.
bool listed_centre(const std::vector<game::hud_centre>* centres, float x, float y) {
  if (centres == nullptr) return false;
  for (const game::hud_centre& c : *centres) {
    if (c.x == x && c.y == y) return true;
  }
  return false;
}

// The low 16 bits of a list value as a signed number.
float low_signed(uint32_t value) {
  // The upper half of the word is dropped before the sign is taken, so 0x0001fff0 gives -16.
  return static_cast<float>(static_cast<int16_t>(value & 0xffff));
}

// Calls on_walk_end when the walk is left, also by an exception.
struct walk_end_call {
  // Points at the game's own function object, which must outlive the walk. It stays null for a
  // redraw, and an empty function is skipped as well.
  const std::function<void()>* hook = nullptr;
  ~walk_end_call() {
    if (hook != nullptr && *hook) (*hook)();
  }
};

}  // namespace

void renderer_state::flush_view(bitmap_rgb32& bitmap, const rectangle& clip) {
  // A redraw pass draws no quads here: moving the cursors back to the segment starts discards
  // whatever it decoded, and the triangles and seam edges go with it.
  if (redraw_pass) {
    store.quad_cursor = store.quad_segment;
    store.point_cursor = store.point_segment;
    rt_triangles.clear();
    seams.edges.clear();
    return;
  }
  // Seam quads go in before the view's quads are ordered; outside a smoothed
  // picture the edges are dropped.
  if (smooth.on) {
    close_seams();
  } else {
    seams.edges.clear();
  }
  if (store.pending_quads() > 0) {
    order_quads();
    flush_quads(bitmap, clip);
  }
  // Cleared only after the flush, because gpu3d_batch takes its lights and its hierarchy from
  // these triangles, and they must not reach the next view.
  rt_triangles.clear();
  store.end_segment(gpu_frame_open);
}

// Draws the records attached to one matrix load. Each record may change the light, matrix,
// brightness and blend, and all four are put back before the next one. The matrix goes back to
// list_matrix, not to a saved copy, so the caller must have loaded list_matrix already.
void renderer_state::draw_extra_records(std::span<const game::extra_model> records,
                                        const matrix34& list_matrix, float depth_cell,
                                        uint32_t object_number, bool world, bool look_back,
                                        bool smoothed) {
  view_t& v = *view;
  // The records share one depth cell of their own, starting from the walk's.
  float record_depth_cell = depth_cell;
  for (size_t j = 0; j < records.size(); ++j) {
    const game::extra_model& record = records[j];
    const std::array<float, 3> saved_light = v.light;
    if (record.has_light) {
      // The cache is emptied both before and after a record with a light and a box, so colours
      // made under one light are not reused under the other.
      if (record.has_box) colour_cache.clear();
      v.set_light(record.light[0], record.light[1], record.light[2]);
    }
    if (record.has_matrix) {
      // Starts as the record's own matrix, which stays in force when the walk is not smoothed.
      matrix34 own = record.matrix;
      const auto index = static_cast<int32_t>(j);
      if (smoothed && smooth.lookups != nullptr) {
        smooth.lookups->smoothed_object_matrix(smooth.walk_slot, index, record.matrix, own);
        blend_matrices load;
        matrix34 counterpart{};
        if (smooth.lookups->record_counterpart(smooth.walk_slot, index, load, counterpart) &&
            load.active) {
          // The two frames' matrices of the record itself, for the decoder's
          // blended shading.
          const std::array<float, 3>& l = record.has_light ? v.light : saved_light;
          smooth.blend = {true,
                          compose_matrix(load.first, counterpart),
                          compose_matrix(load.second, own),
                          {l[0], l[1], l[2], 1.0f}};
        }
      }
      // The record's matrix is combined with the list's, so the record moves along with the object
      // it is attached to.
      v.matrix = compose_matrix(list_matrix, own);
    }
    brightness_factor = record.brightness;
    quad* const from = store.quad_cursor;
    decode_object(record.texture, record.polygon, record.size, record_depth_cell,
                  record.object_number != 0 ? record.object_number : object_number,
                  record.has_box ? &record.box : nullptr, look_back, world);
    brightness_factor = 1.0f;
    // The quads between the saved cursor and the current one are those of this record. gpu3d_batch
    // later compares the stamped word with the shadow receiver bound.
    for (quad* q = from; q < store.quad_cursor; ++q) q->polygon_address = record.polygon;
    if (record.has_light && record.has_box) colour_cache.clear();
    smooth.blend = {};
    v.light = saved_light;
    v.matrix = list_matrix;
  }
}

// Leaves the default axis untouched when the current list has no marked object. In the layout of
// matrix command 11, the offsets read here are values 3 to 5 for the direction and 9 to 11 for the
// centre.
void renderer_state::read_look_back_axis() {
  if (smooth.on) {
    read_smoothed_look_back_axis();
    return;
  }
  const list_objects& observed = observed_lists[current_list & 1];
  if (!observed.look_back_marked) return;
  const list_reader list = current_reader();
  const uint32_t p = observed.look_back_position;
  look_back_axis_t& axis = cameras.look_back_axis;
  axis.centre = {list.real(p + 20), list.real(p + 22), list.real(p + 24)};
  std::array<float, 3> d{list.real(p + 8), list.real(p + 10), list.real(p + 12)};
  const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  // A marked object without a usable direction keeps the upright axis.
  if (length > 0.0f && std::isfinite(length)) {
    axis.direction = {d[0] / length, d[1] / length, d[2] / length};
  } else {
    axis.direction = {0.0f, 1.0f, 0.0f};
  }
}

// Runs in three ways. A drawing walk decodes and draws the objects, a redraw pass decodes them but
// discards the quads, and a walk with a non-zero overlay_pass decodes only the objects of command
// 65. All three still follow the window, matrix, scale and light commands, because later objects
// depend on that state.
void renderer_state::display_list_walk(bitmap_rgb32& bitmap, const rectangle& clip,
                                       int overlay_pass) {
  const game::presentation* rules = board.presentation;
  const game::gameplay_callbacks* hooks = board.gameplay;
  const auto tracing_wanted = [&] { return rt_shadows_on() || rt_reflections_on(); };

  // The hierarchy count starts again with every drawing walk; the walk's end
  // keeps only the cache slots it took.
  const bool drawing_walk = !redraw_pass && overlay_pass == 0;
  // Each way out of a drawing walk, including the two early returns below, has to make the
  // matching end_walk_hierarchies call.
  if (drawing_walk) begin_walk_hierarchies();
  skip_frame = true;
  if (board.isolated_playback && place_replay_camera) place_replay_camera();
  // A smoothed walk reads the drawn logic frame's copy of the list, whatever
  // the status and control words say.
  if (smooth.on) {
    if (smooth.list == nullptr) {
      if (drawing_walk) end_walk_hierarchies();
      return;
    }
    smooth.walk_slot = 0;
    smooth.slot_objects_drawn = false;
    smooth.blend = {};
  } else if (!list_complete()) {
    if (drawing_walk) end_walk_hierarchies();
    return;
  } else {
    select_list();
  }
  // Only a drawing walk lets a full store accept geometry again; redraw and overlay passes inherit
  // the refusal.
  if (!redraw_pass && overlay_pass == 0) store.begin_frame();
  walk_records_left = geometry_store::point_capacity * 2;

  // Reset first, because reading the axis can return without writing it. This also has to follow
  // select_list, since the marks are looked up by the current list.
  cameras.look_back_axis = look_back_axis_t{};
  if (cameras.look_back_view && !cameras.free_camera_on) read_look_back_axis();

  view_t& v = *view;
  v.reset_matrix();
  // Command 12 sets hud_view and command 3 sets hud_window, and both hold until the next such
  // command. An object counts as part of the world only while both are false.
  bool hud_view = false;
  bool hud_window = false;
  bool scale_seen = false;
  std::array<float, 2> last_scale{};
  uint32_t object_number = 0;
  float depth_cell = 0.0f;
  bool replay_object_drawn = false;
  std::array<float, 12> list_matrix = v.matrix;
  // The six values of the last window and the two of the last projection
  // centre: the key of the viewport's recorded projection scale.
  std::array<uint32_t, 8> viewport_key{};

  // Declared after the early returns, so a walk that never starts calls neither hook. The end hook
  // is set only once on_walk_begin has returned, and it runs after the last flush.
  walk_end_call end_call;
  if (hooks != nullptr && !redraw_pass) {
    if (hooks->on_walk_begin) hooks->on_walk_begin();
    end_call.hook = &hooks->on_walk_end;
  }

  const list_reader list = current_reader();
  const list_objects& observed = observed_lists[current_list & 1];

  // Works out the scale from the last command 9, then lets the smoothed lookup replace it, then
  // the replay camera, which applies to world views only. The window's HUD state is a parameter
  // because command 3 calls this before it updates hud_window.
  const auto scale_rule = [&](bool window_hud) {
    float a = last_scale[0];
    float b = last_scale[1];
    if (smooth.on && smooth.lookups != nullptr)
      smooth.lookups->lookup_view_override(viewport_key, a, b);
    if (cameras.replay_camera_active && replay.projection_scale_valid && !hud_view && !window_hud) {
      a = replay.projection_scale[0];
      b = replay.projection_scale[1];
    }
    v.set_scale(4.0f * a, 4.0f * b);
  };
  const auto stamp_quads = [this](quad* from, uint32_t polygon_address) {
    for (quad* q = from; q < store.quad_cursor; ++q) q->polygon_address = polygon_address;
  };

  uint32_t cursor = 0;
  uint64_t budget = max_list_items;
  // The command limit ends the walk even if the list never reaches a command that stops it.
  for (uint32_t commands = 0; commands < max_list_commands; ++commands) {
    const uint32_t opcode = list.value(cursor);
    rt_capture =
        overlay_pass == 0 && tracing_wanted() ? !hud_view && !hud_window && !redraw_pass : false;
    uint32_t length = 0;
    // Command 2 has no length known in advance; its case finds the end by going through the
    // polygons. For the others, a failed length leaves the loop, and the flush after it still
    // draws what was gathered.
    if (opcode != 2 && !command_length(list, cursor, length)) break;
    switch (opcode) {
      case 1: {
        // Leaves the switch only, so the cursor still moves past the command.
        if (overlay_pass != 0) break;
        const bool world = !hud_view && !hud_window;
        // The replay's extra object is drawn once per walk, just before the first world object,
        // under its own matrix.
        if (!replay_object_drawn && world && cameras.replay_camera_active &&
            replay.extra_object_valid) {
          const std::array<float, 12> saved = v.matrix;
          v.matrix = replay.extra_matrix;
          decode_object(replay.extra_texture, replay.extra_polygon, replay.extra_size, depth_cell,
                        replay.extra_object_number, nullptr, false, true);
          v.matrix = saved;
          replay_object_drawn = true;
        }
        const bool look_back = world && cameras.look_back_view && !cameras.free_camera_on;
        // Taken after the replay's extra object, so that object's quads do not get this command's
        // polygon word.
        quad* const from = store.quad_cursor;
        const uint32_t polygon = list.value(cursor + 4);
        // Between two logic frames the object may have a blended matrix of
        // its own, for this object only.
        matrix34 blended{};
        const bool own_matrix =
            smooth.on && smooth.lookups != nullptr &&
            smooth.lookups->smoothed_matrix(smooth.walk_slot, polygon, blended, smooth.blend);
        if (own_matrix) v.matrix = blended;
        decode_object(list.value(cursor + 2), polygon, list.value(cursor + 6), depth_cell,
                      object_number, nullptr, look_back, world);
        if (own_matrix) v.matrix = list_matrix;
        // Cleared even when no blended matrix was used, so nothing left in it can shade the next
        // object.
        smooth.blend = {};
        stamp_quads(from, polygon);
        break;
      }
      case 2:
        // Both calls return the position after the polygons, hence the subtraction. A pass that
        // skips the polygons still needs their length to reach the next command.
        if (overlay_pass != 0 || (board.isolated_playback && (hud_view || hud_window))) {
          length = inline_polygon_length(list, cursor) - cursor;
        } else {
          length = build_inline_polygons(cursor) - cursor;
        }
        break;
      case 3: {
        // The quads gathered so far belong to the old window and must be drawn before it changes.
        flush_view(bitmap, clip);
        // The key holds the raw list words, without the y flip or the wide shift.
        for (uint32_t k = 0; k < 6; ++k) viewport_key[k] = list.value(cursor + 2 + 2 * k);
        const float cx = low_signed(list.value(cursor + 4));
        // The list's y runs the other way, so the window's two y ends trade places: list values of
        // 0 and 384 become 422 and 38.
        const float cy = 422.0f - low_signed(list.value(cursor + 6));
        const float x0 = low_signed(list.value(cursor + 8));
        const float y1 = 422.0f - low_signed(list.value(cursor + 10));
        const float x1 = low_signed(list.value(cursor + 12));
        const float y0 = 422.0f - low_signed(list.value(cursor + 14));
        const bool window_is_hud =
            listed_centre(rules ? &rules->hud_window_centres : nullptr, cx, cy);
        // A listed HUD window moves out to its side of a wide frame.
        const float shift = wide_shift_at(cx, cy, true);
        v.set_window(cx + shift, cy, x0 + shift, x1 + shift, y0, y1);
        if (scale_seen) scale_rule(window_is_hud);
        hud_window = window_is_hud;
        break;
      }
      case 4:
      case 5:
        // A logic frame's list does not write the memories again.
        if (!smooth.on) apply_memory_command(list, cursor, budget);
        break;
      case 6:
        apply_memory_command(list, cursor, budget);
        break;
      case 7:
        v.set_specular_on(list.word(cursor + 2));
        break;
      case 9:
        last_scale = {list.real(cursor + 2), list.real(cursor + 4)};
        scale_seen = true;
        scale_rule(hud_window);
        break;
      case 10:
        v.set_light(list.real(cursor + 2), list.real(cursor + 4), list.real(cursor + 6));
        break;
      case 11: {
        for (uint32_t k = 0; k < 12; ++k) list_matrix[k] = list.real(cursor + 2 + 2 * k);
        v.load_matrix(list_matrix);
        if (smooth.on) {
          const bool world = !hud_view && !hud_window;
          smoothed_matrix_load(list_matrix, object_number, depth_cell, world,
                               world && cameras.look_back_view && !cameras.free_camera_on,
                               overlay_pass);
          break;
        }
        // The observed tables are keyed by the wrapped list position. A matrix without an entry
        // resets the object number to 0 instead of keeping the previous object's.
        const uint32_t word = cursor & list_mask;
        object_number = word < observed.object_numbers.size() ? observed.object_numbers[word] : 0;
        // An overlay pass needs the object number for command 65, but not the extra records.
        if (overlay_pass != 0) break;
        colour_cache.clear();
        const auto found = observed.extra_records.find(word);
        if (found == observed.extra_records.end()) break;
        const bool world = !hud_view && !hud_window;
        draw_extra_records(found->second, list_matrix, depth_cell, object_number, world,
                           world && cameras.look_back_view && !cameras.free_camera_on, false);
        break;
      }
      case 12: {
        const float x = list.real(cursor + 2);
        const float y = list.real(cursor + 4);
        viewport_key[6] = list.value(cursor + 2);
        viewport_key[7] = list.value(cursor + 4);
        hud_view = listed_centre(rules ? &rules->hud_view_centres : nullptr, x, y);
        v.set_projection_centre(x + wide_shift_at(x, y, false), y);
        // hud_view may just have changed, and with it whether the replay's scale applies.
        if (scale_seen) scale_rule(hud_window);
        break;
      }
      case 65:
        if (cameras.free_camera_on || board.isolated_playback) break;
        // Noted in every pass that gets here, although the objects are decoded only in an overlay
        // pass.
        overlay_objects_seen = true;
        if (overlay_pass != 0) {
          decode_object(list.value(cursor + 2), list.value(cursor + 4), list.value(cursor + 6),
                        depth_cell, object_number, nullptr, false, false);
        }
        break;
      default:
        break;
    }
    cursor += length;
  }
  // Draws the last window's quads, which no further command 3 would flush.
  flush_view(bitmap, clip);
  rt_capture = false;
  if (drawing_walk) end_walk_hierarchies();
}

}  // namespace render3d
