// Replay scenes: the presentation stream written from the board and read
// back into it, the capture of a scene and its restore into an isolated
// playback machine.
#include "machine/replay_scenes.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <string>
#include <vector>

#include "base/log/log.h"

using history::scene_reader;
using history::scene_stream;

namespace {

// Row-scroll records a layer's history holds at most.
constexpr size_t row_scroll_records_kept = 4;
constexpr size_t list_words = 0x8000;

// The colour table goes through the stream as raw bytes, 256 entries of 16 bytes, 4096 in all.
// Another entry size would move every field that follows it.
static_assert(sizeof(render3d::colour_entry) == 16 &&
              std::is_trivially_copyable_v<render3d::colour_entry>);

// A board memory read in place (the renderer and the tiles keep pointers
// into it): only a vector of its own length is taken, another length clears
// the flag.
template <typename Value>
void read_in_place(scene_reader& r, std::vector<Value>& memory) {
  static_assert(std::is_trivially_copyable_v<Value>);
  const uint64_t n = r.count(sizeof(Value));
  if (r.valid && n != memory.size()) r.valid = false;
  r.take(memory.data(), memory.size() * sizeof(Value));
}

// A per-word vector of the list tracking: empty, or one entry per list word.
template <typename Value>
void read_per_word(scene_reader& r, std::vector<Value>& into) {
  std::vector<Value> values;
  // Reading goes into a local vector first, so a refused or cut-off one leaves the board's vector
  // as it was. Lengths 0 and 32768 are taken; 100 is not.
  r.get_vector(values);
  if (r.valid && !values.empty() && values.size() != list_words) r.valid = false;
  if (r.valid) into = std::move(values);
}

// The word is written only behind a true flag. read_position makes the same choice from the flag,
// and the two must change together or the rest of the stream is read out of step.
void put_position(scene_stream& s, const history::list_position& position) {
  history::put_flag(s, position.found);
  if (position.found) history::put(s, position.word);
}

history::list_position read_position(scene_reader& r) {
  history::list_position position;
  position.found = r.get_flag();
  if (position.found) position.word = r.get<uint32_t>();
  return position;
}

}  // namespace

