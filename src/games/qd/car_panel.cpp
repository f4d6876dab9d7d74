// The replay car panel's texts: the driver's name of a driver entry and the
// label of the car the replay camera follows.

#include <algorithm>
#include <string>

#include "games/qd/game_memory.h"
#include "machine/karvex.h"

namespace game::qd {

namespace {

constexpr uint32_t course_address = 0x501934;  // 0..2
constexpr uint32_t driver_tables = 0xfd59ad;   // per course: count byte, 16-byte entries
constexpr uint32_t name_addresses = 0xfd5aec;  // 13-byte names
constexpr uint32_t name_bytes = 13;
constexpr uint32_t driver_entry_bytes = 16;

// The address of a driver entry's name (entry 0: the player's); none for an
// entry outside its course's table.
std::optional<uint32_t> name_address(const karvex& machine, uint32_t entry) {
  if (entry == 0) return rom_word(machine, name_addresses);
  const uint32_t course = ram_byte(machine, course_address);
  if (course > 2) return std::nullopt;
  const uint32_t table = rom_word(machine, driver_tables + 4 * course);
  if (!rom_block(machine, table, 1)) raise_rom_fault(table);
  const uint32_t count = machine.images().maincpu[table];
  if (entry <= table || (entry - table - 1) % driver_entry_bytes != 0) return std::nullopt;
  const uint32_t index = (entry - table - 1) / driver_entry_bytes;
  if (index >= count) return std::nullopt;
  return rom_word(machine, name_addresses + 4 * (count + 7 * course - index));
}

}  // namespace

std::string driver_name_text(karvex& machine, unsigned entry) {
  std::optional<uint32_t> address;
  try {
    address = name_address(machine, entry);
  } catch (const game_data_fault& fault) {
    report_fault(fault);
  }
  if (!address) return {};
  std::string name;
  for (uint32_t n = 0; n < name_bytes; ++n)
    name.push_back(static_cast<char>(machine.read8((*address + n) & 0xffffff)));
  const size_t first = name.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return name.substr(first, name.find_last_not_of(' ') - first + 1);
}

std::string selected_car_text(const karvex& machine) {
  const auto& o = machine.compositor().replay_override;
  if (!o.valid) return "Recorded car";
  const bool placed = machine.compositor().replay_camera_set;
  if (o.car == 0) return placed ? "Player car" : "Player car unavailable";
  const int index = car_index(o.car);
  if (index < 0) return "Selected car unavailable";
  const std::vector<uint32_t> cars = machine.replay_camera_cars();
  const bool captured = std::find(cars.begin(), cars.end(), o.car) != cars.end();
  return "Car " + std::to_string(index + 1) + (placed && captured ? "" : " unavailable");
}

}  // namespace game::qd
