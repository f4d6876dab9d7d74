/*
 * Builds the ROM images of a registered set from zip archives. Registered sets sit in one list,
 * searched by id. A load joins the set's file tables, which say where bytes go, with the listings,
 * which say what the files are called and their CRC-32s; it then finds each file in the zip
 * directories, has the images built in one pass, and moves them into the result. Extra program and
 * firmware images are unpacked last. Failures come back as a message in the result, and the load
 * stops there.
 */
#include "board/romset/romset.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/log/log.h"
#include "board/romset/images.h"
#include "board/romset/listing.h"
#include "board/romset/tables.h"

namespace {

// A function-local static is built on first use, so sets can be registered during static
// initialisation of other source files, whatever order those run in.
std::vector<romset>& romsets() {
  static std::vector<romset> list;
  return list;
}

// The comma expression exists for its side effect: the set is registered while this file's statics
// are initialised.
const bool qd_registered = (register_romset(qd_romset()), true);

// Points into the archives that were searched, so that vector must stay alive and unchanged while
// the reference is used.
struct member_ref {
  const zip_archive* archive = nullptr;
  const zip_member* member = nullptr;
  explicit operator bool() const { return member != nullptr; }
};

// A null name matches nothing, which is how an absent alternative name is passed.
bool name_is(const std::string& member_name, const char* name) {
  return name && member_name == name;
}

// The first member, in archive and member order, with the CRC-32 and one of
// the names; else the first with the CRC-32 under any name.
member_ref find_member(const std::vector<zip_archive>& archives, uint32_t crc, const char* name,
                       const char* alt_name) {
  // This pass covers all archives before the fallback starts, so a correctly named copy in the
  // second zip wins over a renamed copy in the first.
  for (const zip_archive& archive : archives)
    for (const zip_member& member : archive.members)
      if (member.crc == crc && (name_is(member.name, name) || name_is(member.name, alt_name)))
        return {&archive, &member};
  for (const zip_archive& archive : archives)
    for (const zip_member& member : archive.members)
      if (member.crc == crc) return {&archive, &member};
  return {};
}

bool any_member_named(const std::vector<zip_archive>& archives, const char* name) {
  for (const zip_archive& archive : archives)
    for (const zip_member& member : archive.members)
      if (name_is(member.name, name)) return true;
  return false;
}

// A missing file as the incomplete-set message lists it.
std::string missing_entry(const std::vector<zip_archive>& archives, const romset_file& file) {
  std::string entry = file.name ? file.name : "";
  // Reached only after find_member found no member with the CRC-32, so a member with this name
  // must have other contents.
  if (any_member_named(archives, file.name)) entry += " (a different version)";
  return entry;
}

std::string damaged_message(const romset_file& file) {
  return std::string("The zip's copy of ") + file.name + " is damaged.";
}

// A table's placements with the names and CRC-32s of its listing's first
// `count` entries, which must outlive the result.
std::vector<romset_file> named_files(const romset_file* files,
                                     const std::vector<romset_listing_entry>& names, size_t count) {
  // Region, offset and mode stay as the table has them; only the identity fields are replaced
  // below. The name pointers borrow from `names`, which is why the entries must not be changed or
  // freed while the result is in use.
  std::vector<romset_file> named(files, files + count);
  for (size_t i = 0; i < count; ++i) {
    named[i].name = names[i].name.c_str();
    named[i].crc = names[i].crc;
    named[i].alt_name = names[i].alt_name.empty() ? nullptr : names[i].alt_name.c_str();
  }
  return named;
}

// The common listing names the seven common files, then the two I/O board firmware images.
constexpr size_t io_bios_line = common_romset_files.size();
constexpr size_t adv_io_bios_line = io_bios_line + 1;
constexpr size_t common_listing_entries = adv_io_bios_line + 1;

// Checks the two firmware CRC-32s against the built-in constants, because load_zip picks those
// entries by position. Swapped or replaced last lines are refused here instead of loading the
// wrong firmware.
bool read_common_listing(std::vector<romset_listing_entry>& entries, std::string& error) {
  std::filesystem::path path = romset_assets_folder() / common_romset_listing;
  if (!read_romset_listing(path, common_listing_entries, entries, error)) return false;
  if (entries[io_bios_line].crc != io_bios_crc ||
      entries[adv_io_bios_line].crc != adv_io_bios_crc) {
    error = "The ROM listing " + path.string() +
            " does not end with the two I/O board firmware images.";
    return false;
  }
  return true;
}

std::string incomplete_set_message(const romset& set, const std::vector<std::string>& missing) {
  std::string message = std::string("This isn't a complete ") + set.title + " set (the \"" +
                        set.set_name + "\" set). Missing: ";
  // Names at most four files: with six missing, four are listed, followed by "and 2 more".
  for (size_t i = 0; i < missing.size() && i < 4; ++i) {
    if (i) message += ", ";
    message += missing[i];
  }
  if (missing.size() > 4) message += " and " + std::to_string(missing.size() - 4) + " more";
  return message + ".";
}

// Finds a firmware image by CRC-32 (and name first) and unpacks it.
bool load_firmware(const std::vector<zip_archive>& archives, const romset_listing_entry& entry,
                   std::vector<uint8_t>& image) {
  member_ref found = find_member(archives, entry.crc, entry.name.c_str(), nullptr);
  // The && keeps the null pointers of an unsuccessful search from being dereferenced.
  return found && extract_zip_member(*found.archive, *found.member, image);
}

// Why a zip's directory could not be read: the file kept out of reach, or
// what it holds.
std::string unreadable_zip_message(const std::string& path) {
  // Opens the file again only to learn the reason: if this works, the contents were at fault,
  // otherwise errno tells why the file is out of reach.
  const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file >= 0) {
    ::close(file);
    return "Couldn't read " + path + " as a zip file.";
  }
  if (errno == EACCES)
    return "Couldn't read " + path + ": its permissions don't let this program read it.";
  return "Couldn't read " + path + " (" + std::strerror(errno) + ").";
}

}  // namespace

