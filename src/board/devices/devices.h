// The main board's devices, each with one state record that the machine's
// capture and restore copy; the machine (machine/karvex.h) owns and wires
// them and reaches each by name.
//
//   interrupt_controller.h  the interrupt controller: pending, mask, level,
//                           the V60's acknowledge
//   timers.h                the two timers (timers.cpp)
//   uart.h                  the serial link to the sound board (uart.cpp)
//   rom_bank.h              the ROM bank register
//   io_window.h             the I/O window, the built-in input substitute, the
//                           analog inputs and the I/O boards (io_window.cpp)
//   coprocessor_window.h    the V60's window onto the coprocessor, decoded once
//                           for both kinds, and the coprocessor state it holds
//   link_block.h            the link board block (kxcomm): its RAM and flags,
//                           the V60's window onto them and the per-frame exchange
#pragma once

#include "board/devices/coprocessor_window.h"
#include "board/devices/interrupt_controller.h"
#include "board/devices/io_window.h"
#include "board/devices/link_block.h"
#include "board/devices/rom_bank.h"
#include "board/devices/timers.h"
#include "board/devices/uart.h"
