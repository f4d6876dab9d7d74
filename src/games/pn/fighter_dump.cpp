// The fighter dump: at one chosen frame, each polygon list that the first
// player's cast record refers to is written once as a JSON line with the
// view matrix, its points and its quads, tagged with the record's slot.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "games/pn/player_blocks.h"
#include "games/pn/pn.h"
#include "machine/karvex.h"

namespace game::pn {
namespace {

// Writes the polygon lists of the first player's fighter as JSON lines during one frame. Each call
// to dump checks the frame and the cast record, then dump_tag searches the record for the list's
// address. A list that is found and not yet written is decoded into points and quads by
// decode_dump_list and printed by write_dump_line. The output stream and the set of written lists
// live in one fighter_dump object, so repeated draws of a list add no further lines.
constexpr size_t least_low_ram = 0x1f00;
constexpr uint32_t max_records = 4096;
constexpr uint32_t second_store_bit = 0x800000;

bool is_cast_record(uint32_t word) {
  return word >= 0xfd0000 && word <= 0xfdffff;
}

// The polygon address a model pointer's header names, 0 outside the image.
uint32_t model_polygon(const karvex& board, uint32_t pointer) {
  return rom_holds(board, pointer, 12) ? rom_u32(board, pointer + 8) & 0x7fffff : 0;
}

// Copies the bits unchanged, because the records mix flag words with coordinates in one array of
// floats.
uint32_t word_bits(float f) {
  uint32_t w;
  std::memcpy(&w, &f, 4);
  return w;
}

// Separators: empty before the first item, "," before the others.
const char* separator(size_t n) {
  return n == 0 ? "" : ",";
}

}  // namespace

// "1200:out.json" means frame 1200 and that path. Without a colon the path stays unset, and
// stream() then uses stderr.
fighter_dump_setting parse_dump_setting(std::string_view text) {
  fighter_dump_setting setting;
  size_t n = 0;
  while (n < text.size() && text[n] >= '0' && text[n] <= '9') {
    setting.frame = setting.frame * 10 + static_cast<uint64_t>(text[n] - '0');
    ++n;
  }
  if (const size_t colon = text.find(':'); colon != std::string_view::npos)
    setting.path = std::string(text.substr(colon + 1));
  return setting;
}

// The tag tells where the list was found: a plain number is a field offset in the record, "h" an
// entry of its head, and "k" a part list's field offset and entry. The first match wins and an
// empty string means none.
std::string dump_tag(const karvex& board, uint32_t record, uint32_t polygon) {
  for (uint32_t offset = 18; offset <= 74; offset += 4) {
    const uint32_t w = rom_u32(board, record + offset);
    if (polygon == 0 || (is_model_pointer(w) && model_polygon(board, w) == polygon))
      return std::to_string(offset);
  }
  if (const uint32_t head = rom_u32(board, record + field_head); is_cast_record(head)) {
    // At most 121 head entries are tried, and the first one that yields no polygon address ends
    // the search.
    for (uint32_t i = 0; i <= 120; ++i) {
      const uint32_t at = head + 0x40 + 4 * i;
      if (!rom_holds(board, at, 4)) break;
      const uint32_t w = rom_u32(board, at);
      const uint32_t address = is_model_pointer(w) ? model_polygon(board, w) : 0;
      if (address == 0) break;
      if (address == polygon) return "h" + std::to_string(i);
    }
  }
  for (const uint32_t offset : {field_part_list_a, field_part_list_b}) {
    const uint32_t list = rom_u32(board, record + offset);
    if (!is_cast_record(list)) continue;
    // Entries that are not model pointers are passed over rather than ending the walk.
    for (uint32_t i = 0; rom_holds(board, list + 4 * i, 4); ++i) {
      const uint32_t w = rom_u32(board, list + 4 * i);
      const bool pointer = is_model_pointer(w);
      if ((pointer && model_polygon(board, w) == polygon) || (!pointer && polygon == 0))
        return "k" + std::to_string(offset) + "_" + std::to_string(i);
    }
  }
  return {};
}

dumped_list decode_dump_list(const karvex& board, std::span<const float> data, uint32_t polygon,
                             uint32_t texture, uint32_t size) {
  dumped_list out;
  const uint64_t length = data.size();
  if (uint64_t{polygon} + 6 > length) return out;
  // Adds a point and returns its index, which is how the quads refer to it; points shared by two
  // quads are stored once.
  const auto point = [&](uint64_t at) {
    out.points.push_back({data[at], data[at + 1], data[at + 2]});
    return static_cast<int32_t>(out.points.size() - 1);
  };
  point(polygon);
  point(polygon + 3);
  // The two leading points form the first edge, and each record joins the current edge to its own
  // points.
  int32_t a = 1, b = 0;
  // A size of 0 or one above the limit is replaced by the limit, and the end mark or the end of
  // the data then stops the loop.
  const uint32_t records = size >= 1 && size <= max_records ? size : max_records;
  uint32_t code = texture;
  const std::vector<uint16_t>& table = board.colour_table();
  const std::vector<uint16_t>& palette = board.palette_ram();
  for (uint32_t k = 0; k < records; ++k) {
    const uint64_t at = uint64_t{polygon} + 6 + 10 * uint64_t{k};
    if (at + 10 > length) break;
    const uint32_t w = word_bits(data[at]);
    if ((w & 3) == 0) break;
    // The step carries over to later records and is taken before the link test, so a record that
    // draws nothing still advances the code.
    if ((w >> 12) & 1) code += 1;
    const int32_t f = point(at + 4);
    // A type 2 record has a single new point, which is added twice so that a triangle keeps the
    // quad form.
    const int32_t g = (w & 3) == 2 ? point(at + 4) : point(at + 7);
    const uint32_t link = (w >> 8) & 3;
    // Link 0 draws nothing and only makes the record's points the new edge.
    if (link == 0) {
      a = g, b = f;
      continue;
    }
    // White stands in when the code or the palette entry is out of range. Otherwise code 0x40005
    // reads table entry 5, whose low ten bits choose a palette word from 0x1000 on.
    uint32_t colour = 0x7fff;
    if (code >= 0x40000 && code <= 0xfffff && code - 0x40000 < table.size()) {
      const size_t entry = 0x1000 + (table[code - 0x40000] & 0x3ff);
      if (entry < palette.size()) colour = palette[entry];
    }
    out.quads.push_back({a, b, f, g, static_cast<int32_t>(colour)});
    // The link picks the edge that the next quad grows from. After quad (1, 0, 2, 3), link 1
    // continues from (2, 0), link 2 from (3, 2) and link 3 from (1, 3).
    if (link == 1)
      a = f;
    else if (link == 2)
      a = g, b = f;
    else
      b = g;
  }
  return out;
}

void write_dump_line(std::FILE* out, uint32_t record, const std::string& tag, uint32_t polygon_word,
                     const std::array<float, 12>& matrix, const dumped_list& list) {
  std::fprintf(out, "{\"rec\":\"%06x\",\"tag\":\"%s\",\"poly\":%u,\"m\":[", record, tag.c_str(),
               polygon_word);
  for (size_t n = 0; n < matrix.size(); ++n)
    std::fprintf(out, "%s%g", separator(n), static_cast<double>(matrix[n]));
  std::fprintf(out, "],\"p\":[");
  for (size_t n = 0; n < list.points.size(); ++n) {
    const auto& p = list.points[n];
    std::fprintf(out, "%s[%g,%g,%g]", separator(n), static_cast<double>(p[0]),
                 static_cast<double>(p[1]), static_cast<double>(p[2]));
  }
  std::string quads;
  // Five integers at their longest, with brackets and commas, take about 60 characters, so no quad
  // is cut short.
  char text[96];
  for (size_t n = 0; n < list.quads.size(); ++n) {
    const auto& q = list.quads[n];
    std::snprintf(text, sizeof text, "%s[%d,%d,%d,%d,%d]", separator(n), q[0], q[1], q[2], q[3],
                  q[4]);
    quads += text;
  }
  std::fprintf(out, "],\"q\":[%s]}\n", quads.c_str());
  // Flushed after each line so that finished lines are in the file even if the process stops
  // abruptly.
  std::fflush(out);
}

fighter_dump::fighter_dump(std::string_view setting) : setting_(parse_dump_setting(setting)) {}

fighter_dump::~fighter_dump() {
  // Only a file opened by stream() is closed; stderr is never stored in file_.
  if (file_ != nullptr) std::fclose(file_);
}

std::FILE* fighter_dump::stream() {
  if (!opened_) {
    // Set before the attempt, so a path that cannot be opened is tried once and its lines are
    // dropped rather than sent to stderr.
    opened_ = true;
    file_ = setting_.path ? std::fopen(setting_.path->c_str(), "w") : nullptr;
  }
  if (setting_.path) return file_;
  return stderr;
}

void fighter_dump::dump(const karvex& board, uint32_t texture, uint32_t polygon_word,
                        uint32_t size) {
  if (board.nvram().size() < least_low_ram || board.frame_counter() != setting_.frame) return;
  const uint32_t record = ram_u32(board, player_record_word);
  if (!is_cast_record(record) || !rom_holds(board, record, cast_record_bytes)) return;
  const uint32_t polygon = polygon_word & 0x7fffff;
  const std::string tag = dump_tag(board, record, polygon);
  // The tag is tested first, so a list without one is not marked as written. The key is the whole
  // polygon word, which keeps equal addresses in the two stores apart.
  if (tag.empty() || !written_.insert(polygon_word).second) return;
  std::FILE* out = stream();
  if (out == nullptr) return;
  const render3d::renderer_state& renderer = board.renderer();
  std::span<const float> data;
  // This bit lies just above the 23 address bits and selects the polygon RAM instead of the
  // default data.
  if ((polygon_word & second_store_bit) != 0)
    data = polygon_data_of(board, reinterpret_cast<const float*>(renderer.polygon_ram.data()));
  else
    data = polygon_data_of(board, nullptr);
  const std::array<float, 12> matrix =
      renderer.view ? renderer.view->matrix : std::array<float, 12>{};
  write_dump_line(out, record, tag, polygon_word, matrix,
                  decode_dump_list(board, data, polygon, texture, size));
}

void gameplay_state::dump_fighter(uint32_t texture, uint32_t polygon_word, uint32_t size) {
  const std::string& setting = board->switches().games.pn_dump_fighter;
  // Returning here keeps the static object from being built with an empty setting. The first
  // non-empty one fixes the frame and path for good.
  if (setting.empty()) return;
  // One stream and one set of written lists for the whole process.
  static fighter_dump process_dump(setting);
  process_dump.dump(*board, texture, polygon_word, size);
}

}  // namespace game::pn
