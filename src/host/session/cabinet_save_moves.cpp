#include "host/session/cabinet_save_moves.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "host/session/cabinet_slots.h"

namespace {

namespace fs = std::filesystem;

// The temporary name of a file while its cabinet's files move.
fs::path moving_name(const fs::path& file) {
  fs::path moving = file;
  moving += ".moving";
  return moving;
}

bool failed(std::string& error, const char* what, const fs::path& path,
            const std::error_code& code) {
  error = std::string(what) + " " + path.string() + ": " + code.message();
  return false;
}

}  // namespace

bool move_saves_with_cabinets(const std::string& data_folder, int slot, int players,
                              std::span<const std::string> names, std::string& error) {
  if (slot < 0 || players > player_slots || slot >= players - 1) return true;
  std::vector<fs::path> folders;
  for (int k = slot; k < players; ++k) folders.emplace_back(cabinet_folder(data_folder, k));
  std::error_code code;
  for (const fs::path& folder : folders)
    if (!fs::create_directories(folder, code) && code)
      return failed(error, "could not make", folder, code);
  // Each file first under its temporary name (over one a move that stopped
  // half way left: the folder's own file is the newer).
  for (const fs::path& folder : folders) {
    for (const std::string& name : names) {
      const fs::path file = folder / name;
      if (!fs::exists(file, code)) continue;
      fs::rename(file, moving_name(file), code);
      if (code) return failed(error, "could not rename", file, code);
    }
  }
  // Then into the folder its cabinet moves to.
  const size_t count = folders.size();
  for (size_t from = 0; from < count; ++from) {
    const fs::path& to = folders[from == 0 ? count - 1 : from - 1];
    for (const std::string& name : names) {
      const fs::path moving = moving_name(folders[from] / name);
      if (!fs::exists(moving, code)) continue;
      fs::rename(moving, to / name, code);
      if (code) return failed(error, "could not move", moving, code);
    }
  }
  return true;
}
