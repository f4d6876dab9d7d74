// The local cabinet's linked start and its way back, on a board of the
// synthetic game and a session on 127.0.0.1 whose game roster the test
// sets: the start's checks and their messages, the fresh link board, the
// kept EEPROM and NVRAM range put back, the standalone reboot and its frames.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/lan/lan_cabinet.h"
#include "host/lan/lan_page.h"
#include "host/lan/lan_session.h"
#include "host/lan/lan_ui_state.h"
#include "host/settings/host_settings.h"
#include "lan_rig.h"
#include "machine/karvex.h"
#include "tests/base/log/log_capture.h"
#include "tests/machine/synthetic_game.h"

namespace {

constexpr uint32_t cabinet_fingerprint = 0x0badf00du;
constexpr uint32_t other_id = 0x77770001u;

// The page and hooks hold pointers to other members and the lambdas capture `this`, so a rig must
// stay where it was constructed and not be moved.
struct cabinet_rig {
  host_settings settings;
  lan_ui_state lan;
  lan_link link;
  lan_name_editor editor;
  lan_page_context page;
  lan_cabinet_copy copy;
  lan_cabinet_hooks hooks;
  std::unique_ptr<karvex> machine;
  lan_test::session_ptr session;
  std::vector<int> roles;
  std::vector<std::vector<uint8_t>> settings_applied;
  bool settings_work = true;
  // While false, ready_for_lan answers no however many frames have run.
  bool ready_after_frames = true;
  int frames_to_ready = 3;
  int frames = 0;
  int resets = 0, reboots = 0, shown = 0;
  std::vector<bool> observed;  // observe_link_source: whether a source was given
  lan_availability can{.pc_play = true, .one_cabinet = true, .game_ready = true};

