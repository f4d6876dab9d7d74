// Replay scenes on the synthetic game: 200 frames captured into one chain and
// restored picture for picture into an isolated playback machine, the decode
// cache, the capture's accounting, refusals and log, and each error of a
// damaged scene with what it leaves behind.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/log/log.h"
#include "machine/replay_scenes.h"
#include "machine/simulation_state.h"
#include "tests/base/log/log_capture.h"
#include "tests/machine/golden_frames.h"
#include "tests/machine/synthetic_game.h"

namespace {

using scene_pointer = std::shared_ptr<const karvex::render_scene>;

// Passing an earlier result as crc continues that checksum over further bytes. With length 0 the
// loop is skipped and crc comes back unchanged, so an empty buffer's null pointer never reaches
// zlib, which would answer null with its start value.
uint32_t crc_of_bytes(const void* data, size_t length, uint32_t crc = 0) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (length > 0) {
    // zlib takes the length as a uInt, which can be narrower than size_t, so long buffers go in
    // pieces of at most 1 GiB: 2.5 GiB becomes 1, 1 and 0.5, each continuing the checksum of the
    // last.
    const uInt step = static_cast<uInt>(std::min<size_t>(length, 1u << 30));
    crc = static_cast<uint32_t>(crc32(crc, bytes, step));
    bytes += step;
    length -= step;
  }
  return crc;
}
// Hashes the elements as raw memory, so it suits vectors of plain numbers, not of pointers. An
// empty vector is fine: sizeof does not evaluate v[0].
template <typename Vector>
uint32_t crc_of(const Vector& v, uint32_t crc = 0) {
  return crc_of_bytes(v.data(), v.size() * sizeof(v[0]), crc);
}

// What a restore must give back, field by field.
struct board_hashes {
  uint32_t nvram = 0;
  uint32_t work_ram = 0;
  uint32_t polygon_ram = 0;
  uint32_t texture_ram = 0;
  uint32_t character_ram = 0;
  uint32_t presentation = 0;
  // In the order older, newer, oldest, which is also the order of a scene's logic packets.
  std::array<uint32_t, 3> logic{};
  uint64_t frame = 0;
  uint32_t picture = 0;
  bool operator==(const board_hashes&) const = default;
};

// Reads the board without changing it. The presentation and the logic frames are hashed through
// the board's own stream writers, so a field those writers leave out cannot show up as a
// difference here.
board_hashes scene_hashes_of(const karvex& board) {
  board_hashes h;
  h.nvram = crc_of(board.nvram());
  h.work_ram = crc_of(board.work_ram());
  h.polygon_ram =
      crc_of_bytes(board.renderer().polygon_ram.data(), board.renderer().polygon_ram.size());
  h.texture_ram =
      crc_of_bytes(board.renderer().texture_ram.data(), board.renderer().texture_ram.size());
  h.character_ram = crc_of(board.tiles().char_ram);
  history::scene_stream presentation;
  karvex::write_presentation(board, presentation);
  h.presentation = crc_of(presentation.bytes);
  const std::array<const history::logic_frame*, 3> frames{
      &board.frames().older, &board.frames().newer, &board.frames().oldest};
  for (size_t i = 0; i < 3; ++i) {
    history::scene_stream stream;
    karvex::write_logic_frame(stream, *frames[i]);
    h.logic[i] = crc_of(stream.bytes);
  }
  h.frame = board.frame_counter();
  const bitmap_rgb32& picture = board.picture();
  // Only the pixels are hashed, not width or height; the boards compared must have the same scale
  // and aspect, as board_on gives them.
  h.picture = crc_of(picture.pixels);
  return h;
}

// The flag has to be set in the regions before the machine is built from them. Restoring a scene
// is refused on a machine without it.
karvex::regions playback_regions() {
  karvex::regions regions = synthetic_game::make_picture_regions();
  regions.isolated_playback = true;
  return regions;
}

// Live and playback machines are both set up here, with the same scale and aspect, so that their
// pictures can be compared pixel for pixel. It consumes the regions; each board needs its own.
std::unique_ptr<karvex> board_on(karvex::regions&& regions, int scale = 1) {
  auto board = std::make_unique<karvex>(std::move(regions));
  board->set_render_scale(scale);
  board->set_aspect(4.0f / 3.0f);
  board->create_sound_board();
  board->reset();
  return board;
}

