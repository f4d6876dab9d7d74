// The test switches' injected input (see test_input.h).
#include "host/test_driver/test_input.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "base/log/log.h"

// The terminator is handled in the same branch as a comma, so the last name is stored before the
// loop stops: "esc,,up" gives "esc" and "up". A null text, as from an unset switch, gives an empty
// list.
std::vector<std::string> menu_key_names(const char* text) {
  std::vector<std::string> names;
  if (!text) return names;
  std::string item;
  for (const char* p = text;; ++p) {
    if (*p == ',' || *p == '\0') {
      if (!item.empty()) names.push_back(item);
      item.clear();
      if (*p == '\0') break;
    } else {
      item += *p;
    }
  }
  return names;
}

// The short names are tried first because SDL's own names differ for some of them, such as
// "Escape" and "Return". The rest go to SDL's lookup, which ignores case and gives
// SDL_SCANCODE_UNKNOWN for a name it does not know.
SDL_Scancode menu_key_scancode(const std::string& name) {
  if (name == "esc") return SDL_SCANCODE_ESCAPE;
  if (name == "up") return SDL_SCANCODE_UP;
  if (name == "down") return SDL_SCANCODE_DOWN;
  if (name == "left") return SDL_SCANCODE_LEFT;
  if (name == "right") return SDL_SCANCODE_RIGHT;
  if (name == "enter") return SDL_SCANCODE_RETURN;
  return SDL_GetScancodeFromName(name.c_str());
}

// Each pass of the loop cuts one item at the next comma, and the command is whatever follows the
// item's first colon. "30:esc,40:sleep," gives two items, since after the last comma the text is
// at its end and the loop stops, while "5:a,,6:b" gives three, the middle one not numbered.
std::vector<timeline_item> read_timeline(const char* text) {
  std::vector<timeline_item> items;
  if (!text) return items;
  const char* p = text;
  while (*p) {
    const char* comma = std::strchr(p, ',');
    const char* item_end = comma ? comma : p + std::strlen(p);
    timeline_item item;
    // strtol reads what "%ld" would, and says when the number is out of range
    // instead of leaving it undefined.
    char* number_end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an older error would
    // otherwise make a good number look out of range.
    errno = 0;
    const long number = std::strtol(p, &number_end, 10);
    if (number_end != p && errno == 0 && number_end < item_end && *number_end == ':') {
      item.numbered = true;
      item.number = number;
      const char* command = number_end + 1;
      item.command.assign(command, static_cast<size_t>(item_end - command));
    }
    // An item that does not read is kept too, with `numbered` false: one caller skips such items,
    // the other rejects the whole text because of them.
    items.push_back(std::move(item));
    if (!comma) break;
    p = comma + 1;
  }
  return items;
}

// The lenient reader: a bad item costs only itself, so "x,30:esc" still gives the event at pass
// 30.
std::vector<timed_event> read_timed_events(const char* text) {
  std::vector<timed_event> events;
  for (const timeline_item& item : read_timeline(text)) {
    if (!item.numbered || item.command.empty()) continue;
    events.push_back({item.number, item.command.substr(0, timeline_command_limit)});
  }
  return events;
}

// Items gather in a local list and reach `events` only once all have passed, so a caller never
// sees half a timeline. A null or empty text has no items and succeeds with an empty list. The int
// check matters where long is wider than int.
bool read_session_timeline(const char* text, std::vector<timed_event>& events) {
  std::vector<timed_event> read;
  for (const timeline_item& item : read_timeline(text)) {
    if (!item.numbered || item.number < std::numeric_limits<int>::min() ||
        item.number > std::numeric_limits<int>::max() || item.command.empty() ||
        item.command.size() > timeline_command_limit) {
      events.clear();
      return false;
    }
    read.push_back({item.number, item.command});
  }
  events = std::move(read);
  return true;
}

// The second timeline is read only if the first one did. Resetting `out` also drops pass events
// that had read well before the millisecond text failed.
int read_session_timelines(const char* events_at, const char* events_ms, session_timelines& out) {
  if (read_session_timeline(events_at, out.at_passes) &&
      read_session_timeline(events_ms, out.at_milliseconds))
    return 0;
  out = {};
  log_event("cabinets", "two cabinets: invalid KX_EVENTS_AT timeline\n");
  return 2;
}

namespace {

// A whole decimal number, nothing before or after it.
bool whole_int(const std::string& text, int& out) {
  // `out` is written only on success. A minus sign is part of the number, which lets a click have
  // a negative coordinate.
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || end == text.c_str() ||
      value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
    return false;
  out = static_cast<int>(value);
  return true;
}

}  // namespace

