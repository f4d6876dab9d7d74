// The linked start's packet, fingerprint, start request and roster check.
#include "host/lan/lan_start.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/log/log.h"
#include "base/util/fnv1a.h"
#include "board/game/lan_config.h"
#include "host/lan/lan_session.h"
#include "host/lan/lan_ui_state.h"
#include "machine/karvex.h"

namespace {

// Reads the low byte first: 78 56 34 12 gives 0x12345678. The caller must have checked that four
// bytes exist from `at`.
uint32_t start_field(std::span<const uint8_t> packet, size_t at) {
  return uint32_t{packet[at]} | uint32_t{packet[at + 1]} << 8 | uint32_t{packet[at + 2]} << 16 |
         uint32_t{packet[at + 3]} << 24;
}

void put_start_field(std::vector<uint8_t>& packet, uint32_t value) {
  for (int k = 0; k < 4; ++k) packet.push_back(static_cast<uint8_t>(value >> (8 * k)));
}

}  // namespace

// Each image's hash is the starting value for the next, so the result depends on the order of the
// list as well as on the bytes. Reordering or adding an image changes the fingerprint, and
// computers with the old and new order then refuse each other's start packets.
uint32_t lan_game_fingerprint(const karvex_regions& regions, std::string_view build_text) {
  uint32_t hash = util::fnv1a32_start;
  for (const std::vector<uint8_t>* image :
       {&regions.maincpu, &regions.copro_tables, &regions.copro_data, &regions.polygons,
        &regions.sndcpu, &regions.pcm1, &regions.pcm2, &regions.ioboard})
    hash = util::fnv1a32(*image, hash);
  const std::span<const uint8_t> text(reinterpret_cast<const uint8_t*>(build_text.data()),
                                      build_text.size());
  return util::fnv1a32(text, hash);
}

std::vector<uint8_t> make_lan_start_packet(uint32_t fingerprint, uint32_t generation,
                                           std::span<const uint8_t> settings) {
  // With 256 bytes in all and 13 of header, at most 243 bytes of settings pass, which also keeps
  // the length within the single byte written below.
  if (settings.size() > lan_start_capacity - lan_start_header_size) return {};
  std::vector<uint8_t> packet = {'K', 'X', 'L', 'S'};
  put_start_field(packet, fingerprint);
  put_start_field(packet, generation);
  packet.push_back(static_cast<uint8_t>(settings.size()));
  packet.insert(packet.end(), settings.begin(), settings.end());
  return packet;
}

std::optional<lan_start_packet> check_lan_start_packet(lan_ui_state& lan,
                                                       std::span<const uint8_t> packet,
                                                       uint32_t own_fingerprint) {
  // Both fields are read ahead of the checks so that the log line can show them even for a refused
  // packet. Each read has its own size test, and a packet too short for a field shows 0.
  const uint32_t fingerprint = packet.size() >= 8 ? start_field(packet, 4) : 0;
  const unsigned settings_size = packet.size() >= lan_start_header_size ? packet[12] : 0;
  // The size test must come first: it guards the four bytes compared and keeps the subtraction
  // from wrapping. A 20-byte packet, for example, must carry 7 in byte 12; trailing bytes are
  // refused just as missing ones are.
  if (packet.size() < lan_start_header_size || std::memcmp(packet.data(), "KXLS", 4) != 0 ||
      fingerprint != own_fingerprint || settings_size != packet.size() - lan_start_header_size) {
    log_event("LAN",
              "LAN: invalid start packet: size %zu, peer fingerprint %08x, settings size %u\n",
              packet.size(), fingerprint, settings_size);
    set_lan_message(lan, "Incompatible LAN game data or protocol. Use matching ROMs and builds.");
    return std::nullopt;
  }
  lan_start_packet start;
  start.fingerprint = fingerprint;
  start.generation = start_field(packet, 8);
  start.settings.assign(packet.begin() + lan_start_header_size, packet.end());
  return start;
}

std::vector<uint8_t> lan_start_request(lan_ui_state& lan, std::span<const lan_peer_info> members,
                                       std::span<const uint8_t> settings, int player_limit,
                                       bool two_player, uint32_t fingerprint, uint32_t generation) {
  // This is also true for an empty list; the member count test below is what turns that case away.
  const bool all_ready = std::all_of(members.begin(), members.end(), [](const lan_peer_info& m) {
    return m.alive != 0 && m.ready == 1;
  });
  std::vector<uint8_t> packet;
  // The limit is raised to 0 before the cast, since a negative one would become a huge size and
  // let any number of members through.
  if (members.size() >= 2 && members.size() <= static_cast<size_t>(std::max(player_limit, 0)) &&
      all_ready && !settings.empty()) {
    packet = make_lan_start_packet(fingerprint, generation, settings);
  }
  if (packet.empty()) {
    set_lan_message(
        lan, two_player ? "Two ready players are needed. Finish any local games first."
                        : "Two to four ready racers are needed. Finish any local races first.");
    return packet;
  }
  set_lan_message(lan, "");
  return packet;
}

