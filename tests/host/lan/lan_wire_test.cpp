// The wire: bounded puts and gets, the header's checks, names, the
// local-network tests, the broadcast switch and cut datagrams.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <string>

#include "host/lan/lan.h"
#include "lan_rig.h"

namespace {

// Starts two bytes before the end and puts four. The value goes out lowest byte first, so 0x11 and
// 0x22 fill the last two cells while 0x33 and 0x44 are dropped. The position still moves by four,
// to capacity + 2, and that is what makes fits() false: a caller can do a whole run of puts and
// ask once at the end.
TEST(LanWire, PutsPastTheCapacityCountButDropTheirBytes) {
  lan_packet packet;
  packet.position = lan_packet_capacity - 2;
  lan_put_u32(packet, 0x44332211);
  EXPECT_EQ(packet.position, lan_packet_capacity + 2);
  EXPECT_FALSE(packet.fits());
  EXPECT_EQ(packet.data[lan_packet_capacity - 2], 0x11);
  EXPECT_EQ(packet.data[lan_packet_capacity - 1], 0x22);
}

// Three bytes serve a two-byte get and then a four-byte one. The first takes 0x11 and 0x22 and
// gives 0x2211. The second has only 0x33 left; the missing upper bytes count as zero, so it gives
// 0x33 and sets short_read. A zero or small value alone therefore doesn't tell a short read from a
// real one; the flag does.
TEST(LanWire, GetsPastTheEndReadZeroAndMarkTheReadShort) {
  const uint8_t bytes[] = {0x11, 0x22, 0x33};
  lan_reader reader{bytes, sizeof bytes};
  EXPECT_EQ(lan_get_u16(reader), 0x2211);
  EXPECT_FALSE(reader.short_read);
  EXPECT_EQ(lan_get_u32(reader), 0x33u);
  EXPECT_TRUE(reader.short_read);
  // Filled with nines so that the check can tell a buffer overwritten with zeros from one left
  // untouched by the failed get.
  uint8_t out[4] = {9, 9, 9, 9};
  lan_get_bytes(reader, out, sizeof out);
  EXPECT_EQ(std::memcmp(out, "\0\0\0\0", 4), 0);
}

// One packet for lan_read_header: change edits the bytes or the length after a valid header has
// been put, so a refused case differs from a good packet in one respect. The type and the socket
// index are chosen separately because the header check looks at the pair.
struct header_case {
  const char* what;
  std::function<void(lan_packet&)> change;
  lan_type type;
  int socket_index;
  bool taken;
};

TEST(LanWire, HeaderChecksTakeOnlyOwnGameVersionAndSocket) {
  const lan_config config = lan_test::config();
  constexpr uint32_t own = 0xABCD;
  const auto none = [](lan_packet&) {};
  // The edits work on raw offsets: the magic starts at byte 0, the version is byte 4, the variant
  // byte 5, the type byte 6, and the sender starts at byte 7, lowest byte first. Writing 0xCD and
  // 0xAB at 7 and 8 turns the sender 0x1234 into 0xABCD, the receiver's own id, since the bytes
  // above are already zero. A change to the header's layout must move these offsets too.
  const header_case cases[] = {
      {"a bulk on the main socket", none, lan_type::bulk, lan_main_socket, true},
      {"an announce on the browse socket", none, lan_type::announce, lan_browse_socket, true},
      {"a probe on the host socket", none, lan_type::probe, lan_host_socket, true},
      {"version 3", [](lan_packet& p) { p.data[4] = 3; }, lan_type::bulk, lan_main_socket, false},
      {"another variant", [](lan_packet& p) { p.data[5] = 4; }, lan_type::bulk, lan_main_socket,
       false},
      {"another magic", [](lan_packet& p) { p.data[0] = 'Z'; }, lan_type::bulk, lan_main_socket,
       false},
      {"the own sender id", [](lan_packet& p) { p.data[7] = 0xCD, p.data[8] = 0xAB; },
       lan_type::bulk, lan_main_socket, false},
      {"an announce on the main socket", none, lan_type::announce, lan_main_socket, false},
      {"a probe on the browse socket", none, lan_type::probe, lan_browse_socket, false},
      {"a join on the host socket", none, lan_type::join, lan_host_socket, false},
      {"type 0", [](lan_packet& p) { p.data[6] = 0; }, lan_type::bulk, lan_main_socket, false},
      {"type 11", [](lan_packet& p) { p.data[6] = 11; }, lan_type::bulk, lan_main_socket, false},
      {"14 bytes", [](lan_packet& p) { p.position = 14; }, lan_type::bulk, lan_main_socket, false},
  };
  for (const header_case& c : cases) {
    // A new packet for each case, so that the bytes one case spoils don't reach the next.
    lan_packet packet;
    lan_put_header(packet, config, c.type, 0x1234, 77);
    c.change(packet);
    // The reader's length is the packet's position, not the size of its array. That is how the
    // 14-byte case works: the rest of the header is still in the array, but the reader may not
    // reach it.
    lan_reader reader{packet.data.data(), static_cast<size_t>(packet.position)};
    lan_header header;
    EXPECT_EQ(lan_read_header(reader, config, own, c.socket_index, header), c.taken) << c.what;
    // The fields are compared only for a packet that was taken; after a refusal nothing is
    // promised here about what the header holds.
    if (c.taken) {
      EXPECT_EQ(header.sender, 0x1234u) << c.what;
      EXPECT_EQ(header.session, 77u) << c.what;
    }
  }
}

// Letters become capitals, digits, '-' and '.' stay, and other bytes become a space each, so
// "a/b_c" gives "A B C" and two bytes above ASCII give two leading spaces, which aren't trimmed.
// "racer-4821xyz" is cut after its tenth character.
TEST(LanWire, NamesAreCleanedToTenCapitals) {
  // The length is given apart from the text because "ab\0cd" has a zero inside: its five bytes are
  // handed over, yet the name must read as "AB".
  const struct {
    const char* text;
    size_t length;
    const char* clean;
  } cases[] = {
      {"abc-1.2", 7, "ABC-1.2"}, {"a/b_c", 5, "A B C"},   {"racer-4821xyz", 13, "RACER-4821"},
      {"ab\0cd", 5, "AB"},       {"\xff\x80z", 3, "  Z"}, {"", 0, ""},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(lan_clean_name(c.text, c.length).data(), c.clean) << c.text;
  }
  // On the wire a ten-character name has no terminator, and a received one is
  // read as exactly ten bytes.
  lan_packet packet;
  lan_put_name(packet, lan_clean_name("ABCDEFGHIJ", 10));
  // The 'K' right behind the name is a marker: if the get took more or fewer bytes than the put
  // wrote, the last check would read something else.
  lan_put_u8(packet, 'K');
  lan_reader reader{packet.data.data(), static_cast<size_t>(packet.position)};
  EXPECT_STREQ(lan_get_name(reader).data(), "ABCDEFGHIJ");
  EXPECT_EQ(lan_get_u8(reader), 'K');
}

uint32_t ip(const char* text) {
  in_addr parsed{};
  inet_pton(AF_INET, text, &parsed);
  return ntohl(parsed.s_addr);
}

TEST(LanWire, LocalNetworkAddresses) {
  const struct {
    const char* address;
    bool private_or_loopback;
    bool private_only;
  } cases[] = {
      {"10.1.2.3", true, true},         {"127.0.0.1", true, false},
      {"127.255.0.9", true, false},     {"172.16.0.1", true, true},
      {"172.31.255.255", true, true},   {"172.32.0.1", false, false},
      {"172.15.255.255", false, false}, {"192.168.1.20", true, true},
      {"192.169.0.1", false, false},    {"198.51.100.2", false, false},
      {"11.0.0.1", false, false},       {"255.255.255.255", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lan_is_private_or_loopback(ip(c.address)), c.private_or_loopback) << c.address;
    EXPECT_EQ(lan_is_private_address(ip(c.address)), c.private_only) << c.address;
  }
}

TEST(LanWire, SubnetHostsNarrowTheMaskToAtLeast24Bits) {
  lan_subnet_range range = lan_subnet_hosts(ip("192.168.1.20"), ip("255.255.0.0"));
  EXPECT_TRUE(range.any);
  EXPECT_EQ(range.first, ip("192.168.1.1"));
  EXPECT_EQ(range.last, ip("192.168.1.254"));
  range = lan_subnet_hosts(ip("10.0.0.21"), ip("255.255.255.252"));
  EXPECT_TRUE(range.any);
  EXPECT_EQ(range.first, ip("10.0.0.21"));
  EXPECT_EQ(range.last, ip("10.0.0.22"));
  EXPECT_FALSE(lan_subnet_hosts(ip("10.0.0.21"), ip("255.255.255.255")).any);
  EXPECT_FALSE(lan_subnet_hosts(ip("198.51.100.2"), ip("255.255.255.0")).any);
  EXPECT_FALSE(lan_subnet_hosts(ip("127.0.0.1"), ip("255.0.0.0")).any);
}

// With no value set the answer is 255.255.255.255. A loopback address is taken as given, and
// anything else gives 0, which stands for a refusal rather than for an address.
TEST(LanWire, TheBroadcastSwitchTakesOnlyLoopbackAddresses) {
  EXPECT_EQ(lan_broadcast_address(std::nullopt), 0xFFFFFFFFu);
  EXPECT_EQ(lan_broadcast_address(std::string("127.255.255.255")), ip("127.255.255.255"));
  EXPECT_EQ(lan_broadcast_address(std::string("127.0.0.1")), ip("127.0.0.1"));
  // The refused values include the very address that is the default, an empty text, a host name,
  // which isn't looked up, and a loopback address with a fifth part.
  for (const char* refused :
       {"255.255.255.255", "10.0.0.255", "192.168.1.255", "", "loopback", "127.0.0.1.5"}) {
    // The capture has to start before the call and is ended by GetCapturedStderr, so each value is
    // checked against its own message and not one left by an earlier value.
    testing::internal::CaptureStderr();
    EXPECT_EQ(lan_broadcast_address(std::string(refused)), 0u) << refused;
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("KX_LAN_BROADCAST"), std::string::npos) << refused;
  }
}

