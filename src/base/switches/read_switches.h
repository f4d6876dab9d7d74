// Reading the switches: once, at the program's start.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/switches/switch_record.h"
#include "base/switches/switch_table.h"

// The text of a variable, or null when it is not set.
using switch_lookup = std::function<const char*(const char* name)>;
// Where a bad value's log line goes.
using switch_warning = std::function<void(const std::string& line)>;

// Reads one switch's text by its kind; false when the text is no such value.
bool parse_switch(switch_kind kind, const char* text, switch_value& out);

// The record from a lookup: every switch the lookup sets is stored; a text
// its kind cannot read keeps the default and gives one warning line.
program_switches read_switches(const switch_lookup& lookup, const switch_warning& warn);
// The record from the process environment, warnings to the log (stderr).
program_switches read_switches();
