// The program's environment switches: every one of them in one table, read
// once at start into a record that the program hands down, floor by floor.
// Nothing else in the program reads the environment (SDL reads its own SDL_*
// variables itself; the two that the 3D renderer's choice heeds are read here too).
#pragma once

// switch_record.h    the record: one typed member per switch, grouped by the
//                    floor that reads it (machine_switches: board, chips,
//                    video, sound; host_switches: the host)
#include "base/switches/switch_record.h"

// switch_table.h     the table: each switch's name, kind, default and what it does
#include "base/switches/switch_table.h"

// read_switches.h    read_switches(): the record from the environment, or from
//                    any lookup (tests); bad values keep the default, one log line each
#include "base/switches/read_switches.h"
