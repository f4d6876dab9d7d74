/*
 * Runs several copies of one program on this machine, each under its own virtual X display and
 * with its own data folder, and brings them into a linked race over loopback. Setting up a rig
 * lays out the program, its assets and two held ports. Each start then adds a computer whose key
 * presses are scripted by pass number in its environment. From there the tests follow a run by
 * polling the computers' log files for text, and tap keys on a display where the timing depends on
 * another computer. The first wait that fails marks the whole rig as given up.
 */
#include "tests/host/program/lan_race_rig.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <utility>

#include "tests/host/program/program_runner.h"
#include "tests/host/program/start_test_game.h"

namespace lan_race {
namespace {

namespace fs = std::filesystem;

// A file that can't be opened gives an empty vector, so callers see a missing save as one of no
// length.
std::vector<uint8_t> bytes_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads a little-endian word, or 0 when fewer than four bytes remain at the offset. The top byte
// is widened before its shift because a value of 0x80 or more would reach the sign bit of an int.
uint32_t word_at(const std::vector<uint8_t>& bytes, size_t offset) {
  if (bytes.size() < offset + 4) return 0;
  return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
         static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

// The LAN page from the menu's second row from the bottom (Up wraps from
// the first), then `steps`, and the status lines at the pace's passes for as
// long as any run lasts.
std::string timeline(const std::string& steps, const run_pace& pace) {
  std::string text = "20:Escape,25:Up,30:Up,35:Return," + steps;
  // Both ends are included, so this adds 1001 entries: from 100 at every 50 they run 100, 150 and
  // so on to 50100. status_every must be above zero for the loop to end.
  for (int pass = pace.status_from; pass <= pace.status_from + 1000 * pace.status_every;
       pass += pace.status_every)
    text += "," + std::to_string(pass) + ":status";
  return text;
}
// The host makes its room; the others search, and join the room the search
// found at the pace's pass, long after the host's answer has reached them.
constexpr const char* host_steps = "45:Return";
// With a join_pass of 300 this gives "45:Down,50:Return,300:Down,305:Return".
std::string member_steps(const run_pace& pace) {
  return "45:Down,50:Return," + std::to_string(pace.join_pass) + ":Down," +
         std::to_string(pace.join_pass + 5) + ":Return";
}

}  // namespace

// Gives each computer a different image: number 2 starts with the bytes 2, 3, 4 and the rest stays
// 0xff.
std::vector<uint8_t> eeprom_of(int number) {
  std::vector<uint8_t> image(128, 0xff);
  for (int k = 0; k < 3; ++k) image[static_cast<size_t>(k)] = static_cast<uint8_t>(number + k);
  return image;
}

// An image too short to hold the whole range gives an empty vector, never a partial one.
std::vector<uint8_t> lan_range(const std::vector<uint8_t>& nvram) {
  const size_t end = start_test_game::lan_nvram_offset + start_test_game::lan_nvram_length;
  if (nvram.size() < end) return {};
  return {nvram.begin() + start_test_game::lan_nvram_offset, nvram.begin() + end};
}

std::vector<uint8_t> blank_range() {
  return std::vector<uint8_t>(start_test_game::lan_nvram_length, 0xff);
}

// The four words lie at byte offsets 48, 52, 56 and 60; those past the end of a short image read
// as 0.
std::array<uint32_t, 4> seen_counters(const std::vector<uint8_t>& nvram) {
  // After the twelve words of the marks before them.
  std::array<uint32_t, 4> seen{};
  for (size_t k = 0; k < seen.size(); ++k) seen[k] = word_at(nvram, 4 * (12 + k));
  return seen;
}

std::string computer::log() const {
  return file_text(data + "/log.txt");
}
std::vector<uint8_t> computer::nvram() const {
  return bytes_of(data + "/nvram.sav");
}
std::vector<uint8_t> computer::eeprom() const {
  return bytes_of(data + "/eeprom_93c46.sav");
}
// False until exited() or reap() has collected the status, even if the process is already gone. A
// death by signal doesn't count as ending well.
bool computer::ended_well() const {
  return ended && WIFEXITED(exit_status) && WEXITSTATUS(exit_status) == 0;
}

rig::rig(const std::string& built, const std::string& assets,
         std::function<void(const std::string&)> fail, std::map<std::string, std::string> extra,
         run_pace pace)
    : program_(place_program(built, root_.file("app"))),
      assets_(root_.file("app/assets")),
      work_(root_.file("work")),
      fail_(std::move(fail)),
      extra_(std::move(extra)),
      pace_(pace) {
  // start() hands out references into this vector, and start_race() keeps the host's while it adds
  // members. They stay valid only while no more than four computers are started.
  computers_.reserve(4);
  fs::create_directories(work_);
  fs::create_directories(assets_);
  // The test game's listings first, the build's menu documents and fonts beside them.
  start_test_game::write_set(assets_, root_.file("set"));
  // skip_existing lets the listings written just above win over files of the same name in the
  // given assets.
  fs::copy(assets, assets_, fs::copy_options::recursive | fs::copy_options::skip_existing);
  const char* source = std::getenv("KX_SOURCE_DIR");
  tap_script_ = std::string(source ? source : ".") + "/tests/host/program/tap_keys.py";
  // Ports no other test program is given while this one holds them.
  for (lan_socket& holder : port_holders_) holder = lan_open_socket(0, true);
  base_port_ = socket_local_port(port_holders_[0]);
  host_port_ = socket_local_port(port_holders_[1]);
  if (base_port_ == 0 || host_port_ == 0) fail_("no free ports for the LAN");
}

// The kill goes to the program, not to xvfb-run, which then sees its command end and can shut its
// X server down before reap() returns. The check for a positive id matters because kill() takes
// zero and negative ids as process groups.
rig::~rig() {
  for (computer& c : computers_) {
    if (!c.ended && c.program > 0) ::kill(c.program, SIGKILL);
    reap(c);
  }
  for (lan_socket holder : port_holders_) lan_close_socket(holder);
}

// Numbers count from 1 in starting order and name the data folder. The call returns once the
// process id file is there or the launch has ended; a launch without an id is reported through
// fail_, and the computer is returned all the same.
computer& rig::start(const std::string& steps, const std::map<std::string, std::string>& extra) {
  computers_.emplace_back();
  computer& c = computers_.back();
  c.number = static_cast<int>(computers_.size());
  c.data = root_.file("computer" + std::to_string(c.number));
  start_test_game::write_set(assets_, c.data + "/roms");
  const std::vector<uint8_t> eeprom = eeprom_of(c.number);
  // An ofstream creates no folders, so this comes after write_set() has filled the roms folder
  // under the same data path.
  std::ofstream(c.data + "/eeprom_93c46.sav", std::ios::binary)
      .write(reinterpret_cast<const char*>(eeprom.data()),
             static_cast<std::streamsize>(eeprom.size()));
  if (*pace_.settings != 0) std::ofstream(c.data + "/settings.ini") << pace_.settings;
  std::map<std::string, std::string> env = {
      {"KX_DATA", c.data},
      {"SDL_VIDEODRIVER", "x11"},
      {"SDL_RENDER_DRIVER", "software"},
      {"SDL_FRAMEBUFFER_ACCELERATION", "0"},
      {"SDL_AUDIODRIVER", "disk"},
      {"SDL_DISKAUDIOFILE", c.data + "/sound.raw"},
      {"HOME", root_.file("home")},
      {"PATH", "/usr/bin:/bin"},
      {"KX_WINDOW", "640x480"},
      {"KX_3D", "cpu"},
      {"KX_TEST_LAN_PORT", std::to_string(base_port_)},
      {"KX_TEST_LAN_HOST_PORT", std::to_string(host_port_)},
      {"KX_LAN_BROADCAST", "127.255.255.255"},
      // A run whose test was stopped ends on its own, its saves written.
      {"KX_QUIT_AFTER", "100000"},
      {"KX_SAVE", "1"},
      {"KX_EVENTS_AT", timeline(steps, pace_)}};
  // Later assignments win: the rig's extras replace the defaults above, and this call's extras
  // replace both. A KX_EVENTS_AT given here therefore drops the whole timeline.
  for (const auto& [name, value] : extra_) env[name] = value;
  for (const auto& [name, value] : extra) env[name] = value;
  // The shell that xvfb-run starts on the display writes its own process id
  // (the program's once it execs it), the display and its authority file.
  const std::string pid_file = c.data + "/pid.txt";
  // Its error stream (a sanitizer's report among it) in a file of its own.
  const int errors =
      ::open((c.data + "/errors.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // In the shell's script $0 is the program and $1 the id file. The line is written to a ".part"
  // file and renamed, so the wait below can't find the file half written, and exec keeps the id
  // that was echoed.
  c.shell = start_program(
      "/usr/bin/xvfb-run",
      {"-a", "-s", "-screen 0 800x600x24", "/bin/sh", "-c",
       "echo $$ $DISPLAY $XAUTHORITY > \"$1.part\" && mv \"$1.part\" \"$1\" && exec \"$0\"",
       program_, pid_file},
      env, work_, errors);
  if (errors >= 0) ::close(errors);
  while (c.shell > 0 && !fs::exists(pid_file) && !exited(c))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::istringstream line(file_text(pid_file));
  line >> c.program >> c.display >> c.authority;
  if (c.program <= 0) fail_("computer " + std::to_string(c.number) + " did not start");
  return c;
}

// Computers start one at a time, each waiting for its room toast, so the room exists before a
// member searches, and members join in the order of their numbers. The cabinet checks below rely
// on that, expecting cabinet n on computer n.
bool rig::start_race(int members) {
  computer& host = start(host_steps);
  if (wait_for(host, room_toast) == std::string::npos) return false;
  for (int k = 0; k < members; ++k) {
    computer& member = start(member_steps(pace_));
    if (wait_for(member, room_toast) == std::string::npos) return false;
  }
  // The host's Start linked race row is selected since its room opened; a
  // member's ready byte not yet heard refuses it, and it is tapped again.
  const std::string started = "LAN: preparing cabinet 1, generation ";
  for (int tries = 0; tries < 5; ++tries) {
    // Searching only past the log's present end keeps an earlier refusal from being taken for the
    // answer to this tap.
    const size_t before = host.log().size();
    if (!tap(host, {"Return"})) return false;
    const size_t at = wait_for_either(host, started, "ready racers are needed", before);
    if (at == std::string::npos) return false;
    // The position found may belong to either text; comparing there tells a start, which ends the
    // loop, from a refusal, which taps again.
    if (host.log().compare(at, started.size(), started) == 0) break;
  }
  const std::string first = line_from(host, started, 0);
  if (first.empty()) return false;
  // The generation is what follows the last space: a line ending in "generation 7" gives "7". The
  // newline added in the search below keeps 7 from matching 71.
  const std::string generation = first.substr(first.rfind(' ') + 1);
  for (computer& c : computers_) {
    const std::string n = std::to_string(c.number);
    const size_t prepared =
        wait_for(c, "LAN: preparing cabinet " + n + ", generation " + generation + "\n");
    if (prepared == std::string::npos) return false;
    const std::string role = c.number == 1 ? "1" : "2";
    // Each line is looked for from the preparing line onward, so output from before this
    // generation can't satisfy it.
    for (const std::string& line :
         {"LAN: cabinet " + n + " board ready (role=" + role + ")\n",
          "LAN: cabinet " + n + " boot complete; showing game", std::string(linked_notice)})
      if (wait_for(c, line, prepared) == std::string::npos) return false;
  }
  return true;
}

size_t rig::wait_for(computer& c, const std::string& text, size_t from) {
  return wait_for_either(c, text, text, from);
}

// Returns the offset in the whole log of whichever text comes first at or after `from`. It polls
// every 20 ms until the text appears, the computer exits or five minutes pass.
size_t rig::wait_for_either(computer& c, const std::string& one, const std::string& other,
                            size_t from) {
  // After one wait failed the run is broken: the others fail at once.
  if (gave_up_) return std::string::npos;
  const auto cap = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  for (;;) {
    const std::string log = c.log();
    // npos is the largest size_t, so a text not found loses to one that is: npos and 340 give 340.
    const size_t at = std::min(log.find(one, from), log.find(other, from));
    if (at != std::string::npos) return at;
    if (exited(c) || std::chrono::steady_clock::now() > cap) {
      gave_up_ = true;
      fail_("computer " + std::to_string(c.number) + " never logged \"" + one + "\"" +
            (one == other ? "" : " nor \"" + other + "\"") + " after " + std::to_string(from) +
            "; its log:\n" + log);
      return std::string::npos;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The leading newline ties the match to the start of a line, so the log's very first line is never
// found. Waiting for the closing newline avoids returning a line still being written. With
// newlines at 100 and 140 the result is the 39 characters from 101 to 139. `next` receives 140,
// from where a following call can still match the line right after.
std::string rig::line_from(computer& c, const std::string& start, size_t from, size_t* next) {
  const size_t at = wait_for(c, "\n" + start, from);
  if (at == std::string::npos) return {};
  const size_t end = wait_for(c, "\n", at + 1);
  if (end == std::string::npos) return {};
  if (next) *next = end;
  return c.log().substr(at + 1, end - at - 1);
}

// The display and authority file recorded by start() send the keys to this computer alone.
bool rig::tap(const computer& c, const std::vector<std::string>& keys) {
  std::vector<std::string> arguments = {tap_script_};
  arguments.insert(arguments.end(), keys.begin(), keys.end());
  const program_result tapped =
      run_program("/usr/bin/python3", arguments,
                  {{"DISPLAY", c.display}, {"XAUTHORITY", c.authority}, {"PATH", "/usr/bin:/bin"}});
  if (tapped.exit_code != 0) fail_("tapping keys failed: " + tapped.error_output);
  return tapped.exit_code == 0;
}

// Leaves out the status lines the timeline asks for and the picture lines, which would bury the
// rest. The error stream is included only when it mentions a sanitizer.
std::string rig::logs() const {
  std::string out;
  for (const computer& c : computers_) {
    out += "--- computer " + std::to_string(c.number) + "\n";
    // A sanitizer's findings first.
    const std::string errors = file_text(c.data + "/errors.txt");
    if (errors.find("Sanitizer") != std::string::npos) out += errors;
    std::istringstream lines(c.log());
    for (std::string line; std::getline(lines, line);)
      if (line.find("status ") == std::string::npos &&
          line.find(": picture player=") == std::string::npos)
        out += line + "\n";
  }
  return out;
}

// Blocks until the launch has ended, so the signal must be one that makes the program quit.
void rig::stop(computer& c, int signal_number) {
  ::kill(c.program, signal_number);
  reap(c);
}

// Polls without blocking. A child's status can be collected only once, so it is kept with `ended`,
// and later calls don't ask again.
bool rig::exited(computer& c) {
  if (c.ended) return true;
  int status = 0;
  if (::waitpid(c.shell, &status, WNOHANG) != c.shell) return false;
  c.ended = true;
  c.exit_status = status;
  return true;
}

void rig::reap(computer& c) {
  // waitpid() with zero or a negative id would wait for other children, so a launch that never
  // started is skipped.
  if (c.ended || c.shell <= 0) return;
  int status = 0;
  // A signal arriving in the test itself can interrupt the wait, which is then taken up again.
  while (::waitpid(c.shell, &status, 0) < 0 && errno == EINTR) {
  }
  c.ended = true;
  c.exit_status = status;
}

}  // namespace lan_race
