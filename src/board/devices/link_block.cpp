#include "board/devices/link_block.h"

#include <algorithm>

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

void latch_failure(kxcomm& link) {
  link.ready = 0;
  link.pending = 1;
  link.ram[status_byte] = status_failed;
}

// Copies a cabinet's car block into car slot `slot` (0 to 3) of `link`.
void copy_car_block(kxcomm& link, const kxcomm::link_ram& source, int slot) {
  const auto* first = source.begin() + kxcomm::own_car_block;
  std::copy(first, first + kxcomm::car_block_size,
            link.ram.begin() + kxcomm::first_car_slot + kxcomm::car_block_size * slot);
}

void finish_exchange(kxcomm& link) {
  link.counter += 1;
  link.ram[exchange_flag_byte] = 0;
}

}  // namespace

void kxcomm::clear() {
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
  ram[status_byte] = ready != 0 ? status_linked : status_waiting;

  if (alone) {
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
  if (c == enable_word) {
    enable = data & 1;
    ready = 0;
    pending = 0;
    counter = 0;
  } else if (c == request_word && enable != 0) {
    request = data & 1;
  }
}