// Recording is switched on before the first frame runs. Without it the three logic frames stay the
// same empty frame, and a scene would hold one logic packet instead of three different ones.
std::unique_ptr<karvex> live_board() {
  auto board = board_on(synthetic_game::make_picture_regions());
  board->set_record_logic_frames(true);
  return board;
}

// The scene goes in as the previous one of the chain and comes out as the new one; a null pointer
// starts a new chain. On a refusal it keeps its old value. The result is the error text, empty on
// success, and allocated is filled in either case.
std::string capture(const karvex& board, scene_pointer& scene, uint64_t* allocated = nullptr) {
  uint64_t bytes = 0;
  std::string error = karvex::capture_replay_scene(board, scene, bytes);
  if (allocated != nullptr) *allocated = bytes;
  return error;
}

TEST(replay_scenes, two_hundred_frames_restore_field_for_field_and_picture_for_picture) {
  // A playback machine draws no HUD: the live pictures come from one too.
  auto live = board_on(playback_regions());
  // board_on leaves recording off, and live_board cannot be used here because it builds a machine
  // that is not for playback.
  live->set_record_logic_frames(true);
  std::vector<scene_pointer> scenes;
  std::vector<board_hashes> expected;
  scene_pointer chain;
  for (int frame = 0; frame < 200; ++frame) {
    live->run_frame();
    ASSERT_EQ(capture(*live, chain), "");
    scenes.push_back(chain);
    // The hashes must be taken before the next run_frame, while the board still stands where the
    // scene was captured.
    expected.push_back(scene_hashes_of(*live));
  }
  // Consecutive scenes share their storage and most of their pages.
  EXPECT_EQ(scenes.front()->storage, scenes.back()->storage);
  // Both sides are shared pointers, so this asks for the very same page vector, not just equal
  // contents: a frame that leaves polygon RAM alone must reuse the vector of the scene before.
  EXPECT_EQ(scenes[150]->polygon_pages, scenes[151]->polygon_pages);

  auto playback = board_on(playback_regions());
  // The playback machine never runs a frame, so its picture can only come from the restore. One
  // machine takes all 200 scenes in turn, which also tests that nothing of scene i - 1 stays
  // behind in scene i.
  for (size_t i = 0; i < scenes.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(karvex::restore_replay_scene(*playback, *scenes[i]), "");
    EXPECT_EQ(playback->line_counter(), 0);
    const board_hashes got = scene_hashes_of(*playback);
    const board_hashes& want = expected[i];
    EXPECT_EQ(got.nvram, want.nvram);
    EXPECT_EQ(got.work_ram, want.work_ram);
    EXPECT_EQ(got.polygon_ram, want.polygon_ram);
    EXPECT_EQ(got.texture_ram, want.texture_ram);
    EXPECT_EQ(got.character_ram, want.character_ram);
    EXPECT_EQ(got.presentation, want.presentation);
    EXPECT_EQ(got.logic, want.logic);
    EXPECT_EQ(got.frame, want.frame);
    EXPECT_EQ(got.picture, want.picture);
    // The first differing picture ends the loop, so one fault that lasts through the chain is not
    // reported up to 200 times. The scene's index goes into the picture's name.
    if (got.picture != want.picture) {
      kx_test::matches_golden(playback->picture(), "", "replay_scene_" + std::to_string(i));
      break;
    }
  }
}

TEST(replay_scenes, a_scene_restored_twice_decodes_nothing_the_second_time) {
  auto live = live_board();
  for (int i = 0; i < 30; ++i) live->run_frame();
  scene_pointer scene;
  ASSERT_EQ(capture(*live, scene), "");
  auto playback = board_on(playback_regions());
  ASSERT_EQ(karvex::restore_replay_scene(*playback, *scene), "");
  // One for each of the older, newer and oldest frames, which differ because the live board
  // records them. The count runs on over restores, so an unchanged 3 after the second restore
  // means nothing was decoded again.
  EXPECT_EQ(playback->restored_frames(), 3u);
  // The reference is held across the second restore, so the later reads look at the counters of
  // the same cache object.
  const karvex::replay_decode_cache& cache = *playback->decode_cache();
  const uint64_t nvram_pages = cache.ram[0].inflated_pages;
  const uint64_t work_pages = cache.ram[1].inflated_pages;
  EXPECT_EQ(nvram_pages, 16u);
  // Work RAM pages are 4096 bytes, so 64 inflated pages make 262144 bytes.
  EXPECT_EQ(work_pages, 64u);
  ASSERT_EQ(karvex::restore_replay_scene(*playback, *scene), "");
  EXPECT_EQ(playback->restored_frames(), 3u);
  EXPECT_EQ(cache.ram[0].inflated_pages, nvram_pages);
  EXPECT_EQ(cache.ram[1].inflated_pages, work_pages);
}

