// The linked start: the "KXLS" packet and the start check, the game
// fingerprint against an FNV-1a computed by Python, the NVRAM range test,
// the host's start request and the roster check that sets the link up.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "host/lan/lan_start.h"
#include "host/lan/lan_ui_state.h"
#include "host/settings/build_info.h"
#include "lan_rig.h"
#include "machine/karvex.h"
#include "support/temp_folder.h"
#include "tests/base/log/log_capture.h"
#include "tests/machine/synthetic_game.h"

// Handed to the Python process, so that it runs with the environment of the test.
extern char** environ;

namespace {

constexpr uint32_t own_fingerprint = 0xC0FFEE42u;

// The 32-bit FNV-1a of a file's bytes, as Python computes it from the
// algorithm's published constants.
std::string python_fnv1a(const std::string& path) {
  // Python's integers do not overflow, so the script cuts each product to 32 bits itself. The
  // output has eight digits, the same form that hex() gives.
  static const char* script =
      "import sys\n"
      "h = 0x811C9DC5\n"
      "for b in open(sys.argv[1], 'rb').read():\n"
      "    h = ((h ^ b) * 16777619) & 0xFFFFFFFF\n"
      "print('%08x' % h)\n";
  int out[2];
  // Failures are returned as text that cannot equal eight hex digits, so the comparison in the
  // test fails and prints the reason.
  if (pipe(out) != 0) return "no pipe";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output becomes the write end of the pipe, and the read end, which it has
  // no use for, is closed in it.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  // The argument array needs writable characters, so each argument is held in a string that lives
  // until the process has been started.
  std::string dash_c = "-c";
  std::string code = script;
  std::string file = path;
  char* argv[] = {python.data(), dash_c.data(), code.data(), file.data(), nullptr};
  pid_t pid = -1;
  const int started = posix_spawnp(&pid, python.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end must go before the reading starts. As long as it is open
  // the pipe has no end, and the read loop below would wait for ever.
  close(out[1]);
  std::string text;
  char buffer[64];
  ssize_t got = 0;
  while ((got = read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, buffer + got);
  close(out[0]);
  // Checked only now, so that both ends of the pipe are closed when the start failed too. There is
  // no child to wait for in that case.
  if (started != 0) return "python3 did not start";
  int status = 0;
  // The wait is repeated when a signal interrupts it, otherwise the ended child would be left
  // uncollected.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::string hex(uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

// Twelve images of different sizes and contents.
karvex_regions some_regions() {
  // A fixed seed gives the same images in every run. The sizes all differ, so an image left out,
  // cut short or swapped with another changes the bytes that are hashed.
  std::mt19937 random(42);
  const auto image = [&](size_t size) {
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
  };
  karvex_regions regions;
  regions.maincpu = image(4099);
  regions.copro_tables = image(300);
  regions.copro_data = image(77);
  regions.polygons = image(2048);
  regions.sndcpu = image(513);
  regions.pcm1 = image(1000);
  regions.pcm2 = image(999);
  regions.xgu_program = image(640);
  regions.ioboard = image(128);
  regions.ioboard2 = image(64);
  regions.mpegcpu = image(32);
  regions.mpeg = image(16);
  return regions;
}

TEST(lan_start, the_fingerprint_is_fnv1a_of_eight_images_then_the_build_identifier) {
  const karvex_regions regions = some_regions();
  const std::string build = build_identifier_text();
  ASSERT_EQ(build.find(' '), build.rfind(' ')) << "one blank: " << build;
  // The search is limited to position 0, so this asks whether the text begins with a "v"; one
  // further on does not matter.
  ASSERT_EQ(build.rfind('v', 0), std::string::npos) << "the bare version first: " << build;

  temp_folder folder;
  const std::string path = folder.file("fingerprinted.bin");
  {
    // The eight images are written one after another in the order in which they are hashed, with
    // no sizes or separators between them, and the build text follows directly. The four regions
    // missing from the list do not count.
    std::ofstream file(path, std::ios::binary);
    for (const std::vector<uint8_t>* image :
         {&regions.maincpu, &regions.copro_tables, &regions.copro_data, &regions.polygons,
          &regions.sndcpu, &regions.pcm1, &regions.pcm2, &regions.ioboard})
      file.write(reinterpret_cast<const char*>(image->data()),
                 static_cast<std::streamsize>(image->size()));
    file << build;
  }
  const uint32_t fingerprint = lan_game_fingerprint(regions, build);
  EXPECT_EQ(hex(fingerprint), python_fnv1a(path));

  karvex_regions sound = regions;
  sound.sndcpu[200] ^= 0x01;
  EXPECT_NE(lan_game_fingerprint(sound, build), fingerprint) << "the sound program counts";
  // Three of the uncounted images are changed at once, so one check covers them.
  karvex_regions copro = regions;
  copro.xgu_program[200] ^= 0x01;
  copro.ioboard2[3] ^= 0x01;
  copro.mpeg[3] ^= 0x01;
  EXPECT_EQ(lan_game_fingerprint(copro, build), fingerprint)
      << "the coprocessor program does not count";
  EXPECT_NE(lan_game_fingerprint(regions, build + "x"), fingerprint) << "the build counts";

  // Computers whose sound programs differ refuse each other's start.
  lan_ui_state lan;
  const std::vector<uint8_t> settings = {1, 2, 3};
  EXPECT_FALSE(check_lan_start_packet(
      lan, make_lan_start_packet(lan_game_fingerprint(sound, build), 7, settings), fingerprint));
  EXPECT_TRUE(
      check_lan_start_packet(lan, make_lan_start_packet(fingerprint, 7, settings), fingerprint));
}

TEST(lan_start, a_start_packet_carries_the_fingerprint_generation_and_settings) {
  const std::vector<uint8_t> settings = {4, 0, 9};
  // The generation and the fingerprint are made of differing bytes, so the expected packet shows
  // their order: both are stored lowest byte first, 0x01020304 as 04 03 02 01. Then comes one byte
  // with the number of settings, 3, and the settings.
  const std::vector<uint8_t> packet = make_lan_start_packet(own_fingerprint, 0x01020304u, settings);
  const std::vector<uint8_t> expected = {'K',  'X',  'L',  'S',  0x42, 0xEE, 0xFF, 0xC0,
                                         0x04, 0x03, 0x02, 0x01, 3,    4,    0,    9};
  EXPECT_EQ(packet, expected);
  lan_ui_state lan;
  const std::optional<lan_start_packet> start =
      check_lan_start_packet(lan, packet, own_fingerprint);
  ASSERT_TRUE(start);
  EXPECT_EQ(start->generation, 0x01020304u);
  EXPECT_EQ(start->settings, settings);
  EXPECT_EQ(lan.message, "");

  // The part before the settings takes 13 bytes: four of magic, four of fingerprint, four of
  // generation and one for the size. So 243 settings give exactly 256, and one more gives an empty
  // packet instead of a cut one.
  EXPECT_EQ(make_lan_start_packet(own_fingerprint, 1, std::vector<uint8_t>(243, 7)).size(), 256u);
  EXPECT_TRUE(make_lan_start_packet(own_fingerprint, 1, std::vector<uint8_t>(244, 7)).empty())
      << "a start holds at most 256 bytes";
}

TEST(lan_start, a_malformed_or_foreign_start_is_refused_and_logged_with_its_size) {
  const std::vector<uint8_t> three = {1, 2, 3};
  // The good packet has 13 + 3 = 16 bytes, and the cases are cut from it or changed in one place.
  // The log line reports whatever could still be read: at 12 bytes the fingerprint is there but
  // the settings size is not, at 4 bytes neither is, and a value that is not there is shown as 0.
  const std::vector<uint8_t> good = make_lan_start_packet(own_fingerprint, 5, three);
  struct refused {
    const char* label;
    std::vector<uint8_t> packet;
    const char* line;
  };
  const refused cases[] = {
      {"12 bytes",
       {good.begin(), good.begin() + 12},
       "LAN: invalid start packet: size 12, peer fingerprint c0ffee42, settings size 0\n"},
      {"4 bytes",
       {good.begin(), good.begin() + 4},
       "LAN: invalid start packet: size 4, peer fingerprint 00000000, settings size 0\n"},
      {"byte 12 one too many",
       [&] {
         std::vector<uint8_t> p = good;
         p[12] = 4;
         return p;
       }(),
       "LAN: invalid start packet: size 16, peer fingerprint c0ffee42, settings size 4\n"},
      {"one byte past the settings",
       [&] {
         std::vector<uint8_t> p = good;
         p.push_back(0);
         return p;
       }(),
       "LAN: invalid start packet: size 17, peer fingerprint c0ffee42, settings size 3\n"},
      {"another fingerprint", make_lan_start_packet(own_fingerprint ^ 1, 5, three),
       "LAN: invalid start packet: size 16, peer fingerprint c0ffee43, settings size 3\n"},
      {"another magic",
       [&] {
         std::vector<uint8_t> p = good;
         p[3] = 'B';
         return p;
       }(),
       "LAN: invalid start packet: size 16, peer fingerprint c0ffee42, settings size 3\n"},
  };
  for (const refused& c : cases) {
    // The capture is set up anew for each case and before the check, so the text compared below is
    // the output of that case alone.
    log_capture capture;
    log_scope scope(capture.record());
    lan_ui_state lan;
    EXPECT_FALSE(check_lan_start_packet(lan, c.packet, own_fingerprint)) << c.label;
    EXPECT_EQ(lan.message, "Incompatible LAN game data or protocol. Use matching ROMs and builds.")
        << c.label;
    EXPECT_EQ(capture.text(),
              std::string(c.line) +
                  "Incompatible LAN game data or protocol. Use matching ROMs and builds.\n")
        << c.label;
  }
}

TEST(lan_start, the_nvram_range_must_lie_inside_without_a_wrapping_sum) {
  constexpr uint64_t most = std::numeric_limits<uint64_t>::max();
  struct range {
    uint64_t offset, length, size;
    bool fits;
  };
  // An empty range may sit right at the end, at 0x2000, but not one past it. In two rows the sum
  // of offset and length wraps: 1 plus the largest value gives 0, and the largest value plus 2
  // gives 1. A test of the sum against the size would let both in.
  const range cases[] = {
      {0, 0x2000, 0x2000, true},  {0x1000, 0x1000, 0x2000, true},
      {0x2000, 0, 0x2000, true},  {0x1001, 0x1000, 0x2000, false},
      {0x2001, 0, 0x2000, false}, {1, most, 0x2000, false},
      {most, 2, 0x2000, false},   {0, 0, 0, true},
  };
  for (const range& c : cases) {
    EXPECT_EQ(lan_nvram_range_fits(c.offset, c.length, c.size), c.fits)
        << c.offset << "+" << c.length << " in " << c.size;
  }
}

// A member entry with just the fields a start request looks at. Ready is not a yes or no: 1 is
// ready, 0 is not, and 2 is busy, which must not start either.
lan_peer_info member(uint32_t id, uint8_t alive, uint8_t ready) {
  lan_peer_info info;
  info.id = id;
  info.alive = alive;
  info.ready = ready;
  return info;
}

TEST(lan_start, a_start_request_needs_two_to_the_limit_of_ready_racers_and_settings) {
  const std::vector<uint8_t> settings = {1, 2, 3};
  const lan_peer_info ready_a = member(1, 1, 1);
  const lan_peer_info ready_b = member(2, 1, 1);
  struct request {
    const char* label;
    std::vector<lan_peer_info> members;
    std::vector<uint8_t> settings;
    int limit;
    bool starts;
  };
  const request cases[] = {
      {"two ready racers", {ready_a, ready_b}, settings, 4, true},
      {"one member", {ready_a}, settings, 4, false},
      {"a member not ready", {ready_a, member(2, 1, 0)}, settings, 4, false},
      {"a member busy", {ready_a, member(2, 1, 2)}, settings, 4, false},
      {"a member not alive", {ready_a, member(2, 0, 1)}, settings, 4, false},
      {"no shared settings", {ready_a, ready_b}, {}, 4, false},
      {"more than the limit", {ready_a, ready_b, member(3, 1, 1)}, settings, 2, false},
  };
  for (const request& c : cases) {
    lan_ui_state lan;
    // An old message is left in place so that a successful request has to clear it. A refused one
    // replaces it.
    lan.message = "earlier";
    const std::vector<uint8_t> packet =
        lan_start_request(lan, c.members, c.settings, c.limit, false, own_fingerprint, 9);
    EXPECT_EQ(!packet.empty(), c.starts) << c.label;
    EXPECT_EQ(lan.message,
              c.starts ? "" : "Two to four ready racers are needed. Finish any local races first.")
        << c.label;
  }
  lan_ui_state lan;
  // The fifth argument selects the wording, here players and games where the cases above speak of
  // racers and races. The rule is the same, and one ready member is too few.
  EXPECT_TRUE(
      lan_start_request(lan, std::vector{ready_a}, settings, 2, true, own_fingerprint, 9).empty());
  EXPECT_EQ(lan.message, "Two ready players are needed. Finish any local games first.");
}

TEST(lan_start, a_refused_request_sends_nothing_and_a_start_goes_to_the_session) {
  lan_test::session_ptr host = lan_test::make_session(lan_test::config(1), "HOST");
  ASSERT_TRUE(host);
  ASSERT_TRUE(lan_host_room(host.get()));
  lan_ui_state lan;
  lan.session = host.get();
  const std::vector<uint8_t> settings = {1, 2, 3};
  // Opening the room may already have sent packets, so the check below compares with this count
  // and not with 0.
  const size_t sent_before = host.guard().sent.size();

  const std::vector<lan_peer_info> alone = lan_roster_copy(host.get(), false);
  ASSERT_EQ(alone.size(), 1u);
  // A refused request yields an empty packet, and passing that on must neither send anything, nor
  // mark a start as pending, nor replace the message that gives the reason.
  EXPECT_FALSE(
      lan_send_start(lan, lan_start_request(lan, alone, settings, 4, false, own_fingerprint, 9)));
  EXPECT_EQ(host.guard().sent.size(), sent_before) << "nothing sent";
  EXPECT_EQ(host->start_pending, 0);
  EXPECT_EQ(lan.message, "Two to four ready racers are needed. Finish any local races first.");

  // The two members are made up for the request; the session has only itself in its room. That is
  // enough here, as the check is that the packet reaches the session and is kept there with its
  // full length.
  const std::vector<uint8_t> packet = lan_start_request(
      lan, std::vector{member(1, 1, 1), member(2, 1, 1)}, settings, 4, false, own_fingerprint, 9);
  EXPECT_TRUE(lan_send_start(lan, packet));
  EXPECT_EQ(host->start_pending, 1);
  EXPECT_EQ(host->start_length, packet.size());

  // A state without a session has nowhere to send, so even a valid packet is refused, with a
  // message of its own.
  lan_ui_state closed;
  EXPECT_FALSE(lan_send_start(closed, packet));
  EXPECT_EQ(closed.message, "LAN is not open.");
}

// Hands the last image back unchanged. The roster check only has to store a policy, so what it
// returns plays no part here.
lan_retire_policy retire_policy_for_test() {
  return [](const lan_link_image& last) { return last; };
}

// A session playing a linked game with the given roster, without sockets.
struct roster_fixture {
  lan_session session;
  lan_ui_state lan;
  // Self and lost count from 1, as cabinet numbers do. The roster ids run from 101, so self 3
  // gives the own id 103, the third entry, while self 0 gives the id 1, which is not in the
  // roster. With lost at 0 no entry is lost.
  roster_fixture(int count, int self, int lost = 0) {
    session.config.mode = 1;
    session.state = lan_playing;
    session.own_id = self > 0 ? 100u + static_cast<uint32_t>(self) : 1;
    session.roster_count = count;
    for (int k = 0; k < count; ++k) session.roster[k].id = 101u + static_cast<uint32_t>(k);
    if (lost > 0) session.roster[lost - 1].lost = 1;
    // The state points at the session in the same object, so a fixture has to be used where it was
    // made and not copied.
    lan.session = &session;
  }
};

TEST(lan_start, the_roster_check_sets_the_link_up_or_says_why_not) {
  struct roster {
    const char* label;
    int count, self, lost, limit;
    const char* message;  // empty: accepted
  };
  constexpr const char* invalid = "Invalid or disconnected LAN cabinet roster.";
  // The limit itself is tested as well as the count: 1 and 5 are refused although two entries are
  // present, and a limit of 2 or 4 is accepted. A single lost entry is enough to refuse the
  // roster.
  const roster cases[] = {
      {"one entry", 1, 1, 0, 4, invalid},
      {"more than the limit", 3, 1, 0, 2, invalid},
      {"a limit of 1", 2, 1, 0, 1, invalid},
      {"a limit of 5", 2, 1, 0, 5, invalid},
      {"a lost entry", 3, 1, 3, 4, invalid},
      {"not in the roster", 3, 0, 0, 4, "This device is not in the racing roster."},
      {"host of two", 2, 1, 0, 2, ""},
      {"third of four", 4, 3, 0, 4, ""},
  };
  for (const roster& c : cases) {
    roster_fixture fixture(c.count, c.self, c.lost);
    lan_link link;
    const bool taken =
        check_lan_roster(link, fixture.lan, 0xABCD, retire_policy_for_test(), c.limit);
    EXPECT_EQ(taken, *c.message == 0) << c.label;
    EXPECT_EQ(fixture.lan.message, c.message) << c.label;
    if (!taken) {
      // A refusal must not leave a link half set up; an own cabinet of 0 means there is none,
      // since the numbers start at 1.
      EXPECT_EQ(link.own_cabinet, 0) << c.label;
      continue;
    }
    EXPECT_EQ(link.own_cabinet, c.self) << c.label;
    EXPECT_EQ(link.cabinet_count, c.count) << c.label;
    // One bit for each cabinet from the lowest up: two cabinets give 3, four give 15.
    EXPECT_EQ(link.active_mask, (1 << c.count) - 1) << c.label;
    EXPECT_EQ(link.generation, 0xABCDu) << c.label;
    EXPECT_EQ(link.board_count_sent, ~uint64_t{0}) << c.label;
    EXPECT_TRUE(link.retire_policy) << c.label;
    // The cabinets take the order of the roster, entry 0 becoming cabinet 1. All of them start in
    // the generation of this game with nothing received yet.
    for (int k = 0; k < c.count; ++k) {
      EXPECT_EQ(link.ids[k], 101u + static_cast<uint32_t>(k)) << c.label;
      EXPECT_EQ(link.cabinets[k].number, k + 1) << c.label;
      EXPECT_EQ(link.cabinets[k].generation, 0xABCDu) << c.label;
      EXPECT_EQ(link.cabinets[k].have, 0) << c.label;
    }
  }
}

}  // namespace

namespace {

// A board with its NVRAM and EEPROM filled from a seed.
void fill_cabinet(karvex& machine, uint8_t seed) {
  // Each byte depends on the seed and on its position, cut to eight bits, so two seeds leave
  // different contents at every position and a byte restored to the wrong place shows.
  for (size_t k = 0; k < machine.nvram().size(); ++k)
    machine.nvram()[k] = static_cast<uint8_t>(seed + k * 3);
  // A board without an I/O board has no EEPROM and returns null here. The substitute image exists
  // either way and is filled in both cases.
  if (eeprom_words* words = machine.eeprom()) {
    for (size_t k = 0; k < words->size(); ++k) (*words)[k] = static_cast<uint16_t>(seed * 257 + k);
  }
  for (size_t k = 0; k < eeprom_image_bytes; ++k)
    machine.substitute_eeprom()[k] = static_cast<uint8_t>(seed + k);
}

TEST(lan_start, a_cabinet_gets_its_eeprom_and_nvram_range_back_after_a_linked_game) {
  for (const bool with_ioboard : {true, false}) {
    karvex_regions regions = synthetic_game::make_regions();
    // A single byte in this region is enough for the machine to have an EEPROM, as the check below
    // confirms.
    if (with_ioboard) regions.ioboard = {0x00};
    karvex machine(std::move(regions));
    ASSERT_EQ(machine.eeprom() != nullptr, with_ioboard);
    const size_t size = machine.nvram().size();
    ASSERT_GT(size, 64u);
    fill_cabinet(machine, 1);
    const std::vector<uint8_t> nvram_before = machine.nvram();
    const eeprom_image substitute_before = machine.substitute_eeprom();
    const std::optional<eeprom_words> words_before =
        with_ioboard ? std::optional(*machine.eeprom()) : std::nullopt;

    lan_cabinet_copy copy;
    // The range begins 8 bytes before the end and is 9 long, so it passes the end by one byte. The
    // refusal must leave the copy marked as empty, or a later call would put back something that
    // was not kept.
    EXPECT_FALSE(keep_lan_cabinet(copy, machine, {static_cast<uint32_t>(size - 8), 9}));
    EXPECT_FALSE(copy.kept) << "a range past the NVRAM keeps nothing";
    ASSERT_TRUE(keep_lan_cabinet(copy, machine, {16, 32}));

    // The linked game writes over everything.
    fill_cabinet(machine, 99);
    // Putting back uses the copy up: the mark is cleared, so the same contents cannot be written a
    // second time.
    put_back_lan_cabinet(copy, machine);
    EXPECT_FALSE(copy.kept);
    for (size_t k = 0; k < size; ++k) {
      // Offset 16 and length 32 cover the bytes 16 to 47. Those return to their old values, and
      // the bytes around them keep what the linked game wrote.
      const bool in_range = k >= 16 && k < 48;
      ASSERT_EQ(machine.nvram()[k], in_range ? nvram_before[k] : static_cast<uint8_t>(99 + k * 3))
          << "NVRAM byte " << k << (with_ioboard ? " with" : " without") << " an I/O board";
    }
    if (with_ioboard) {
      EXPECT_EQ(*machine.eeprom(), *words_before);
    } else {
      EXPECT_EQ(machine.substitute_eeprom(), substitute_before);
    }

    // Nothing kept: nothing put back.
    fill_cabinet(machine, 7);
    put_back_lan_cabinet(copy, machine);
    // Byte 20 lies inside the range kept earlier. It must still hold 7 + 20 * 3 = 67 from the last
    // fill; 61, its value from the first fill, would mean that the used copy was written again.
    EXPECT_EQ(machine.nvram()[20], static_cast<uint8_t>(7 + 60));
  }
}

}  // namespace
