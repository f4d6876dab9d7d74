// The in-process link group: construction and its argument errors, the
// lockstep frame with the group exchange, retiring a cabinet and detaching.

#include "machine/linked_pair.h"

#include <algorithm>
#include <stdexcept>

#include "base/log/log_record.h"
#include "machine/karvex.h"

namespace {

constexpr int mode_byte = 1;

// A board whose link block may take part in an exchange.
bool exchanges(const karvex* machine) {
  const kxcomm* link = machine->link_block();
  return link != nullptr && link->enable != 0 && link->pending == 0 && link->ram[mode_byte] <= 2;
}

// Lines [first, end) of the frame on one machine, its reports on its own
// log record.
void run_lines_of(karvex& machine, int first, int end) {
  log_scope scope(machine.log());
  for (int line = first; line < end; ++line) machine.run_line();
}

}  // namespace

linked_pair::linked_pair(std::vector<karvex*> cabinets, karvex* monitor)
    : cabinets_(std::move(cabinets)), monitor_(monitor) {
  if (cabinets_.empty() || cabinets_.size() > 4 || (cabinets_.size() == 1 && monitor_ == nullptr))
    throw std::invalid_argument("linked cabinets require two to four players or a monitor");
  for (size_t k = 0; k < cabinets_.size(); ++k) {
    karvex* cabinet = cabinets_[k];
    if (cabinet == nullptr || cabinet == monitor_ ||
        std::find(cabinets_.begin(), cabinets_.begin() + static_cast<ptrdiff_t>(k), cabinet) !=
            cabinets_.begin() + static_cast<ptrdiff_t>(k)) {
      throw std::invalid_argument("linked cabinets must be distinct machines");
    }
  }
  images_.assign(cabinets_.size(), link_ram{});
  publishers_.resize(cabinets_.size());
  for (karvex* cabinet : cabinets_) {
    cabinet->attach_link_block().publisher = [](karvex&, const link_ram&, link_ram&) -> bool {
      throw std::logic_error("group links exchange snapshots together");
    };
    cabinet->set_external_link_exchange(true);
  }
  if (monitor_) {
    monitor_->attach_link_block().publisher = [](karvex&, const link_ram&, link_ram&) -> bool {
      throw std::logic_error("a relay must not publish racing data");
    };
    monitor_->set_external_link_exchange(true);
  }
}

linked_pair::~linked_pair() {
  detach();
}

void linked_pair::run_frame() {
  if (cabinets_.empty() || cabinets_.front() == nullptr)
    throw std::logic_error("linked cabinets are disconnected");
  // A halted machine runs no line; it waits where it stopped without
  // holding the others back.
  const auto at_boundary = [](const karvex* machine) {
    return machine->halted() || machine->line_counter() == 0;
  };
  if (!std::all_of(cabinets_.begin(), cabinets_.end(), at_boundary) ||
      (monitor_ && !at_boundary(monitor_))) {
    throw std::logic_error("linked cabinets must start at a frame boundary");
  }
  if (monitor_ && monitor_->gameplay().observe_link_source)
    monitor_->gameplay().observe_link_source(cabinets_.front());
  // The machines meet only at the exchange before line 384 (the monitor saw
  // its source above): each runs its lines up to it and then the rest in one
  // go, one machine after the other, which ends every line where running
  // them line by line would and keeps each machine's working set in the
  // caches while it runs.
  run_lines(0, karvex::vblank_line);
  exchange();
  run_lines(karvex::vblank_line, karvex::lines_per_frame);
}

void linked_pair::run_lines(int first, int end) {
  for (karvex* cabinet : cabinets_) run_lines_of(*cabinet, first, end);
  if (monitor_) run_lines_of(*monitor_, first, end);
}

void linked_pair::exchange() {
  if (!std::all_of(cabinets_.begin(), cabinets_.end(), exchanges)) return;
  for (size_t k = 0; k < cabinets_.size(); ++k) {
    const link_ram& live = cabinets_[k]->link_block()->ram;
    images_[k] = publishers_[k] ? publishers_[k](images_[k], live) : live;
  }
  for (size_t k = 0; k < images_.size(); ++k) {
    if (images_[k][mode_byte] != (k == 0 ? 1 : 2))
      throw std::logic_error("linked cabinets must be configured as master and slaves");
  }
  // Each board's load logs what it latches on its own machine's record.
  if (cabinets_.size() == 1) {
    karvex& lone = *cabinets_.front();
    log_scope scope(lone.log());
    lone.link_block()->exchange_frame(lone, true);
  } else {
    for (size_t k = 0; k < cabinets_.size(); ++k) {
      log_scope scope(cabinets_[k]->log());
      kxcomm& link = *cabinets_[k]->link_block();
      const auto id = static_cast<unsigned>(k + 1);
      if (!publishers_[k]) {
        link.join_group(id, images_);
        continue;
      }
      // A retired cabinet's own board keeps seeing its live RAM in its slot.
      std::vector<link_ram> seen = images_;
      seen[k] = link.ram;
      link.join_group(id, seen);
    }
  }
  if (monitor_ && exchanges(monitor_)) {
    log_scope scope(monitor_->log());
    monitor_->link_block()->join_relay(images_);
  }
}

bool linked_pair::retire(karvex& machine, publisher transform) {
  const auto found = std::find(cabinets_.begin(), cabinets_.end(), &machine);
  if (found == cabinets_.end() || machine.link_block() == nullptr) return false;
  const auto k = static_cast<size_t>(found - cabinets_.begin());
  images_[k] = machine.link_block()->ram;
  publishers_[k] = std::move(transform);
  return true;
}

void linked_pair::detach() {
  std::vector<karvex*> machines = cabinets_;
  if (monitor_) machines.push_back(monitor_);
  for (karvex* machine : machines) {
    if (machine == nullptr) continue;
    if (machine->gameplay().observe_link_source) machine->gameplay().observe_link_source(nullptr);
    machine->detach_link_block();
    machine->set_external_link_exchange(false);
  }
  cabinets_.clear();
  monitor_ = nullptr;
  publishers_.clear();
  images_.clear();
}
