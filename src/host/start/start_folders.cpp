/*
 * Decides which folders the program reads from and writes to, and holds a few small file checks
 * that go with those choices. The base path from SDL feeds the portable marker and the assets
 * search; the marker, the preference folder and the environment then settle the data and keep
 * folders. Folders typed by the player pass through resolve_folder_path, with the data folder as
 * the base for the one from the settings. Base paths must keep their trailing separator, because
 * file names are appended to them directly. An empty string stands for "no folder" in the results
 * that can lack one.
 */
#include "host/start/start_folders.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "host/start/game_host_instance.h"

namespace fs = std::filesystem;

namespace {

bool is_regular_file(const std::string& path) {
  std::error_code error;
  return fs::is_regular_file(fs::path(path), error);
}

// Opens the file instead of asking whether it exists, so one that cannot be read counts as absent.
bool can_open(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  std::fclose(file);
  return true;
}

bool set_and_not_empty(const char* value) {
  return value && *value;
}

}  // namespace

std::string app_base_path() {
  char* base = SDL_GetBasePath();
  if (!base) return {};
  // Copied before the free, since SDL hands over the buffer and expects it back through SDL_free.
  std::string path = base;
  SDL_free(base);
  return path;
}

std::string app_name() {
  return std::string(current_game_title()) + " PC";
}

// The result points to a string literal, so it stays valid and needs no release.
const char* portable_marker(const std::string& base_path) {
  // With an empty base path the names would be looked up in the current folder.
  if (base_path.empty()) return nullptr;
  std::string above = base_path;
  while (!above.empty() && (above.back() == '/' || above.back() == '\\')) above.pop_back();
  // "/opt/game/bin/" loses its last separator, then is cut after the one before "bin", giving
  // "/opt/game/". A root ends up empty, and the look above is skipped.
  size_t cut = above.find_last_of("/\\");
  above = cut == std::string::npos ? std::string() : above.substr(0, cut + 1);

  // The three tables go together by index: a new name needs its description in both others and a
  // higher bound in both loops.
  static const char* const names[] = {"portable.txt", "portable", "portable.txt.txt"};
  static const char* const beside[] = {"portable.txt beside the program",
                                       "portable beside the program",
                                       "portable.txt.txt beside the program"};
  static const char* const in_above[] = {"portable.txt in the folder above",
                                         "portable in the folder above",
                                         "portable.txt.txt in the folder above"};
  for (int i = 0; i < 3; ++i)
    if (is_regular_file(base_path + names[i])) return beside[i];
  if (!above.empty())
    for (int i = 0; i < 3; ++i)
      if (is_regular_file(above + names[i])) return in_above[i];
  return nullptr;
}

std::string resolve_folder_path(std::string_view text, const std::string& base_folder,
                                const char* home) {
  if (text.empty()) return {};
  std::string folder(text);
  while (!folder.empty() && (folder.back() == ' ' || folder.back() == '\t')) folder.pop_back();
  if (folder.empty()) return {};
  // Blanks are cut before the quotes, so that a blank after the closing quote does not hide it.
  // With the home "/home/u", the text "'~/My Games' " loses the blank, then the quotes, and ends
  // as "/home/u/My Games".
  if (folder.size() > 1 && (folder.front() == '"' || folder.front() == '\'') &&
      folder.back() == folder.front())
    folder = folder.substr(1, folder.size() - 2);
  // Only a lone "~" or one before a separator is replaced; "~name" stays an ordinary relative
  // name.
  if (folder == "~" ||
      (folder.size() > 1 && folder[0] == '~' && (folder[1] == '/' || folder[1] == '\\'))) {
    if (set_and_not_empty(home)) folder = home + folder.substr(1);
  }
  fs::path path(folder);
  if (!path.is_absolute()) {
    if (!base_folder.empty()) {
      path = fs::path(base_folder) / path;
    } else {
      std::error_code error;
      fs::path absolute = fs::absolute(path, error);
      if (!error) path = absolute;
    }
  }
  // Works on the text alone, so ".." is removed without following links and the folder need not
  // exist.
  path = path.lexically_normal();
  std::string result = path.string();
  // Normalising can leave a trailing slash: "roms/.." under "/d" becomes "/d/" and then "/d". A
  // root has no relative part and keeps its slash.
  if (result.size() > 1 && result.back() == '/' && path.has_relative_path()) result.pop_back();
  return result;
}

std::string assets_folder() {
  const std::string base = app_base_path();
  std::vector<std::string> candidates;
  if (!base.empty()) {
    candidates.push_back(base + "assets");
    candidates.push_back(base + "../../assets");
  }
  candidates.push_back("assets");
  // The first that holds what the program reads from it: the menu's
  // document, its fonts (which only the build's copy holds) or the ROM set
  // listings. Beside the program is looked at first, so that the folder the
  // program is started from never outvotes the program's own.
  static const char* const read_files[] = {"/ui/menu.html", "/fonts/DejaVuSansCondensed.ttf",
                                           "/games/common.romset"};
  // The folders form the outer loop, so an earlier folder with any one of the files wins over a
  // later one with all three.
  for (const std::string& candidate : candidates)
    for (const char* file : read_files)
      if (can_open(candidate + file)) return candidate;
  return "assets";
}