// A restore again into the same machine leaves out the polygon and texture
// pages it put there before, unless something wrote them since: the lists'
// memory commands, or a restore of a whole machine state.
TEST(replay_scenes, a_page_written_after_a_restore_is_restored_again) {
  auto live = live_board();
  for (int i = 0; i < 30; ++i) live->run_frame();
  scene_pointer scene;
  ASSERT_EQ(capture(*live, scene), "");
  auto playback = board_on(playback_regions());
  render3d::renderer_state& renderer = playback->renderer();
  // Hashes both memories afresh at each call; the renderer is held by reference.
  const auto memories = [&] {
    return std::pair{crc_of_bytes(renderer.polygon_ram.data(), renderer.polygon_ram.size()),
                     crc_of_bytes(renderer.texture_ram.data(), renderer.texture_ram.size())};
  };
  ASSERT_EQ(karvex::restore_replay_scene(*playback, *scene), "");
  const auto restored = memories();
  // Compared with the live board once, so that the later comparisons with restored are known to
  // mean the right contents and not just a repeated wrong one.
  EXPECT_EQ(restored.first,
            crc_of_bytes(live->renderer().polygon_ram.data(), live->renderer().polygon_ram.size()));

  // A list writing one polygon word on page 7 and one texture word on page 3.
  std::vector<uint16_t> words(0x8000, 0);
  // A 32-bit value takes two list words, low half first: 0xdeadbeef at 6 puts 0xbeef in words[6]
  // and 0xdead in words[7].
  const auto put = [&](uint32_t at, uint32_t value) {
    words[at] = static_cast<uint16_t>(value);
    words[at + 1] = static_cast<uint16_t>(value >> 16);
  };
  put(0, 5);
  // A polygon page is 1024 words of 32 bits, so word 7 * 1024 + 5 = 7173 is the sixth word of page
  // 7.
  put(2, render3d::polygon_ram_base + 7 * 1024 + 5);
  put(4, 1);
  put(6, 0xdeadbeef);
  put(8, 4);
  // A texture page is 2048 words of 16 bits, so word 3 * 2048 + 9 = 6153 lies on page 3. The
  // texture item starts at list word 8, the offset handed to write_texture_items below.
  put(10, render3d::texture_base + 3 * 2048 + 9);
  put(12, 0);
  words[14] = 0x1234;
  const render3d::list_reader list{words.data()};
  uint64_t budget = 100;
  renderer.write_polygon_items(list, 0, budget);
  renderer.write_texture_items(list, 8, budget);
  EXPECT_NE(memories().first, restored.first);
  EXPECT_NE(memories().second, restored.second);
  // If the list's writes did not mark their pages as changed, this restore would take pages 7 and
  // 3 for its own and leave the written words standing.
  ASSERT_EQ(karvex::restore_replay_scene(*playback, *scene), "");
  EXPECT_EQ(memories(), restored);

  // A whole machine state with those words, restored, then the scene again.
  renderer.write_polygon_items(list, 0, budget);
  renderer.write_texture_items(list, 8, budget);
  karvex::simulation_state written;
  ASSERT_TRUE(playback->capture_state(written, false));
  // The scene is restored in between so that the machine again counts every page as put there by
  // the scene. Only then does restore_state, which brings the written words back without a list
  // command, test its own marking of pages.
  ASSERT_EQ(karvex::restore_replay_scene(*playback, *scene), "");
  ASSERT_TRUE(playback->restore_state(written, false));
  EXPECT_NE(memories(), restored);
  ASSERT_EQ(karvex::restore_replay_scene(*playback, *scene), "");
  EXPECT_EQ(memories(), restored);
}

