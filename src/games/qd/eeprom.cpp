// The operator settings the game keeps in the I/O board's 93C46 EEPROM, as
// the game lays them out: the maker's signature, a CRC-16 over the rest, and
// the bytes of the machine settings, link role, monitor type, coinage and
// country. The host changes them only between frames.

#include <array>
#include <cstring>
#include <optional>
#include <utility>

#include "base/log/log.h"
#include "base/util/crc16.h"
#include "board/ioboard/ioboard.h"
#include "games/qd/qd.h"
#include "machine/karvex.h"

namespace game::qd {

// Each row is a label, the byte in the EEPROM image and the number of values: Car color is byte 34
// and takes 0 to 7.
const std::array<machine_setting_entry, machine_setting_count> machine_settings = {{
    {"Car color", 34, 8},
    {"Race type", 35, 2},
    {"Course select", 33, 4},
    {"Difficulty", 32, 4},
}};

namespace {

using image = std::array<uint8_t, eeprom_bytes>;

constexpr char signature[4] = {'O', 'R', 'V', 'A'};
constexpr size_t crc_low_byte = 8;  // the CRC's low byte; its high byte follows
// The checksum runs from here to the end of the image, so it covers neither itself nor the
// signature.
constexpr size_t crc_first_byte = 10;
constexpr size_t monitor_byte = 11;
constexpr size_t link_role_byte = 12;
constexpr size_t coin_byte = 16;
constexpr size_t country_byte = 27;

// The image in big-endian byte order: the I/O board's EEPROM words, or on a
// board without an I/O board the board's own image; nothing without the
// signature.
std::optional<image> load(const karvex& machine) {
  image bytes{};
  if (const eeprom_words* words = machine.eeprom()) {
    for (size_t k = 0; k < words->size(); ++k) {
      // High byte first, so a word 0x4f52 becomes 'O', 'R' and the signature can be compared as
      // text.
      bytes[2 * k] = static_cast<uint8_t>((*words)[k] >> 8);
      bytes[2 * k + 1] = static_cast<uint8_t>((*words)[k]);
    }
  } else {
    std::memcpy(bytes.data(), machine.substitute_eeprom().data(), bytes.size());
  }
  if (std::memcmp(bytes.data(), signature, sizeof signature) != 0) return std::nullopt;
  return bytes;
}

// Stores the changed bytes with a new checksum; false when nothing changed.
bool store(karvex& machine, const image& old_bytes, image bytes) {
  if (bytes == old_bytes) return false;
  // Computed after the change and before the copy back. The low byte goes first: 0x1234 is stored
  // as 0x34 at byte 8 and 0x12 at byte 9.
  const uint16_t crc = eeprom_crc16(std::span(bytes).subspan(crc_first_byte));
  bytes[crc_low_byte] = static_cast<uint8_t>(crc);
  bytes[crc_low_byte + 1] = static_cast<uint8_t>(crc >> 8);
  if (eeprom_words* words = machine.eeprom()) {
    for (size_t k = 0; k < words->size(); ++k) {
      (*words)[k] = static_cast<uint16_t>(bytes[2 * k] << 8 | bytes[2 * k + 1]);
    }
  } else {
    std::memcpy(machine.substitute_eeprom().data(), bytes.data(), bytes.size());
  }
  return true;
}

// Changes one byte through load and store, so the checksum is renewed with it. False means either
// that the signature is missing or that the byte already had this value.
bool write_byte(karvex& machine, size_t byte, uint8_t value) {
  std::optional<image> bytes = load(machine);
  if (!bytes) return false;
  image changed = *bytes;
  changed[byte] = value;
  return store(machine, *bytes, changed);
}

// Bytes are 0 to 255, so -1 can only mean an image without the signature.
int read_byte(const karvex& machine, size_t byte) {
  std::optional<image> bytes = load(machine);
  return bytes ? (*bytes)[byte] : -1;
}

}  // namespace

uint16_t eeprom_crc16(std::span<const uint8_t> bytes) {
  return util::crc16(bytes);
}

int machine_setting(karvex& machine, int index) {
  // Compared as unsigned, a negative index is refused as well.
  if (static_cast<unsigned>(index) >= machine_setting_count) {
    log_event("qd", "QD: invalid machine setting %d\n", index);
    return -1;
  }
  const machine_setting_entry& entry = machine_settings[static_cast<size_t>(index)];
  const int value = read_byte(machine, entry.byte);
  // An image without the signature gives -1 silently; only a stored value out of range is logged.
  if (value < 0) return -1;
  if (value >= entry.values) {
    log_event("qd", "QD: invalid machine setting at EEPROM byte %02x: %d\n", entry.byte, value);
    return -1;
  }
  return value;
}

bool set_machine_setting(karvex& machine, int index, int value) {
  if (static_cast<unsigned>(index) >= machine_setting_count) {
    log_event("qd", "QD: invalid machine setting %d\n", index);
    return false;
  }
  const machine_setting_entry& entry = machine_settings[static_cast<size_t>(index)];
  if (value < 0 || value >= entry.values) {
    log_event("qd", "QD: invalid value %d for machine setting %d\n", value, index);
    return false;
  }
  return write_byte(machine, entry.byte, static_cast<uint8_t>(value));
}

bool set_link_player(karvex& machine, unsigned player) {
  if (player != 1 && player != 2) {
    log_event("qd", "QD: link player must be 1 (master) or 2 (slave)\n");
    return false;
  }
  // The link role shares one byte: 0 none, 1 master, 2 slave, and 3 as set by set_link_relay.
  return write_byte(machine, link_role_byte, static_cast<uint8_t>(player));
}

bool set_link_relay(karvex& machine) {
  return write_byte(machine, link_role_byte, 3);
}

bool clear_link_player(karvex& machine) {
  return write_byte(machine, link_role_byte, 0);
}

int monitor_type(const karvex& machine) {
  const int value = read_byte(machine, monitor_byte);
  if (value < 0) return -1;
  if (value > 1) {
    log_event("qd", "QD: invalid EEPROM monitor type %d; expected 4:3 or 16:9\n", value);
    return -1;
  }
  return value;
}

bool set_monitor_type(karvex& machine, unsigned type) {
  if (type > 1) {
    log_event("qd", "QD: invalid monitor type %u; expected 0 (4:3) or 1 (16:9)\n", type);
    return false;
  }
  return write_byte(machine, monitor_byte, static_cast<uint8_t>(type));
}

int coin_setting(const karvex& machine) {
  const int value = read_byte(machine, coin_byte);
  if (value < 0) return -1;
  if (value >= coin_setting_count) {
    log_event("qd", "QD: invalid EEPROM coin setting %d\n", value);
    return -1;
  }
  return value;
}

// Writes the setting together with its four coinage bytes from the program ROM. All five go
// through a single store, so the image never holds a setting with another setting's coinage.
bool set_coin_setting(karvex& machine, unsigned setting) {
  if (setting >= coin_setting_count) {
    log_event("qd", "QD: invalid coin setting %u; expected 0 through %d\n", setting,
              coin_setting_count - 1);
    return false;
  }
  // Table entries are four bytes long: setting 3 starts 12 bytes into the table.
  const size_t entry_offset = coinage_table_address + 4 * size_t{setting};
  const std::vector<uint8_t>& rom = machine.images().maincpu;
  if (rom.size() < entry_offset + 4) {
    log_event("qd", "QD: coinage table is missing from the program ROM\n");
    return false;
  }
  std::optional<image> bytes = load(machine);
  if (!bytes) return false;
  const uint8_t* entry = rom.data() + entry_offset;
  // The entry isn't copied in order. ROM bytes 10 20 30 40 end up as 10 30 40 20 in image bytes 17
  // to 20.
  image changed = *bytes;
  changed[coin_byte] = static_cast<uint8_t>(setting);  // word 8: setting, e0
  changed[coin_byte + 1] = entry[0];
  changed[coin_byte + 2] = entry[2];  // word 9: e2, e3
  changed[coin_byte + 3] = entry[3];
  changed[coin_byte + 4] = entry[1];  // word 10's high byte: e1
  return store(machine, *bytes, changed);
}

int language(const karvex& machine) {
  const int country = read_byte(machine, country_byte);
  if (country < 0) return -1;
  if (country > 2) {
    log_event("qd", "QD: invalid EEPROM country %d; expected Japan, U.S. or Export\n", country);
    return -1;
  }
  // Country 0 is Japanese; 1 and 2 both count as English.
  return country == 0 ? 0 : 1;
}

bool set_language(karvex& machine, int chosen) {
  if (chosen != 0 && chosen != 1) {
    log_event("qd", "QD: invalid language %d; expected 0 (Japanese) or 1 (English)\n", chosen);
    return false;
  }
  const int country = read_byte(machine, country_byte);
  if (country < 0) return false;
  // Writes nothing if the country already gives the chosen language, so a U.S. machine isn't
  // turned into Export by choosing English. A country above 2 skips this test and is overwritten.
  if (country <= 2 && (country == 0 ? 0 : 1) == chosen) return false;
  return write_byte(machine, country_byte, chosen == 0 ? 0 : 2);
}

uint8_t ram_byte(const karvex& machine, uint32_t address) {
  // Each lower bound is tested before the subtraction, which would otherwise wrap for smaller
  // addresses. An address in neither memory reads as 0.
  if (address >= 0x400000 && address - 0x400000 < machine.nvram().size()) {
    return machine.nvram()[address - 0x400000];
  }
  if (address >= 0x500000 && address - 0x500000 < machine.work_ram().size()) {
    return machine.work_ram()[address - 0x500000];
  }
  return 0;
}

uint32_t ram_word(const karvex& machine, uint32_t address) {
  uint32_t value = 0;
  // Little-endian: bytes 78 56 34 12 give 0x12345678. Each byte is looked up on its own, so a word
  // running past the end of a memory gets zeros for the missing bytes.
  for (uint32_t n = 0; n < 4; ++n) value |= uint32_t{ram_byte(machine, address + n)} << (8 * n);
  return value;
}

int race_phase(const karvex& machine) {
  return ram_byte(machine, race_phase_address);
}

namespace {

// Booted, and not in the game's own test menu.
bool playing(const karvex& machine) {
  // Has to come before the profile is dereferenced on the next line.
  if (!machine.game_ready()) return false;
  const game::profile& profile = *machine.profile();
  // A profile without a mode byte has no test menu to detect and counts as playing.
  return !(profile.mode_byte && machine.read_profile_byte() == profile.busy_mode);
}

}  // namespace

bool in_attract(const karvex& machine) {
  if (!playing(machine)) return false;
  const int phase = race_phase(machine);
  return phase == 3 || phase == 7;
}

bool at_course_select(const karvex& machine) {
  if (!playing(machine) || race_phase(machine) != 16) return false;
  const game::profile& profile = *machine.profile();
  // The phase alone isn't enough: the game's ready word must also hold this value. A profile
  // without a ready word gives false, and the offset is tested before it is dereferenced.
  return profile.ready_word && ram_word(machine, 0x500000 + *profile.ready_word) == 0x502150;
}

}  // namespace game::qd
