// The replay camera on the board: the request the game module installed, the
// list and logic frames it reads, and its outputs handed to the 3D (camera
// matrix, projection scale, the car's extra object) and to the sky (scroll and
// shift).
#include <optional>
#include <vector>

#include "machine/karvex.h"
#include "video/render3d/replay_camera.h"

namespace {

// The camera's view of a logic frame's slots. The frame's own records say
// nothing about cars: the game's replay-car hook decides from the slots'
// identities and records.
std::vector<render3d::replay_slot> replay_slots(const history::logic_frame& frame) {
  // The result keeps the frame's order and length, so index k means the same slot in both.
  std::vector<render3d::replay_slot> slots(frame.slots.size());
  for (size_t k = 0; k < frame.slots.size(); ++k) {
    const history::logic_slot& slot = frame.slots[k];
    slots[k].matrix = slot.pose;
    slots[k].words = slot.identities;
    slots[k].extra_records = slot.annotations;
    slots[k].skipped = slot.special_pass;
    // Ids of 1 and below, negative ones included, become 0, so the camera sees no object number
    // for them: 1 gives 0, 7 gives 7.
    slots[k].object_number = slot.object_id > 1 ? static_cast<uint32_t>(slot.object_id) : 0;
  }
  return slots;
}

std::vector<render3d::car_pose> car_poses(const std::vector<history::pose_record>& records) {
  std::vector<render3d::car_pose> poses;
  poses.reserve(records.size());
  for (const history::pose_record& r : records) poses.push_back(render3d::read_car_pose(r.bytes));
  return poses;
}

}  // namespace

// Fills one input record, from the two logic frames when smoothing and from the current display
// list otherwise, runs the camera on it, and then hands the result to the renderer and the
// compositor.
void karvex::replay_camera() {
  render3d::renderer_state& r = renderer_;
  const replay_camera_override& o = compositor_.replay_override;
  render3d::replay_camera_inputs in;
  // These values are matched to the request's fields by position, so their order has to follow its
  // declaration.
  in.request = {
      o.x,         o.y, o.z, o.yaw, o.pitch, o.view, o.mounted != 0, o.car, o.recorded_view != 0,
      o.valid != 0};
  in.isolated_playback = isolated_playback_;
  in.free_camera_on = r.cameras.free_camera_on;
  in.look_back_view = r.cameras.look_back_view;
  in.is_replay_car = &gameplay_.is_replay_car;
  in.smoothed = r.smooth.on;

  const history::logic_frame& drawn = frames_.draw_from_older ? frames_.older : frames_.newer;
  std::vector<render3d::replay_slot> slots;
  std::vector<render3d::car_pose> poses;
  std::vector<render3d::car_pose> older_poses;
  if (in.smoothed) {
    in.list = r.smooth.list;
    slots = replay_slots(drawn);
    poses = car_poses(drawn.poses);
    older_poses = car_poses(frames_.older.poses);
    in.frame1_drawn = !frames_.draw_from_older;
    in.cut = frames_.blend_cut;
    in.weight = r.smooth.weight;
    in.camera_rotation_valid = frames_.camera_blend_active;
    in.camera_rotation = frames_.blended_camera_rotation;
    // The history's matrix methods work on the slot in walk_slot and take no slot argument, so the
    // look-up sets it before it asks.
    in.lookups.smoothed_matrix = [this](int32_t slot, uint32_t, render3d::matrix34& out) {
      frames_.walk_slot = slot;
      return frames_.smoothed_matrix(out);
    };
    in.lookups.smoothed_object_matrix =
        [this](int32_t slot, int32_t record, const render3d::matrix34& m, render3d::matrix34& out) {
          frames_.walk_slot = slot;
          frames_.smoothed_object_matrix(record, m, out);
        };
    in.lookups.smoothed_scroll = [this](int32_t, float& x, float& y) {
      frames_.smoothed_scroll(x, y, 4);
    };
  } else if (r.list_complete()) {
    // Without smoothing the list is read only when it is complete. If it is not, the slots and
    // poses stay empty and the camera still runs.
    r.select_list();
    const int list = r.current_list & 1;
    in.list = display_lists_[list].data();
    const history::list_tracking& tracking = frames_.lists[list];
    in.camera_seen = tracking.camera_position.found;
    in.camera_word = tracking.camera_position.word;
    in.object_numbers = tracking.word_object_ids;
    poses = car_poses(tracking.list_poses);
    // The poses come from the list itself, but the slots come from the newer logic frame.
    slots = replay_slots(frames_.newer);
  }
  in.drawn_slots = slots;
  in.drawn_poses = poses;
  in.list_poses = poses;
  in.frame0_poses = older_poses;
  const int64_t previous = static_cast<int64_t>(frame_counter_) - 1;
  // The ring is indexed by frame modulo 16, so the stored frame number must be checked too. At
  // frame 37 the previous one is 36, in entry 4; an entry left there by frame 20 is refused. Frame
  // 0 has no predecessor, and its -1 must not become an index.
  in.previous_scroll =
      previous >= 0 && frames_.scroll_ring[previous % 16].frame == static_cast<int32_t>(previous);
  in.scroll_words = {frames_.tile_word(0x5002), frames_.tile_word(0x5006)};
  // The walk's slot is the history's; the camera's look-ups leave it as it was.
  const int32_t walk_slot = frames_.walk_slot;
  const render3d::replay_camera_outputs out = render3d::replay_camera(in);
  frames_.walk_slot = walk_slot;
  // The look-ups share the history with the drawing, so no pointer is left on a slot the camera
  // asked about.
  frames_.current_source_pose = nullptr;
  frames_.current_target_pose = nullptr;
  frames_.current_partner_light = nullptr;

  render3d::place_replay_camera_outputs(r, out);
  // These are written on every call, also when the camera is inactive, so an old shift or scroll
  // does not linger.
  compositor_.replay_camera_set = out.active;
  compositor_.replay_sky_shift = out.sky_shift;
  compositor_.replay_sky_scroll_valid = out.sky_scroll_valid;
  compositor_.replay_sky_scroll = out.sky_scroll;
}

std::vector<uint32_t> karvex::replay_camera_cars() const {
  const std::vector<render3d::replay_slot> slots = replay_slots(frames_.newer);
  const std::vector<render3d::car_pose> poses = car_poses(frames_.newer.poses);
  return render3d::replay_camera_cars(slots, poses, &gameplay_.is_replay_car);
}

std::optional<render3d::car_pose> karvex::find_replay_car(uint32_t object_number) const {
  // Searches the newer frame in record order and returns the first match; a second record with the
  // same number is not reached.
  for (const history::pose_record& record : frames_.newer.poses) {
    const render3d::car_pose pose = render3d::read_car_pose(record.bytes);
    if (pose.object_number == object_number) return pose;
  }
  return std::nullopt;
}
