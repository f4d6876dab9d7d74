// A link between cabinets of one process, made by the game's host and owned
// by the front end that runs the cabinets.
#pragma once

class local_cabinet_link {
 public:
  virtual ~local_cabinet_link() = default;
};
