#include "host/start/rom_import.h"

#include <SDL.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "base/log/log.h"
#include "host/files/atomic_file.h"
#include "host/start/start_folders.h"
#include "host/start/start_messages.h"

namespace fs = std::filesystem;

namespace {

bool is_regular_file(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

bool is_directory(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

std::string join(const std::string& folder, const std::string& name) {
  return (fs::path(folder) / name).string();
}

void make_folders(const std::string& folder) {
  std::error_code error;
  fs::create_directories(fs::path(folder), error);
}

// Loads the files into the caller's regions; the explanation on failure.
bool load_set(const romset& set, const std::vector<std::string>& files, karvex_regions& regions,
              std::string& explanation) {
  romset_load_result result = set.load_zip(files);
  if (!result.ok) {
    explanation = result.error;
    return false;
  }
  regions = std::move(result.regions);
  return true;
}

}  // namespace

std::string io_bios_zip_name(const romset& set) {
  return set.needs_adv_io_bios ? "karvexio2.zip" : "karvexio.zip";
}

std::vector<std::string> list_set_files(const romset& set, const std::string& folder) {
  std::vector<std::string> found;
  for (const std::string& name : {std::string(set.zip_name), io_bios_zip_name(set)}) {
    std::string path = join(folder, name);
    if (is_regular_file(path)) found.push_back(path);
  }
  return found;
}

bool copy_file_atomically(const std::string& source, const std::string& destination,
                          std::string& reason) {
  std::FILE* in = std::fopen(source.c_str(), "rb");
  if (!in) {
    reason = "can't read " + source;
    return false;
  }
  const std::string temporary = destination + ".tmp";
  std::FILE* out = std::fopen(temporary.c_str(), "wb");
  if (!out) {
    std::fclose(in);
    reason = "can't write " + temporary;
    return false;
  }
  std::vector<unsigned char> buffer(1 << 20);
  bool good = true;
  for (;;) {
    size_t got = std::fread(buffer.data(), 1, buffer.size(), in);
    if (got == 0) break;
    if (std::fwrite(buffer.data(), 1, got, out) != got) {
      good = false;
      break;
    }
  }
  if (std::ferror(in)) good = false;
  std::fclose(in);
  // The copy must be on the disk before it replaces the old file.
  if (std::fflush(out) != 0 || ::fsync(::fileno(out)) != 0) good = false;
  if (std::fclose(out) != 0) good = false;
  if (!good) {
    std::remove(temporary.c_str());
    reason = "couldn't write " + destination;
    return false;
  }
  if (!replace_file(destination, temporary)) {
    reason = "couldn't write " + destination;
    return false;
  }
  return true;
}

bool file_crc32(const std::string& path, uint32_t& crc) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  std::vector<unsigned char> buffer(1 << 16);
  uLong value = crc32(0L, Z_NULL, 0);
  size_t got = 0;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0)
    value = crc32(value, buffer.data(), static_cast<uInt>(got));
  const bool read_error = std::ferror(file) != 0;
  std::fclose(file);
  crc = static_cast<uint32_t>(value);
  return !read_error;
}

void keep_set_copies(const std::string& keep_rom_folder, const std::string& search_folder,
                     const std::string& rom_folder, const romset& set) {
  if (keep_rom_folder == search_folder || !rom_folder.empty()) return;
  make_folders(keep_rom_folder);
  for (const std::string& name : {std::string(set.zip_name), io_bios_zip_name(set)}) {
    const std::string source = join(search_folder, name);
    const std::string kept = join(keep_rom_folder, name);
    if (!is_regular_file(source)) continue;
    if (is_regular_file(kept)) {
      // A kept file of the same size may still be another copy: the contents decide.
      std::error_code error;
      uint32_t source_crc = 0, kept_crc = 0;
      if (fs::file_size(source, error) == fs::file_size(kept, error) && !error &&
          file_crc32(source, source_crc) && file_crc32(kept, kept_crc) && source_crc == kept_crc)
        continue;
    }
    std::string reason;
    if (!copy_file_atomically(source, kept, reason))
      log_event("roms", "couldn't keep a copy of %s: %s\n", name.c_str(), reason.c_str());
  }
}

import_dialogs system_import_dialogs(bool hidden, const char* search_path) {
  import_dialogs dialogs;
  dialogs.inform = [hidden](const std::string& title, const std::string& text) {
    return show_message(SDL_MESSAGEBOX_INFORMATION, title.c_str(), text.c_str(), hidden);
  };
  const std::string path = search_path ? search_path : "";
  const bool path_set = search_path != nullptr;
  dialogs.pick = [path, path_set](picker_state& state, const std::string& title) {
    choose_file(state, title, "Arcade ROM sets (zip)", "zip", path_set ? path.c_str() : nullptr);
  };
  return dialogs;
}

