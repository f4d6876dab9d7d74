// A link between cabinets of one process, made by the game's host and owned
// by the front end that runs the cabinets. Destroying it detaches every
// machine it linked, so each can be linked again.
#pragma once

#include <cstdint>

class karvex;

// What a linked machine's link block says of it.
struct cabinet_link_state {
  uint32_t cabinet_id = 0;     // link RAM byte 2
  uint32_t cabinet_count = 0;  // link RAM byte 3
  uint64_t exchanges = 0;      // successful exchanges
  bool operator==(const cabinet_link_state&) const = default;
};

class local_cabinet_link {
 public:
  virtual ~local_cabinet_link() = default;
  // One frame of every linked machine, in lockstep.
  virtual void run_frame(uint64_t frame) = 0;
  // Positions 0-3 the cabinets, 4 the monitor; zeros for an index above 4 or
  // a position without a machine or link block.
  virtual cabinet_link_state cabinet_state(unsigned index) const = 0;
  // Takes a cabinet out of the live group, the others still seeing it as the
  // game has it left; false for a machine that is no cabinet of the link.
  virtual bool retire(karvex& machine) = 0;
};