TEST(replay_scenes, three_equal_logic_frames_are_one_packet_decoded_once) {
  // Without kept logic frames the three frames are the empty frame.
  auto live = board_on(synthetic_game::make_picture_regions());
  // Recording stays off on this board, which is what keeps the three logic frames equal.
  for (int i = 0; i < 3; ++i) live->run_frame();
  scene_pointer scene;
  ASSERT_EQ(capture(*live, scene), "");
  // Pointer equality: the three places hold one shared packet, which is why one record is counted
  // and the restore decodes one frame for all three.
  EXPECT_EQ(scene->logic[0], scene->logic[1]);
  EXPECT_EQ(scene->logic[1], scene->logic[2]);
  EXPECT_EQ(scene->logic_records, 1u);
  auto playback = board_on(playback_regions());
  ASSERT_EQ(karvex::restore_replay_scene(*playback, *scene), "");
  EXPECT_EQ(playback->restored_frames(), 1u);
}

TEST(replay_scenes, the_first_capture_pays_for_its_storage_and_an_unchanged_one_for_references) {
  auto live = live_board();
  for (int i = 0; i < 20; ++i) live->run_frame();
  scene_pointer scene;
  uint64_t first = 0;
  ASSERT_EQ(capture(*live, scene, &first), "");
  // 232 bytes for the scene itself and 8760 for the chain's storage, 8992 together. The pages and
  // packets come on top, hence a lower bound.
  EXPECT_GE(first, 232u + 8760u);
  // Keeps the first scene alive, since the second capture replaces the pointer in scene.
  const scene_pointer previous = scene;
  uint64_t second = 0;
  ASSERT_EQ(capture(*live, scene, &second), "");
  // No frame has run in between, so everything is shared except the scene itself and its own list
  // of 4-byte chunk references. Capacity counts, not size: room for 10 references would make 232 +
  // 40 = 272 bytes.
  EXPECT_EQ(second, 232u + 4 * scene->presentation.references.capacity());
  EXPECT_EQ(scene->nvram, previous->nvram);
  EXPECT_EQ(scene->work_ram, previous->work_ram);
  EXPECT_EQ(scene->polygon_pages, previous->polygon_pages);
  EXPECT_EQ(scene->logic, previous->logic);
  EXPECT_EQ(scene->presentation.references, previous->presentation.references);
}

TEST(replay_scenes, a_capture_is_refused_inside_a_frame_and_across_games) {
  auto live = live_board();
  live->run_frame();
  scene_pointer scene;
  ASSERT_EQ(capture(*live, scene), "");
  const scene_pointer kept = scene;
  // One line takes the machine off the frame boundary.
  live->run_line();
  EXPECT_EQ(capture(*live, scene), "replay scene capture requires a frame boundary");
  EXPECT_EQ(scene, kept);

  auto other = board_on(synthetic_game::make_regions(synthetic_game::hooked_id));
  // A whole frame leaves this board on a boundary, so the refusal can only come from the other
  // game's scene being handed in as the previous one.
  other->run_frame();
  EXPECT_EQ(capture(*other, scene), "replay scene capture game differs");
  EXPECT_EQ(scene, kept);
}

TEST(replay_scenes, captures_are_logged_two_in_300_frames_or_all) {
  struct log_case {
    const char* value;
    uint64_t frame;
    bool logged;
  };
  // With "1" the first two frames of every 300 are logged: 601 is 1 past 600 and logged, 299 is
  // not. "al" shows that only the full word "all" logs every frame; other values act like "1".
  const log_case cases[] = {
      {"1", 0, true},   {"1", 1, true},   {"1", 2, false},    {"1", 299, false},  {"1", 300, true},
      {"1", 601, true}, {"all", 2, true}, {"all", 299, true}, {"al", 299, false},
  };
  for (const log_case& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " " + std::to_string(c.frame));
    machine_switches switches;
    switches.video.log_replay_scenes = c.value;
    karvex board(synthetic_game::make_picture_regions(), switches);
    board.reset();
    // The counter is set directly, so frame 601 needs no 601 frames run. As none has run, the
    // three logic frames are equal and the log line has logic_records=1.
    board.set_frame_counter(c.frame);
    // The log is caught only after the board is built and reset, because a capture that is not
    // logged must leave the text completely empty.
    log_capture log;
    log_scope scope(log.record());
    scene_pointer scene;
    uint64_t allocated = 0;
    ASSERT_EQ(karvex::capture_replay_scene(board, scene, allocated), "");
    const std::string text = log.text();
    if (!c.logged) {
      EXPECT_EQ(text, "");
      continue;
    }
    const std::string head = "replay scene frame=" + std::to_string(c.frame) +
                             " presentation=" + std::to_string(scene->presentation.raw_size) +
                             " chunks=" + std::to_string(scene->presentation.references.size()) +
                             " logic_records=1 allocated=" + std::to_string(allocated) + "\n";
    EXPECT_EQ(text.substr(0, head.size()), head);
    // Keys with a size and line end pin fixed sizes, the same 232 and 8760 the first capture pays.
    // The others check the section's name alone, as their sizes depend on the contents.
    for (const char* key :
         {"scene-wrapper allocated=232\n", "storage allocated=8760\n", "3d-packets allocated=64\n",
          "presentation-references", "3d-logic-list", "nvram-pages", "polygon-pages"}) {
      EXPECT_NE(text.find(std::string("replay scene section=") + key), std::string::npos) << key;
    }
  }
}

