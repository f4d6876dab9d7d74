// Linked LAN races of two and three test programs, each one computer of the
// network on a virtual X display of its own, all on 127.0.0.1 with ports of
// the test's own and the loopback broadcast. Their timelines take each
// through the LAN page (the first makes a room, the others find it and join
// it) and print the status lines; keys tapped on a display once the logs
// say the others are there start the race, pause and resume it. Then a
// cabinet leaves, or the host is killed outright. Every wait is on a line
// of a log, never on the time a step takes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/lan/lan_socket.h"
#include "tests/host/program/program_fixture.h"

namespace {

namespace fs = std::filesystem;
using start_test_game::nvram_marks;

// What a computer's saves hold: the marks, the LAN range, the EEPROM.
uint32_t word_at(const std::vector<uint8_t>& bytes, size_t offset) {
  if (bytes.size() < offset + 4) return 0;
  return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
         static_cast<uint32_t>(bytes[offset + 3]) << 24;
}
std::array<uint32_t, 4> seen_counters(const std::vector<uint8_t>& nvram) {
  std::array<uint32_t, 4> seen{};
  for (size_t k = 0; k < seen.size(); ++k) seen[k] = word_at(nvram, 44 + 4 * k);
  return seen;
}
std::vector<uint8_t> lan_range(const std::vector<uint8_t>& nvram) {
  const size_t end = start_test_game::lan_nvram_offset + start_test_game::lan_nvram_length;
  if (nvram.size() < end) return {};
  return {nvram.begin() + start_test_game::lan_nvram_offset, nvram.begin() + end};
}

// The LAN range as a fresh NVRAM holds it, and as the race leaves it.
std::vector<uint8_t> blank_range() {
  return std::vector<uint8_t>(start_test_game::lan_nvram_length, 0xff);
}

// The race settings each computer's EEPROM starts with (its first three
// bytes, which the host's start shares), the rest as the chip comes.
std::vector<uint8_t> eeprom_of(int computer) {
  std::vector<uint8_t> image(128, 0xff);
  for (int k = 0; k < 3; ++k) image[static_cast<size_t>(k)] = static_cast<uint8_t>(computer + k);
  return image;
}

// The timeline of a computer: the LAN page from the menu's second row from
// the bottom (Up wraps from the first), then `steps`, and the status lines
// every 40 passes for as long as any test runs.
std::string timeline(const std::string& steps) {
  std::string text = "20:Escape,25:Up,30:Up,35:Return," + steps;
  for (int pass = 400; pass <= 40000; pass += 40) text += "," + std::to_string(pass) + ":status";
  return text;
}
// The host makes its room; the others search, and join the room the search
// found, long after the host's announce has reached them.
const std::string host_steps = "45:Return";
const std::string member_steps = "45:Down,50:Return,350:Down,355:Return";

constexpr const char* room_toast =
    "two cabinets: toast: LAN room - open LAN in the menu to start or leave";
constexpr const char* linked_notice = "\nLAN linked race - host controls pause\n";

struct computer {
  int number = 0;  // 1 the host, in the order of joining
  std::string data;
  pid_t shell = -1;  // xvfb-run
  pid_t program = -1;
  std::string display;
  std::string authority;  // the display's X authority file
  bool ended = false;
  int exit_status = 0;

  std::string log() const { return file_text(data + "/log.txt"); }
};

class lan_run : public program_fixture {
 protected:
  lan_run() : program_fixture(KX_START_TEST_PROGRAM) { single_cabinet = false; }

  void SetUp() override {
    program_fixture::SetUp();
    copy_build_assets();
    // Ports no other test program is given while this one holds them.
    for (lan_socket& holder : port_holders_) holder = lan_open_socket(0, true);
    base_port_ = socket_local_port(port_holders_[0]);
    host_port_ = socket_local_port(port_holders_[1]);
    ASSERT_NE(base_port_, 0);
    ASSERT_NE(host_port_, 0);
  }

  void TearDown() override {
    for (computer& c : computers_) {
      if (!c.ended && c.program > 0) ::kill(c.program, SIGKILL);
      reap(c);
    }
    for (lan_socket holder : port_holders_) lan_close_socket(holder);
  }

