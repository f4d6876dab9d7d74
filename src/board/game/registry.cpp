/*
 * Holds every game's registration in one process-wide list and finds entries by a linear scan for
 * the profile's id. A faulty registration aborts the process, and find_game exits it with code 2
 * for an unknown id, so the accessors and factory wrappers below use its result without a test.
 * The list copies only the registration itself, so the records it points to must outlive every
 * lookup.
 */
#include "board/game/registry.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "base/log/log.h"
#include "board/game/auto_play.h"

namespace game {

namespace {

// Created on first use, so modules may register from static initialisers in any order.
std::vector<registration>& registrations() {
  static std::vector<registration> list;
  return list;
}

const registration* lookup(std::string_view id) {
  for (const registration& entry : registrations())
    if (entry.profile->id == id) return &entry;
  return nullptr;
}

}  // namespace

void register_game(const registration& entry) {
  // Only the three records and the id are mandatory; the factory pointers may stay null, and each
  // wrapper below tests its own before calling.
  if (!entry.profile || !entry.controls || !entry.presentation || entry.profile->id.empty()) {
    log_event("game", "game registration without a profile\n");
    std::abort();
  }
  std::string_view id = entry.profile->id;
  if (lookup(id)) {
    // A string_view need not end in a zero byte, so the length goes along as an int for "%.*s".
    log_event("game", "game \"%.*s\" registered twice\n", static_cast<int>(id.size()), id.data());
    std::abort();
  }
  // Growing the vector can move its entries, so a reference from find_game holds only until the
  // next registration; the records behind the pointers stay put.
  registrations().push_back(entry);
}

std::vector<std::string_view> sorted_game_ids() {
  std::vector<std::string_view> ids;
  for (const registration& entry : registrations()) ids.push_back(entry.profile->id);
  // Static initialisers of different source files run in no fixed order, so sorting keeps the
  // listing independent of it.
  std::sort(ids.begin(), ids.end());
  return ids;
}

const registration& find_game(std::string_view id) {
  if (const registration* entry = lookup(id)) return *entry;
  std::string known;
  for (std::string_view name : sorted_game_ids()) {
    if (!known.empty()) known += ", ";
    known += name;
  }
  if (known.empty()) known = "none";
  log_event("game", "no game \"%.*s\" in this program (it has: %s)\n", static_cast<int>(id.size()),
            id.data(), known.c_str());
  std::exit(2);
}

std::optional<std::string_view> find_game_entry(std::string_view id) {
  // Hands back the profile's own view rather than the argument, so the result doesn't depend on
  // the caller's string staying alive.
  if (const registration* entry = lookup(id)) return entry->profile->id;
  return std::nullopt;
}

const profile& game_profile(std::string_view id) {
  return *find_game(id).profile;
}
const controls& game_controls(std::string_view id) {
  return *find_game(id).controls;
}
presentation& game_presentation(std::string_view id) {
  return *find_game(id).presentation;
}

std::pair<std::function<void()>, std::function<void()>> create_game_xgu_hle(std::string_view id,
                                                                            karvex& machine) {
  const registration& entry = find_game(id);
  // Both functions of the pair are empty here, and calling an empty std::function throws, so
  // callers must test first.
  if (!entry.create_xgu_hle) return {};
  return entry.create_xgu_hle(machine);
}

gameplay_callbacks create_game_gameplay(std::string_view id, karvex& machine) {
  const registration& entry = find_game(id);
  if (!entry.create_gameplay) return {};
  return entry.create_gameplay(machine);
}

std::unique_ptr<auto_play> create_game_auto_play(std::string_view id, const std::string_view& mode,
                                                 int number, bool flag) {
  const registration& entry = find_game(id);
  if (!entry.create_auto_play) return nullptr;
  return entry.create_auto_play(mode, number, flag);
}

bool parse_game_script_command(std::string_view id, std::string_view word, std::istringstream& rest,
                               script_frames& frames) {
  const registration& entry = find_game(id);
  if (!entry.parse_script_command) return false;
  return entry.parse_script_command(word, rest, frames);
}

}  // namespace game
