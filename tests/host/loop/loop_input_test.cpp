// The loop's own input: the free camera's keyboard flight.
#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

#include "host/loop/free_camera_flight.h"

namespace {

// Feeds a table of held keys and pass times to free_camera_flight and compares the five parts of
// the step it returns. The flight reads a plain array indexed by scancode, so no window or real
// keyboard is needed.
TEST(free_camera_flight, keys_move_and_turn_by_the_pass_time) {
  struct flight_case {
    std::vector<SDL_Scancode> held;
    double seconds;
    free_camera_step step;
  };
  // Moves come to 35 a second, so 0.02 s gives 0.7, and either Shift makes that 2.8; turns come to
  // 1.5 a second, so 0.03.
  const flight_case cases[] = {
      {{}, 0.05, {}},
      {{SDL_SCANCODE_W}, 0.02, {0.7f, 0, 0, 0, 0}},
      {{SDL_SCANCODE_S, SDL_SCANCODE_A, SDL_SCANCODE_Q}, 0.02, {-0.7f, -0.7f, -0.7f, 0, 0}},
      {{SDL_SCANCODE_W, SDL_SCANCODE_S, SDL_SCANCODE_D}, 0.02, {0, 0.7f, 0, 0, 0}},
      {{SDL_SCANCODE_W, SDL_SCANCODE_LSHIFT}, 0.02, {2.8f, 0, 0, 0, 0}},
      {{SDL_SCANCODE_E, SDL_SCANCODE_RSHIFT}, 0.02, {0, 0, 2.8f, 0, 0}},
      {{SDL_SCANCODE_RIGHT, SDL_SCANCODE_UP}, 0.02, {0, 0, 0, 0.03f, 0.03f}},
      {{SDL_SCANCODE_LEFT, SDL_SCANCODE_DOWN}, 0.02, {0, 0, 0, -0.03f, -0.03f}},
      {{SDL_SCANCODE_W}, 1.0, {3.5f, 0, 0, 0, 0}},  // a long pass counts as 0.1 s
  };
  for (const flight_case& test : cases) {
    std::vector<uint8_t> keys(SDL_NUM_SCANCODES, 0);
    for (SDL_Scancode code : test.held) keys[code] = 1;
    const free_camera_step step = free_camera_flight(keys, test.seconds);
    EXPECT_FLOAT_EQ(step.forward, test.step.forward);
    EXPECT_FLOAT_EQ(step.sideways, test.step.sideways);
    EXPECT_FLOAT_EQ(step.up, test.step.up);
    EXPECT_FLOAT_EQ(step.yaw, test.step.yaw);
    EXPECT_FLOAT_EQ(step.pitch, test.step.pitch);
    // Held keys can stand for movement here because W with S cancels forward but D still leaves
    // sideways at 0.7.
    EXPECT_EQ(step.moves(), !test.held.empty());
  }
  // A keyboard state shorter than the scancodes read holds nothing.
  EXPECT_FALSE(free_camera_flight({}, 0.05).moves());
}

}  // namespace
