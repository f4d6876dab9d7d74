// One running cabinet as the session's frame steps see it: its machine, its
// game host, its slot and its volume.
#pragma once

class game_host;
class karvex;

struct cabinet_ref {
  karvex* machine = nullptr;
  game_host* host = nullptr;
  int slot = 0;      // named from 1 in the log
  int volume = 100;  // the cabinet's volume setting
};
