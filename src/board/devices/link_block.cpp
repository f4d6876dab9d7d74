/*
 * Runs the link RAM exchange between cabinets and answers the V60's accesses to it.
 * exchange_frame, join_group and join_relay follow one course: a disabled link does nothing, a
 * latched failure only rewrites status 255, and otherwise the cabinet modes are checked before
 * flagged car blocks and the master's race parameters are copied in. Success sets ready, which the
 * V60 sees through read_word, and ends in finish_exchange. A latched failure lasts until the V60
 * writes the enable word or clear runs.
 */
#include "board/devices/link_block.h"

#include <algorithm>
#include <stdexcept>

#include "base/log/log.h"

namespace {

// Link RAM bytes the exchange keeps.
constexpr int status_byte = 0;
constexpr int mode_byte = 1;
constexpr int cabinet_id_byte = 2;
constexpr int cabinet_count_byte = 3;
constexpr int car_data_flag_byte = 4;
constexpr int exchange_flag_byte = 5;
constexpr int race_parameters = 6;
constexpr int race_parameter_count = 10;

constexpr uint8_t status_linked = 1;
constexpr uint8_t status_waiting = 5;
constexpr uint8_t status_failed = 255;

constexpr uint8_t mode_master = 1;
constexpr uint8_t mode_slave = 2;

// Later exchanges see pending and stop early, writing the failed status again each time because
// the game can overwrite that byte. The counter and the exchange flag keep their values.
void latch_failure(kxcomm& link) {
  link.ready = 0;
  link.pending = 1;
  link.ram[status_byte] = status_failed;
}

// Copies a cabinet's car block into car slot `slot` (0 to 3) of `link`.
void copy_car_block(kxcomm& link, const kxcomm::link_ram& source, int slot) {
  // The own block fills bytes 16 to 467 and slot 0 starts at 468, so source may be link's own RAM
  // without overlap. Slot 3 ends at 468 + 4 * 452 = 2276, inside the 4096 bytes.
  const auto* first = source.begin() + kxcomm::own_car_block;
  std::copy(first, first + kxcomm::car_block_size,
            link.ram.begin() + kxcomm::first_car_slot + kxcomm::car_block_size * slot);
}

void finish_exchange(kxcomm& link) {
  link.counter += 1;
  link.ram[exchange_flag_byte] = 0;
}

constexpr uint8_t mode_relay = 0;

// A group's images name one master followed by slaves.
bool master_then_slaves(std::span<const kxcomm::link_ram> images) {
  // An empty span passes, so callers check the count first; load_group may then read images[0].
  for (size_t k = 0; k < images.size(); ++k) {
    if (images[k][mode_byte] != (k == 0 ? mode_master : mode_slave)) return false;
  }
  return true;
}

// Car slot k takes the car block of every image k that flags one, and a
// cabinet other than the master the master's race parameters.
void load_group(kxcomm& link, std::span<const kxcomm::link_ram> images, bool takes_parameters) {
  for (size_t k = 0; k < images.size(); ++k) {
    if (images[k][car_data_flag_byte] != 0) copy_car_block(link, images[k], static_cast<int>(k));
  }
  if (takes_parameters) {
    std::copy(images[0].begin() + race_parameters,
              images[0].begin() + race_parameters + race_parameter_count,
              link.ram.begin() + race_parameters);
  }
}

}  // namespace

void kxcomm::join_group(unsigned id, std::span<const link_ram> images) {
  if (enable == 0) return;
  if (pending != 0) {
    ram[status_byte] = status_failed;
    return;
  }
  const size_t count = images.size();
  // All three checks come before the first write, so a throw leaves the block's state unchanged.
  if (count < 2 || count > 4 || id < 1 || id > count)
    throw std::invalid_argument("Karvex link requires two to four cabinets and a valid ID");
  if (!master_then_slaves(images))
    throw std::invalid_argument("Karvex link requires one master followed by slaves");
  if (ram[mode_byte] != (id == 1 ? mode_master : mode_slave))
    throw std::invalid_argument("Karvex link cabinet role does not match its ID");
  ready = 1;
  ram[status_byte] = status_linked;
  ram[cabinet_id_byte] = static_cast<uint8_t>(id);
  ram[cabinet_count_byte] = static_cast<uint8_t>(count);
  load_group(*this, images, id > 1);
  finish_exchange(*this);
}

