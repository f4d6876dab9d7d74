// The LAN's own clock: 60 pumps a second of the session, counted on the
// sleep-inclusive clock so that a suspended computer is noticed.
#pragma once

#include <cstdint>

struct lan_ui_state;

// Milliseconds of CLOCK_BOOTTIME, which goes on while the computer sleeps.
uint64_t lan_boot_clock_ms();

// The LAN ticks of one pass at `now_ms`: the session is pumped once per
// tick due, at most four times (a backlog beyond is dropped), or only
// receives when no tick is due. A gap of more than 3 s in a linked game sets
// the interrupted flag and its message. Returns the pumps run.
int lan_run_ticks(lan_ui_state& lan, uint64_t now_ms);