// The presentation stream reaches the board's own fields.
struct scene_presentation {
  // The order of these writes is the format: read takes the values back in the same order and with
  // the same widths, with no names to find them by. The section marks have no counterpart in read,
  // so a field added here needs its partner there, at the same place.
  static void write(const karvex& b, scene_stream& s) {
    using namespace history;
    mark_section(s, "frame");
    put<uint64_t>(s, b.frame_counter_);

    mark_section(s, "display-lists");
    put_vector(s, b.display_lists_[0]);
    put_vector(s, b.display_lists_[1]);
    // The width is spelled out in the call, so the stream keeps its layout even if the member's
    // own type changes.
    put<int64_t>(s, b.list_written_frame_[0]);
    put<int64_t>(s, b.list_written_frame_[1]);
    put<uint16_t>(s, b.renderer_.list_control[0]);
    put<uint16_t>(s, b.renderer_.list_control[1]);
    put<int32_t>(s, b.renderer_.recorded_list);

    mark_section(s, "materials");
    put_vector(s, b.palette_ram_);
    put_vector(s, b.colour_table_);
    // Exactly 8192 colours are written whatever the palette's length: a shorter one is filled up
    // with zeros, a longer one is cut.
    std::array<uint32_t, 8192> colours{};
    std::copy_n(b.palette_colours_.begin(), std::min(colours.size(), b.palette_colours_.size()),
                colours.begin());
    put_array(s, colours);
    const render3d::view_t* view = b.renderer_.view.get();
    // With no view a blank one is written, so the stream has the same fields in both cases and
    // read needs no flag to tell them apart.
    const render3d::view_t blank{};
    if (view == nullptr) view = &blank;
    put_bytes(s, view->colours.data(), sizeof view->colours);
    put_array(s, view->light);
    put<uint8_t>(s, view->specular_on);

    const frame_history& h = b.frames_;
    mark_section(s, "scroll");
    put_flag(s, b.compositor_.replay_camera_set);
    put_flag(s, b.sky_.sky_backdrop_on);
    put<int32_t>(s, h.last_cut_frame);
    for (const scroll_entry& e : h.scroll_ring) put_scroll_entry(s, e);
    for (const row_scroll_snapshot& snapshot : h.row_scroll_ring)
      put_row_scroll_snapshot(s, snapshot);
    put(s, h.scroll_fraction_x);
    put(s, h.scroll_fraction_y);
    put_flag(s, h.x_matched);
    put_flag(s, h.y_matched);
    put_flag(s, h.half_phase);
    put<int64_t>(s, h.scroll_write_frame);

    for (const list_tracking& list : h.lists) {
      mark_section(s, "list-metadata");
      put_vector(s, list.word_object_ids);
      put_vector(s, list.word_kinds);
      mark_section(s, "list-visibility");
      put_visibility(s, list.list_visibility);
      put<int64_t>(s, list.last_noted_frame);
      mark_section(s, "list-geometry");
      // The number of entries goes first, then a word index and its records for each; read loops
      // by that count.
      put<uint64_t>(s, list.word_annotations.size());
      for (const auto& [word, records] : list.word_annotations) {
        put<uint32_t>(s, word);
        put_object_records(s, records);
      }
      mark_section(s, "list-camera");
      put_array(s, list.captured_camera);
      put_flag(s, list.captured_camera_valid);
      put_position(s, list.light_position);
      put_position(s, list.camera_position);
      mark_section(s, "list-replay-cameras");
      put_vector(s, list.list_poses);
    }

    mark_section(s, "tiles");
    for (const std::vector<row_scroll_record>& records : h.row_scroll_history)
      put_vector(s, records);
    put_vector(s, b.tiles_.tile_ram);

    mark_section(s, "gameplay");
    // Without a save hook an empty vector is written, which read takes as nothing to load.
    std::vector<uint8_t> game_data;
    if (b.gameplay_.save_scene_data) game_data = b.gameplay_.save_scene_data();
    put_vector(s, game_data);
  }

