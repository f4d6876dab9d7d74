// Slot matching for frames seen through captured cameras: slots pair by the
// objects they show (object ids, pinned kinds, identities), and each placed
// slot gets the matrix in the older view it moves from, found through world
// space so that an object standing still in the world stays still while the
// camera moves.
#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "board/game/records.h"
#include "video/history/frame_history.h"

namespace history {

namespace {

// Pairs the slots of two frames and works out where each slot of the newer one comes from,
// expressed in the older camera's view. Pairing runs from object ids over pinned kinds to
// identities that occur once per frame, each pass building on or replacing the result of the one
// before. The source pass then tests these pairs against the distances moved and may dissolve them
// again. Slots still without a source finally borrow the world motion of another slot of their
// object, so that pass has to come last.
std::array<double, 3> translation_of(const matrix4& m) {
  return {m[0][3], m[1][3], m[2][3]};
}

double distance(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Widening before the shift keeps the high word: (2, 5) becomes 0x200000005. Records and slots
// must be keyed with the same order of words to meet.
uint64_t pair_key(uint32_t high, uint32_t low) {
  return uint64_t{high} << 32 | low;
}

}  // namespace

namespace {

// Fills `groups` with the frame's slots that draw something, by object id.
// The map is kept between calls: its lists are emptied, not its entries, so
// an id without slots has an empty list.
void fill_slot_groups(const logic_frame& frame, slot_groups& groups) {
  // Bounds the growth from ids that no longer occur: with 100 slots, the map is dropped once it
  // holds more than 264 ids.
  if (groups.size() > 2 * frame.slots.size() + 64) groups.clear();
  for (auto& entry : groups) entry.second.clear();
  for (size_t k = 0; k < frame.slots.size(); ++k) {
    const logic_slot& slot = frame.slots[k];
    // Slots are added in rising index order, which the pairing by position within a group relies
    // on.
    if (!slot.identities.empty()) groups[slot.object_id].push_back(static_cast<int32_t>(k));
  }
}

}  // namespace

slot_groups group_slots_by_object_id(const logic_frame& frame) {
  slot_groups groups;
  fill_slot_groups(frame, groups);
  return groups;
}

// pairing receives indices into the older frame, or pairing_unpaired. A source is meaningful only
// where has_source is 1; elsewhere it stays the identity. The parameters hide the members of the
// same name, so older can well be the history's oldest frame here.
void frame_history::match_slots_by_camera(const logic_frame& older, const logic_frame& newer,
                                          std::vector<int32_t>& pairing,
                                          std::vector<matrix4>& sources,
                                          std::vector<uint8_t>& has_source) {
  const size_t n_slots = newer.slots.size();
  matrix4 identity{};
  for (int k = 0; k < 4; ++k) identity[k][k] = 1.0;
  pairing.assign(n_slots, pairing_unpaired);
  sources.assign(n_slots, identity);
  has_source.assign(n_slots, 0);
  static const std::vector<uint32_t> no_pins;
  const std::vector<uint32_t>& pins =
      board.presentation != nullptr ? board.presentation->pinned_ids : no_pins;
  const auto pinned = [&](const logic_slot& slot) {
    return slot.centre_match ||
           std::find(pins.begin(), pins.end(), identity_of(slot)) != pins.end();
  };
  // The high word keeps slots with centre_match apart from those pinned by identity, so the two
  // kinds cannot pair even with equal identities.
  const auto pin_key = [](const logic_slot& slot) {
    return slot.centre_match ? pair_key(1, identity_of(slot)) : pair_key(0, identity_of(slot));
  };

  const matrix4 camera_older = to_matrix4(older.camera);
  const matrix4 camera_newer = to_matrix4(newer.camera);
  const matrix4 to_world_older = affine_inverse(camera_older);
  const matrix4 to_world_newer = affine_inverse(camera_newer);
  // The newer frame seen through the older camera.
  const matrix4 view_change = affine_multiply(camera_older, to_world_newer);
  std::vector<matrix4>& world_poses = working.world_poses;
  world_poses.resize(n_slots);
  for (size_t k = 0; k < n_slots; ++k) {
    world_poses[k] = affine_multiply(to_world_newer, to_matrix4(newer.slots[k].pose));
  }
  const auto world_newer = [&](size_t k) -> const matrix4& { return world_poses[k]; };

  // 1. Pairing by object id.
  slot_groups& older_groups = working.older_groups;
  slot_groups& newer_groups = working.newer_groups;
  fill_slot_groups(older, older_groups);
  fill_slot_groups(newer, newer_groups);
  for (const auto& [id, later] : newer_groups) {
    const auto found = older_groups.find(id);
    if (later.empty() || found == older_groups.end() || found->second.empty()) continue;
    const std::vector<int32_t>& earlier = found->second;
    // With equally many slots on both sides, the order alone decides and identities are not
    // compared. Otherwise the n-th slot of an identity takes the n-th of the same identity:
    // identities 7, 7, 9 against later 7, 9 pair the first 7 and the 9.
    if (identified(id) && earlier.size() == later.size()) {
      for (size_t n = 0; n < later.size(); ++n) pairing[later[n]] = earlier[n];
      continue;
    }
    std::unordered_map<uint32_t, std::vector<int32_t>> earlier_by_identity;
    for (int32_t m : earlier) earlier_by_identity[identity_of(older.slots[m])].push_back(m);
    std::unordered_map<uint32_t, size_t> taken;
    for (int32_t k : later) {
      const uint32_t identity = identity_of(newer.slots[k]);
      const auto match = earlier_by_identity.find(identity);
      size_t& next = taken[identity];
      if (match != earlier_by_identity.end() && next < match->second.size()) {
        pairing[k] = match->second[next];
      }
      next += 1;
    }
  }

  // 2. Pinned slots pair only with their own kind.
  std::unordered_map<uint64_t, std::vector<int32_t>> older_pins;
  for (size_t m = 0; m < older.slots.size(); ++m) {
    if (pinned(older.slots[m]))
      older_pins[pin_key(older.slots[m])].push_back(static_cast<int32_t>(m));
  }
  std::unordered_map<uint64_t, size_t> pins_met;
  for (size_t k = 0; k < n_slots; ++k) {
    const logic_slot& slot = newer.slots[k];
    if (!pinned(slot)) continue;
    const uint64_t key = pin_key(slot);
    size_t& before = pins_met[key];
    const auto found = older_pins.find(key);
    // Overwrites what the pass by object id chose, also with pairing_unpaired when the older frame
    // has fewer slots under this key.
    pairing[k] = found != older_pins.end() && before < found->second.size() ? found->second[before]
                                                                            : pairing_unpaired;
    before += 1;
  }

  // 3. How often each identity occurs in both frames.
  std::unordered_map<uint32_t, int32_t> identity_count;
  std::unordered_map<uint32_t, int32_t> last_older;
  for (size_t m = 0; m < older.slots.size(); ++m) {
    if (older.slots[m].identities.empty()) continue;
    identity_count[identity_of(older.slots[m])] += 1;
    last_older[identity_of(older.slots[m])] = static_cast<int32_t>(m);
  }
  for (const logic_slot& slot : newer.slots) {
    if (!slot.identities.empty()) identity_count[identity_of(slot)] += 1;
  }
  const auto occurs_twice = [&](uint32_t identity) {
    const auto found = identity_count.find(identity);
    // Asked for a slot of the newer frame, a count of 2 means one more occurrence in either frame.
    // If that is in the newer frame too, last_older has no entry and the slot stays unpaired.
    return found != identity_count.end() && found->second == 2;
  };

  // 4. Unidentified singles seen once in each frame.
  for (size_t k = 0; k < n_slots; ++k) {
    const logic_slot& slot = newer.slots[k];
    if (slot.object_id != 1 || slot.identities.empty() || pairing[k] != pairing_unpaired) continue;
    if (!occurs_twice(identity_of(slot))) continue;
    const auto found = last_older.find(identity_of(slot));
    if (found != last_older.end()) pairing[k] = found->second;
  }

  // 5. Objects the older frame holds only as records of another slot (made
  // when a slot first looks for one).
  std::unordered_map<uint64_t, std::vector<matrix4>> older_records;
  bool records_made = false;
  const auto make_records = [&] {
    records_made = true;
    for (const logic_slot& slot : older.slots) {
      if (slot.object_id != 1 || slot.centre_match) continue;
      const matrix4 pose = to_matrix4(slot.pose);
      for (const object_record& record : slot.annotations) {
        if (record.object_number < 2 || record.has_matrix == 0) continue;
        // The record's matrix is relative to its slot, so the product with the slot's pose gives
        // the object as seen in the older view.
        older_records[pair_key(record.object_number, record.polygon)].push_back(
            affine_multiply(pose, to_matrix4(record.matrix)));
      }
    }
  };

  // 6. Sources.
  std::vector<uint8_t> placed_by_record(n_slots, 0);
  for (size_t k = 0; k < n_slots; ++k) {
    const logic_slot& slot = newer.slots[k];
    if (slot.identities.empty()) continue;
    const std::array<double, 3> p = position_of(slot.pose);
    // Makes the tolerances below relative to depth: at depth 50, 0.01 * s is 0.5. The lower bound
    // keeps them above zero close to the camera.
    const double s = std::max(0.1, std::abs(p[2]));
    const int32_t partner = pairing[k];
    // Pinned slots move within the view, so the partner's pose is taken as it stands, with no
    // camera change applied.
    if (pinned(slot)) {
      if (partner >= 0) {
        sources[k] = to_matrix4(older.slots[partner].pose);
        has_source[k] = 1;
      }
      continue;
    }
    if (slot.object_id == 1) {
      const matrix4 seen = affine_multiply(view_change, to_matrix4(slot.pose));
      sources[k] = seen;
      has_source[k] = 1;
      if (partner < 0) continue;
      const matrix4 own = to_matrix4(older.slots[partner].pose);
      // Compares two explanations for the older position: how far the camera's motion alone shifts
      // the slot in the view, and how far it lies from its partner there.
      const double moved_by_camera = distance(translation_of(seen), p);
      const double moved_from_partner = distance(translation_of(own), p);
      // The camera hardly shifts the slot, so the source seen through the older camera is kept.
      // Dropping the partner is what makes camera_blend treat the slot as standing in the world.
      if (moved_by_camera <= 0.01 * s) {
        pairing[k] = pairing_unpaired;
      } else if (moved_from_partner <= 0.01 * s) {
        sources[k] = own;
      } else if (occurs_twice(identity_of(slot)) && moved_from_partner < 0.25 * moved_by_camera) {
        sources[k] = own;
      } else {
        pairing[k] = pairing_unpaired;
      }
      continue;
    }
    // The object may have been drawn as a sub-object of another slot before. The slot then gets a
    // source but no partner, since no older slot corresponds to it.
    if (identified(slot.object_id) && partner < 0) {
      if (!records_made) make_records();
      const auto found =
          older_records.find(pair_key(static_cast<uint32_t>(slot.object_id), identity_of(slot)));
      if (found == older_records.end()) continue;
      const std::array<double, 3> world = translation_of(world_newer(k));
      const matrix4* best = nullptr;
      double best_distance = std::numeric_limits<double>::infinity();
      // The nearest in the world; the first met on equal distances.
      for (const matrix4& entry : found->second) {
        const double d = distance(translation_of(affine_multiply(to_world_older, entry)), world);
        if (best == nullptr || d < best_distance) {
          best = &entry;
          best_distance = d;
        }
      }
      sources[k] = *best;
      has_source[k] = 1;
      placed_by_record[k] = 1;
      continue;
    }
    if (partner < 0) continue;
    sources[k] = to_matrix4(older.slots[partner].pose);
    has_source[k] = 1;
    if (identified(slot.object_id)) {
      const double jump = distance(translation_of(affine_multiply(to_world_older, sources[k])),
                                   translation_of(world_newer(k)));
      // More than 20 units in the world counts as a different object, not as motion. With pairing
      // and source both removed, the slot can still receive the motion of its group below.
      if (jump > 20.0) {
        pairing[k] = pairing_unpaired;
        has_source[k] = 0;
      }
    }
  }

  // 7. The other slots of an object move with it.
  for (const auto& [id, group] : newer_groups) {
    if (!identified(id) || group.empty()) continue;
    int32_t reference = -1;
    // A slot placed from a record is preferred as the reference; a paired slot with a source
    // serves only when there is none.
    for (int32_t k : group) {
      if (placed_by_record[k] != 0) {
        reference = k;
        break;
      }
    }
    if (reference < 0) {
      for (int32_t k : group) {
        if (pairing[k] >= 0 && !pinned(newer.slots[k]) && has_source[k] != 0) {
          reference = k;
          break;
        }
      }
    }
    if (reference < 0) continue;
    // Takes the reference's newer world pose back to its older one. Applied to the other slots, it
    // keeps their position relative to the reference, as for parts of one rigid object.
    const matrix4 motion = affine_multiply(affine_multiply(to_world_older, sources[reference]),
                                           affine_inverse(world_newer(reference)));
    for (int32_t k : group) {
      // Only slots with neither partner nor source are filled in, so no result of the passes above
      // is overwritten.
      if (k == reference || pairing[k] >= 0 || has_source[k] != 0 || pinned(newer.slots[k]))
        continue;
      sources[k] = affine_multiply(camera_older, affine_multiply(motion, world_newer(k)));
      has_source[k] = 1;
    }
  }
}

}  // namespace history
