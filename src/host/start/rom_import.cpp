/*
 * Finds the game's two zips, loads them into the caller's regions and, when no folder gives a
 * loadable set, asks the player for one. import_game_roms drives it all: it lists the zips folder
 * by folder, tries to load what it finds, and then alternates a message box with the file dialog.
 * A picked zip goes through copy_file_atomically into the destination folder and is loaded from
 * there, so the next start finds it without asking. The regions are assigned only by a successful
 * load, which lets one failed folder be followed by another. The dialogs come in as two functions,
 * so this flow does not depend on SDL itself.
 */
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

namespace fs = std::filesystem;

namespace {

// The error_code overload makes a missing or unreachable path plain false instead of an exception.
// Links are followed, so a link to a zip counts as a file.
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

// The error is dropped here: where a copy follows, it fails to open its temporary file and gives
// the reason.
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
  // Reached only after a good load, so a refused set leaves the regions as they were for the next
  // attempt.
  regions = std::move(result.regions);
  return true;
}

// A dialog's text as one log line: its paragraphs joined by blanks.
std::string one_line(const std::string& text) {
  // A run of line breaks becomes one blank and leading ones vanish, so "A.\n\nB" gives "A. B". A
  // trailing run still leaves one blank, which the log line of import_game_roms needs between its
  // prefix and "put".
  std::string line;
  for (char c : text) {
    if (c != '\n') {
      line += c;
    } else if (!line.empty() && line.back() != ' ') {
      line += ' ';
    }
  }
  return line;
}

}  // namespace

std::string io_bios_zip_name(const romset& set) {
  return set.needs_adv_io_bios ? "karvexio2.zip" : "karvexio.zip";
}

// A folder with the BIOS zip alone still gives a non-empty list, so import_game_roms tries to load
// it instead of treating the folder as empty.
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
  // The source is opened first, so an unreadable one leaves no temporary file behind.
  std::FILE* in = std::fopen(source.c_str(), "rb");
  if (!in) {
    reason = "can't read " + source;
    return false;
  }
  // Writing under another name also lets source and destination be the same file, as when the
  // player picks the zip already in the destination folder. Being beside the destination keeps the
  // final replace within one folder.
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
    // Zero means the end of the file or a read error; ferror tells them apart after the loop. A
    // file of 2,500,000 bytes is read as 1,048,576, 1,048,576 and 402,848 bytes, then 0.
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
  // Closed whatever happened before, since closing can itself report a failed write and the handle
  // must be released before the file is removed.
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

// The value is stored even after a read error, so a caller must look at the result before using
// it. An empty file succeeds with 0.
bool file_crc32(const std::string& path, uint32_t& crc) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  std::vector<unsigned char> buffer(1 << 16);
  uLong value = crc32(0L, Z_NULL, 0);
  size_t got = 0;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0)
    value = crc32(value, buffer.data(), static_cast<uInt>(got));
  // The error flag belongs to the open stream, so it is read before the close.
  const bool read_error = std::ferror(file) != 0;
  std::fclose(file);
  crc = static_cast<uint32_t>(value);
  return !read_error;
}

void keep_set_copies(const std::string& keep_rom_folder, const std::string& search_folder,
                     const std::string& rom_folder, const romset& set) {
  // Equal folders would mean copying each zip onto itself; this is also how "no keep folder"
  // arrives, since the caller then passes the data folder's roms folder for both. A set in a ROM
  // folder the player named gets no second copies.
  if (keep_rom_folder == search_folder || !rom_folder.empty()) return;
  make_folders(keep_rom_folder);
  for (const std::string& name : {std::string(set.zip_name), io_bios_zip_name(set)}) {
    const std::string source = join(search_folder, name);
    const std::string kept = join(keep_rom_folder, name);
    // A zip gone from the search folder does not remove its kept copy.
    if (!is_regular_file(source)) continue;
    if (is_regular_file(kept)) {
      // A kept file of the same size may still be another copy: the contents decide.
      std::error_code error;
      uint32_t source_crc = 0, kept_crc = 0;
      // The sizes are compared first because they cost no reading. Two failed size queries would
      // compare equal, hence the test of the error. Anything that cannot be confirmed as the same
      // falls through to a new copy.
      if (fs::file_size(source, error) == fs::file_size(kept, error) && !error &&
          file_crc32(source, source_crc) && file_crc32(kept, kept_crc) && source_crc == kept_crc)
        continue;
    }
    std::string reason;
    // A failed copy is only logged: the set is already loaded and the game can start without it.
    if (!copy_file_atomically(source, kept, reason))
      log_event("roms", "couldn't keep a copy of %s: %s\n", name.c_str(), reason.c_str());
  }
}

