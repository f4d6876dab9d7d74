// Replay scenes: everything a playback machine needs to draw one recorded
// frame again without running the game (the RAMs, the renderer's memories,
// the presentation state and the three logic frames), kept in a chunk store
// that a chain of scenes shares; and the cache that makes consecutive
// restores into one machine cheap.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "machine/karvex.h"
#include "video/history/scene_storage.h"

// A captured scene, immutable once made.
struct karvex::render_scene {
  std::string_view game_id;
  history::scene_packet presentation;
  std::array<std::shared_ptr<history::scene_packet>, 3> logic;  // older, newer, oldest
  std::shared_ptr<history::ram_packet> nvram;
  std::shared_ptr<history::ram_packet> work_ram;
  std::shared_ptr<history::scene_storage> storage;
  uint64_t logic_records = 0;
  std::shared_ptr<const history::raw_page_vector> polygon_pages;
  std::shared_ptr<const history::raw_page_vector> texture_pages;
  std::shared_ptr<const history::raw_page_vector> character_pages;
};

// A logic frame a restore decoded, and the packet it came from.
struct karvex::scene_restore_refs {
  std::weak_ptr<history::scene_packet> packet;
  std::shared_ptr<logic_frame> frame;
};

struct karvex::replay_decode_cache {
  std::array<history::ram_decode_entry, 2> ram;  // NVRAM, then work RAM
  std::array<scene_restore_refs, 3> logic;       // older, newer, oldest
  history::packet_decode_cache presentation;
  std::array<history::packet_decode_cache, 3> logic_streams;  // the last decoded at each place
  // The polygon and texture pages the last restore put into the machine:
  // a page that is still the same and not written since is not copied again.
  std::shared_ptr<const history::raw_page_vector> polygon_pages;
  std::shared_ptr<const history::raw_page_vector> texture_pages;
};