  // Stores every value read back into the field it came from; a value that
  // would not fit the board clears the flag and is not stored.
  static void read(karvex& b, scene_reader& r) {
    using namespace history;
    // Values are read in groups into locals, and a group is stored only if the flag still holds
    // after it. Groups stored before a later failure stay in the board, so the caller has to look
    // at the reader's flag to know whether the whole state was taken.
    const uint64_t frame = r.get<uint64_t>();
    if (r.valid) b.frame_counter_ = frame;

    read_in_place(r, b.display_lists_[0]);
    read_in_place(r, b.display_lists_[1]);
    // A braced list is evaluated from left to right, so the two reads happen in stream order. As
    // arguments of an ordinary function call they would have no fixed order.
    std::array<int64_t, 2> written{r.get<int64_t>(), r.get<int64_t>()};
    std::array<uint16_t, 2> control{r.get<uint16_t>(), r.get<uint16_t>()};
    const int32_t recorded = r.get<int32_t>();
    // The value names one of the two display lists, so anything but 0 or 1 clears the flag, and
    // the written frames and control words read with it are dropped too.
    if (r.valid && (recorded < 0 || recorded > 1)) r.valid = false;
    if (r.valid) {
      b.list_written_frame_ = written;
      b.renderer_.list_control = control;
      b.renderer_.recorded_list = recorded;
    }

    read_in_place(r, b.palette_ram_);
    read_in_place(r, b.colour_table_);
    std::array<uint32_t, 8192> colours{};
    r.get_array(colours);
    if (r.valid && b.palette_colours_.size() != colours.size()) r.valid = false;
    if (r.valid) std::copy(colours.begin(), colours.end(), b.palette_colours_.begin());
    std::array<render3d::colour_entry, 256> view_colours{};
    // The view's values are read even when the renderer has no view, because the reader must move
    // past them to reach the scroll section.
    r.take(view_colours.data(), sizeof view_colours);
    std::array<float, 3> light{};
    r.get_array(light);
    const uint8_t specular = r.get<uint8_t>();
    if (r.valid && b.renderer_.view) {
      b.renderer_.view->colours = view_colours;
      b.renderer_.view->light = light;
      b.renderer_.view->specular_on = specular;
    }

    frame_history& h = b.frames_;
    const bool replay_set = r.get_flag();
    const bool sky_on = r.get_flag();
    const int32_t last_cut = r.get<int32_t>();
    if (r.valid) {
      b.compositor_.replay_camera_set = replay_set;
      b.sky_.sky_backdrop_on = sky_on;
      h.last_cut_frame = last_cut;
    }
    std::array<scroll_entry, 16> ring;
    for (scroll_entry& e : ring) read_scroll_entry(r, e);
    if (r.valid) h.scroll_ring = ring;
    std::array<row_scroll_snapshot, 16> snapshots;
    for (row_scroll_snapshot& snapshot : snapshots) read_row_scroll_snapshot(r, snapshot);
    if (r.valid) h.row_scroll_ring = snapshots;
    const float fraction_x = r.get<float>();
    const float fraction_y = r.get<float>();
    const bool x_matched = r.get_flag();
    const bool y_matched = r.get_flag();
    const bool half_phase = r.get_flag();
    const int64_t write_frame = r.get<int64_t>();
    if (r.valid) {
      h.scroll_fraction_x = fraction_x;
      h.scroll_fraction_y = fraction_y;
      h.x_matched = x_matched;
      h.y_matched = y_matched;
      h.half_phase = half_phase;
      h.scroll_write_frame = write_frame;
    }

    for (list_tracking& list : h.lists) {
      read_per_word(r, list.word_object_ids);
      read_per_word(r, list.word_kinds);
      std::vector<visibility_record> visibility;
      read_visibility(r, visibility);
      const int64_t noted = r.get<int64_t>();
      if (r.valid) {
        list.list_visibility = std::move(visibility);
        list.last_noted_frame = noted;
      }
      // A word index and an empty record vector: twelve bytes at least.
      const uint64_t entries = r.count(12);
      std::map<uint32_t, std::vector<object_record>> annotations;
      // The loop ends as soon as the flag clears, so a wrong count does not keep it running. If a
      // word index comes twice, the later records replace the earlier ones.
      for (uint64_t i = 0; i < entries && r.valid; ++i) {
        const uint32_t word = r.get<uint32_t>();
        std::vector<object_record> records;
        read_object_records(r, records);
        if (r.valid) annotations[word] = std::move(records);
      }
      if (r.valid) list.word_annotations = std::move(annotations);
      std::array<float, 12> camera{};
      r.get_array(camera);
      const bool camera_valid = r.get_flag();
      const list_position light_at = read_position(r);
      const list_position camera_at = read_position(r);
      if (r.valid) {
        list.captured_camera = camera;
        list.captured_camera_valid = camera_valid;
        list.light_position = light_at;
        list.camera_position = camera_at;
      }
      std::vector<pose_record> poses;
      r.get_vector(poses);
      if (r.valid) list.list_poses = std::move(poses);
    }

    for (std::vector<row_scroll_record>& history : h.row_scroll_history) {
      std::vector<row_scroll_record> records;
      r.get_vector(records);
      if (r.valid && records.size() > row_scroll_records_kept) r.valid = false;
      if (r.valid) history = std::move(records);
    }
    std::vector<uint16_t> tile_ram;
    r.get_vector(tile_ram);
    // The tile RAM goes in through the tile generator, not by a plain copy, and its refusal counts
    // as a failed read.
    if (r.valid && !b.tiles_.restore_tile_changes(tile_ram)) r.valid = false;

    std::vector<uint8_t> game_data;
    r.get_vector(game_data);
    // The game's data comes last, when the board's own fields are already stored. Data with no
    // hook to load it is a failure, not something to skip.
    if (r.valid && !game_data.empty()) {
      const auto& load = b.gameplay_.load_scene_data;
      if (!load || !load(game_data)) r.valid = false;
    }
  }
};

