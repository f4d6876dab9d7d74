// Where everything lives: the development folder of extracted images, the data
// folder (settings, saves, log, imported sets), the keep folder for second
// copies of the imported sets, the ROM folder the player names, and the assets
// folder beside the program. The choices are pure functions of what they are
// given, so that each rule can be checked on its own; start_folders.cpp also
// holds the few that ask the file system or SDL.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// SDL's base path: the program's folder with a trailing separator, or empty.
std::string app_base_path();
// The game's title and " PC": names the preference folder and opens the log.
std::string app_name();

// The portable marker beside the program or in the folder above: a
// description of what was found, or null.
const char* portable_marker(const std::string& base_path);

// A folder typed by the player as an absolute, normalised path; relative
// folders are taken under `base_folder`, or the current folder when it is empty.
// A leading "~" is `home` (null or empty: no home folder, "~" stays as typed).
std::string resolve_folder_path(std::string_view text, const std::string& base_folder,
                                const char* home);

// The folder of the menu documents, fonts, ROM set listings and per-game
// assets: beside the program, in the build tree above it, or in the current
// folder, whichever holds what the program reads.
std::string assets_folder();

// Reads a file that must be exactly `length` bytes long; anything else leaves
// the destination untouched and gives false.
bool read_exact_file(const std::string& path, void* destination, size_t length);

// "build/<id>", or the program's own "data" folder when that holds the images.
std::string default_development_folder(std::string_view game_id, const std::string& base_path);
// True when the folder holds extracted ROM images.
bool holds_extracted_images(const std::string& folder);

struct data_folders {
  std::string data;
  std::string keep;  // empty: no second copies
};

// The environment's say in the choice of the data folder.
struct folder_environment {
  const char* kx_data = nullptr;  // KX_DATA, null when not set
  const char* kx_keep = nullptr;  // KX_KEEP
  const char* xdg_data_home = nullptr;
  const char* home = nullptr;
};

// The per-user folder named after the app: XDG_DATA_HOME's, else
// HOME's ".local/share" one; empty when neither is an absolute folder. It is
// only named here; whoever uses it makes it.
std::string preference_folder(const folder_environment& environment, const std::string& app_name);

// The data and keep folders: KX_DATA, else the program's folder in portable
// mode or when it holds a roms folder, else the preference folder (asked for
// only without a marker). The data folder is empty when none of them names one.
data_folders choose_data_folders(const std::string& base_path, const char* marker,
                                 const std::string& preference_folder,
                                 const folder_environment& environment, bool base_has_roms_folder);

// The data folder without trailing separators, a lone root or drive root kept.
std::string trim_data_folder(std::string folder);

struct rom_folder_choice {
  std::string folder;            // empty: the data folder's roms folder
  const char* source = nullptr;  // "--roms", "KX_ROMS" or "settings.ini"
};

// The ROM folder from the command line, the environment or the settings file;
// `home` as resolve_folder_path takes it.
rom_folder_choice choose_rom_folder(const std::string& roms_option, const char* kx_roms,
                                    const std::string& settings_roms_folder,
                                    const std::string& data_folder, const char* home);

// The folder "~" stands for: HOME when it names one, else USERPROFILE; null
// when neither does.
const char* home_folder(const char* home, const char* user_profile);

// Makes the data folder and writes a file in it: empty when that worked,
// else why not.
std::string data_folder_write_problem(const std::string& folder);

// The data folder's "roms" folder.
std::string data_rom_folder(const std::string& data_folder);