// The datagram one byte too long goes out first. Were it cut to the buffer's size, it would arrive
// as a full buffer of 0xAA; got must equal the 0xBB one, which is exactly the capacity and still
// allowed.
TEST(LanWire, AnOversizedDatagramIsSkippedWholeNeverReadCut) {
  // Port 0 lets the system choose a free port, which socket_local_port then reports, so the test
  // doesn't depend on a fixed port being free.
  const lan_socket receiver = lan_open_socket(0, false);
  ASSERT_NE(receiver, lan_invalid_socket);
  const lan_socket sender = lan_open_socket(0, false);
  ASSERT_NE(sender, lan_invalid_socket);
  const lan_address to = lan_test::loopback(socket_local_port(receiver));
  std::vector<uint8_t> big(lan_packet_capacity + 1, 0xAA), full(lan_packet_capacity, 0xBB);
  ASSERT_TRUE(lan_send_to(sender, to, big.data(), big.size()));
  ASSERT_TRUE(lan_send_to(sender, to, full.data(), full.size()));
  uint8_t buffer[lan_packet_capacity];
  lan_address source = 0;
  std::vector<uint8_t> got;
  // A receive that gives length 0 leaves got empty and the loop polls again, so it doesn't matter
  // whether the oversized datagram is passed over inside one call or costs a call of its own. The
  // ten seconds bound the wait if nothing arrives.
  for (size_t length = 0; got.empty();) {
    pollfd waiting{receiver, POLLIN, 0};
    ASSERT_EQ(::poll(&waiting, 1, 10000), 1) << "no datagram arrived";
    length = lan_receive_from(receiver, buffer, sizeof buffer, source);
    got.assign(buffer, buffer + length);
  }
  EXPECT_EQ(got, full);
  EXPECT_EQ(lan_address_port(source), socket_local_port(sender));
  EXPECT_EQ(lan_address_ipv4(source), lan_loopback_ipv4);
  // Nothing may be left behind, neither a second datagram nor the tail of the oversized one.
  EXPECT_EQ(lan_receive_from(receiver, buffer, sizeof buffer, source), 0u);
  lan_close_socket(sender);
  lan_close_socket(receiver);
}

