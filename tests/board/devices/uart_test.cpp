// The UART alone: its status bits, a byte's time each way, the holding
// register behind the shifter, the level it raises, and its state record.

#include "board/devices/uart.h"

#include <gtest/gtest.h>

#include "tests/board/devices/device_cpu.h"

namespace {

constexpr int32_t byte_cycles = uart_link::byte_cycles;
constexpr uint8_t uart_level = 1u << interrupt_controller::uart_irq;

struct serial : device_test::device_cpu {
  interrupt_controller irq{cpu};
  uart_link uart{irq};
  serial() { irq.mask = 0; }
  // Whether the UART raised its level since the last call.
  bool raised() {
    const bool was = (irq.pending & uart_level) != 0;
    irq.pending = 0;
    return was;
  }
};

TEST(uart_link, status_bits) {
  struct status_case {
    int32_t tx_hold, tx_shift, rx_data;
    uint8_t status;
  };
  for (const status_case& c : {
           status_case{-1, -1, -1, 0x85},  // idle: holding register empty, sender idle
           status_case{-1, 0x12, -1, 0x81}, status_case{0x34, 0x12, -1, 0x80},
           status_case{-1, -1, 0x56, 0x87},
           status_case{0x34, 0x12, 0x00, 0x82},  // a reply byte of 0 still waits
       }) {
    serial s;
    s.uart.tx_hold = c.tx_hold;
    s.uart.tx_shift = c.tx_shift;
    s.uart.rx_data = c.rx_data;
    EXPECT_EQ(s.uart.status(), c.status) << c.tx_hold << " " << c.tx_shift << " " << c.rx_data;
  }
}

TEST(uart_link, bytes_leave_one_byte_time_apart_through_the_holding_register) {
  serial s;
  s.uart.write(0x11);
  EXPECT_TRUE(s.raised()) << "the holding register is empty again at once";
  EXPECT_EQ(s.uart.tx_shift, 0x11);
  s.uart.write(0x22);
  EXPECT_FALSE(s.raised());
  EXPECT_EQ(s.uart.status() & 0x01, 0) << "holding register full";

  EXPECT_EQ(s.uart.run_transmit(byte_cycles - 1), -1);
  EXPECT_EQ(s.uart.run_transmit(1), 0x11);
  EXPECT_TRUE(s.raised()) << "0x22 moved to the shifter";
  EXPECT_EQ(s.uart.tx_hold, -1);
  EXPECT_EQ(s.uart.run_transmit(byte_cycles / 2), -1);
  // A step past the end carries into nothing: the shifter is free afterwards.
  EXPECT_EQ(s.uart.run_transmit(byte_cycles), 0x22);
  EXPECT_FALSE(s.raised());
  EXPECT_EQ(s.uart.status(), 0x85);
  EXPECT_EQ(s.uart.run_transmit(byte_cycles), -1);

  // A third byte written while one waits replaces it (the V60 overran).
  s.uart.write(0x33);
  s.uart.write(0x44);
  s.uart.write(0x55);
  EXPECT_EQ(s.uart.run_transmit(byte_cycles), 0x33);
  EXPECT_EQ(s.uart.run_transmit(byte_cycles), 0x55);
}

TEST(uart_link, a_reply_waits_for_the_v60_and_the_next_comes_a_byte_time_later) {
  serial s;
  EXPECT_TRUE(s.uart.run_receive(1)) << "nothing waits: a reply may come";
  s.uart.rx_data = 0x9a;
  s.uart.byte_received();
  EXPECT_TRUE(s.raised());
  EXPECT_FALSE(s.uart.run_receive(byte_cycles)) << "the V60 has not taken the byte";
  EXPECT_EQ(s.uart.read(), 0x9a);
  EXPECT_EQ(s.uart.read(), 0) << "an empty register reads 0";
  EXPECT_EQ(s.uart.rx_data, -1);

  serial t;
  t.uart.rx_data = 0x01;
  t.uart.byte_received();
  t.uart.read();
  EXPECT_FALSE(t.uart.run_receive(byte_cycles - 1));
  EXPECT_TRUE(t.uart.run_receive(1));

  // A write while a reply waits raises the level again.
  t.uart.write(0x10);
  t.raised();
  t.uart.rx_data = 0x02;
  t.uart.write(0x20);
  EXPECT_TRUE(t.raised());
}

TEST(uart_link, check_irq_and_the_mask) {
  serial s;
  s.uart.check_irq();
  EXPECT_TRUE(s.raised()) << "the holding register is empty";
  s.uart.tx_hold = 0x42;
  s.uart.check_irq();
  EXPECT_FALSE(s.raised());
  s.uart.rx_data = 0x43;
  s.uart.check_irq();
  EXPECT_TRUE(s.raised());

  s.irq.mask = uart_level;
  s.uart.check_irq();
  s.uart.byte_received();
  EXPECT_FALSE(s.raised()) << "masked";
}

TEST(uart_link, reset_and_state_record) {
  serial source;
  source.uart.write(0x61);
  source.uart.write(0x62);
  source.uart.run_transmit(1000);
  source.uart.rx_data = 0x70;
  source.uart.byte_received();

  serial copy;
  static_cast<uart_link::state&>(copy.uart) = source.uart;
  EXPECT_EQ(copy.uart.status(), source.uart.status());
  EXPECT_EQ(copy.uart.read(), 0x70);
  EXPECT_EQ(copy.uart.run_transmit(byte_cycles - 1000), 0x61);
  EXPECT_EQ(copy.uart.run_transmit(byte_cycles), 0x62);

  source.uart.reset();
  EXPECT_EQ(source.uart.tx_hold, -1);
  EXPECT_EQ(source.uart.tx_shift, -1);
  EXPECT_EQ(source.uart.rx_data, -1);
  EXPECT_EQ(source.uart.tx_cycles, 0);
  EXPECT_EQ(source.uart.rx_cycles, 0);
}

}  // namespace
