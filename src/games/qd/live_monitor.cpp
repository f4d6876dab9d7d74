// The Live Monitor's view of a linked race: once per linked frame the
// observing machine copies the computer-driven cars of the linked master into
// its snapshot, and its game code takes a car's copy at the moment it reads
// that car's course cell, so the observer's computer cars run the master's race.

#include <algorithm>

#include "base/log/log.h"
#include "games/qd/game_memory.h"
#include "games/qd/qd.h"

namespace game::qd {
namespace {

constexpr int racing_phase = 20;
constexpr uint32_t block_offset = 0x14;
constexpr uint32_t cell_offset = 0x34;
constexpr uint32_t driver_identity_offset = 4;

// Link RAM bytes the capture reads.
constexpr int link_mode_byte = 1;
constexpr int link_role_byte = 2;  // 1 on the master, 0 on the observer
constexpr int link_racers_byte = 3;

bool link_settled(const kxcomm& link) {
  return link.enable != 0 && link.pending == 0 && link.ram[link_mode_byte] <= 2;
}

uint32_t record_address(int index) {
  return car_records_address + car_record_bytes * static_cast<uint32_t>(index);
}

void capture(karvex& machine, gameplay_state& state, karvex& source) {
  const kxcomm* own = machine.link_block();
  if (own == nullptr || own->ram[link_role_byte] != 0) return;
  if (race_phase(machine) != racing_phase || race_phase(source) != racing_phase) return;
  if (ram_byte(machine, course_address) != ram_byte(source, course_address)) return;

  const kxcomm* master = source.link_block();
  if (source.game_handle() != machine.game_handle() || master == nullptr) {
    raise_fault("live monitor source", "QD Live Monitor: race source must be the linked master");
  }
  if (!link_settled(*own) || !link_settled(*master)) return;
  if (master->ram[link_role_byte] != 1) {
    raise_fault("live monitor source", "QD Live Monitor: race source must be the linked master");
  }
  const int racers = master->ram[link_racers_byte];
  if (racers < 1 || racers > 4) {
    raise_fault("live monitor racers", "QD Live Monitor: invalid racer count %d", racers);
  }

  // Checked whole before anything is kept: a mismatch leaves no snapshot.
  for (int i = racers; i < car_record_count; ++i) {
    const uint32_t record = record_address(i);
    if (ram_byte(machine, record + driver_identity_offset) !=
        ram_byte(source, record + driver_identity_offset)) {
      raise_fault("live monitor identity",
                  "QD Live Monitor: master/observer AI identity mismatch at %06x", record);
    }
  }
  for (int i = racers; i < car_record_count; ++i) {
    const uint32_t record = record_address(i);
    monitor_car& car = state.monitor_cars[static_cast<size_t>(i)];
    car.status = ram_word(source, record);
    for (size_t n = 0; n < car.block.size(); ++n)
      car.block[n] = ram_byte(source, record + block_offset + static_cast<uint32_t>(n));
  }
  state.monitor_racers = racers;
}

}  // namespace

void observe_link_source(karvex& machine, gameplay_state& state, karvex* source) {
  state.monitor_racers = 0;
  if (source == nullptr) return;
  // The caller runs between the machines' lines: the messages count on the
  // observer's own record, so each is printed once per machine.
  log_scope scope(machine.log());
  try {
    capture(machine, state, *source);
  } catch (const game_data_fault& fault) {
    report_fault(fault);
    state.monitor_racers = 0;
  }
}

uint32_t filter_read(karvex& machine, gameplay_state& state, uint32_t address, uint16_t value) {
  if (state.monitor_racers == 0 || race_phase(machine) != racing_phase) return value;
  const uint32_t record = reg(machine, 25);
  if (address != record + cell_offset) return value;
  const int index = car_index(record);
  if (index < state.monitor_racers) return value;  // also -1: not a car record

  const monitor_car& car = state.monitor_cars[static_cast<size_t>(index)];
  machine.write32(record, car.status);
  std::vector<uint8_t>& ram = machine.nvram();
  const size_t at = record + block_offset - 0x400000;
  if (at + car.block.size() <= ram.size())
    std::copy(car.block.begin(), car.block.end(), ram.begin() + static_cast<ptrdiff_t>(at));
  constexpr size_t cell_in_block = cell_offset - block_offset;
  return car.block[cell_in_block] | car.block[cell_in_block + 1] << 8;
}

}  // namespace game::qd
