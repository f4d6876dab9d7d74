// Bringing the game's ROM sets into the data folder once: the set's zip and
// the I/O board BIOS zip are looked for in the ROM folder, the data folder's
// roms folder and the keep folder; when none loads, the player picks the set
// with the file dialog and it is copied in under the set's own zip name.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "board/romset/romset.h"
#include "host/start/file_picker.h"

// The I/O board BIOS zip the set needs beside its own.
std::string io_bios_zip_name(const romset& set);

// The folder's set zip, then its BIOS zip, each when it is a regular file.
std::vector<std::string> list_set_files(const romset& set, const std::string& folder);

// Copies through "destination.tmp" and a final replace; on failure no ".tmp"
// is left, the destination is untouched and `reason` says what failed.
bool copy_file_atomically(const std::string& source, const std::string& destination,
                          std::string& reason);

// The CRC-32 of a whole file; false when it cannot be read.
bool file_crc32(const std::string& path, uint32_t& crc);

// Refreshes the second copies of the two zips in the keep ROM folder: a copy
// is made when the kept one is missing or differs in size or CRC-32.
void keep_set_copies(const std::string& keep_rom_folder, const std::string& search_folder,
                     const std::string& rom_folder, const romset& set);

// A set the program did not find because it is not where or what it looks
// for: a folder or a dangling link in a zip's place, or a zip whose name is
// in another case. One sentence for each; empty when there is none.
std::string misplaced_set_files(const romset& set, const std::string& folder);

// The player's side of the import: an information box and the file dialog.
struct import_dialogs {
  std::function<box_answer(const std::string& title, const std::string& text)> inform;
  std::function<void(picker_state& state, const std::string& title)> pick;
};
// The system's boxes and file dialog (zenity found on `search_path`, PATH's
// text); no box when SDL's video part does not start.
import_dialogs system_import_dialogs(const char* search_path);

enum class import_outcome {
  loaded,     // the regions are filled
  cancelled,  // the player cancelled the file dialog
  stopped,    // SIGTERM or SIGINT ended the dialogs
  gave_up,    // no usable set, and the player has been told why and where it goes
};

struct import_folders {
  std::string data;
  std::string keep;  // empty: no second copies
  std::string roms;  // empty: none was chosen
};

// With `hidden` no dialog is shown: a missing set is one log line. Two
// refused picks end the dialogs with where the files go; so does a box that
// cannot be shown, in one log line.
import_outcome import_game_roms(const romset& set, const import_folders& folders,
                                karvex_regions& regions, const import_dialogs& dialogs,
                                bool hidden);
