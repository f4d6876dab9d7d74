/*
 * Translates between the numbers SDL gives keys and gamepad buttons and the names that stand for
 * them in text. Two constant tables carry it, one indexed by scancode with null gaps, the other
 * indexed by button number without gaps. Number to name is a bounds-checked lookup; name to number
 * is a linear search of the same table, so both directions agree on the spelling. Keys and buttons
 * differ in how they say "nothing": scancode 0 and the empty string for keys, -1 and null for
 * buttons. The names returned are string literals, so callers may keep the pointers but must not
 * free them.
 */
#include "host/controls/input_names.h"

#include <strings.h>
#include <array>
#include <cstddef>

namespace {

// Indexed by scancode; null where SDL has no name.
constexpr std::array<const char*, 291> scancode_names = [] {
  // Value-initialised, so scancodes that no row below covers stay null. The table is built at
  // compile time, and a row running past entry 290 would fail to compile.
  std::array<const char*, 291> names{};
  const char* letters[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
                           "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z"};
  // "A" lands on scancode 4 and "Z" on 29; with n = 2, "C" gets 6. Entries 0 to 3 stay null.
  for (int n = 0; n < 26; ++n) names[4 + n] = letters[n];
  // Zero comes last, as on the keyboard: "1" is 30, "9" is 38 and "0" is 39.
  const char* digits[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"};
  for (int n = 0; n < 10; ++n) names[30 + n] = digits[n];
  // A name's place in this list is its scancode less 40, so the nulls are placeholders. The one
  // after "Keypad ." is 100 and keeps "Application" at 101; dropping it would shift the names
  // behind it.
  const char* row40[] = {"Return",
                         "Escape",
                         "Backspace",
                         "Tab",
                         "Space",
                         "-",
                         "=",
                         "[",
                         "]",
                         "\\",
                         "#",
                         ";",
                         "'",
                         "`",
                         ",",
                         ".",
                         "/",
                         "CapsLock",
                         "F1",
                         "F2",
                         "F3",
                         "F4",
                         "F5",
                         "F6",
                         "F7",
                         "F8",
                         "F9",
                         "F10",
                         "F11",
                         "F12",
                         "PrintScreen",
                         "ScrollLock",
                         "Pause",
                         "Insert",
                         "Home",
                         "PageUp",
                         "Delete",
                         "End",
                         "PageDown",
                         "Right",
                         "Left",
                         "Down",
                         "Up",
                         "Numlock",
                         "Keypad /",
                         "Keypad *",
                         "Keypad -",
                         "Keypad +",
                         "Keypad Enter",
                         "Keypad 1",
                         "Keypad 2",
                         "Keypad 3",
                         "Keypad 4",
                         "Keypad 5",
                         "Keypad 6",
                         "Keypad 7",
                         "Keypad 8",
                         "Keypad 9",
                         "Keypad 0",
                         "Keypad .",
                         nullptr,
                         "Application",
                         "Power",
                         "Keypad =",
                         "F13",
                         "F14",
                         "F15",
                         "F16",
                         "F17",
                         "F18",
                         "F19",
                         "F20",
                         "F21",
                         "F22",
                         "F23",
                         "F24",
                         "Execute",
                         "Help",
                         "Menu",
                         "Select",
                         "Stop",
                         "Again",
                         "Undo",
                         "Cut",
                         "Copy",
                         "Paste",
                         "Find",
                         "Mute",
                         "VolumeUp",
                         "VolumeDown",
                         nullptr,
                         nullptr,
                         nullptr,
                         "Keypad ,",
                         "Keypad = (AS400)"};
  // Fills 40 ("Return") to 134 ("Keypad = (AS400)"), copying the null placeholders along.
  for (size_t n = 0; n < std::size(row40); ++n) names[40 + n] = row40[n];
  // Covers 153 to 164. The "Return" here is scancode 158, a second entry with the same name as 40.
  const char* row153[] = {"AltErase",  "SysReq", "Cancel", "Clear",         "Prior", "Return",
                          "Separator", "Out",    "Oper",   "Clear / Again", "CrSel", "ExSel"};
  for (size_t n = 0; n < std::size(row153); ++n) names[153 + n] = row153[n];
  // Covers 176 ("Keypad 00") to 221 ("Keypad Hexadecimal").
  const char* row176[] = {
      "Keypad 00",          "Keypad 000",         "ThousandsSeparator", "DecimalSeparator",
      "CurrencyUnit",       "CurrencySubUnit",    "Keypad (",           "Keypad )",
      "Keypad {",           "Keypad }",           "Keypad Tab",         "Keypad Backspace",
      "Keypad A",           "Keypad B",           "Keypad C",           "Keypad D",
      "Keypad E",           "Keypad F",           "Keypad XOR",         "Keypad ^",
      "Keypad %",           "Keypad <",           "Keypad >",           "Keypad &",
      "Keypad &&",          "Keypad |",           "Keypad ||",          "Keypad :",
      "Keypad #",           "Keypad Space",       "Keypad @",           "Keypad !",
      "Keypad MemStore",    "Keypad MemRecall",   "Keypad MemClear",    "Keypad MemAdd",
      "Keypad MemSubtract", "Keypad MemMultiply", "Keypad MemDivide",   "Keypad +/-",
      "Keypad Clear",       "Keypad ClearEntry",  "Keypad Binary",      "Keypad Octal",
      "Keypad Decimal",     "Keypad Hexadecimal"};
  for (size_t n = 0; n < std::size(row176); ++n) names[176 + n] = row176[n];
  // The modifiers, 224 to 231, the four left ones before the four right ones.
  const char* row224[] = {"Left Ctrl",  "Left Shift",  "Left Alt",  "Left GUI",
                          "Right Ctrl", "Right Shift", "Right Alt", "Right GUI"};
  for (size_t n = 0; n < std::size(row224); ++n) names[224 + n] = row224[n];
  // The 34 names run from 257 to 290 and end on the table's last entry, so a longer row needs a
  // larger array size in both places above.
  const char* row257[] = {
      "ModeSwitch",    "AudioNext",      "AudioPrev",    "AudioStop",      "AudioPlay",
      "AudioMute",     "MediaSelect",    "WWW",          "Mail",           "Calculator",
      "Computer",      "AC Search",      "AC Home",      "AC Back",        "AC Forward",
      "AC Stop",       "AC Refresh",     "AC Bookmarks", "BrightnessDown", "BrightnessUp",
      "DisplaySwitch", "KBDIllumToggle", "KBDIllumDown", "KBDIllumUp",     "Eject",
      "Sleep",         "App1",           "App2",         "AudioRewind",    "AudioFastForward",
      "SoftLeft",      "SoftRight",      "Call",         "EndCall"};
  for (size_t n = 0; n < std::size(row257); ++n) names[257 + n] = row257[n];
  return names;
}();

// The position is SDL's button number: "a" is 0, "dpup" 11 and "touchpad" 20. New names may only
// go at the end, or existing numbers would get other names.
constexpr const char* pad_button_names[] = {"a",
                                            "b",
                                            "x",
                                            "y",
                                            "back",
                                            "guide",
                                            "start",
                                            "leftstick",
                                            "rightstick",
                                            "leftshoulder",
                                            "rightshoulder",
                                            "dpup",
                                            "dpdown",
                                            "dpleft",
                                            "dpright",
                                            "misc1",
                                            "paddle1",
                                            "paddle2",
                                            "paddle3",
                                            "paddle4",
                                            "touchpad"};

}  // namespace

const char* scancode_name(int32_t scancode) {
  // The sign is tested before the cast, since a negative number would turn into a huge index.
  if (scancode < 0 || static_cast<size_t>(scancode) >= scancode_names.size()) return "";
  const char* name = scancode_names[static_cast<size_t>(scancode)];
  // Gaps in the table give the same empty string as numbers outside it, so the result is never
  // null.
  return name ? name : "";
}

// Null and empty names give 0, which makes the empty name of an unnamed key read back as 0.
int32_t scancode_from_name(const char* name) {
  if (!name || !*name) return 0;
  for (size_t n = 0; n < scancode_names.size(); ++n) {
    // Gaps are skipped first because strcasecmp must not get null. The lowest match wins, so
    // "Return" gives 40 and never 158.
    if (scancode_names[n] && strcasecmp(name, scancode_names[n]) == 0) {
      return static_cast<int32_t>(n);
    }
  }
  return 0;
}

// Unlike the key lookup this returns null outside the table, so callers must test the result
// before using it as a string.
const char* pad_button_name(int32_t button) {
  if (button < 0 || static_cast<size_t>(button) >= std::size(pad_button_names)) return nullptr;
  return pad_button_names[button];
}

// Failure is -1 because 0 is a real button, "a". Null is accepted, so the null that
// pad_button_name gives for an unnamed button comes back as -1.
int32_t pad_button_from_name(const char* name) {
  if (!name || !*name) return -1;
  for (size_t n = 0; n < std::size(pad_button_names); ++n) {
    if (strcasecmp(name, pad_button_names[n]) == 0) return static_cast<int32_t>(n);
  }
  return -1;
}
