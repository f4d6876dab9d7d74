// Replay-scene bytes from outside input: the reader and its element readers
// over a logic-frame stream the input damages, and packets and RAM packets
// decoded over chunk tables whose entries the input makes and damages. No
// read past the input, no crash.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "support/fuzz_input.h"
#include "video/history/scene_pages.h"
#include "video/history/scene_sections.h"

namespace {

using namespace history;
using input = kx_test::fuzz_input;

// A frame with a bit of everything, so that damage lands in every field.
logic_frame sample_frame(input& in) {
  // The remainders keep the frame small, with at most 4 slots, 3 identities and 2 annotations per
  // slot, so that a few edits have a good chance of hitting a count or a flag.
  logic_frame f;
  f.list.resize(in.byte());
  f.slots.resize(in.byte() % 5);
  for (logic_slot& slot : f.slots) {
    slot.identities.resize(in.byte() % 4);
    slot.annotations.resize(in.byte() % 3);
    for (object_record& r : slot.annotations) {
      r.has_matrix = in.byte() & 1;
      r.has_box = in.byte() & 1;
      r.has_light = in.byte() & 1;
    }
    slot.drawn = slot.annotations;
    slot.has_visibility = (in.byte() & 1) != 0;
  }
  f.views[{in.value()}] = {};
  f.visibility.resize(in.byte() % 3);
  f.object_motion.resize(in.byte() % 3);
  f.poses.resize(in.byte() % 2);
  return f;
}

// Writes a well-formed stream first and then damages it, so the reader gets past the first counts
// far more often than it would on raw bytes. Results are not checked: the run passes if nothing
// crashes or reads out of bounds.
void read_stream(input& in) {
  scene_stream stream;
  write_logic_frame(stream, sample_frame(in));
  std::vector<uint8_t>& bytes = stream.bytes;
  const int edits = in.byte() % 16;
  for (int e = 0; e < edits && !bytes.empty(); ++e) {
    // The loop condition has ruled out an empty stream, so the remainder never divides by zero.
    const uint32_t at = in.value() % bytes.size();
    bytes[at] = in.byte();
  }
  // The added 1 lets the stream keep its full length and also covers an empty one: 10 bytes can be
  // cut to anything from 0 to 10.
  if (in.byte() & 1) bytes.resize(in.value() % (bytes.size() + 1));
  // The rest of the input as raw bytes, too.
  if (in.byte() & 1) bytes.assign(in.data + in.at, in.data + in.size);

  logic_frame frame;
  scene_reader reader(bytes);
  read_logic_frame(reader, frame);
  // A second reader starts again at byte 0. The element readers share it, so each goes on from
  // where the one before stopped, or meets a flag already cleared.
  scene_reader elements(bytes);
  std::vector<visibility_record> visibility;
  std::vector<object_record> records;
  read_visibility(elements, visibility);
  read_object_records(elements, records);
  std::vector<uint16_t> words;
  elements.get_vector(words);
  scroll_entry entry;
  read_scroll_entry(elements, entry);
  row_scroll_snapshot snapshot;
  read_row_scroll_snapshot(elements, snapshot);
}

// Makes up to 8 chunks, damages some of them, and decodes first a scene packet and then a RAM
// packet over them.
void decode_tables(input& in) {
  auto table = std::make_shared<scene_chunk_table>();
  std::vector<std::shared_ptr<scene_chunk>> chunks;
  std::vector<uint32_t> registered;
  const int count = 1 + in.byte() % 8;
  uint64_t allocated = 0;
  for (int c = 0; c < count; ++c) {
    auto chunk = std::make_shared<scene_chunk>();
    std::vector<uint8_t> raw(1 + in.value() % 0x4000, in.byte());
    compress_level1(raw.data(), raw.size(), chunk->packed);
    chunk->raw_size = raw.size();
    const uint8_t damage = in.byte();
    // The false size can reach 0x40ff, beyond the 0x4000 bytes a chunk can really hold, so both
    // too small and too large sizes occur.
    if (damage & 1) chunk->raw_size = in.value() % 0x4100;
    if ((damage & 2) && !chunk->packed.empty())
      chunk->packed[in.value() % chunk->packed.size()] ^= in.byte();
    // A base is picked from the earlier chunks only, so chains can grow long but never form a
    // loop.
    if ((damage & 4) && !chunks.empty()) chunk->base = chunks[in.byte() % chunks.size()];
    if (damage & 8) chunk->packed.resize(in.byte());
    chunks.push_back(chunk);
    uint32_t index = 0;
    // An empty string means success. Only indices the table really gave out are kept, since they
    // are released later.
    if (table->register_chunk(chunk, index, allocated).empty()) registered.push_back(index);
  }
  scene_packet packet;
  packet.table = (in.byte() & 7) != 0 ? table : nullptr;
  // The size is drawn independently of the references, so it seldom agrees with what their chunks
  // unpack to.
  packet.raw_size = in.value() % 0x30000;
  const int references = in.byte() % 12;
  for (int r = 0; r < references; ++r)
    packet.references.push_back((in.byte() & 1) ? in.value() : in.byte() % (count + 2));
  std::vector<uint8_t> out;
  scene_packet::decode(packet, out);
  // The packet releases what it was given only: the registrations.
  packet.references = registered;
  // The decode may have run with a null table, so the real one is put back for the release.
  packet.table = table;

  ram_packet ram;
  ram.size = in.value() % 0x5000;
  ram.pages.resize(in.byte() % 6);
  for (auto& page : ram.pages) {
    if (in.byte() & 1) continue;
    page = std::make_shared<ram_page>();
    page->chunk = chunks[in.byte() % chunks.size()];
    if (in.byte() & 1) page->base = chunks[in.byte() % chunks.size()];
  }
  const size_t whole = ram.pages.size() * 4096;
  // The cut is at most 255 * 16 = 4080 bytes, less than a page. Three pages and a cut of 160 give
  // 12288 - 160 = 12128 bytes, a short last page.
  const size_t cut = size_t{in.byte()} * 16;
  std::vector<uint8_t> memory(whole > cut ? whole - cut : 0);
  ram_decode_entry cache;
  if (in.byte() & 1) {
    cache.packet = std::make_shared<ram_packet>(ram);
    cache.bytes.resize(in.byte() & 1 ? memory.size() : in.byte());
  }
  ram_packet::decode(ram, memory, cache);
}

}  // namespace

// The lowest bit of the first byte picks one of the two targets, and the rest of the input drives
// it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  input in{data, size};
  if (in.byte() & 1) {
    decode_tables(in);
  } else {
    read_stream(in);
  }
  return 0;
}
