/*
 * Runs a link block through single frame exchanges and whole group loads, then checks the bytes
 * left in its link RAM. Byte 0 holds the outcome (1 formed, 255 failed), byte 1 the mode, bytes 2
 * and 3 the ID and group size, byte 4 the car data flag, bytes 6 to 15 the race parameters. The
 * cabinet's own car block at 16 to 467 goes into one of the 452-byte slots that start at 468. A
 * wrong mode or a lost partner sets pending, and later loads and exchanges then answer 255.
 * Helpers further down build marked images, so that copied and untouched bytes both show.
 */
#include "board/devices/link_block.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/log/log.h"
#include "tests/base/log/log_capture.h"
#include "tests/machine/synthetic_game.h"

namespace {

// The exchange only hands the board to the publisher.
karvex& no_board() {
  static karvex board{synthetic_game::make_regions()};
  return board;
}

kxcomm enabled_link(uint8_t mode) {
  kxcomm link;
  link.enable = 1;
  link.ram[1] = mode;
  return link;
}

// Each half lacks one of the two conditions for an exchange: first a mode without the enable flag,
// then the flag with mode 0.
TEST(kxcomm, disabled_link_or_unset_mode_does_nothing) {
  kxcomm link;
  link.ram[1] = 1;
  link.exchange_frame(no_board(), true);
  EXPECT_EQ(link.counter, 0u);
  EXPECT_EQ(link.ram[0], 0);

  kxcomm relay = enabled_link(0);
  relay.exchange_frame(no_board(), true);
  EXPECT_EQ(relay.counter, 0u);
  EXPECT_EQ(relay.ram[0], 0);
}

// With true as the second argument the exchange runs without a partner, so no publisher is needed.
// The first and last bytes of the own car block, 16 and 467, must land on 468 and 919: the block
// is 452 bytes long and each byte moves up by 452.
TEST(kxcomm, lone_master_forms_a_group_of_one) {
  kxcomm link = enabled_link(1);
  link.ram[4] = 1;
  link.ram[5] = 9;
  link.ram[16] = 0xab;
  link.ram[467] = 0xcd;
  link.exchange_frame(no_board(), true);
  EXPECT_EQ(link.ready, 1);
  EXPECT_EQ(link.ram[0], 1);
  EXPECT_EQ(link.ram[2], 1);
  EXPECT_EQ(link.ram[3], 1);
  EXPECT_EQ(link.ram[5], 0);
  EXPECT_EQ(link.ram[468], 0xab);
  EXPECT_EQ(link.ram[919], 0xcd);
  EXPECT_EQ(link.counter, 1u);
}

// A slave has no master to follow when it is alone, so mode 2 is an error here: it is logged,
// answered with 255 and latched in pending.
TEST(kxcomm, lone_slave_latches_a_failure) {
  kxcomm link = enabled_link(2);
  testing::internal::CaptureStderr();
  link.exchange_frame(no_board(), true);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Karvex link: a single racer must be master, received 2\n");
  EXPECT_EQ(link.ram[0], 255);
  EXPECT_EQ(link.pending, 1);
  // Wiping byte 0 shows that the second 255 comes from the latch and isn't left over from the
  // first exchange.
  link.ram[0] = 0;
  link.exchange_frame(no_board(), true);
  EXPECT_EQ(link.ram[0], 255);
  EXPECT_EQ(link.counter, 0u);
}

TEST(kxcomm, slave_pairs_with_its_master) {
  kxcomm link = enabled_link(2);
  link.ram[4] = 1;
  link.ram[16] = 0x22;
  link.publisher = [](karvex&, const kxcomm::link_ram& own, kxcomm::link_ram& partner) {
    EXPECT_EQ(own[1], 2);
    partner[1] = 1;
    partner[4] = 1;
    partner[16] = 0x11;
    // The partner is the master, so its bytes 6 to 15 must turn up in the slave's RAM. Each holds
    // its own index, which would expose a shifted copy.
    for (int i = 6; i < 16; ++i) partner[i] = static_cast<uint8_t>(i);
    return true;
  };
  link.exchange_frame(no_board(), false);
  EXPECT_EQ(link.ram[0], 1);
  EXPECT_EQ(link.ram[2], 2);
  EXPECT_EQ(link.ram[3], 2);
  // Slots are ordered by ID, not by who is local: the master's 0x11 goes to slot 0 at 468 and this
  // slave's own 0x22 to slot 1 at 920.
  EXPECT_EQ(link.ram[468], 0x11);
  EXPECT_EQ(link.ram[468 + 452], 0x22);
  EXPECT_EQ(link.ram[6], 6);
  EXPECT_EQ(link.ram[15], 15);
  EXPECT_EQ(link.counter, 1u);
}

TEST(kxcomm, partner_in_the_wrong_mode_or_gone_latches_a_failure) {
  kxcomm link = enabled_link(1);
  // A master needs a slave opposite it, so a partner that also reports mode 1 fails the exchange
  // even though the publisher returned true.
  link.publisher = [](karvex&, const kxcomm::link_ram&, kxcomm::link_ram& partner) {
    partner[1] = 1;
    return true;
  };
  testing::internal::CaptureStderr();
  link.exchange_frame(no_board(), false);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Karvex link: expected cabinet mode 2, received 1\n");
  EXPECT_EQ(link.ram[0], 255);

  kxcomm gone = enabled_link(1);
  gone.publisher = [](karvex&, const kxcomm::link_ram&, kxcomm::link_ram&) { return false; };
  gone.exchange_frame(no_board(), false);
  EXPECT_EQ(gone.ram[0], 255);
  EXPECT_EQ(gone.pending, 1);
}

TEST(kxcomm, exchange_without_publisher_throws) {
  kxcomm link = enabled_link(1);
  // Calling an empty std::function throws std::bad_function_call, and the exchange lets it
  // through; whoever passes false must set a publisher first.
  EXPECT_THROW(link.exchange_frame(no_board(), false), std::bad_function_call);
}

TEST(kxcomm, window_lanes_and_clear) {
  kxcomm link;
  // The mask picks the byte lanes: 0xaabb with 0x00ff stores only 0xbb at the even byte, and
  // 0xccdd with 0xff00 stores only 0xcc at the odd one. The word reads back low byte first, as
  // 0xccbb.
  link.write_word(kxcomm::ram_base + 6, 0xaabb, 0x00ff);
  link.write_word(kxcomm::ram_base + 6, 0xccdd, 0xff00);
  EXPECT_EQ(link.ram[6], 0xbb);
  EXPECT_EQ(link.ram[7], 0xcc);
  EXPECT_EQ(link.read_word(kxcomm::ram_base + 6), 0xccbbu);
  link.write_word(kxcomm::enable_word, 0x0001, 0xff00);
  EXPECT_EQ(link.enable, 0) << "the flag words take the low lane only";
  link.write_word(kxcomm::enable_word, 0x0001, 0x00ff);
  link.write_word(kxcomm::request_word, 0x00ff, 0x00ff);
  // Bit 7 reads 1 while the link isn't ready and bit 0 shows the request, on top of 0xff7e, so the
  // whole is 0xffff. After the clear below, bit 0 falls and the word is 0xfffe.
  EXPECT_EQ(link.read_word(kxcomm::request_word), 0xff7eu | 0x80u | 1u) << "not ready, request";
  link.counter = 4;

  link.publisher = [](karvex&, const kxcomm::link_ram&, kxcomm::link_ram&) { return true; };
  kxcomm copy;
  static_cast<kxcomm::state&>(copy) = link;
  EXPECT_EQ(copy.read_word(kxcomm::ram_base + 6), 0xccbbu);
  EXPECT_EQ(copy.read_word(kxcomm::enable_word), 0xffffu);
  EXPECT_FALSE(copy.publisher) << "the state record holds no publisher";

  link.clear();
  EXPECT_EQ(link.ram, kxcomm::link_ram{});
  EXPECT_EQ(link.read_word(kxcomm::enable_word), 0xfffeu);
  EXPECT_EQ(link.counter, 0u);
  ASSERT_TRUE(link.publisher) << "a clear keeps the publisher";
}

using link_ram = kxcomm::link_ram;

// A cabinet's whole link RAM as the game leaves it: its mode, its car block
// (filled from `seed`) flagged valid or not, race parameters from `seed`.
link_ram cabinet_image(uint8_t mode, uint8_t seed, bool car_data = true) {
  link_ram image{};
  image[1] = mode;
  image[4] = car_data ? 1 : 0;
  for (int k = 6; k < 16; ++k) image[k] = static_cast<uint8_t>(seed + k);
  // The cast wraps at 256: with seed 20, byte 16 is 76 and byte 196 is 0.
  for (int k = 16; k < 468; ++k) image[k] = static_cast<uint8_t>(seed * 3 + k);
  return image;
}

// The board's own RAM before a load: a stale byte 5 and every car slot and
// race parameter marked, so that what a load leaves alone shows.
kxcomm stale_link(uint8_t mode) {
  kxcomm link = enabled_link(mode);
  std::fill(link.ram.begin() + 6, link.ram.begin() + 16, 0xee);
  // The own car block at 16 to 467 stays unmarked, so a later match in the board's own slot must
  // come from the images handed to the load.
  std::fill(link.ram.begin() + kxcomm::first_car_slot, link.ram.end(), 0xee);
  link.ram[5] = 9;
  return link;
}

// Car slot `slot` of `ram` is the car block of `image`, or untouched (0xee).
bool slot_is(const link_ram& ram, int slot, const link_ram* image) {
  const auto* first = ram.begin() + kxcomm::first_car_slot + kxcomm::car_block_size * slot;
  for (int k = 0; k < kxcomm::car_block_size; ++k) {
    const uint8_t expected = image ? (*image)[kxcomm::own_car_block + k] : 0xee;
    if (first[k] != expected) return false;
  }
  return true;
}

// The images of a group: a master, then slaves; `no_car_data` lists the
// cabinets (0-based) whose car block is not flagged valid.
std::vector<link_ram> group_images(int count, std::vector<int> no_car_data = {}) {
  std::vector<link_ram> images;
  for (int k = 0; k < count; ++k) {
    const bool flagged = std::find(no_car_data.begin(), no_car_data.end(), k) == no_car_data.end();
    images.push_back(cabinet_image(k == 0 ? 1 : 2, static_cast<uint8_t>(10 * (k + 1)), flagged));
  }
  return images;
}

// The text of the std::invalid_argument that `action` throws; "no throw" when
// it throws none (any other exception escapes).
std::string invalid_argument_text(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::invalid_argument& error) {
    return error.what();
  }
  return "no throw";
}