// A wait ends at its deadline with nothing come, and as soon as a datagram
// is waiting on one of its sockets; invalid sockets in the list are left out.
TEST(LanWire, AWaitForDatagramsEndsAtItsDeadlineOrWithOneWaiting) {
  const lan_socket receiver = lan_open_socket(0, false);
  ASSERT_NE(receiver, lan_invalid_socket);
  const lan_socket sender = lan_open_socket(0, false);
  ASSERT_NE(sender, lan_invalid_socket);
  // The invalid socket stands first, so a wait that gave up on it would never reach the receiver.
  const lan_socket sockets[] = {lan_invalid_socket, receiver};
  // Deadline 0 has already passed on the monotonic clock, which makes the call a plain look at the
  // sockets without waiting.
  EXPECT_FALSE(lan_wait_readable(sockets, 0));
  const uint8_t byte = 1;
  ASSERT_TRUE(lan_send_to(sender, lan_test::loopback(socket_local_port(receiver)), &byte, 1));
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // The deadline is a point in time, not a duration: nanoseconds of CLOCK_MONOTONIC, here about
  // 600 seconds ahead. The seconds are widened to 64 bits before the multiplication, as
  // nanoseconds outgrow 32 bits after about four seconds.
  const uint64_t far = (static_cast<uint64_t>(now.tv_sec) + 600) * 1'000'000'000u;
  EXPECT_TRUE(lan_wait_readable(sockets, far));
  EXPECT_TRUE(lan_wait_readable(sockets, 0));  // still waiting until it is read
  lan_close_socket(sender);
  lan_close_socket(receiver);
}

TEST(LanWire, SocketsAreNonBlockingAndAPortTakenWithoutReuseFailsToBind) {
  const lan_socket first = lan_open_socket(0, false);
  ASSERT_NE(first, lan_invalid_socket);
  uint8_t buffer[16];
  lan_address source = 0;
  EXPECT_EQ(lan_receive_from(first, buffer, sizeof buffer, source), 0u);  // returns, never waits
  // The first socket must still be open here. It was opened with false, so asking for reuse on the
  // second one alone doesn't let the two share the port.
  EXPECT_EQ(lan_open_socket(socket_local_port(first), true), lan_invalid_socket);
  lan_close_socket(first);
}

}  // namespace
