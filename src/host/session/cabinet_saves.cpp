/*
 * Fills one block of a cabinet's memory from a save file, looking in its own folder, then in the
 * older one, then, for an EEPROM, at the game's default image. Only a missing file moves the
 * search on; a file that is there but cannot be read ends it with false.
 */
#include "host/session/cabinet_saves.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/log/log.h"
#include "host/start/start_folders.h"

namespace {

enum class found { no, read, failed };

found read_from(const std::string& folder, const std::string& name,
                std::span<uint8_t> destination) {
  const std::string path = folder + "/" + name;
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  // A missing file may be reported as an error too, so that code is let through and becomes `no`
  // below.
  if (error && error != std::errc::no_such_file_or_directory) {
    log_event("cabinets", "two cabinets: cannot inspect save %s: %s\n", path.c_str(),
              error.message().c_str());
    return found::failed;
  }
  if (!std::filesystem::exists(status)) return found::no;
  if (!read_exact_file(path, destination.data(), destination.size())) {
    log_event("cabinets", "two cabinets: could not read save %s (expected %zu bytes)\n",
              path.c_str(), destination.size());
    return found::failed;
  }
  return found::read;
}

}  // namespace

bool load_cabinet_save(const cabinet_save_source& source, const std::string& name,
                       std::span<uint8_t> destination, bool eeprom) {
  found result = read_from(source.folder, name, destination);
  if (result == found::no && !source.older_folder.empty())
    result = read_from(source.older_folder, name, destination);
  // Only `no` goes further, so a damaged save is reported and not replaced by the default image.
  if (result != found::no) return result == found::read;
  if (!eeprom || !source.default_eeprom) return true;
  const std::vector<uint8_t> image = source.default_eeprom();
  if (image.empty()) return true;
  // The image must fit exactly: 128 bytes for a 256-byte memory returns false before anything is
  // copied.
  if (image.size() != destination.size()) {
    log_event("cabinets", "two cabinets: invalid default EEPROM size for cabinet %d\n",
              source.slot + 1);
    return false;
  }
  std::copy(image.begin(), image.end(), destination.begin());
  return true;
}