// ---- Damaged scenes ----

struct damaged_scene : testing::Test {
  // The live board stays where the scene was captured, so its memories are what a good restore
  // must give. The playback machine has had no restore yet.
  void SetUp() override {
    live = live_board();
    for (int i = 0; i < 12; ++i) live->run_frame();
    ASSERT_EQ(capture(*live, scene), "");
    playback = board_on(playback_regions());
  }
  // Scenes are handed out as const. A change made here reaches the one captured scene, so each
  // test puts a damaged part back before it expects a clean restore.
  karvex::render_scene& editable() { return const_cast<karvex::render_scene&>(*scene); }
  std::string restore() { return karvex::restore_replay_scene(*playback, *scene); }
  std::unique_ptr<karvex> live;
  std::unique_ptr<karvex> playback;
  scene_pointer scene;
};

TEST_F(damaged_scene, a_machine_that_is_no_playback_machine_or_another_game_changes_nothing) {
  // The right game but no playback machine; the second board below is a playback machine of
  // another game. Each thus fails just one half of the check, and both get the same text.
  auto plain = board_on(synthetic_game::make_picture_regions());
  const uint32_t work = crc_of(plain->work_ram());
  EXPECT_EQ(karvex::restore_replay_scene(*plain, *scene),
            "replay scene requires a matching presentation machine");
  EXPECT_EQ(crc_of(plain->work_ram()), work);
  karvex::regions other_game = synthetic_game::make_regions(synthetic_game::hooked_id);
  other_game.isolated_playback = true;
  auto other = board_on(std::move(other_game));
  EXPECT_EQ(karvex::restore_replay_scene(*other, *scene),
            "replay scene requires a matching presentation machine");
}

TEST_F(damaged_scene, ram_errors_stop_before_or_at_the_ram_that_failed) {
  const std::vector<uint8_t> work_before = playback->work_ram();
  karvex::render_scene& s = editable();
  const std::shared_ptr<history::ram_packet> work = s.work_ram;
  struct ram_case {
    const char* what;
    std::shared_ptr<history::ram_packet> packet;
    const char* error;
  };
  auto other_size = std::make_shared<history::ram_packet>();
  other_size->size = 100;
  // Copying a packet copies its page pointers, so dropping or replacing a page in the copy leaves
  // the captured packet as it was.
  auto short_packet = std::make_shared<history::ram_packet>(*work);
  short_packet->pages.pop_back();
  auto broken = std::make_shared<history::ram_packet>(*work);
  // Page and chunk are built anew as well: the original chunk is shared, and damaging it in place
  // would spoil the good packet restored at the end. The packed length stays the same, so only
  // inflating can find the fault.
  auto broken_page = std::make_shared<history::ram_page>();
  broken_page->chunk = std::make_shared<history::scene_chunk>(*work->pages[5]->chunk);
  broken_page->chunk->packed.assign(broken_page->chunk->packed.size(), 0x55);
  broken->pages[5] = broken_page;
  const ram_case cases[] = {
      {"missing", nullptr, "replay scene RAM is unavailable"},
      {"other size", other_size, "replay scene RAM size differs"},
      {"a page short", short_packet, "replay scene RAM packet is incomplete"},
      {"damaged page", broken, "replay scene RAM decompression failed"},
  };
  // The damaged page has to come last, because the check after the loop reads what that restore
  // left in work RAM.
  for (const ram_case& c : cases) {
    SCOPED_TRACE(c.what);
    s.work_ram = c.packet;
    EXPECT_EQ(restore(), c.error);
    // The NVRAM before it is restored.
    EXPECT_EQ(playback->nvram(), live->nvram());
  }
  // The damaged page leaves the pages before it written.
  EXPECT_EQ(0, std::memcmp(playback->work_ram().data(), live->work_ram().data(), 5 * 4096));
  s.work_ram = work;
  // Shows that work RAM really had something to change; otherwise the comparison of pages 0 to 4
  // would prove nothing.
  EXPECT_NE(work_before, live->work_ram());
  EXPECT_EQ(restore(), "");
}