  // `cabinet` 1: this computer hosts the game of two; 2: it is the second.
  explicit cabinet_rig(int cabinet) {
    // The regions are made once for all rigs; each board gets its own copy of them.
    static const karvex_regions regions = synthetic_game::make_regions();
    machine = std::make_unique<karvex>(karvex_regions(regions));
    machine->attach_link_block().ram[100] = 7;  // the solo link it had
    session = lan_test::make_session(lan_test::config(1), "ME");
    lan_session& s = *session.get();
    s.state = lan_playing;
    s.roster_count = 2;
    // Places the own id by cabinet number and the other id in the remaining slot: cabinet 1 gives
    // roster[0] own and roster[1] other, cabinet 2 gives roster[1] own and roster[0] other.
    s.roster[cabinet - 1].id = s.own_id;
    s.roster[2 - cabinet].id = other_id;
    lan.session = session.get();
    page.lan = &lan;
    page.link = &link;
    page.editor = &editor;
    page.store.settings = &settings;
    page.availability = [this] { return can; };
    hooks.machine = machine.get();
    hooks.fingerprint = cabinet_fingerprint;
    // Start and length: bytes 16 to 47, the same span that own_bytes_back checks.
    hooks.nvram_range = {16, 32};
    hooks.policy = [](const lan_link_image& last) { return last; };
    hooks.apply_settings = [this](std::span<const uint8_t> bytes) {
      settings_applied.emplace_back(bytes.begin(), bytes.end());
      return settings_work;
    };
    hooks.set_role = [this](int role) { roles.push_back(role); };
    hooks.reset_linked = [this] { ++resets; };
    hooks.reboot_standalone = [this] {
      ++reboots;
      // Starts the count again, so `frames` tells how many frames ran since the reboot, and the
      // ready hook needs frames_to_ready new ones.
      frames = 0;
      return true;
    };
    hooks.run_frame = [this] { ++frames; };
    hooks.ready_for_lan = [this] { return ready_after_frames && frames >= frames_to_ready; };
    hooks.show_lan_page = [this] { ++shown; };
    machine->gameplay().observe_link_source = [this](karvex* source) {
      observed.push_back(source != nullptr);
    };
    // Each byte holds its own index modulo 256, so the expected content can be worked out later
    // without a saved copy.
    for (size_t k = 0; k < machine->nvram().size(); ++k)
      machine->nvram()[k] = static_cast<uint8_t>(k);
    machine->substitute_eeprom().fill(0x42);
  }
  std::vector<uint8_t> packet(uint32_t fingerprint = cabinet_fingerprint) const {
    return make_lan_start_packet(fingerprint, 48879, std::vector<uint8_t>{3, 1, 4});
  }
  bool start(const std::vector<uint8_t>& bytes) {
    return start_lan_cabinet(page, link, copy, hooks, bytes);
  }
  // The linked game writes over the cabinet's own bytes.
  void race_writes() {
    // 0xEE is 238, a value no byte of the range 16 to 47 started with, so a byte that was not put
    // back cannot pass for a restored one.
    std::fill(machine->nvram().begin(), machine->nvram().end(), uint8_t{0xEE});
    machine->substitute_eeprom().fill(0x99);
  }
  bool own_bytes_back() const {
    // Checks the whole kept range but a single EEPROM byte, which is enough because fill gives all
    // of them the same value.
    for (size_t k = 16; k < 48; ++k) {
      if (machine->nvram()[k] != static_cast<uint8_t>(k)) return false;
    }
    return machine->substitute_eeprom()[5] == 0x42;
  }
};

TEST(lan_cabinet, a_start_links_the_cabinet_in_its_roster_place) {
  for (const int cabinet : {1, 2}) {
    cabinet_rig rig(cabinet);
    log_capture capture;
    log_scope scope(capture.record());
    ASSERT_TRUE(rig.start(rig.packet())) << rig.lan.message;
    EXPECT_EQ(rig.link.own_cabinet, cabinet);
    EXPECT_EQ(rig.link.generation, 48879u);
    // The settings bytes of the packet reach the hook unchanged and in a single call.
    EXPECT_EQ(rig.settings_applied, (std::vector<std::vector<uint8_t>>{{3, 1, 4}}));
    EXPECT_EQ(rig.roles, std::vector<int>{cabinet == 1 ? 1 : 2});
    EXPECT_EQ(rig.resets, 1);
    ASSERT_NE(rig.machine->link_block(), nullptr);
    EXPECT_EQ(rig.machine->link_block()->ram[100], 0) << "a fresh link board";
    EXPECT_TRUE(rig.machine->external_link_exchange());
    EXPECT_TRUE(rig.copy.kept);
    // Compares the whole captured text, so an additional log line would fail the test as well.
    EXPECT_EQ(capture.text(),
              "LAN: preparing cabinet " + std::to_string(cabinet) + ", generation 48879\n");
  }
}

TEST(lan_cabinet, a_start_that_cannot_be_taken_says_why) {
  // Each case spoils one thing in a rig that would otherwise start. `kept` separates refusals made
  // before the cabinet's bytes were copied from the one made after, which needs the way back to
  // undo it.
  struct refused {
    const char* label;
    std::function<void(cabinet_rig&)> arrange;
    bool another_fingerprint;
    const char* message;
    bool kept;  // the roster was taken: the way back puts the bytes back
  };
  const refused cases[] = {
      {"another build", [](cabinet_rig&) {}, true,
       "Incompatible LAN game data or protocol. Use matching ROMs and builds.", false},
      {"a local game", [](cabinet_rig& rig) { rig.can.game_ready = false; }, false,
       "Cannot start LAN while a local game is in progress.", false},
      {"an NVRAM range past the end",
       [](cabinet_rig& rig) {
         // The range starts at the NVRAM's size, so even its single byte lies one past the last
         // valid index.
         rig.hooks.nvram_range = {static_cast<uint32_t>(rig.machine->nvram().size()), 1};
       },
       false, "Invalid LAN NVRAM settings range.", false},
      {"a lost cabinet", [](cabinet_rig& rig) { rig.session->roster[1].lost = 1; }, false,
       "Invalid or disconnected LAN cabinet roster.", false},
      {"settings refused", [](cabinet_rig& rig) { rig.settings_work = false; }, false,
       "Incompatible LAN race settings.", true},
  };
  for (const refused& c : cases) {
    cabinet_rig rig(1);
    c.arrange(rig);
    // Fingerprint 1 stands for another build, as the rig's own is 0x0badf00d.
    EXPECT_FALSE(rig.start(rig.packet(c.another_fingerprint ? 1 : cabinet_fingerprint))) << c.label;
    EXPECT_EQ(rig.lan.message, c.message) << c.label;
    EXPECT_EQ(rig.resets, 0) << c.label;
    EXPECT_EQ(rig.copy.kept, c.kept) << c.label;
    // The runner goes back to a room.
    rig.race_writes();
    rig.session->state = lan_in_room;
    EXPECT_TRUE(lan_open_room(rig.page, rig.link, rig.copy, rig.hooks, false)) << c.label;
    // Opening the room succeeds in every case, but only a kept copy is written back and followed
    // by a reboot. Without one, the bytes from race_writes stay and the machine runs on.
    EXPECT_EQ(rig.own_bytes_back(), c.kept) << c.label;
    EXPECT_EQ(rig.reboots, c.kept ? 1 : 0) << c.label;
  }
}

TEST(lan_cabinet, after_a_linked_game_the_cabinet_is_its_own_again_in_a_room) {
  cabinet_rig rig(2);
  ASSERT_TRUE(rig.start(rig.packet()));
  rig.race_writes();
  // Requests and the interrupted flag left over from the race are set here so that the test can
  // see lan_open_room clear them.
  rig.page.start_request = rig.page.leave_request = true;
  rig.lan.interrupted = true;
  ASSERT_TRUE(lan_open_room(rig.page, rig.link, rig.copy, rig.hooks, false));
  EXPECT_FALSE(rig.page.start_request || rig.page.leave_request);
  // Exactly one call, with a null source.
  EXPECT_EQ(rig.observed, std::vector<bool>{false}) << "the game is shown no link source";
  EXPECT_EQ(rig.machine->link_block(), nullptr);
  EXPECT_FALSE(rig.machine->external_link_exchange());
  EXPECT_EQ(rig.link.own_cabinet, 0);
  EXPECT_TRUE(rig.own_bytes_back()) << "EEPROM and NVRAM range as before the race";
  // Index 100 lies beyond the range's last byte, 47; had all of the NVRAM been restored it would
  // read 100.
  EXPECT_EQ(rig.machine->nvram()[100], 0xEE) << "outside the range the race's bytes stay";
  // Role 2 comes from the start, role 0 from the return to standalone.
  EXPECT_EQ(rig.roles, (std::vector<int>{2, 0}));
  EXPECT_FALSE(rig.lan.interrupted);
  EXPECT_TRUE(lan_is_host(rig.session.get())) << "a room of its own";
  EXPECT_EQ(rig.reboots, 1);
  // The reboot hook set the count to 0, and the ready hook first says yes at frame 3, so no frame
  // is run beyond what is needed.
  EXPECT_EQ(rig.frames, 3) << "frames until its game can join a room";
  EXPECT_EQ(rig.shown, 1);
}

TEST(lan_cabinet, a_reboot_that_never_reaches_a_joinable_phase_fails_after_120_frames) {
  cabinet_rig rig(1);
  ASSERT_TRUE(rig.start(rig.packet()));
  // Changed after the start, so only the wait that follows the reboot is affected.
  rig.ready_after_frames = false;
  log_capture capture;
  log_scope scope(capture.record());
  EXPECT_FALSE(lan_open_room(rig.page, rig.link, rig.copy, rig.hooks, false));
  // The count began again at the reboot, so this is the exact limit of the wait.
  EXPECT_EQ(rig.frames, 120);
  EXPECT_EQ(capture.text(), "LAN: standalone reset did not reach a joinable phase\n");
  // A failed return stops before the LAN page is shown.
  EXPECT_EQ(rig.shown, 0);
}

TEST(lan_cabinet, leaving_ends_the_session_and_without_one_no_room_opens) {
  cabinet_rig rig(1);
  ASSERT_TRUE(rig.start(rig.packet()));
  // Set by hand so that the leave has something to clear.
  rig.lan.pump_started = true;
  // The runner's session: the leave destroys it.
  rig.lan.session = lan_create(lan_test::config(1), "ME", 1, lan_test::loopback_broadcast);
  ASSERT_TRUE(lan_open_room(rig.page, rig.link, rig.copy, rig.hooks, true));
  EXPECT_EQ(rig.lan.session, nullptr);
  EXPECT_FALSE(rig.lan.pump_started);
  EXPECT_TRUE(rig.own_bytes_back());
  // With the session gone and no leave asked for, the call has nothing to open a room with and
  // reports that instead.
  EXPECT_FALSE(lan_open_room(rig.page, rig.link, rig.copy, rig.hooks, false));
  EXPECT_EQ(rig.lan.message, "LAN is not open.");
}

}  // namespace