void expect_loaded(const kxcomm& link, const std::vector<link_ram>& images, unsigned id,
                   const std::string& label) {
  EXPECT_EQ(link.ready, 1) << label;
  EXPECT_EQ(link.pending, 0) << label;
  EXPECT_EQ(link.ram[0], 1) << label;
  EXPECT_EQ(link.ram[2], id) << label;
  EXPECT_EQ(link.ram[3], images.size()) << label;
  EXPECT_EQ(link.ram[5], 0) << label << ": byte 5 is cleared";
  EXPECT_EQ(link.counter, 1u) << label;
  for (int k = 0; k < 4; ++k) {
    // The bounds test must come first, as slots past the group have no image. For three cabinets
    // with cabinet 1 unflagged, slots 0 and 2 are filled while 1 and 3 keep 0xee.
    const bool flagged = k < static_cast<int>(images.size()) && images[k][4] != 0;
    EXPECT_TRUE(slot_is(link.ram, k, flagged ? &images[k] : nullptr)) << label << ", slot " << k;
  }
}

TEST(kxcomm, a_group_load_takes_its_place_the_flagged_car_blocks_and_the_masters_parameters) {
  struct load {
    int count;
    unsigned id;
    std::vector<int> no_car_data;
  };
  const std::vector<load> loads = {
      {2, 1, {}}, {2, 2, {}},     {2, 2, {0}},    {3, 1, {1}},
      {3, 3, {}}, {4, 1, {2, 3}}, {4, 2, {0, 3}}, {4, 4, {}},
  };
  for (const load& l : loads) {
    const std::string label = std::to_string(l.count) + " cabinets, id " + std::to_string(l.id);
    const std::vector<link_ram> images = group_images(l.count, l.no_car_data);
    // join_group demands that the role fits the ID: ID 1 goes with mode 1, higher IDs with mode 2.
    kxcomm link = stale_link(l.id == 1 ? 1 : 2);
    link.join_group(l.id, images);
    expect_loaded(link, images, l.id, label);
    for (int k = 6; k < 16; ++k) {
      EXPECT_EQ(link.ram[k], l.id == 1 ? 0xee : images[0][k])
          << label << ": a slave takes the master's race parameters, the master keeps its own";
    }
  }
}

