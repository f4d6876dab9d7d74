// A group of racing cabinets linked in one process, and an optional Live
// Monitor machine watching them as a relay: the machines run each frame in
// lockstep, every one up to line 384, where the group's link RAMs are
// gathered into one image per cabinet and loaded into every board, then
// every one to the frame's end.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "board/devices/link_block.h"

class karvex;

class linked_pair {
 public:
  using link_ram = kxcomm::link_ram;
  // What a cabinet shows the others: from its previous image and its board's
  // live link RAM, the image to publish.
  using publisher = std::function<link_ram(const link_ram& previous, const link_ram& live)>;

  // One to four cabinets (the master first; one only with a monitor), all
  // distinct and none the monitor, else std::invalid_argument. Each machine
  // gets a fresh link block that only the group exchanges.
  linked_pair(std::vector<karvex*> cabinets, karvex* monitor);
  // Detaches every machine that is still linked.
  ~linked_pair();
  linked_pair(const linked_pair&) = delete;
  linked_pair& operator=(const linked_pair&) = delete;

  // One frame of every machine, the exchange before line 384. At the start
  // the monitor's game is shown the master (observe_link_source). Throws
  // std::logic_error once detached, when a running machine is not at a frame
  // boundary, and when the images are not one master followed by slaves.
  void run_frame();

  // Takes a cabinet out of the live group: its link RAM as it stands becomes
  // its image, and `transform` what it publishes from then on. False, changing
  // nothing, for a machine that is no cabinet of the group or has no link block.
  bool retire(karvex& machine, publisher transform);

  // Every machine, cabinets then the monitor: its game is shown no link source,
  // its link block removed and its own exchange restored; then the group
  // forgets them. A detached group runs no frame.
  void detach();

  const std::vector<karvex*>& cabinets() const { return cabinets_; }
  karvex* monitor() const { return monitor_; }
  // The group's images as last built, one per cabinet.
  const std::vector<link_ram>& images() const { return images_; }

 private:
  void exchange();
  // Lines [first, end) of the frame on every cabinet, then on the monitor.
  void run_lines(int first, int end);

  std::vector<karvex*> cabinets_;
  karvex* monitor_ = nullptr;
  std::vector<link_ram> images_;
  std::vector<publisher> publishers_;
};
