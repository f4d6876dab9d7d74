// The LAN: computers of one local network find each other's rooms by UDP
// broadcast, gather in a room, and play linked (mode 1, linked cabinets) or
// in input windows (mode 0). Plain records driven by lan_ free functions from
// the main thread; nothing here waits, locks or starts a thread. Trouble is
// reported as short upper-case status words ("NO ANSWER", "ROOM FULL" ...).
//
// Map of this folder:
//   lan_wire.h            socket addresses, the packet buffer and reader, the
//                         header, names on the wire, the local-network tests
//                         (lan_wire.cpp)
//   lan_socket.h          non-blocking UDP sockets; the broadcast address from
//                         its switch (lan_socket.cpp)
//   lan_session.h         lan_session and its members, rooms and roster; the
//                         front end's operations (lan_session.cpp), the pump
//                         (lan_pump.cpp), packet handling (lan_receive.cpp)
//   lan_send.h            the wire operations, one per packet type (lan_send.cpp)
//   lan_input.h           the input-window game's operations (lan_input.cpp)
//   lan_session_detail.h  the session's inner steps shared by its files
//
// The linked race on top of it (library kx_host_lan_link):
//   lan_ui_state.h        the front end's LAN state and its message (lan_ui_state.cpp)
//   lan_link.h            lan_link: the "KXLB" block, the exchange, the host's
//                         pause, the load before line 384, the frame gate (lan_link.cpp)
//   lan_start.h           the "KXLS" start packet, the game fingerprint, the
//                         start request, the roster check, the cabinet's
//                         kept EEPROM and NVRAM range (lan_start.cpp)
//   lan_ticks.h           the LAN pump's 60 ticks a second on the boot clock
//                         (lan_ticks.cpp)
//   lan_notice.h          the LAN notice, the departure toast and the status
//                         line (lan_notice.cpp)
//
// The LAN page on the menu engine (library kx_host_lan_page):
//   lan_page.h            the page's items, the availability check, the
//                         create, find and join handlers (lan_page.cpp)
//   lan_pass.h            the LAN work of one pass of the session runner,
//                         with hooks for what only the runner can do (lan_pass.cpp)
//   lan_cabinet.h         the local cabinet's linked start and its way back
//                         to a room of its own (lan_cabinet.cpp)
//   lan_name_entry.h      the LAN name's editor, its row and the default name
//                         (lan_name_entry.cpp)
#pragma once

#include "host/lan/lan_input.h"
#include "host/lan/lan_send.h"
#include "host/lan/lan_session.h"
#include "host/lan/lan_socket.h"
#include "host/lan/lan_wire.h"