TEST(kxcomm, a_relay_load_shows_every_racer_and_the_masters_parameters) {
  const std::vector<std::vector<int>> groups = {{}, {0}, {}, {1}, {}, {0, 2}};
  for (size_t n = 0; n < groups.size(); ++n) {
    // Group sizes cycle through 1 to 4, so the six cases have 1, 2, 3, 4, 1 and 2 racers. In the
    // last one index 2 names no racer and has no effect.
    const int count = static_cast<int>(n % 4) + 1;
    const std::string label = std::to_string(count) + " racers, case " + std::to_string(n);
    const std::vector<link_ram> images = group_images(count, groups[n]);
    kxcomm relay = stale_link(0);
    relay.join_relay(images);
    expect_loaded(relay, images, 0, label);
    // The parameters come from the master even in cases 1 and 5, where its car block isn't
    // flagged: byte 4 governs the car block alone.
    for (int k = 6; k < 16; ++k) EXPECT_EQ(relay.ram[k], images[0][k]) << label;
  }
}

TEST(kxcomm, a_relay_or_group_out_of_mode_is_logged_and_stays_failed) {
  struct refused {
    const char* label;
    uint8_t relay_mode;
    std::vector<link_ram> images;
  };
  const std::vector<refused> cases = {
      {"relay in master mode", 1, group_images(2)},
      {"relay in slave mode", 2, group_images(3)},
      {"relay in mode 3", 3, group_images(1)},
      {"group led by a slave", 0, {cabinet_image(2, 10), cabinet_image(2, 20)}},
      {"two masters", 0, {cabinet_image(1, 10), cabinet_image(1, 20)}},
      {"a relay among the racers", 0, {cabinet_image(1, 10), cabinet_image(0, 20)}},
  };
  for (const refused& c : cases) {
    log_capture capture;
    log_scope scope(capture.record());
    kxcomm relay = stale_link(c.relay_mode);
    relay.join_relay(c.images);
    EXPECT_EQ(capture.text(), "Karvex relay: expected relay/master/slave modes 0/1/2\n") << c.label;
    EXPECT_EQ(relay.ram[0], 255) << c.label;
    EXPECT_EQ((std::array<int, 2>{relay.ready, relay.pending}), (std::array<int, 2>{0, 1}))
        << c.label;

    // The latch holds against a good group and a corrected mode, for both
    // kinds of load, until the board is given a new record.
    relay.ram[1] = 0;
    relay.ram[0] = 0;
    relay.join_relay(group_images(2));
    EXPECT_EQ(relay.ram[0], 255) << c.label;
    relay.ram[0] = 0;
    relay.ram[1] = 2;
    // Mode 2 with ID 2 is a valid pairing, so nothing but the latch can hold this load back.
    relay.join_group(2, group_images(2));
    EXPECT_EQ(relay.ram[0], 255) << c.label;
    EXPECT_EQ(relay.counter, 0u) << c.label;
    EXPECT_TRUE(slot_is(relay.ram, 0, nullptr)) << c.label << ": a failed board takes no car data";
    EXPECT_EQ(capture.text(), "Karvex relay: expected relay/master/slave modes 0/1/2\n")
        << c.label << ": logged once";
  }
}

