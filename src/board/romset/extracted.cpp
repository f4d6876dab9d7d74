// Extracted ROM images in a development folder, one file per image.
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

#include "base/log/log.h"
#include "board/game/registry.h"
#include "board/romset/romset.h"

namespace {

struct file_closer {
  void operator()(FILE* file) const { std::fclose(file); }
};

// Prints why an image cannot be used, with the game's hint for making it.
void report_image(const char* format, const std::string& path, std::string_view game_id) {
  std::string_view hint = game::game_profile(game_id).rom_hint;
  std::string hint_text(hint);
  log_event("romset", format, path.c_str(), hint_text.c_str());
}

// Reads an open file whole; false when it is not a regular file or does not read whole.
bool read_open_file(FILE* file, std::vector<uint8_t>& bytes) {
  struct stat info {};
  if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) return false;
  bytes.resize(static_cast<size_t>(info.st_size));
  if (!bytes.empty() && std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size())
    return false;
  // A file that grew since it was measured is not the image that was measured either.
  return std::fgetc(file) == EOF && !std::ferror(file);
}

std::optional<std::vector<uint8_t>> read_opened(std::unique_ptr<FILE, file_closer> file,
                                                const std::string& path, std::string_view game_id) {
  std::vector<uint8_t> bytes;
  if (read_open_file(file.get(), bytes)) return bytes;
  report_image("can't read all of %s (%s)\n", path, game_id);
  return std::nullopt;
}

// Pads an image shorter than its layout size with the layout's fill, as the
// zip loader's working images are, so readers at fixed offsets stay inside it.
void pad_to_layout(std::vector<uint8_t>& image, const romset* set, romset_region region) {
  if (!set) return;
  const romset_region_layout& layout = set->region_layout[region];
  if (image.size() < layout.size) image.resize(layout.size, layout.fill);
}

}  // namespace

std::optional<std::vector<uint8_t>> read_whole_file(const std::string& path,
                                                    std::string_view game_id) {
  std::unique_ptr<FILE, file_closer> file(std::fopen(path.c_str(), "rb"));
  if (file) return read_opened(std::move(file), path, game_id);
  report_image("missing %s (%s)\n", path, game_id);
  return std::nullopt;
}

std::optional<karvex_regions> load_regions(const std::string& folder, std::string_view game_id) {
  karvex_regions regions;
  std::optional<std::string_view> registered = game::find_game_entry(game_id);
  regions.game = registered ? *registered : game_id;
  const romset* set = find_romset(game_id);

  struct image {
    const char* file;
    std::vector<uint8_t> karvex_regions::*member;
    romset_region region;
    bool required;
  };
  const image images[] = {
      {"/maincpu.bin", &karvex_regions::maincpu, region_maincpu, true},
      {"/copro_tables.bin", &karvex_regions::copro_tables, region_copro_tables, true},
      {"/polygons.bin", &karvex_regions::polygons, region_polygons, true},
      {"/sndcpu.bin", &karvex_regions::sndcpu, region_sndcpu, true},
      {"/pcm1.bin", &karvex_regions::pcm1, region_pcm1, true},
      {"/pcm2.bin", &karvex_regions::pcm2, region_pcm2, true},
      {"/copro_data.bin", &karvex_regions::copro_data, region_copro_data, false},
      {"/xgu_program.bin", &karvex_regions::xgu_program, region_xgu_program, false},
      {"/ioboard.bin", &karvex_regions::ioboard, region_count, false},
      {"/ioboard2.bin", &karvex_regions::ioboard2, region_count, false},
      {"/mpegcpu.bin", &karvex_regions::mpegcpu, region_mpegcpu, false},
      {"/mpeg.bin", &karvex_regions::mpeg, region_mpeg, false},
  };
  for (const image& entry : images) {
    std::string path = folder + entry.file;
    std::vector<uint8_t>& target = regions.*entry.member;
    std::optional<std::vector<uint8_t>> bytes;
    if (entry.required) {
      bytes = read_whole_file(path, game_id);
    } else {
      std::unique_ptr<FILE, file_closer> file(std::fopen(path.c_str(), "rb"));
      if (!file) continue;
      bytes = read_opened(std::move(file), path, game_id);
    }
    if (!bytes) return std::nullopt;
    target = std::move(*bytes);
    if (entry.region != region_count) pad_to_layout(target, set, entry.region);
  }
  return regions;
}
