// The racing game's link of cabinets in one process: which machines take
// part, the state reported per cabinet, how a cabinet that leaves keeps
// appearing to the others, and the clean-up that lets each be linked again.

#include <array>
#include <memory>
#include <vector>

#include "games/qd/qd.h"
#include "machine/karvex.h"
#include "machine/linked_pair.h"

namespace game::qd {
namespace {

class local_link final : public local_cabinet_link {
 public:
  local_link(const std::vector<karvex*>& machines, karvex* group_monitor,
             const std::array<karvex*, 4>& positions, karvex* reported_monitor)
      : group(machines, group_monitor), cabinets(positions), monitor(reported_monitor) {}

  ~local_link() override { group.detach(); }

  void run_frame(uint64_t) override { group.run_frame(); }

  cabinet_link_state cabinet_state(unsigned index) const override {
    const karvex* machine = index < 4 ? cabinets[index] : index == 4 ? monitor : nullptr;
    if (machine == nullptr || machine->link_block() == nullptr) return {};
    const kxcomm& link = *machine->link_block();
    return {link.ram[2], link.ram[3], link.counter};
  }

  bool retire(karvex& machine) override { return group.retire(machine, retired_cabinet_image); }

  linked_pair group;
  std::array<karvex*, 4> cabinets{};
  karvex* monitor = nullptr;
};

}  // namespace

kxcomm::link_ram retired_cabinet_image(const kxcomm::link_ram& stored,
                                       const kxcomm::link_ram& live) {
  kxcomm::link_ram image = stored;
  std::fill(image.begin() + 199, image.end(), 0);
  image[1] = 2;
  image[4] = 1;
  if (live[1] == 1) {
    std::copy(live.begin() + 200, live.begin() + 468, image.begin() + 200);
    image[286] = 0;
  }
  image[1] = live[1];
  std::copy(live.begin() + 6, live.begin() + 16, image.begin() + 6);
  return image;
}

std::unique_ptr<local_cabinet_link> make_local_link(karvex* first, karvex* second,
                                                    karvex* monitor) {
  std::vector<karvex*> machines{first};
  if (second) machines.push_back(second);
  // This form reports the monitor at position 2.
  return std::make_unique<local_link>(
      machines, monitor, std::array<karvex*, 4>{first, second, monitor, nullptr}, nullptr);
}

std::unique_ptr<local_cabinet_link> make_local_link(const std::vector<karvex*>& cabinets,
                                                    karvex* monitor) {
  std::array<karvex*, 4> positions{};
  for (size_t k = 0; k < cabinets.size() && k < positions.size(); ++k) positions[k] = cabinets[k];
  return std::make_unique<local_link>(cabinets, monitor, positions, monitor);
}

}  // namespace game::qd
