// The settings file's binding names agree with SDL's, which the live input
// layer reads and writes them with.
#include "host/controls/input_names.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <cctype>
#include <string>

namespace {

// Holds the project's own name tables to SDL's, using SDL's answers as the expected values. Each
// table is walked code by code, comparing the name and then the reverse lookup, with the letter
// case changed as well. Names that match nothing must fail just as they do in SDL.
TEST(input_names, scancode_names_equal_sdls_both_ways) {
  for (int code = 0; code < SDL_NUM_SCANCODES; ++code) {
    const std::string ours = scancode_name(code);
    ASSERT_EQ(ours, SDL_GetScancodeName(static_cast<SDL_Scancode>(code))) << code;
    // A code without a name has nothing to look up in reverse.
    if (ours.empty()) continue;
    std::string lower = ours;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(scancode_from_name(ours.c_str()), SDL_GetScancodeFromName(ours.c_str())) << ours;
    EXPECT_EQ(scancode_from_name(lower.c_str()), SDL_GetScancodeFromName(lower.c_str())) << lower;
  }
  for (const char* name : {"", "none", "Nonsense", "Keypad"}) {
    EXPECT_EQ(scancode_from_name(name), SDL_GetScancodeFromName(name)) << name;
  }
  EXPECT_STREQ(scancode_name(-1), "");
  EXPECT_STREQ(scancode_name(100000), "");
}

TEST(input_names, pad_button_names_equal_sdls_both_ways) {
  // Runs one past each end, so invalid buttons are compared too.
  for (int button = -1; button <= SDL_CONTROLLER_BUTTON_MAX; ++button) {
    const char* sdl =
        SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(button));
    const char* ours = pad_button_name(button);
    // Both must be null together, since the checks below need real strings.
    ASSERT_EQ(ours == nullptr, sdl == nullptr) << button;
    if (!ours) continue;
    EXPECT_STREQ(ours, sdl);
    std::string upper = ours;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(pad_button_from_name(upper.c_str()),
              SDL_GameControllerGetButtonFromString(upper.c_str()));
  }
  // SDL knows "righttrigger" as an axis, not a button.
  for (const char* name : {"", "none", "righttrigger", "south"}) {
    EXPECT_EQ(pad_button_from_name(name), SDL_GameControllerGetButtonFromString(name)) << name;
  }
}

}  // namespace