// The order of the steps decides the meaning: whole names from the tables first, then the
// prefixes, then a key name. "up-replaylive" has to match its table row before the "up-" test,
// which would take it for the release of a key called "replaylive". "up" alone has no dash and
// falls through to a press of the up arrow.
session_command read_session_command(const std::string& command) {
  using kind = session_command_kind;
  struct plain {
    const char* name;
    kind what;
    int number = 0;
  };
  static const plain plains[] = {
      {"status", kind::status},
      {"sleep", kind::sleep},
      {"save", kind::save},
      {"autosave", kind::autosave},
      {"close", kind::close},
      {"close-monitor", kind::close_monitor},
      {"pad2", kind::join_request, 2},
      {"pad3", kind::join_request, 3},
      {"pad4", kind::join_request, 4},
      {"holdmenu1", kind::menu_hold, 1},
      {"upmenu1", kind::menu_release, 1},
      {"tap1", kind::tap, 1},
      {"tap2", kind::tap, 2},
      {"tap3", kind::tap, 3},
      {"tap4", kind::tap, 4},
      {"menu1", kind::menu_tap, 1},
      {"menucombo1", kind::menu_combo, 1},
      {"latepads", kind::late_pads},
      {"tappads", kind::tap_pads},
      {"testpads", kind::test_pads},
      {"fourpads", kind::four_pads},
      {"unplug1", kind::unplug, 1},
      {"unplug2", kind::unplug, 2},
      {"unplug3", kind::unplug, 3},
      {"unplug4", kind::unplug, 4},
      {"disconnect2", kind::disconnect, 2},
      {"resize", kind::resize},
      {"resize-monitor", kind::resize_monitor},
      {"alt-return", kind::alt_return},
  };
  session_command out;
  for (const plain& p : plains) {
    if (command != p.name) continue;
    out.kind = p.what;
    out.number = p.number;
    return out;
  }
  struct trigger {
    const char* name;
    kind what;
    int value;
  };
  // The two values are the ends of a signed 16-bit axis; the "up-" form of a name sends the low
  // end.
  static const trigger triggers[] = {
      {"replaylive", kind::replay_trigger_right, 32767},
      {"up-replaylive", kind::replay_trigger_right, -32768},
      {"replayview", kind::replay_trigger_left, 32767},
      {"up-replayview", kind::replay_trigger_left, -32768},
  };
  for (const trigger& t : triggers) {
    if (command != t.name) continue;
    out.kind = t.what;
    out.value = t.value;
    return out;
  }
  struct button {
    const char* name;
    int button;
  };
  static const button buttons[] = {
      {"share", 15},     {"replayx", 2},      {"replayrestart", 3}, {"replaypause", 0},
      {"replayend", 1},  {"replayslower", 9}, {"replayfaster", 10}, {"dpadleft", 13},
      {"dpadright", 14}, {"dpadup", 11},      {"dpaddown", 12},
  };
  for (const button& b : buttons) {
    if (command != b.name) continue;
    out.kind = kind::pad_button;
    out.button = b.button;
    return out;
  }
  if (command.rfind("click-", 0) == 0) {
    const std::string place = command.substr(6);
    const size_t dash = place.find('-');
    // The kind starts as bad_click and becomes click only when both numbers read. The split is at
    // the first dash, so "click-10--5" is x 10, y -5, but "click--5-10" has nothing before its
    // dash and stays bad. In "click-10-a" x is already 10 although the click is bad, so check the
    // kind before using the place.
    out.kind = kind::bad_click;
    if (dash != std::string::npos && whole_int(place.substr(0, dash), out.x) &&
        whole_int(place.substr(dash + 1), out.y))
      out.kind = kind::click;
    return out;
  }
  if (command.rfind("text-", 0) == 0) {
    out.kind = kind::text;
    // Text that comes from a timeline holds no comma, since commas end items, and at most 26
    // characters, as the "text-" prefix counts toward the limit of 31.
    out.text = command.substr(5);
    return out;
  }
  if (command.rfind("up-", 0) == 0) {
    out.kind = kind::key_up;
    out.code = menu_key_scancode(command.substr(3));
    return out;
  }
  out.kind = kind::key_down;
  out.code = menu_key_scancode(command);
  return out;
}

// Zeroing the event leaves its window, timestamp and repeat fields at 0. The key symbol follows
// the current keyboard layout, and the modifiers are those SDL holds at the time of the call, so a
// modifier has to be set before this is called.
SDL_Event injected_key_down(SDL_Scancode code) {
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.type = SDL_KEYDOWN;
  event.key.state = SDL_PRESSED;
  event.key.keysym.scancode = code;
  event.key.keysym.sym = SDL_GetKeyFromScancode(code);
  event.key.keysym.mod = static_cast<Uint16>(SDL_GetModState());
  return event;
}