TEST(kxcomm, group_and_relay_loads_refuse_impossible_groups) {
  const std::string size = "Karvex link requires two to four cabinets and a valid ID";
  const std::string order = "Karvex link requires one master followed by slaves";
  const std::string role = "Karvex link cabinet role does not match its ID";
  const link_ram master = cabinet_image(1, 10), slave = cabinet_image(2, 20);
  struct refused {
    uint8_t mode;
    unsigned id;
    std::vector<link_ram> images;
    std::string text;
  };
  // The rows are grouped by message: size covers the number of images and the ID, order the modes
  // in the images, role the board's own mode against its ID.
  const std::vector<refused> cases = {
      {1, 1, {master}, size},
      {2, 2, {master, slave, slave, slave, slave}, size},
      {1, 0, {master, slave}, size},
      {2, 3, {master, slave}, size},
      {2, 5, group_images(4), size},
      {2, 2, {slave, slave}, order},
      {2, 2, {master, master}, order},
      {2, 3, {master, slave, cabinet_image(0, 30)}, order},
      {2, 1, {master, slave}, role},
      {1, 2, {master, slave}, role},
      {0, 2, {master, slave}, role},
  };
  for (const refused& c : cases) {
    kxcomm link = stale_link(c.mode);
    const link_ram before = link.ram;
    EXPECT_EQ(invalid_argument_text([&] { link.join_group(c.id, c.images); }), c.text);
    EXPECT_EQ(link.ram, before) << c.text << ": a refused group changes nothing";
    EXPECT_EQ(link.counter, 0u);
  }
  for (const std::vector<link_ram>& racers : {std::vector<link_ram>{}, group_images(4)}) {
    std::vector<link_ram> images = racers;
    if (!images.empty()) images.push_back(slave);
    kxcomm relay = stale_link(0);
    EXPECT_EQ(invalid_argument_text([&] { relay.join_relay(images); }),
              "Karvex relay requires one to four racers");
    // A wrong count throws, whereas a wrong mode is logged and latched.
    EXPECT_EQ(relay.pending, 0) << "a refused relay group latches nothing";
  }
}

