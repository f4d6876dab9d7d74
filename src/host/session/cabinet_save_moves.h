// A retiring player's save files stay with that player: when the cabinets
// after it move down one slot, their NVRAM, EEPROM and game saves move down
// one folder with them, and the retiring player's go to the last folder in
// use, the one that receives its settings. settings.ini is not moved: the
// session writes it from the settings records afterwards.
#pragma once

#include <span>
#include <string>

// The files called `names` in the folders of slots `slot` to `players` - 1
// (cabinet_folder) turned one place round: each later slot's files into
// the folder before it, the retiring slot's into the last. Every file first
// takes a temporary name in its own folder, so nothing is overwritten on the
// way; a file one folder lacks is missing from its new folder too. False,
// with `error`, when a folder could not be made or a file not renamed.
bool move_saves_with_cabinets(const std::string& data_folder, int slot, int players,
                              std::span<const std::string> names, std::string& error);
