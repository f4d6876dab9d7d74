/*
 * Builds the settings from their defaults and overwrites what the switches give, so the caller
 * gets complete settings or none. The frame range is read only when a folder is asked for, the
 * frame rate in either case.
 */
#include "host/recordings/record_switches.h"

#include <algorithm>
#include <charconv>

#include "base/log/log.h"
#include "base/switches/switch_record.h"
#include "host/recordings/media_recorder.h"

namespace {

bool game_records(std::string_view game_id) {
  return game_id == "qd" || game_id == "zph" || game_id == "ventrabe";
}

// Null stands for an absent switch, which read_record_frame takes as keeping the default. The
// pointer lives only as long as the switch's string.
const char* text_of(const std::optional<std::string>& text) {
  return text ? text->c_str() : nullptr;
}

}  // namespace

std::optional<record_settings> read_record_settings(const host_switches& switches,
                                                    std::string_view game_id) {
  record_settings out;
  if (switches.record) {
    if (!game_records(game_id)) {
      log_event("record", "recording is supported only in Quendrive, Zephrun, and Ventrabe\n");
      return std::nullopt;
    }
    // The range is compared after both ends are read: FROM 100 alone passes against the default
    // end, FROM 100 with TO 50 does not.
    if (switches.record->empty() ||
        !read_record_frame("KX_RECORD_FROM", text_of(switches.record_from), out.first_frame) ||
        !read_record_frame("KX_RECORD_TO", text_of(switches.record_to), out.last_frame) ||
        out.last_frame < out.first_frame) {
      log_event(
          "record",
          "record: expected KX_RECORD=directory and a nonnegative frame range with TO >= FROM\n");
      return std::nullopt;
    }
    out.folder = switches.record;
  }
  if (switches.record_hz) {
    const std::string& text = *switches.record_hz;
    long long hz = 0;
    const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), hz);
    if (error != std::errc{} || stop != text.data() + text.size() || text.empty()) {
      log_event("record", "record: invalid KX_RECORD_HZ value '%s'\n", text.c_str());
      return std::nullopt;
    }
    // Out-of-range rates are bent, not refused: 0 becomes 1 and 1000 becomes 240.
    out.fps = static_cast<int>(std::clamp(hz, 1LL, 240LL));
  }
  return out;
}