  // A computer started with its own data folder and EEPROM, on its own
  // display, its program's process id and display read from the shell.
  computer& start(const std::string& steps) {
    computers_.emplace_back();
    computer& c = computers_.back();
    c.number = static_cast<int>(computers_.size());
    c.data = root.file("computer" + std::to_string(c.number));
    start_test_game::write_set(assets, c.data + "/roms");
    const std::vector<uint8_t> eeprom = eeprom_of(c.number);
    std::ofstream(c.data + "/eeprom_93c46.sav", std::ios::binary)
        .write(reinterpret_cast<const char*>(eeprom.data()),
               static_cast<std::streamsize>(eeprom.size()));
    const std::string pid_file = c.data + "/pid.txt";
    const std::map<std::string, std::string> env = {
        {"KX_DATA", c.data},
        {"SDL_VIDEODRIVER", "x11"},
        {"SDL_RENDER_DRIVER", "software"},
        {"SDL_FRAMEBUFFER_ACCELERATION", "0"},
        {"SDL_AUDIODRIVER", "disk"},
        {"SDL_DISKAUDIOFILE", c.data + "/sound.raw"},
        {"HOME", root.file("home")},
        {"PATH", "/usr/bin:/bin"},
        {"KX_WINDOW", "640x480"},
        {"KX_3D", "cpu"},
        {"KX_TEST_LAN_PORT", std::to_string(base_port_)},
        {"KX_TEST_LAN_HOST_PORT", std::to_string(host_port_)},
        {"KX_LAN_BROADCAST", "127.255.255.255"},
        {"KX_EVENTS_AT", timeline(steps)}};
    c.shell = start_program(
        "/usr/bin/xvfb-run",
        {"-a", "-s", "-screen 0 800x600x24", "/bin/sh", "-c",
         "echo $$ $DISPLAY $XAUTHORITY > \"$1.part\" && mv \"$1.part\" \"$1\" && exec \"$0\"",
         program, pid_file},
        env, work);
    EXPECT_GT(c.shell, 0);
    // The shell writes the line once its display is up.
    while (c.shell > 0 && !fs::exists(pid_file) && !exited(c))
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::istringstream line(file_text(pid_file));
    line >> c.program >> c.display >> c.authority;
    EXPECT_GT(c.program, 0) << "computer " << c.number << " did not start";
    return c;
  }

  bool exited(computer& c) {
    if (c.ended) return true;
    int status = 0;
    if (::waitpid(c.shell, &status, WNOHANG) != c.shell) return false;
    c.ended = true;
    c.exit_status = status;
    return true;
  }
  void reap(computer& c) {
    if (c.ended || c.shell <= 0) return;
    int status = 0;
    while (::waitpid(c.shell, &status, 0) < 0 && errno == EINTR) {
    }
    c.ended = true;
    c.exit_status = status;
  }