bool lan_send_start(lan_ui_state& lan, std::span<const uint8_t> packet) {
  // No message is set here, so the one lan_start_request left when it returned no packet stays
  // visible.
  if (packet.empty()) return false;
  if (lan.session == nullptr) {
    set_lan_message(lan, "LAN is not open.");
    return false;
  }
  if (!lan_start_game(lan.session, packet.data(), packet.size())) {
    set_lan_message(lan, "Cannot start this LAN session.");
    return false;
  }
  return true;
}

int lan_player_limit(const lan_config& config) {
  return config.max_members == 0 ? lan_max_members : config.max_members;
}

bool check_lan_roster(lan_link& link, lan_ui_state& lan, uint32_t generation,
                      lan_retire_policy policy, int player_limit) {
  std::array<lan_peer_info, lan_max_members> roster{};
  const int count = lan_game_roster(lan.session, roster.data());
  const bool any_lost = std::any_of(roster.begin(), roster.begin() + count,
                                    [](const lan_peer_info& entry) { return entry.gone != 0; });
  // The link is reset only after this test and the search for this computer pass, so a refused
  // roster leaves the link as it was.
  if (player_limit < 2 || player_limit > lan_max_members || count < 2 || count > player_limit ||
      any_lost) {
    set_lan_message(lan, "Invalid or disconnected LAN cabinet roster.");
    return false;
  }
  const auto self = std::find_if(roster.begin(), roster.begin() + count,
                                 [](const lan_peer_info& entry) { return entry.is_self != 0; });
  if (self == roster.begin() + count) {
    set_lan_message(lan, "This device is not in the racing roster.");
    return false;
  }
  std::array<uint32_t, lan_max_members> ids{};
  for (int k = 0; k < count; ++k) ids[k] = roster[k].id;
  // The link gets this computer's position counted from 1: the third roster entry passes 3. The
  // ids go in the same roster order, so position and list must come from the same copy of the
  // roster.
  reset_lan_link(link, static_cast<int>(self - roster.begin()) + 1,
                 std::span(ids.data(), static_cast<size_t>(count)), generation, std::move(policy));
  return true;
}

bool keep_lan_cabinet(lan_cabinet_copy& copy, const karvex& machine,
                      std::pair<uint32_t, uint32_t> nvram_range) {
  const auto [offset, length] = nvram_range;
  const std::vector<uint8_t>& nvram = machine.nvram();
  // Tested before the copy is touched, so a refusal leaves its earlier contents alone. With 120
  // bytes of NVRAM, offset 100 and length 50 are refused because only 20 bytes remain.
  if (!lan_nvram_range_fits(offset, length, nvram.size())) return false;
  copy = lan_cabinet_copy{};
  copy.kept = true;
  // Which of the two EEPROM forms was saved is recorded in has_words, because putting back must
  // write to the same form.
  if (const eeprom_words* words = machine.eeprom()) {
    copy.has_words = true;
    copy.words = *words;
  } else {
    copy.substitute = machine.substitute_eeprom();
  }
  copy.nvram_offset = offset;
  copy.nvram.assign(nvram.begin() + offset, nvram.begin() + offset + length);
  return true;
}

// Does nothing unless a copy is kept, and drops the copy at the end, so a second call cannot
// overwrite later changes with old data.
void put_back_lan_cabinet(lan_cabinet_copy& copy, karvex& machine) {
  if (!copy.kept) return;
  // When words were kept but the machine now has no word EEPROM, neither branch runs and the
  // substitute image stays untouched.
  if (eeprom_words* words = machine.eeprom(); words != nullptr && copy.has_words) {
    *words = copy.words;
  } else if (!copy.has_words) {
    machine.substitute_eeprom() = copy.substitute;
  }
  std::vector<uint8_t>& nvram = machine.nvram();
  // The range is tested again against this machine's NVRAM, whose size need not be the one seen
  // when the copy was made.
  if (lan_nvram_range_fits(copy.nvram_offset, copy.nvram.size(), nvram.size()))
    std::copy(copy.nvram.begin(), copy.nvram.end(), nvram.begin() + copy.nvram_offset);
  copy = lan_cabinet_copy{};
}