// The pointer leads into the registry's vector, so a later register_romset may invalidate it by
// reallocating.
const romset* find_romset(std::string_view id) {
  for (const romset& set : romsets())
    if (set.id == id) return &set;
  return nullptr;
}

// A repeated id ends the program, since find_romset would only ever return the first of the two
// sets.
void register_romset(const romset& set) {
  if (find_romset(set.id)) {
    log_event("romset", "romset \"%.*s\" registered twice\n", static_cast<int>(set.id.size()),
              set.id.data());
    std::abort();
  }
  romsets().push_back(set);
}

// Returns a copy, which later registrations do not disturb.
std::vector<romset> registered_romsets() {
  return romsets();
}

// Writes one file into an image that already has its size, starting at `offset` and cut off at the
// image's end. Bytes skipped by the interleaved modes keep their value, so several files can share
// a range. An unknown mode or an offset past the end writes nothing. The counts here must agree
// with unit_limit in images.cpp, which lays files in by the same rules.
void place_romset_file(std::vector<uint8_t>& image, const std::vector<uint8_t>& bytes,
                       uint32_t offset, uint32_t mode) {
  const uint64_t image_size = image.size();
  const uint64_t file_size = bytes.size();
  const uint64_t start = offset;
  if (start >= image_size) return;
  const uint64_t room = image_size - start;
  uint8_t* out = image.data() + start;
  const uint8_t* in = bytes.data();
  switch (mode) {
    case 0:
      // The zero case skips memcpy, whose pointers must be valid even for no bytes; an empty
      // vector may return null.
      if (uint64_t count = std::min(file_size, room)) std::memcpy(out, in, count);
      break;
    // One byte to every second address. Rounding up lets the last byte use a final odd place: with
    // room 5, (5 + 1) / 2 = 3 bytes go to 0, 2 and 4.
    case 1: {
      uint64_t count = std::min(file_size, (room + 1) / 2);
      for (uint64_t i = 0; i < count; ++i) out[2 * i] = in[i];
      break;
    }
    // Two bytes to every four. A pair is written only if both bytes fit: room 6 gives (6 + 2) / 4
    // = 2 pairs, at 0 and 4, while room 5 gives one.
    case 2: {
      uint64_t pairs = std::min(file_size / 2, (room + 2) / 4);
      for (uint64_t k = 0; k < pairs; ++k) {
        out[4 * k] = in[2 * k];
        out[4 * k + 1] = in[2 * k + 1];
      }
      break;
    }
    // Swaps the bytes of each pair; an odd last byte of the file is dropped.
    case 3: {
      uint64_t pairs = std::min(file_size / 2, room / 2);
      for (uint64_t k = 0; k < pairs; ++k) {
        out[2 * k] = in[2 * k + 1];
        out[2 * k + 1] = in[2 * k];
      }
      break;
    }
    // One byte to every fourth address: room 5 gives (5 + 3) / 4 = 2 bytes, at 0 and 4.
    case 4: {
      uint64_t count = std::min(file_size, (room + 3) / 4);
      for (uint64_t i = 0; i < count; ++i) out[4 * i] = in[i];
      break;
    }
    default:
      break;
  }
}

// A missing file is noted in the context and still returns true, so one run can collect all
// missing names; only a damaged member returns false.
bool load_romset_file(romset_load_context& context, const romset_file& file) {
  member_ref found = find_member(context.archives, file.crc, file.name, file.alt_name);
  if (!found) {
    context.missing.push_back(missing_entry(context.archives, file));
    return true;
  }
  if (!extract_zip_member(*found.archive, *found.member, context.buffer)) {
    context.error = damaged_message(file);
    return false;
  }
  // A file with a region outside the images has been unpacked above, and so checked, but is placed
  // nowhere.
  if (file.region < region_count)
    place_romset_file(context.images[file.region], context.buffer, file.offset, file.mode);
  return true;
}