void karvex::write_presentation(const karvex& board, history::scene_stream& stream) {
  scene_presentation::write(board, stream);
}

// ---- Capture ----

namespace {

// The capture's log: on for this capture, and what each step added.
struct capture_log {
  bool on = false;
  history::scene_accounting entries;
  // Does nothing while the log is off, so callers need no check of their own. Amounts under one
  // key add up: three new 3D packets of 64 show as 192.
  void add(const char* key, uint64_t bytes) {
    if (on) entries[key] += bytes;
  }
};

// Estimates the memory held by the delta states, from capacities and not sizes, since a vector
// keeps its reserved room. The factors 24 and 48 stand for the elements themselves: room for 10
// pages adds 240.
uint64_t raw_cache_of(const history::scene_storage& storage) {
  uint64_t sum = 0;
  for (const history::ram_delta_state& state : storage.ram_deltas) {
    sum += state.copy.capacity() + state.keyframes.capacity() + 24 * state.pages.capacity();
  }
  sum += 24 * storage.presentation_deltas.capacity();
  for (const auto& section : storage.presentation_deltas) {
    sum += 48 * section.capacity();
    for (const history::piece_delta_state& state : section) sum += state.base_bytes.capacity();
  }
  return sum;
}

}  // namespace

// Builds a new scene beside the one passed in, which serves as the base for shared storage and
// pages. The caller's pointer is replaced only at the very end, so an error text means it still
// holds the earlier scene. The storage is shared, however, and may already have taken in parts of
// the failed capture.
std::string karvex::capture_replay_scene(const karvex& board,
                                         std::shared_ptr<const render_scene>& scene,
                                         uint64_t& allocated) {
  using namespace history;
  if (board.line_counter_ != 0) return "replay scene capture requires a frame boundary";
  if (scene && scene->game_id != board.game_handle_) return "replay scene capture game differs";

  // Starts the count afresh: the caller gets the bytes of this capture, not a running sum.
  allocated = 232;
  capture_log log;
  const std::optional<std::string>& switch_text = board.switches_.video.log_replay_scenes;
  // The text "all" logs every capture. Any other text logs two frames in 300: 600 and 601 are
  // logged, 602 is not.
  log.on = switch_text.has_value() && (*switch_text == "all" || board.frame_counter_ % 300 < 2);
  log.add("scene-wrapper", 232);

  auto made = std::make_shared<render_scene>();
  made->game_id = board.game_handle_;
  // Scenes captured one after another share a single storage, so the delta states and chunks of
  // the last capture are there for this one. Only the first capture makes and counts a new
  // storage.
  if (scene) {
    made->storage = scene->storage;
  } else {
    made->storage = std::make_shared<scene_storage>();
    allocated += 8760;
    log.add("storage", 8760);
  }
  scene_storage& storage = *made->storage;

  // The helpers add to the running total, so the difference from this mark is what one step cost.
  // The mark has to be taken again before each step.
  uint64_t before = allocated;
  // Delta state 0 belongs to the NVRAM and 1 to the work RAM. Swapping them between captures would
  // set one memory against the other's kept copy.
  made->nvram =
      capture_ram_pages(board.nvram_, storage.ram_deltas[0], storage.packed_chunks, allocated);
  if (!made->nvram) return "replay scene RAM compression failed";
  log.add("nvram-pages", allocated - before);
  before = allocated;
  made->work_ram =
      capture_ram_pages(board.work_ram_, storage.ram_deltas[1], storage.packed_chunks, allocated);
  if (!made->work_ram) return "replay scene RAM compression failed";
  log.add("work-ram-pages", allocated - before);

  const render3d::renderer_state& renderer = board.renderer_;
  before = allocated;
  // The earlier scene's page vector is passed along so that its pages can be shared; the first
  // capture has none and passes null.
  made->polygon_pages =
      share_raw_pages(renderer.polygon_ram.data(), renderer.polygon_ram.size(),
                      scene ? scene->polygon_pages : nullptr, storage.raw_pages, allocated);
  log.add("polygon-pages", allocated - before);
  before = allocated;
  made->texture_pages =
      share_raw_pages(renderer.texture_ram.data(), renderer.texture_ram.size(),
                      scene ? scene->texture_pages : nullptr, storage.raw_pages, allocated);
  log.add("texture-pages", allocated - before);
  before = allocated;
  const std::vector<uint16_t>& characters = board.tiles_.char_ram;
  made->character_pages = share_raw_pages(
      reinterpret_cast<const uint8_t*>(characters.data()), characters.size() * sizeof(uint16_t),
      scene ? scene->character_pages : nullptr, storage.raw_pages, allocated);
  log.add("character-pages", allocated - before);

  scene_stream presentation;
  write_presentation(board, presentation);
  std::string error =
      pack_stream(presentation, made->presentation, storage.packed_chunks, storage.piece_chunks,
                  storage.table, &storage.presentation_deltas, allocated,
                  log.on ? &log.entries : nullptr, "presentation-", &storage.presentation_reuse);
  if (!error.empty()) return error;

  // The storage is measured before the loop, and the loop then adds the three raw logic streams,
  // which are kept for comparison with the next capture.
  uint64_t raw_cache = raw_cache_of(storage);
  const std::array<const logic_frame*, 3> frames{&board.frames_.older, &board.frames_.newer,
                                                 &board.frames_.oldest};
  std::array<recent_3d_packet, 3> recent;
  for (size_t i = 0; i < frames.size(); ++i) {
    scene_stream stream;
    write_logic_frame(stream, *frames[i]);
    std::shared_ptr<scene_packet> packet;
    // A logic frame whose bytes match one of the last capture takes over that packet. This helps
    // when a frame has merely moved from newer to older since then. The entries hold the packets
    // weakly, so one whose scenes are gone gives null and the search goes on.
    for (const recent_3d_packet& entry : storage.recent_3d) {
      if (entry.bytes == stream.bytes) packet = entry.packet.lock();
      if (packet) break;
    }
    // Frames can also be equal within one capture: if all three are alike, the first is packed and
    // the other two point to its packet.
    for (size_t j = 0; j < i && !packet; ++j) {
      if (recent[j].bytes == stream.bytes) packet = made->logic[j];
    }
    if (!packet) {
      packet = std::make_shared<scene_packet>();
      allocated += 64;
      log.add("3d-packets", 64);
      error =
          pack_stream(stream, *packet, storage.packed_chunks, storage.piece_chunks, storage.table,
                      nullptr, allocated, log.on ? &log.entries : nullptr, "3d-");
      if (!error.empty()) return error;
      // Counts packets that were really packed; reused ones do not raise it.
      storage.logic_records += 1;
    }
    made->logic[i] = packet;
    recent[i].packet = packet;
    recent[i].bytes = std::move(stream.bytes);
    raw_cache += recent[i].bytes.capacity();
  }
  // Only growth beyond the highest level so far is charged. With a peak of 1000, a level of 1200
  // adds 200, and a later 1100 adds nothing.
  if (raw_cache > storage.raw_cache_peak) {
    allocated += raw_cache - storage.raw_cache_peak;
    log.add("raw-cache", raw_cache - storage.raw_cache_peak);
    storage.raw_cache_peak = raw_cache;
  }
  // Replaced only after the loop, because the search above reads the old entries for each of the
  // three frames, and an error return leaves them in place.
  storage.recent_3d = std::move(recent);
  made->logic_records = storage.logic_records;

  if (log.on) {
    log_event("replay",
              "replay scene frame=%llu presentation=%zu chunks=%zu logic_records=%zu "
              "allocated=%zu\n",
              static_cast<unsigned long long>(board.frame_counter_),
              static_cast<size_t>(made->presentation.raw_size),
              made->presentation.references.size(), static_cast<size_t>(made->logic_records),
              static_cast<size_t>(allocated));
    for (const auto& [key, bytes] : log.entries) {
      log_event("replay", "replay scene section=%s allocated=%zu\n", key.c_str(),
                static_cast<size_t>(bytes));
    }
  }
  scene = std::move(made);
  return "";
}

