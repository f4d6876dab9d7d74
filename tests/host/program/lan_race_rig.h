// Linked LAN races of test programs, each one computer of the network on a
// virtual X display of its own, all on 127.0.0.1 with ports the rig holds
// (so that no other test program is given them) and the loopback
// broadcast: each computer has its own data folder with the test game's set
// and its own race settings in its EEPROM, and a timeline that takes it
// through the LAN page (the first makes a room, the others find it and join
// it) and prints the status lines. Keys tapped on a computer's display start
// the race, pause and resume it. Every wait is on a line of a log, never on
// the time a step takes; a step that fails is told to the rig's owner.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/lan/lan_socket.h"
#include "support/temp_folder.h"

namespace lan_race {

inline constexpr const char* room_toast =
    "two cabinets: toast: LAN room - open LAN in the menu to start or leave";
inline constexpr const char* linked_notice = "\nLAN linked race - host controls pause\n";

// The race settings computer `number` starts with in its EEPROM (its first
// three bytes, which the host's start shares), the rest as the chip comes.
std::vector<uint8_t> eeprom_of(int number);
// The LAN range of an NVRAM image, and that range as a fresh NVRAM holds it.
std::vector<uint8_t> lan_range(const std::vector<uint8_t>& nvram);
std::vector<uint8_t> blank_range();
// The frame counters of the cabinets' cars that the test game's marks kept.
std::array<uint32_t, 4> seen_counters(const std::vector<uint8_t>& nvram);

// The passes of every computer's timeline (the member's join, whose search
// begins at pass 50, and the status lines) and the settings it starts with.
// A sanitizer's build runs each pass many times slower: its status comes
// often enough for a short race, its join still comes long after the search,
// and its pictures are drawn at the machine's own size and 30 a second, so
// that a pass is short enough for the link at load.
struct run_pace {
  int join_pass = 350;
  int status_from = 400;
  int status_every = 40;
  const char* settings = "";  // settings.ini
};
inline constexpr run_pace slow_build_pace{110, 100, 10, "scale = 1\nfps = 30\n"};

struct computer {
  int number = 0;  // 1 the host, then in the order of joining
  std::string data;
  pid_t shell = -1;  // xvfb-run
  pid_t program = -1;
  std::string display;
  std::string authority;  // the display's X authority file
  bool ended = false;
  int exit_status = 0;

  std::string log() const;
  std::vector<uint8_t> nvram() const;
  std::vector<uint8_t> eeprom() const;
  // The program ended normally with 0.
  bool ended_well() const;
};

class rig {
 public:
  // `built`: the test program as the build made it; `assets`: the build's
  // assets folder; `extra`: more environment for every computer.
  rig(const std::string& built, const std::string& assets,
      std::function<void(const std::string&)> fail, std::map<std::string, std::string> extra = {},
      run_pace pace = {});
  ~rig();
  rig(const rig&) = delete;
  rig& operator=(const rig&) = delete;

  // A computer started whose timeline runs `steps` after opening the LAN
  // page; `extra` adds to its environment.
  computer& start(const std::string& steps, const std::map<std::string, std::string>& extra = {});
  // The host and `members` more computers in its room, then the linked race
  // started from the host's page, every cabinet prepared for the same
  // generation, linked in its role and showing the race; false when a step
  // failed.
  bool start_race(int members);

  // Where `text` first stands in the computer's log at or after `from`;
  // npos (told) when the program ended first, or at a cap far beyond any
  // run, so that a broken run fails instead of hanging.
  size_t wait_for(computer& c, const std::string& text, size_t from = 0);
  // Where the first of two texts stands, as wait_for.
  size_t wait_for_either(computer& c, const std::string& one, const std::string& other,
                         size_t from);
  // The first whole line at or after `from` that begins with `start`;
  // `next` where the line ends.
  std::string line_from(computer& c, const std::string& start, size_t from, size_t* next = nullptr);
  // Keys pressed and released in turn on the computer's window.
  bool tap(const computer& c, const std::vector<std::string>& keys);
  // Ends a computer with a signal and waits for it.
  void stop(computer& c, int signal_number);

  computer& at(int number) { return computers_[static_cast<size_t>(number - 1)]; }
  // Every computer's log without its status lines, for a failed test to show.
  std::string logs() const;

 private:
  bool exited(computer& c);
  void reap(computer& c);

  temp_folder root_;
  std::string program_;
  std::string assets_;
  std::string work_;
  std::string tap_script_;
  std::function<void(const std::string&)> fail_;
  std::map<std::string, std::string> extra_;
  run_pace pace_;
  std::array<lan_socket, 2> port_holders_{lan_invalid_socket, lan_invalid_socket};
  uint16_t base_port_ = 0;
  uint16_t host_port_ = 0;
  std::vector<computer> computers_;
  bool gave_up_ = false;  // a wait failed
};

}  // namespace lan_race