// Returns an empty string when both listings read correctly, as `error` is written only on
// failure.
std::string romset::listing_problem() const {
  std::vector<romset_listing_entry> names;
  std::string error;
  if (!read_common_listing(names, error)) return error;
  read_romset_listing(romset_assets_folder() / listing, file_count, names, error);
  return error;
}

// Looks for the CRC-32 of one identifying file in the zip's directory. Nothing is unpacked, so a
// match does not show that the set is complete or undamaged.
bool romset::zip_matches(const std::string& path) const {
  std::vector<romset_listing_entry> names;
  std::string error;
  if (id_file >= file_count ||
      !read_romset_listing(romset_assets_folder() / listing, file_count, names, error))
    return false;
  zip_archive archive;
  if (!read_zip_directory(path, archive)) return false;
  for (const zip_member& member : archive.members)
    if (member.crc == names[id_file].crc) return true;
  return false;
}

romset_load_result romset::load_zip(const std::vector<std::string>& archive_paths) const {
  romset_load_result result;

  std::vector<romset_listing_entry> common_names, set_names;
  if (!read_common_listing(common_names, result.error) ||
      !read_romset_listing(romset_assets_folder() / listing, file_count, set_names, result.error))
    return result;

  // Sized once before searching, because `found` keeps pointers into these archives until the
  // images are built.
  std::vector<zip_archive> archives(archive_paths.size());
  for (size_t i = 0; i < archive_paths.size(); ++i) {
    if (!read_zip_directory(archive_paths[i], archives[i])) {
      result.error = unreadable_zip_message(archive_paths[i]);
      return result;
    }
  }

  // Find every file in table order; the members are unpacked and laid in
  // while the images are built. The first damaged one in table order ends
  // the load, whatever is missing.
  std::vector<romset_file> common =
      named_files(common_romset_files.data(), common_names, common_romset_files.size());
  std::vector<romset_file> own = named_files(files, set_names, file_count);
  std::vector<std::string> missing;
  std::vector<romset_found_file> found;
  // Common files come first, so where placements overlap the set's own files are laid over them.
  for (const std::vector<romset_file>* table : {&common, &own}) {
    for (const romset_file& file : *table) {
      if (member_ref member = find_member(archives, file.crc, file.name, file.alt_name)) {
        found.push_back({member.archive, member.member, file});
      } else {
        missing.push_back(missing_entry(archives, file));
      }
    }
  }
  std::array<std::vector<uint8_t>, region_count> images;
  const size_t damaged = build_romset_images(region_layout, found, images);
  if (damaged < found.size()) {
    result.error = damaged_message(found[damaged].placement);
    return result;
  }
  if (!missing.empty()) {
    result.error = incomplete_set_message(*this, missing);
    return result;
  }

  karvex_regions& regions = result.regions;
  regions.maincpu = std::move(images[region_maincpu]);
  regions.copro_tables = std::move(images[region_copro_tables]);
  regions.copro_data = std::move(images[region_copro_data]);
  regions.polygons = std::move(images[region_polygons]);
  regions.sndcpu = std::move(images[region_sndcpu]);
  regions.pcm1 = std::move(images[region_pcm1]);
  regions.pcm2 = std::move(images[region_pcm2]);
  regions.mpegcpu = std::move(images[region_mpegcpu]);
  regions.mpeg = std::move(images[region_mpeg]);
  // A built image is as long as its layout size, so it is empty when the layout gives this region
  // no bytes.
  if (!images[region_xgu_program].empty()) {
    regions.xgu_program = std::move(images[region_xgu_program]);
    result.has_xgu_program = true;
  }
  regions.game = id;

  // Replaces any program image taken from the layout above with the member's bytes as they are.
  if (extra_program) {
    member_ref found = find_member(archives, extra_program->crc, extra_program->name, nullptr);
    if (!found || !extract_zip_member(*found.archive, *found.member, regions.xgu_program)) {
      result.error = extra_program->message ? extra_program->message : "";
      return result;
    }
    result.has_xgu_program = true;
  }
  // Firmware is searched for in the same archives as the set and used unpadded, without passing
  // through the region layout.
  if (needs_io_bios) {
    if (!load_firmware(archives, common_names[io_bios_line], regions.ioboard)) {
      result.error = "Missing or damaged Karvex I/O BIOS " + common_names[io_bios_line].name +
                     " (karvexio.zip).";
      return result;
    }
    result.has_ioboard = true;
  }
  if (needs_adv_io_bios) {
    if (!load_firmware(archives, common_names[adv_io_bios_line], regions.ioboard2)) {
      result.error = "Missing or damaged Advanced Karvex I/O BIOS " +
                     common_names[adv_io_bios_line].name + " (karvexio2.zip).";
      return result;
    }
    result.has_ioboard2 = true;
  }
  // Set only after every step has succeeded; a result returned earlier may already hold some
  // images, so callers must check this before using them.
  result.ok = true;
  return result;
}