std::string misplaced_set_files(const romset& set, const std::string& folder) {
  std::string told;
  const auto tell = [&told](const std::string& sentence) {
    told += (told.empty() ? "" : " ") + sentence;
  };
  for (const std::string& name : {std::string(set.zip_name), io_bios_zip_name(set)}) {
    const fs::path path = fs::path(folder) / name;
    std::error_code error;
    // The status of the link itself, not of its target, or a dangling link would look like a
    // missing file.
    const fs::file_status link = fs::symlink_status(path, error);
    if (fs::is_symlink(link)) {
      if (!fs::exists(fs::status(path, error))) {
        const fs::path target = fs::read_symlink(path, error);
        tell(path.string() + " is a link to " + target.string() + ", which isn't there.");
      }
      // A link whose target exists is not reported, and its name needs no search for another
      // spelling.
      continue;
    }
    if (fs::is_directory(link)) {
      tell(path.string() + " is a folder, not the zip file: the zip file itself goes there.");
      continue;
    }
    // Something other than a folder or a link stands under the right name, so if the set failed to
    // load, its place is not the cause.
    if (fs::exists(link)) continue;
    // The name is looked up as written, so another case is another file.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
      std::string found = entry.path().filename().string();
      std::string lower = found;
      // Only the letters A to Z are lowered: "KarvexIO.ZIP" becomes "karvexio.zip", equals the
      // wanted name and differs as found, so it is reported. The wanted name must be in lower case
      // itself for this to match.
      for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (lower == name && found != name) {
        tell(entry.path().string() + " must be named " + name + ", in lower case.");
        // One sentence for each wanted name, even if several spellings lie in the folder.
        break;
      }
    }
  }
  return told;
}