TEST(kxcomm, disabled_boards_take_no_load_and_failed_ones_answer_255) {
  kxcomm off = stale_link(2);
  off.enable = 0;
  const link_ram before = off.ram;
  // ID 9 with no images would throw on an enabled board, so a silent return shows that the enable
  // flag is tested first.
  off.join_group(9, {});
  off.join_relay({});
  EXPECT_EQ(off.ram, before) << "not even the argument checks run";

  kxcomm failed = stale_link(2);
  failed.pending = 1;
  // The latch too is tested before the arguments: the same impossible group gives 255 here and no
  // exception.
  failed.join_group(9, {});
  EXPECT_EQ(failed.ram[0], 255);
  failed.ram[0] = 0;
  failed.exchange_frame(no_board(), true);
  EXPECT_EQ(failed.ram[0], 255);
  EXPECT_EQ(failed.counter, 0u);
}

TEST(kxcomm, a_pair_exchange_clears_byte_5_and_fills_both_slots) {
  kxcomm link = stale_link(1);
  link.ram[4] = 1;
  link.ram[16] = 0x11;
  link.publisher = [](karvex&, const link_ram&, link_ram& partner) {
    partner = cabinet_image(2, 20);
    return true;
  };
  link.exchange_frame(no_board(), false);
  EXPECT_EQ(link.ram[5], 0);
  EXPECT_EQ(link.ram[2], 1);
  EXPECT_EQ(link.ram[kxcomm::first_car_slot], 0x11);
  const link_ram partner = cabinet_image(2, 20);
  EXPECT_TRUE(slot_is(link.ram, 1, &partner));
  EXPECT_EQ(link.ram[6], 0xee) << "the master keeps its race parameters";
}

}  // namespace