TEST_F(damaged_scene, packet_and_logic_errors_are_the_stores_texts) {
  karvex::render_scene& s = editable();
  // The packet now claims one byte more than its chunks give.
  s.presentation.raw_size += 1;
  EXPECT_EQ(restore(), "replay scene packet is incomplete");
  s.presentation.raw_size -= 1;

  const std::shared_ptr<history::scene_packet> newer = s.logic[1];
  s.logic[1] = nullptr;
  EXPECT_EQ(restore(), "replay scene 3D state is unavailable");
  // The frames before it are installed; the cache keeps its old entries.
  EXPECT_EQ(playback->frames().older.frame, live->frames().older.frame);
  // The older frame is already on the board, yet its cache entry is still empty: entries are not
  // taken over from a restore that fails part way.
  EXPECT_FALSE(playback->decode_cache()->logic[0].frame);

  // A logic packet whose bytes are no logic frame.
  history::scene_stream garbage;
  garbage.bytes.assign(40, 0x7f);
  garbage.sections.push_back({0, "logic-list"});
  auto bad = std::make_shared<history::scene_packet>();
  uint64_t allocated = 0;
  // Packed into the scene's own storage and table, the garbage makes a well-formed packet. It
  // unpacks without error and fails only when its bytes are read as a logic frame.
  ASSERT_EQ(history::pack_stream(garbage, *bad, s.storage->packed_chunks, s.storage->piece_chunks,
                                 s.storage->table, nullptr, allocated, nullptr, "3d-"),
            "");
  s.logic[1] = bad;
  EXPECT_EQ(restore(), "replay scene 3D state is invalid");

  s.logic[1] = newer;
  // An index the table does not hold, and a chunk that does not inflate.
  const std::shared_ptr<history::scene_chunk_table> table = newer->table;
  // In an empty table no index resolves.
  newer->table = std::make_shared<history::scene_chunk_table>();
  EXPECT_EQ(restore(), "replay scene chunk reference is invalid");
  newer->table = table;
  // This chunk is the shared one, not a copy, so its bytes are saved first and put back
  // afterwards.
  const std::shared_ptr<history::scene_chunk> chunk = table->resolve(newer->references.back());
  const std::vector<uint8_t> packed = chunk->packed;
  chunk->packed.assign(packed.size(), 0x55);
  EXPECT_EQ(restore(), "replay scene decompression failed");
  chunk->packed = packed;
  EXPECT_EQ(restore(), "");
}