import_dialogs system_import_dialogs(const char* search_path) {
  import_dialogs dialogs;
  // The text is copied because the two functions outlive this call. The flag keeps a null search
  // path apart from an empty one, so that null is passed on as null.
  const std::string path = search_path ? search_path : "";
  const bool path_set = search_path != nullptr;
  // SDL's video part is started at the first box, so a run that finds its set never starts it from
  // here. When it fails, not_shown sends import_game_roms to its log line.
  dialogs.inform = [path, path_set](const std::string& title, const std::string& text) {
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
      return box_answer::not_shown;
    return show_info_box(title, text, path_set ? path.c_str() : nullptr);
  };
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
  // With data "/d", keep "/k" and no ROM folder, the search is in "/d/roms" and the copies go to
  // "/k/roms". With the ROM folder "/r", the search is in "/r" and this becomes "/d/roms". Without
  // either, it equals the search folder, which turns off both the copies and the fallback below.
  const std::string keep_roms =
      !rom_folder_given && !folders.keep.empty() ? data_rom_folder(folders.keep) : data_roms;

  std::vector<std::string> found = list_set_files(set, search);
  if (rom_folder_given) {
    if (found.empty()) {
      log_event("roms", "ROM folder: no %s in %s%s: looking in %s next\n", zip_name.c_str(),
                search.c_str(), is_directory(search) ? "" : " (no such folder)", data_roms.c_str());
      // The list may now come from the data folder while the search folder still names the ROM
      // folder; the check after a failed load tells the two apart by the files' parent folder.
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
  // A set file that is there but not as the program looks for it is named
  // for what it is.
  const auto misplaced = [&] {
    std::string told = misplaced_set_files(set, search);
    return told.empty() && rom_folder_given ? misplaced_set_files(set, data_roms) : told;
  };
  if (found.empty()) {
    if (std::string told = misplaced(); !told.empty()) prefix = told + "\n\n";
    // The keep folder is tried only when the search gave neither zip. If its set fails to load,
    // the reason goes to the log and not into the player's message.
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
    const std::string told = misplaced();
    prefix = explanation + (told.empty() ? "" : " " + told) + "\n\n";
    // The ROM folder's own set failed, so a picked one goes to the data folder and the player's
    // files there stay as they are. The folder text must have no trailing slash, or it would not
    // equal a parent path.
    if (rom_folder_given && fs::path(found.front()).parent_path() == fs::path(search)) {
      destination = data_roms;
      std::vector<std::string> own = list_set_files(set, data_roms);
      // Kept apart so that the explanation still speaks of the ROM folder's set, which the log
      // line below names.
      std::string second;
      if (!own.empty() && load_set(set, own, regions, second)) {
        log_event("roms", "the ROM folder's set: %s; the game from %s\n", explanation.c_str(),
                  data_roms.c_str());
        return import_outcome::loaded;
      }
    }
  }

  // Tested before the first box and before a destination folder is made, so a hidden run neither
  // waits for a player nor creates folders here.
  if (hidden) {
    log_event("roms", "%sno game found in %s (hidden: no picker)\n", prefix.c_str(),
              search.c_str());
    return import_outcome::gave_up;
  }

  const std::string title = set.title;
  const std::string set_description =
      std::string("The \"") + set.set_name + "\" set (" + zip_name + ")";
  const std::string both_files =
      "Keep " + bios_name + " beside " + zip_name + "; both are required.";
  const std::string copied = "It's copied into " + destination + ", so you only do this once.";
  const std::string put_files = "Put your " + zip_name + " and " + bios_name +
                                " in this folder, then start the game again:\n\n" + destination;
  // Every box that was shown is also in the log, as one line.
  const auto inform = [&](const std::string& text) {
    const box_answer answer = dialogs.inform(title, text);
    if (answer == box_answer::shown) log_event("roms", "dialog: %s\n", one_line(text).c_str());
    return answer;
  };
  std::string message = prefix + "Choose your copy of " + title + ": " + set_description + ".\n\n" +
                        both_files + "\n\n" + copied;

  // The picked file copied in and loaded; why not, and what to ask next, when
  // it cannot be used.
  struct refused_pick {
    std::string reason;  // empty: the set is loaded
    std::string ask_again;
  };
  const auto take_pick = [&](const std::string& chosen) -> refused_pick {
    // Without a usable listing no zip can be recognised: the listing says why.
    if (std::string problem = set.listing_problem(); !problem.empty())
      return {problem, "Choose your " + zip_name + "."};
    // Checked before the copy, so a wrong zip never replaces one in the destination.
    if (!set.zip_matches(chosen))
      return {fs::path(chosen).filename().string() + " isn't the " + title + " ROM set.",
              "Choose your " + zip_name + ".\n\n" + copied};
    make_folders(destination);
    std::string reason;
    // The copy takes the set's own name whatever the chosen file is called.
    if (!copy_file_atomically(chosen, join(destination, zip_name), reason))
      return {"Couldn't copy it into " + destination + ": " + reason,
              "Choose your " + zip_name + "."};
    // The dialog's first file is the set's zip, so a BIOS zip beside it is brought along unasked.
    // A dangling link counts as present here, and its failed copy is reported. With nothing beside
    // it, the load below may still find a BIOS zip already in the destination.
    const fs::path bios_beside = fs::path(chosen).parent_path() / bios_name;
    std::error_code error;
    if (fs::exists(fs::symlink_status(bios_beside, error)) &&
        !copy_file_atomically(bios_beside.string(), join(destination, bios_name), reason))
      return {"Couldn't copy " + bios_name + " into " + destination + ": " + reason, both_files};
    std::string explanation;
    if (load_set(set, list_set_files(set, destination), regions, explanation)) return {};
    return {explanation, both_files + "\n\nChoose " + set_description + "."};
  };

  // A player who picks what cannot be used twice is told where the files go
  // instead of being asked for ever.
  constexpr int refusals_allowed = 2;
  // The first refusal makes this 1 and asks again; the second makes it 2 and ends with the folder
  // to use, so the picker opens at most twice.
  int refusals = 0;
  for (;;) {
    const box_answer answer = inform(message);
    if (answer == box_answer::stopped) return import_outcome::stopped;
    if (answer == box_answer::not_shown) {
      // In a terminal, or with no display: one line says it all.
      make_folders(destination);
      log_event(
          "roms",
          "%sput %s and %s into %s, then start the game again (no dialog can be shown here)\n",
          one_line(prefix).c_str(), zip_name.c_str(), bios_name.c_str(), destination.c_str());
      return import_outcome::gave_up;
    }
    picker_state picker;
    dialogs.pick(picker, title);
    // An empty choice means a cancel only once a stop and a missing picker are ruled out.
    if (picker.stopped) return import_outcome::stopped;
    if (picker.failed) {
      make_folders(destination);
      if (inform("There's no file picker here. " + put_files) == box_answer::stopped)
        return import_outcome::stopped;
      return import_outcome::gave_up;
    }
    if (picker.chosen.empty()) return import_outcome::cancelled;

    const refused_pick refusal = take_pick(picker.chosen.front());
    if (refusal.reason.empty()) {
      // Without a ROM folder the destination is the search folder, so the fresh copy is the source
      // here; with one, the call returns at once.
      keep_set_copies(keep_roms, search, folders.roms, set);
      return import_outcome::loaded;
    }
    if (++refusals == refusals_allowed) {
      make_folders(destination);
      if (inform(refusal.reason + "\n\n" + put_files) == box_answer::stopped)
        return import_outcome::stopped;
      return import_outcome::gave_up;
    }
    // The new message replaces the whole text, so what was wrong with the folders is told only in
    // the first box.
    message = refusal.reason + "\n\n" + refusal.ask_again;
  }
}