  // Where `text` first stands in the computer's log at or after `from`; the
  // wait ends early when the program has ended (and then fails), and at a
  // cap far beyond any run, so that a broken run fails instead of hanging.
  size_t wait_for(computer& c, const std::string& text, size_t from = 0) {
    return wait_for_either(c, text, text, from);
  }
  // Where the first of two texts stands, as wait_for.
  size_t wait_for_either(computer& c, const std::string& one, const std::string& other,
                         size_t from) {
    const auto cap = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    for (;;) {
      const std::string log = c.log();
      const size_t at = std::min(log.find(one, from), log.find(other, from));
      if (at != std::string::npos) return at;
      if (exited(c) || std::chrono::steady_clock::now() > cap) {
        ADD_FAILURE() << "computer " << c.number << " never logged \"" << one << "\""
                      << (one == other ? "" : " nor \"" + other + "\"") << " after " << from
                      << "; its log:\n"
                      << log;
        return std::string::npos;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // The first whole line at or after `from` that begins with `start`.
  std::string line_from(computer& c, const std::string& start, size_t from,
                        size_t* next = nullptr) {
    const size_t at = wait_for(c, "\n" + start, from);
    if (at == std::string::npos) return {};
    const size_t end = wait_for(c, "\n", at + 1);
    if (next) *next = end;
    return c.log().substr(at + 1, end - at - 1);
  }

  // Keys pressed and released in turn on the computer's window.
  void tap(const computer& c, const std::vector<std::string>& keys) {
    std::vector<std::string> arguments = {std::string(std::getenv("KX_SOURCE_DIR")) +
                                          "/tests/host/program/tap_keys.py"};
    arguments.insert(arguments.end(), keys.begin(), keys.end());
    const program_result tapped = run_program(
        "/usr/bin/python3", arguments,
        {{"DISPLAY", c.display}, {"XAUTHORITY", c.authority}, {"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(tapped.exit_code, 0) << tapped.error_output;
  }

  // Ends a computer with a signal and waits for it; its exit code (the
  // program's own after SIGTERM).
  void stop(computer& c, int signal_number) {
    ::kill(c.program, signal_number);
    reap(c);
  }

  // The host and `members` more computers in its room, then the linked
  // race started from the host's page; false when a step failed.
  bool start_race(int members) {
    computer& host = start(host_steps);
    if (wait_for(host, room_toast) == std::string::npos) return false;
    for (int k = 0; k < members; ++k) {
      computer& member = start(member_steps);
      if (wait_for(member, room_toast) == std::string::npos) return false;
    }
    // The host's Start linked race row is selected since its room opened;
    // a member's ready byte not yet heard refuses it, and it is tapped again.
    for (int tries = 0; tries < 5; ++tries) {
      const size_t before = host.log().size();
      tap(host, {"Return"});
      if (::testing::Test::HasFailure()) return false;
      const std::string started = "LAN: preparing cabinet 1";
      const size_t at = wait_for_either(host, started, "ready racers are needed", before);
      if (at == std::string::npos) return false;
      if (host.log().compare(at, started.size(), started) == 0) break;
    }
    // Every computer prepares its cabinet for the same generation, links its
    // board in its role and shows the linked race.
    const std::string first = line_from(host, "LAN: preparing cabinet 1, generation ", 0);
    if (first.empty()) return false;
    const std::string generation = first.substr(first.rfind(' ') + 1);
    for (computer& c : computers_) {
      const std::string n = std::to_string(c.number);
      const size_t prepared =
          wait_for(c, "LAN: preparing cabinet " + n + ", generation " + generation + "\n");
      if (prepared == std::string::npos) return false;
      const std::string role = c.number == 1 ? "1" : "2";
      if (wait_for(c, "LAN: cabinet " + n + " board ready (role=" + role + ")\n", prepared) ==
              std::string::npos ||
          wait_for(c, "LAN: cabinet " + n + " boot complete; showing game", prepared) ==
              std::string::npos ||
          wait_for(c, linked_notice, prepared) == std::string::npos)
        return false;
    }
    return true;
  }

  std::vector<uint8_t> nvram(const computer& c) const { return file_bytes(c.data + "/nvram.sav"); }
  std::vector<uint8_t> eeprom(const computer& c) const {
    return file_bytes(c.data + "/eeprom_93c46.sav");
  }

  std::vector<computer> computers_ = [] {
    std::vector<computer> none;
    none.reserve(4);
    return none;
  }();

 private:
  std::array<lan_socket, 2> port_holders_{lan_invalid_socket, lan_invalid_socket};
  uint16_t base_port_ = 0;
  uint16_t host_port_ = 0;
};

// The status's LAN line names this cabinet, a linked board and the racers.
void expect_status(const std::string& line, int cabinet, int racers) {
  EXPECT_NE(line.find("cabinet=" + std::to_string(cabinet) + " running=1 "), std::string::npos)
      << line;
  EXPECT_NE(line.find(" racers=" + std::to_string(racers)), std::string::npos) << line;
}

// The frame count a status line gives.
int frame_of(const std::string& line) {
  const size_t at = line.find(" frame=");
  return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + 7);
}

TEST_F(lan_run, two_computers_race_in_lockstep_pause_resume_and_end_when_one_leaves) {
  ASSERT_TRUE(start_race(1));
  computer& host = computers_[0];
  computer& member = computers_[1];
  const size_t linked_at = host.log().size();
  expect_status(line_from(host, "LAN: status ", linked_at), 1, 2);
  expect_status(line_from(member, "LAN: status ", member.log().size()), 2, 2);

  // The host's P pauses both: the member's frames stand still, and its own
  // P only says who may pause.
  tap(host, {"p"});
  const size_t host_paused = wait_for(host, "\nLAN: paused by host\n", linked_at);
  const size_t member_paused = wait_for(member, "\nLAN: paused by host\n");
  ASSERT_NE(host_paused, std::string::npos);
  ASSERT_NE(member_paused, std::string::npos);
  size_t next = 0;
  const std::string held = line_from(member, "LAN: status ", member_paused, &next);
  const std::string still = line_from(member, "LAN: status ", next);
  EXPECT_NE(held.find(" paused=1 "), std::string::npos) << held;
  EXPECT_EQ(frame_of(held), frame_of(still)) << held << "\n" << still;
  tap(member, {"p"});
  wait_for(member, "toast: Only the host can pause or resume the LAN race.", member_paused);

  // Its next P resumes both after a count of three.
  tap(host, {"p"});
  for (computer* c : {&host, &member}) {
    size_t at = wait_for(*c, "\nLAN: resuming in 3...\n", c == &host ? host_paused : member_paused);
    at = wait_for(*c, "\nLAN: resuming in 2...\n", at);
    at = wait_for(*c, "\nLAN: resuming in 1...\n", at);
    wait_for(*c, linked_notice, at);
  }
  const size_t resumed = member.log().size();
  const int before = frame_of(line_from(member, "LAN: status ", resumed, &next));
  EXPECT_GT(frame_of(line_from(member, "LAN: status ", next)), before);

  // The member leaves: the host's race ends with too few racers and it
  // opens a room of its own.
  stop(member, SIGTERM);
  EXPECT_TRUE(WIFEXITED(member.exit_status) && WEXITSTATUS(member.exit_status) == 0);
  const size_t gone =
      wait_for(host, "LAN: cabinet 2 disconnected; 1 players remain (gone=1", linked_at);
  const size_t ended =
      wait_for(host, "Fewer than two players remain. The linked game has ended.\n", gone);
  wait_for(host, room_toast, ended);
  wait_for(host, "LAN: status cabinet=0 running=0 ", ended);
  stop(host, SIGTERM);
  EXPECT_TRUE(WIFEXITED(host.exit_status) && WEXITSTATUS(host.exit_status) == 0);

  // Each saw the other's car counting its frames; each keeps its own race
  // settings and LAN range, as they were before the race.
  const std::array<uint32_t, 4> host_saw = seen_counters(nvram(host));
  const std::array<uint32_t, 4> member_saw = seen_counters(nvram(member));
  EXPECT_GT(host_saw[1], 0u);
  EXPECT_GT(member_saw[0], 0u);
  EXPECT_EQ(host_saw[2], 0u);
  for (const computer* c : {&host, &member}) {
    EXPECT_EQ(eeprom(*c), eeprom_of(c->number)) << "computer " << c->number;
    EXPECT_EQ(lan_range(nvram(*c)), blank_range()) << "computer " << c->number;
  }
}

TEST_F(lan_run, a_killed_host_ends_the_race_and_the_member_opens_a_room_of_its_own) {
  ASSERT_TRUE(start_race(1));
  computer& host = computers_[0];
  computer& member = computers_[1];
  expect_status(line_from(member, "LAN: status ", member.log().size()), 2, 2);
  const size_t killed_at = member.log().size();
  stop(host, SIGKILL);
  const size_t ended =
      wait_for(member, "The host disconnected. The linked game has ended.\n", killed_at);
  ASSERT_NE(ended, std::string::npos);
  wait_for(member, room_toast, ended);
  wait_for(member, "LAN: status cabinet=0 running=0 ", ended);
  stop(member, SIGTERM);
  EXPECT_TRUE(WIFEXITED(member.exit_status) && WEXITSTATUS(member.exit_status) == 0);
  EXPECT_EQ(eeprom(member), eeprom_of(member.number));
  EXPECT_EQ(lan_range(nvram(member)), blank_range());
  EXPECT_GT(seen_counters(nvram(member))[0], 0u);
}

TEST_F(lan_run, three_computers_race_and_two_go_on_when_one_leaves) {
  ASSERT_TRUE(start_race(2));
  computer& host = computers_[0];
  computer& second = computers_[1];
  computer& third = computers_[2];
  for (computer* c : {&host, &second, &third})
    expect_status(line_from(*c, "LAN: status ", c->log().size()), c->number, 3);

  // The third leaves; the game's policy drives its car, and the other two
  // race on.
  const size_t left_at = host.log().size();
  const size_t second_at = second.log().size();
  stop(third, SIGTERM);
  wait_for(host, "LAN: cabinet 3 disconnected; 2 players remain (gone=1", left_at);
  for (computer* c : {&host, &second}) {
    const size_t toast = wait_for(*c, "toast: A player disconnected. 2 players remain.",
                                  c == &host ? left_at : second_at);
    size_t next = 0;
    const std::string line = line_from(*c, "LAN: status ", toast, &next);
    expect_status(line, c->number, 2);
    EXPECT_GT(frame_of(line_from(*c, "LAN: status ", next)), frame_of(line));
  }
  stop(second, SIGTERM);
  stop(host, SIGTERM);

  // Every computer saw the others' cars.
  const std::array<uint32_t, 4> host_saw = seen_counters(nvram(host));
  const std::array<uint32_t, 4> second_saw = seen_counters(nvram(second));
  const std::array<uint32_t, 4> third_saw = seen_counters(nvram(third));
  EXPECT_GT(host_saw[1], 0u);
  EXPECT_GT(host_saw[2], 0u);
  EXPECT_GT(second_saw[0], 0u);
  EXPECT_GT(second_saw[2], 0u);
  EXPECT_GT(third_saw[0], 0u);
  EXPECT_GT(third_saw[1], 0u);
  for (const computer* c : {&host, &second, &third})
    EXPECT_EQ(eeprom(*c), eeprom_of(c->number)) << "computer " << c->number;
}

}  // namespace
