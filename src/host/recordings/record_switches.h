// What a run records, from its switches at start-up: the folder, the range
// of machine frames and the video's frame rate, each checked with its
// message. Only the racing, space-combat and air-combat games record.
#pragma once

#include <limits>
#include <optional>
#include <string>
#include <string_view>

struct host_switches;

struct record_settings {
  std::optional<std::string> folder;  // absent: nothing is recorded
  long long first_frame = 0;
  long long last_frame = std::numeric_limits<long long>::max();
  int fps = 60;
};

// The run's settings; nothing when start-up must end (the reason printed).
std::optional<record_settings> read_record_settings(const host_switches& switches,
                                                    std::string_view game_id);