void kxcomm::join_relay(std::span<const link_ram> images) {
  if (enable == 0) return;
  if (pending != 0) {
    ram[status_byte] = status_failed;
    return;
  }
  const size_t count = images.size();
  if (count < 1 || count > 4)
    throw std::invalid_argument("Karvex relay requires one to four racers");
  if (ram[mode_byte] != mode_relay || !master_then_slaves(images)) {
    log_once({"link", "relay in the wrong mode"},
             "Karvex relay: expected relay/master/slave modes 0/1/2\n");
    latch_failure(*this);
    return;
  }
  ready = 1;
  ram[status_byte] = status_linked;
  ram[cabinet_id_byte] = 0;
  ram[cabinet_count_byte] = static_cast<uint8_t>(count);
  load_group(*this, images, true);
  finish_exchange(*this);
}

void kxcomm::clear() {
  // Assigning through the base reference replaces only the link_block_state part, so a field added
  // to kxcomm itself would not be reset here.
  static_cast<state&>(*this) = state{};
}

void kxcomm::exchange_frame(karvex& board, bool alone) {
  if (enable == 0) return;
  if (pending != 0) {
    ram[status_byte] = status_failed;
    return;
  }
  const uint8_t mode = ram[mode_byte];
  if (mode != mode_master && mode != mode_slave) return;
  // ready is kept from the last success, so status 5 shows only until the first one. The publisher
  // is handed RAM that already holds this status.
  ram[status_byte] = ready != 0 ? status_linked : status_waiting;

  if (alone) {
    // Modes other than 1 and 2 have already returned, so this is a slave, hence the literal 2u in
    // the message.
    if (mode != mode_master) {
      log_once({"link", "single racer not master"},
               "Karvex link: a single racer must be master, received %u\n", 2u);
      latch_failure(*this);
      return;
    }
    ready = 1;
    ram[status_byte] = status_linked;
    ram[cabinet_id_byte] = 1;
    ram[cabinet_count_byte] = 1;
    if (ram[car_data_flag_byte] != 0) copy_car_block(*this, ram, 0);
    finish_exchange(*this);
    return;
  }

  link_ram partner{};
  // An empty publisher throws std::bad_function_call: a linked cabinet
  // without a partner exchange is a fault of whoever linked it.
  if (!publisher(board, ram, partner)) {
    latch_failure(*this);
    return;
  }
  const unsigned partner_mode = partner[mode_byte];
  // The two modes add up to 3: a master expects 2, a slave 1. The mode also serves as cabinet id,
  // and mode - 1 as car slot, so both cabinets hold the master's car in slot 0 and the slave's in
  // slot 1.
  const unsigned expected_mode = 3u - mode;
  if (partner_mode != expected_mode) {
    log_once({"link", "partner in the wrong cabinet mode"},
             "Karvex link: expected cabinet mode %u, received %u\n", expected_mode, partner_mode);
    latch_failure(*this);
    return;
  }
  ready = 1;
  ram[status_byte] = status_linked;
  ram[cabinet_id_byte] = mode;
  ram[cabinet_count_byte] = 2;
  if (ram[car_data_flag_byte] != 0) copy_car_block(*this, ram, mode - 1);
  if (partner[car_data_flag_byte] != 0) copy_car_block(*this, partner, partner_mode - 1);
  if (mode == mode_slave) {
    std::copy(partner.begin() + race_parameters,
              partner.begin() + race_parameters + race_parameter_count,
              ram.begin() + race_parameters);
  }
  finish_exchange(*this);
}

uint32_t kxcomm::read_word(uint32_t c) const {
  if (c >= ram_base && c < ram_end) {
    const uint32_t offset = c - ram_base;
    return ram[offset] | (ram[offset + 1] << 8);
  }
  if (c == enable_word) return 0xfffe | (enable & 1);
  // Bit 7 stays set until an exchange succeeds: with request 1 the word goes from 0xffff to
  // 0xff7f.
  if (c == request_word) return 0xff7e | (ready == 0 ? 0x80 : 0) | (request & 1);
  return 0xffff;
}

void kxcomm::write_word(uint32_t c, uint32_t data, uint32_t mask) {
  if (c >= ram_base && c < ram_end) {
    const uint32_t offset = c - ram_base;
    if (mask & 0x00ff) ram[offset] = static_cast<uint8_t>(data);
    if (mask & 0xff00) ram[offset + 1] = static_cast<uint8_t>(data >> 8);
    return;
  }
  if ((mask & 0x00ff) == 0) return;
  // Any low-lane write, even of the value already held, drops ready, a latched failure and the
  // counter. RAM is untouched, so an old status byte remains until something rewrites it.
  if (c == enable_word) {
    enable = data & 1;
    ready = 0;
    pending = 0;
    counter = 0;
  } else if (c == request_word && enable != 0) {
    request = data & 1;
  }
}