// ---- Restore ----

namespace {

// Whether a page vector fits a RAM of `length` bytes.
bool pages_fit(const std::shared_ptr<const history::raw_page_vector>& pages, size_t length) {
  // The division counts whole pages, so a memory of ten and a half pages takes at most ten. A
  // missing vector fits, as there is nothing to copy.
  return !pages || pages->size() <= length / history::scene_page_bytes;
}

void copy_pages(const std::shared_ptr<const history::raw_page_vector>& pages, uint8_t* ram) {
  if (!pages) return;
  for (size_t i = 0; i < pages->size(); ++i) {
    // An empty entry leaves the memory at that page as it is; it is not cleared.
    if ((*pages)[i])
      std::memcpy(ram + i * history::scene_page_bytes, (*pages)[i]->data(),
                  history::scene_page_bytes);
  }
}

// The renderer's written marks and the scene's pages are addressed with the same index, which is
// right only while both page sizes agree.
static_assert(render3d::renderer_state::memory_page_bytes == history::scene_page_bytes);

// Puts a scene's pages into a renderer memory, leaving out the pages that
// the restore before (`last`) put there and nothing has written since; the
// pages made good lose their marks, and `last` becomes the scene's pages.
void restore_pages(const std::shared_ptr<const history::raw_page_vector>& pages,
                   std::shared_ptr<const history::raw_page_vector>& last,
                   std::vector<uint8_t>& written, uint8_t* ram) {
  // The short way needs a mark for each page of the scene; with fewer marks everything is copied.
  if (pages && written.size() >= pages->size()) {
    for (size_t i = 0; i < pages->size(); ++i) {
      const std::shared_ptr<const history::raw_page>& page = (*pages)[i];
      if (!page) continue;
      // Compares the page pointers, not their bytes, which works because captures share unchanged
      // pages. The vector in `last` keeps its pages alive, so an equal address really is the same
      // page. If anything has written to the page since, its mark forces the copy.
      const bool kept = !written[i] && last && i < last->size() && (*last)[i] == page;
      if (!kept)
        std::memcpy(ram + i * history::scene_page_bytes, page->data(), history::scene_page_bytes);
      // Memory and page agree now, so the mark goes. An empty page is passed over before this and
      // keeps its mark.
      written[i] = 0;
    }
  } else {
    copy_pages(pages, ram);
  }
  last = pages;
}

// Puts a scene's character pages into the tile generator: a page equal to
// what is there is left alone, and in the others only the words that differ
// are written and marked.
bool restore_characters(const std::shared_ptr<const history::raw_page_vector>& pages,
                        tile_generator& tiles) {
  if (!pages) return true;
  std::array<uint16_t, history::scene_page_bytes / 2> words;
  const auto* ram = reinterpret_cast<const uint8_t*>(tiles.char_ram.data());
  const size_t ram_bytes = tiles.char_ram.size() * sizeof(uint16_t);
  for (size_t i = 0; i < pages->size(); ++i) {
    const std::shared_ptr<const history::raw_page>& page = (*pages)[i];
    const size_t at = i * history::scene_page_bytes;
    // The bounds test comes before the comparison, so memcmp does not read past the character RAM.
    // A page that reaches beyond it is not skipped here but goes on to the tile generator, whose
    // refusal ends the restore.
    if (!page || (at + history::scene_page_bytes <= ram_bytes &&
                  std::memcmp(ram + at, page->data(), history::scene_page_bytes) == 0))
      continue;
    // The page holds bytes while the tile generator takes 16-bit words, so it is copied into a
    // word array first. The position passed below is therefore in words: page 2 starts at twice
    // the array's length.
    std::memcpy(words.data(), page->data(), history::scene_page_bytes);
    if (!tiles.restore_char_changes(i * words.size(), words)) return false;
  }
  return true;
}

}  // namespace