bool read_exact_file(const std::string& path, void* destination, size_t length) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  // One byte more than wanted shows a file that is too long: for a length of 4, a file of 5 bytes
  // or more reads 5 and is refused, one of 3 reads 3. The scratch buffer keeps the destination
  // untouched until the length is right.
  std::vector<unsigned char> scratch(length + 1);
  size_t got = std::fread(scratch.data(), 1, scratch.size(), file);
  std::fclose(file);
  if (got != length) return false;
  if (length) std::memcpy(destination, scratch.data(), length);
  return true;
}

std::string default_development_folder(std::string_view game_id, const std::string& base_path) {
  // An empty base path makes this look in the current folder's "data".
  if (can_open(base_path + "data/maincpu.bin")) return base_path + "data";
  return "build/" + std::string(game_id);
}

// Only the presence of this one image is tested, not its size or the other images.
bool holds_extracted_images(const std::string& folder) {
  std::error_code error;
  return fs::exists(fs::path(folder + "/maincpu.bin"), error);
}

std::string trim_data_folder(std::string folder) {
  // "/data//" becomes "/data", while "/" is kept by the size test and "C:\" by the colon before
  // its separator. The size test also keeps the index in range.
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\') &&
         folder[folder.size() - 2] != ':')
    folder.pop_back();
  return folder;
}

std::string preference_folder(const folder_environment& environment, const std::string& app_name) {
  // Only absolute folders count: a relative one would put the files wherever
  // the program was started, and an empty HOME would put them at the root.
  const auto absolute = [](const char* folder) {
    return set_and_not_empty(folder) && *folder == '/';
  };
  // A relative XDG_DATA_HOME is passed over, not repaired: with "share" there and HOME at
  // "/home/u", the result lies under "/home/u/.local/share".
  if (absolute(environment.xdg_data_home))
    return trim_data_folder(std::string(environment.xdg_data_home)) + "/" + app_name;
  if (absolute(environment.home))
    return trim_data_folder(std::string(environment.home)) + "/.local/share/" + app_name;
  return {};
}

data_folders choose_data_folders(const std::string& base_path, const char* marker,
                                 const std::string& preference_folder,
                                 const folder_environment& environment, bool base_has_roms_folder) {
  data_folders folders;
  // An empty KX_DATA still turns the second copies off, but names no folder:
  // it would put every file in whatever folder the program was started from.
  const bool data_given = set_and_not_empty(environment.kx_data);
  // Later lines override earlier ones, so their order matters. KX_DATA "/d" with KX_KEEP "/k"
  // gives data "/d" and keep "/k"; without KX_KEEP the keep folder is empty. A marker leaves it
  // empty in both cases, so a portable program makes no copies elsewhere.
  if (!marker) folders.keep = preference_folder;
  if (environment.kx_data) folders.keep.clear();
  if (environment.kx_keep && !marker) folders.keep = environment.kx_keep;
  while (!folders.keep.empty() && folders.keep.back() == '/') folders.keep.pop_back();

  if (data_given) {
    folders.data = environment.kx_data;
  } else if (marker) {
    folders.data = base_path;
  } else if (!base_path.empty() && base_has_roms_folder) {
    folders.data = base_path;
  } else {
    folders.data = preference_folder;
  }
  folders.data = trim_data_folder(folders.data);
  return folders;
}

// The first source that names a folder wins, whether or not that folder exists; import_game_roms
// deals with a missing one. Relative folders from the option and the environment are taken from
// the current folder, but one from the settings from the data folder, so it does not depend on
// where the program is started.
rom_folder_choice choose_rom_folder(const std::string& roms_option, const char* kx_roms,
                                    const std::string& settings_roms_folder,
                                    const std::string& data_folder, const char* home) {
  // A value of blanks alone names no folder, as an empty one does.
  if (std::string folder = resolve_folder_path(roms_option, {}, home); !folder.empty())
    return {folder, "--roms"};
  if (kx_roms)
    if (std::string folder = resolve_folder_path(kx_roms, {}, home); !folder.empty())
      return {folder, "KX_ROMS"};
  if (std::string folder = resolve_folder_path(settings_roms_folder, data_folder, home);
      !folder.empty())
    return {folder, "settings.ini"};
  return {};
}

// Returns one of the two pointers it was given, so the result lives only as long as that argument.
const char* home_folder(const char* home, const char* user_profile) {
  if (set_and_not_empty(home)) return home;
  return set_and_not_empty(user_profile) ? user_profile : nullptr;
}

std::string data_folder_write_problem(const std::string& folder) {
  std::error_code error;
  fs::create_directories(fs::path(folder), error);
  if (error) return error.message();
  // A file made and removed again: the folder's permissions alone do not tell
  // (a read-only file system, another owner's folder under the root user).
  const std::string probe = folder + "/.write-test";
  // A probe left by an interrupted run is simply opened again and emptied, so it does not count as
  // a problem.
  int file = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // errno is read at once, before another call can change it.
  if (file < 0) return std::strerror(errno);
  ::close(file);
  ::unlink(probe.c_str());
  return {};
}

// import_game_roms uses this for the data and the keep folder alike, so both have the same layout.
std::string data_rom_folder(const std::string& data_folder) {
  return (fs::path(data_folder) / "roms").string();
}