TEST_F(damaged_scene, presentation_values_that_would_not_fit_the_board_are_refused) {
  // Each case damages the live board for one capture and puts its own
  // memory back afterwards (the renderer keeps pointers into it).
  struct state_case {
    const char* what;
    // Breaks one thing on the board and returns the function that puts it back.
    std::function<std::function<void()>(karvex&)> damage;
  };
  // Moving a vector out and back keeps its buffer, so the renderer's pointers into it are valid
  // again after the undo; copying would not give that. The undo holds a reference to the memory
  // and can run only once, since it moves the kept contents away.
  const auto resized = [](auto& memory, size_t length) {
    auto kept = std::move(memory);
    memory = std::decay_t<decltype(memory)>(length);
    return [&memory, kept = std::move(kept)]() mutable { memory = std::move(kept); };
  };
  const state_case cases[] = {
      {"display list of another length",
       [&](karvex& b) { return std::function<void()>(resized(b.display_lists()[0], 10)); }},
      {"palette of another length",
       [&](karvex& b) { return std::function<void()>(resized(b.palette_ram(), 100)); }},
      {"recorded list 2",
       [](karvex& b) {
         const int kept = b.renderer().recorded_list;
         b.renderer().recorded_list = 2;
         return std::function<void()>([&b, kept] { b.renderer().recorded_list = kept; });
       }},
      {"five row-scroll records",
       [&](karvex& b) {
         // Four records are the most a row-scroll history may hold, so five is the smallest count
         // over the limit.
         return std::function<void()>(resized(b.frames().row_scroll_history[3], 5));
       }},
      {"a per-word vector of another length",
       [&](karvex& b) {
         return std::function<void()>(resized(b.frames().lists[1].word_kinds, 7));
       }},
      {"tile RAM of another length",
       [&](karvex& b) { return std::function<void()>(resized(b.tiles().tile_ram, 16)); }},
      {"game data the game refuses",
       [](karvex& b) {
         // Two bytes is the length the loader below accepts, but it takes only values up to 1, so
         // the 2 is what it refuses.
         b.gameplay().save_scene_data = [] { return std::vector<uint8_t>{1, 2}; };
         return std::function<void()>([&b] { b.gameplay().save_scene_data = nullptr; });
       }},
  };
  playback->gameplay().load_scene_data = [](const std::vector<uint8_t>& data) {
    return data.size() == 2 && data[0] <= 1 && data[1] <= 1;
  };
  for (const state_case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::function<void()> undo = c.damage(*live);
    // A null scene starts a new chain for each case, so nothing damaged is shared with the next.
    scene_pointer bad;
    const std::string captured = capture(*live, bad);
    // Undone before the assertion, which would leave the test at once and skip the undo.
    undo();
    ASSERT_EQ(captured, "");
    EXPECT_EQ(karvex::restore_replay_scene(*playback, *bad), "replay scene state is invalid");
    // Nothing was stored past the board's memories.
    EXPECT_EQ(playback->display_lists()[0].size(), 0x8000u);
    EXPECT_EQ(playback->palette_ram().size(), 8192u);
    EXPECT_EQ(playback->tiles().tile_ram.size(), 0x8000u);
    EXPECT_LE(playback->renderer().recorded_list, 1);
    EXPECT_LE(playback->frames().row_scroll_history[3].size(), 4u);
    // The word kinds may be left out entirely or cover all 0x8000 list words; 7 is neither.
    const auto& kinds = playback->frames().lists[1].word_kinds;
    EXPECT_TRUE(kinds.empty() || kinds.size() == 0x8000u);
  }
  // Game data the hook takes; without a hook it is refused.
  live->gameplay().save_scene_data = [] { return std::vector<uint8_t>{1, 0}; };
  scene_pointer accepted;
  ASSERT_EQ(capture(*live, accepted), "");
  std::vector<uint8_t> given;
  playback->gameplay().load_scene_data = [&](const std::vector<uint8_t>& data) {
    given = data;
    return true;
  };
  EXPECT_EQ(karvex::restore_replay_scene(*playback, *accepted), "");
  EXPECT_EQ(given, (std::vector<uint8_t>{1, 0}));
  // Clearing the hook gives the refusal tested next and also drops its reference to given, a local
  // that ends before the playback machine does.
  playback->gameplay().load_scene_data = nullptr;
  EXPECT_EQ(karvex::restore_replay_scene(*playback, *accepted), "replay scene state is invalid");
}

TEST_F(damaged_scene, page_vectors_that_would_not_fit_change_nothing) {
  karvex::render_scene& s = editable();
  const uint32_t nvram = crc_of(playback->nvram());
  const auto polygon_pages = s.polygon_pages;
  auto too_many = std::make_shared<history::raw_page_vector>(*polygon_pages);
  too_many->push_back(too_many->front());
  s.polygon_pages = too_many;
  EXPECT_EQ(restore(), "replay scene state is invalid");
  // Page counts are checked before any memory is written, unlike the work RAM errors, which come
  // after NVRAM has been restored.
  EXPECT_EQ(crc_of(playback->nvram()), nvram);
  s.polygon_pages = polygon_pages;
  // The same check for character pages: a copy with one page too many, while the captured vector
  // stays whole for the last restore.
  auto characters = std::make_shared<history::raw_page_vector>(*s.character_pages);
  characters->push_back(characters->front());
  const auto character_pages = s.character_pages;
  s.character_pages = characters;
  EXPECT_EQ(restore(), "replay scene state is invalid");
  s.character_pages = character_pages;
  EXPECT_EQ(restore(), "");
}

}  // namespace