import_outcome import_game_roms(const romset& set, const import_folders& folders,
                                karvex_regions& regions, const import_dialogs& dialogs,
                                bool hidden) {
  const std::string zip_name = set.zip_name;
  const std::string bios_name = io_bios_zip_name(set);
  const std::string data_roms = data_rom_folder(folders.data);
  const bool rom_folder_given = !folders.roms.empty();
  const std::string search = rom_folder_given ? folders.roms : data_roms;
  const std::string keep_roms =
      !rom_folder_given && !folders.keep.empty() ? data_rom_folder(folders.keep) : data_roms;

  std::vector<std::string> found = list_set_files(set, search);
  if (rom_folder_given) {
    if (found.empty()) {
      log_event("roms", "ROM folder: no %s in %s%s: looking in %s next\n", zip_name.c_str(),
                search.c_str(), is_directory(search) ? "" : " (no such folder)", data_roms.c_str());
      found = list_set_files(set, data_roms);
      if (!found.empty()) log_event("roms", "the game from %s\n", data_roms.c_str());
    } else {
      log_event("roms", "the game from the ROM folder %s\n", search.c_str());
    }
  }

  // A ROM folder that is not there is no place to copy a picked set into.
  std::string destination = rom_folder_given && !is_directory(search) ? data_roms : search;
  std::string prefix;
  std::string explanation;
  if (found.empty()) {
    std::vector<std::string> kept = list_set_files(set, keep_roms);
    if (keep_roms != search && !kept.empty()) {
      if (load_set(set, kept, regions, explanation)) {
        log_event("roms", "the game from %s\n", keep_roms.c_str());
        return import_outcome::loaded;
      }
      log_event("roms", "the game kept in %s: %s\n", keep_roms.c_str(), explanation.c_str());
    }
  } else {
    if (load_set(set, found, regions, explanation)) {
      keep_set_copies(keep_roms, search, folders.roms, set);
      return import_outcome::loaded;
    }
    prefix = explanation + "\n\n";
    if (rom_folder_given && fs::path(found.front()).parent_path() == fs::path(search)) {
      destination = data_roms;
      std::vector<std::string> own = list_set_files(set, data_roms);
      std::string second;
      if (!own.empty() && load_set(set, own, regions, second)) {
        log_event("roms", "the ROM folder's set: %s; the game from %s\n", explanation.c_str(),
                  data_roms.c_str());
        return import_outcome::loaded;
      }
    }
  }

  if (hidden) {
    log_event("roms", "%sno game found in %s (hidden: no picker)\n", prefix.c_str(),
              search.c_str());
    return import_outcome::gave_up;
  }

  if (!SDL_WasInit(SDL_INIT_VIDEO)) SDL_InitSubSystem(SDL_INIT_VIDEO);
  const std::string title = set.title;
  const std::string set_description =
      std::string("The \"") + set.set_name + "\" set (" + zip_name + ")";
  const std::string both_files =
      "Keep " + bios_name + " beside " + zip_name + "; both are required.";
  const std::string copied = "It's copied into " + destination + ", so you only do this once.";
  std::string message = prefix + "Choose your copy of " + title + ": " + set_description + ".\n\n" +
                        both_files + "\n\n" + copied;

  for (;;) {
    if (!dialogs.inform(title, message)) return import_outcome::gave_up;
    picker_state picker;
    dialogs.pick(picker, title);
    if (picker.failed) {
      make_folders(destination);
      dialogs.inform(title, "There's no file picker here. Put your " + zip_name + " and " +
                                bios_name + " in this folder, then start the game again:\n\n" +
                                destination);
      return import_outcome::gave_up;
    }
    if (picker.chosen.empty()) return import_outcome::cancelled;

    const std::string& chosen = picker.chosen.front();
    if (!set.zip_matches(chosen)) {
      message = fs::path(chosen).filename().string() + " isn't the " + title +
                " ROM set.\n\nChoose your " + zip_name + ".\n\n" + copied;
      continue;
    }
    make_folders(destination);
    std::string reason;
    // The copy takes the set's own name whatever the chosen file is called.
    if (!copy_file_atomically(chosen, join(destination, zip_name), reason)) {
      message = "Couldn't copy it into " + destination + ": " + reason + "\n\nChoose your " +
                zip_name + ".";
      continue;
    }
    const fs::path bios_beside = fs::path(chosen).parent_path() / bios_name;
    std::error_code error;
    if (fs::exists(fs::symlink_status(bios_beside, error)) &&
        !copy_file_atomically(bios_beside.string(), join(destination, bios_name), reason)) {
      message = "Couldn't copy " + bios_name + " into " + destination + ": " + reason + "\n\n" +
                both_files;
      continue;
    }
    if (load_set(set, list_set_files(set, destination), regions, explanation)) {
      keep_set_copies(keep_roms, search, folders.roms, set);
      return import_outcome::loaded;
    }
    message = explanation + "\n\n" + both_files + "\n\nChoose " + set_description + ".";
  }
}