// Puts a scene into a playback machine in steps: the two RAMs, the characters, the presentation
// stream, the three logic frames, the renderer's pages, and then the marks and caches that depend
// on them. An error in a later step returns with the earlier ones already done, so the board then
// holds a mixture and needs another full restore before it is drawn.
std::string karvex::restore_replay_scene(karvex& board, const render_scene& scene) {
  using namespace history;
  if (!board.isolated_playback_ || scene.game_id != board.game_handle_)
    return "replay scene requires a matching presentation machine";
  render3d::renderer_state& renderer = board.renderer_;
  std::vector<uint16_t>& characters = board.tiles_.char_ram;
  // All three page vectors are measured before the first byte is changed, so a scene of the wrong
  // size leaves the board untouched. The copying helpers for the renderer's memories do no bounds
  // check of their own and rely on this.
  if (!pages_fit(scene.polygon_pages, renderer.polygon_ram.size()) ||
      !pages_fit(scene.texture_pages, renderer.texture_ram.size()) ||
      !pages_fit(scene.character_pages, characters.size() * sizeof(uint16_t)))
    return "replay scene state is invalid";
  // The cache stays with the board from one restore to the next; it holds decoded streams, frames
  // and the pages last put in.
  if (!board.decode_cache_) board.decode_cache_ = std::make_shared<replay_decode_cache>();
  replay_decode_cache& cache = *board.decode_cache_;

  const std::array<std::pair<const std::shared_ptr<ram_packet>*, std::vector<uint8_t>*>, 2> rams{
      {{&scene.nvram, &board.nvram_}, {&scene.work_ram, &board.work_ram_}}};
  for (size_t i = 0; i < rams.size(); ++i) {
    const std::shared_ptr<ram_packet>& packet = *rams[i].first;
    std::vector<uint8_t>& ram = *rams[i].second;
    if (!packet) return "replay scene RAM is unavailable";
    if (packet->size != ram.size()) return "replay scene RAM size differs";
    std::string error = ram_packet::decode(*packet, ram, cache.ram[i]);
    if (!error.empty()) return error;
    // The packet is noted only after its decoding succeeded, so the cache does not name one that
    // failed halfway.
    cache.ram[i].packet = packet;
  }

  std::string error = scene_packet::decode(scene.presentation, cache.presentation);
  if (!error.empty()) return error;
  const std::vector<uint8_t>& bytes = cache.presentation.bytes;

  constexpr size_t tile_colours = 4096;
  // The first 4096 colours are copied now because the read below overwrites the palette in place.
  // Comparing afterwards raises the change count by one if any of them differs, and leaves it
  // alone for a scene with the same colours.
  const std::vector<uint32_t> colours_before(
      board.palette_colours_.begin(),
      board.palette_colours_.begin() + std::min(tile_colours, board.palette_colours_.size()));

  if (!restore_characters(scene.character_pages, board.tiles_))
    return "replay scene characters could not be restored";

  scene_reader reader(bytes);
  scene_presentation::read(board, reader);
  if (!std::equal(colours_before.begin(), colours_before.end(), board.palette_colours_.begin()))
    board.tile_colour_changes_ += 1;
  // Bytes left over are refused as well: they mean that the stream and the read order do not
  // match, even if each value by itself was acceptable.
  if (!reader.valid || reader.remaining() != 0) return "replay scene state is invalid";

  frame_history& frames = board.frames_;
  const std::array<logic_frame*, 3> targets{&frames.older, &frames.newer, &frames.oldest};
  std::array<scene_restore_refs, 3> remembered;
  for (size_t j = 0; j < targets.size(); ++j) {
    const std::shared_ptr<scene_packet>& packet = scene.logic[j];
    if (!packet) return "replay scene 3D state is unavailable";
    std::shared_ptr<logic_frame> frame;
    // A frame decoded by the last restore is used again if its packet is the very same object. A
    // packet that has since gone gives null here, which cannot equal the one asked for.
    for (const scene_restore_refs& refs : cache.logic) {
      if (refs.frame && refs.packet.lock() == packet) frame = refs.frame;
      if (frame) break;
    }
    // Covers scenes in which two of the three places share one packet, so it is decoded once.
    for (size_t k = 0; k < j && !frame; ++k) {
      if (remembered[k].packet.lock() == packet) frame = remembered[k].frame;
    }
    if (!frame) {
      error = scene_packet::decode(*packet, cache.logic_streams[j]);
      if (!error.empty()) return error;
      frame = std::make_shared<logic_frame>();
      scene_reader logic_reader(cache.logic_streams[j].bytes);
      read_logic_frame(logic_reader, *frame);
      // Counts frames that were read from a stream, not those taken from the cache.
      board.restored_frames_ += 1;
      if (!logic_reader.valid || logic_reader.remaining() != 0)
        return "replay scene 3D state is invalid";
    }
    *targets[j] = *frame;
    // The board received a copy, so its later changes do not reach the decoded frame kept here.
    remembered[j] = {packet, frame};
  }
  // Stored after the loop because the search above still needs the last restore's entries for the
  // second and third frames.
  cache.logic = std::move(remembered);

  restore_pages(scene.polygon_pages, cache.polygon_pages, renderer.polygon_pages_written,
                renderer.polygon_ram.data());
  restore_pages(scene.texture_pages, cache.texture_pages, renderer.texture_pages_written,
                renderer.texture_ram.data());

  // No mark of an unfinished frame or of a picture of the old timeline stays.
  board.line_counter_ = 0;
  frames.redraw_pending = false;
  frames.smooth_drawing = false;
  frames.draw_from_older = false;
  frames.extrapolation_valid = false;
  board.redraw_.redraw_recorded = false;
  renderer.skip_frame = false;
  // The list to draw follows from the control word just read, so this has to come after the
  // presentation stream.
  renderer.current_list = (renderer.list_control[0] & render3d::control_draw_list1) ? 1 : 0;

  const game::gameplay_callbacks& hooks = board.gameplay_;
  for (int layer = 0; layer < 8; ++layer) {
    tiles::layer_cache_entry& cached = board.layers_.caches[layer];
    // A layer's picture is kept only if the game's hook agrees and the layer has no row-scroll
    // records. Without a hook every layer is given up.
    const bool reuse = hooks.tile_layer_reuse && hooks.tile_layer_reuse(layer, cached.wide) != 0 &&
                       frames.row_scroll_history[layer].empty();
    if (reuse) continue;
    // Both caches are reset together, the layer's own and the compositor's, so that neither can
    // pass off a picture of the old scene as current.
    cached.built_frame = -1;
    board.compositor_.layer_caches[layer].key = -1;
  }

  const replay_camera_override& replay = board.compositor_.replay_override;
  // Applies when a replay view is asked for but the scene's newer frame has neither list nor
  // slots. The frame is then recorded from the restored board, under the number before the current
  // one: at 120 it is recorded as 119 and the counter goes back to 120. A counter of 0 is left
  // alone, since subtracting from it would wrap.
  if (replay.valid != 0 && frames.newer.list.empty() && frames.newer.slots.empty()) {
    const uint64_t counter = board.frame_counter_;
    if (counter != 0) board.frame_counter_ = counter - 1;
    board.record_logic_frame(false);
    board.frame_counter_ = counter;
  }
  // Comes last, because the redraw reads everything restored above. With smoothing on, nothing is
  // drawn here.
  if (board.draw_at_frame_end_ && !board.smoothing_) board.redraw_frame();
  return "";
}
