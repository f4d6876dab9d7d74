// The host's keys during live play: the action of each key with its
// modifiers and the facts it depends on.
#include "host/app/hot_keys.h"

#include <gtest/gtest.h>

#include "host/controls/player_controls.h"

namespace {

// Zero-initialises the event first, so the fields not set here hold zero instead of stack
// contents. It builds presses only; a test that needs a release changes the type of the event it
// gets back.
SDL_KeyboardEvent key_down(SDL_Scancode code, Uint16 mods = KMOD_NONE, bool repeat = false) {
  SDL_KeyboardEvent key{};
  key.type = SDL_KEYDOWN;
  key.repeat = repeat ? 1 : 0;
  key.keysym.scancode = code;
  key.keysym.mod = mods;
  return key;
}

// Runs one table of key, modifiers and facts through live_hot_key. Neighbouring rows often differ
// in one input, so a failing row points at the condition that broke: F with no modifier is
// fullscreen, but with left Ctrl, right GUI or f_bound it is none.
TEST(hot_keys, each_key_reaches_its_action) {
  struct key_case {
    SDL_Scancode code;
    Uint16 mods;
    hot_key_facts facts;
    hot_key action;
  };
  // A const object without an initialiser compiles only if the type gives its members defaults, so
  // this row input stands for those defaults.
  const hot_key_facts plain;
  hot_key_facts restart;
  restart.has_quick_restart = true;
  hot_key_facts camera_game;
  camera_game.has_free_camera = true;
  hot_key_facts camera_on = camera_game;
  camera_on.free_camera = true;
  // The game has a free camera here too, so F4 giving none in this row comes from the open menu
  // alone.
  hot_key_facts camera_menu = camera_game;
  camera_menu.menu_open = true;
  hot_key_facts f_bound;
  f_bound.f_bound = true;
  const key_case cases[] = {
      {SDL_SCANCODE_ESCAPE, KMOD_NONE, plain, hot_key::open_menu},
      {SDL_SCANCODE_P, KMOD_NONE, plain, hot_key::pause},
      {SDL_SCANCODE_F3, KMOD_NONE, restart, hot_key::reset},
      {SDL_SCANCODE_F3, KMOD_LSHIFT, restart, hot_key::quick_restart},
      {SDL_SCANCODE_F3, KMOD_RSHIFT, plain, hot_key::reset},
      {SDL_SCANCODE_F4, KMOD_NONE, plain, hot_key::none},
      {SDL_SCANCODE_F4, KMOD_NONE, camera_game, hot_key::free_camera},
      {SDL_SCANCODE_F4, KMOD_NONE, camera_menu, hot_key::none},
      {SDL_SCANCODE_R, KMOD_NONE, camera_game, hot_key::none},
      {SDL_SCANCODE_R, KMOD_NONE, camera_on, hot_key::free_camera_reset},
      {SDL_SCANCODE_F5, KMOD_NONE, plain, hot_key::render_scale},
      {SDL_SCANCODE_F6, KMOD_NONE, plain, hot_key::picture_shape},
      {SDL_SCANCODE_F9, KMOD_NONE, plain, hot_key::statistics},
      {SDL_SCANCODE_F11, KMOD_NONE, plain, hot_key::fullscreen},
      {SDL_SCANCODE_RETURN, KMOD_LALT, plain, hot_key::fullscreen},
      {SDL_SCANCODE_RETURN, KMOD_NONE, plain, hot_key::none},
      {SDL_SCANCODE_F, KMOD_NONE, plain, hot_key::fullscreen},
      {SDL_SCANCODE_F, KMOD_LCTRL, plain, hot_key::none},
      {SDL_SCANCODE_F, KMOD_RGUI, plain, hot_key::none},
      {SDL_SCANCODE_F, KMOD_NONE, f_bound, hot_key::none},
      {SDL_SCANCODE_F12, KMOD_NONE, plain, hot_key::screenshot},
      {SDL_SCANCODE_A, KMOD_NONE, plain, hot_key::none},
  };
  // The rows share one assertion, so the message adds the key's name and modifiers to tell which
  // one failed. Shift with F3 needs has_quick_restart to matter: the right-shift row has plain
  // facts and still gives reset.
  for (const key_case& test : cases)
    EXPECT_EQ(live_hot_key(key_down(test.code, test.mods), test.facts), test.action)
        << SDL_GetScancodeName(test.code) << " mods " << test.mods;
}

TEST(hot_keys, repeats_and_releases_do_nothing) {
  const hot_key_facts facts;
  // The table above maps this key and these facts to open_menu when it is not a repeat.
  EXPECT_EQ(live_hot_key(key_down(SDL_SCANCODE_ESCAPE, KMOD_NONE, true), facts), hot_key::none);
  SDL_KeyboardEvent up = key_down(SDL_SCANCODE_P);
  up.type = SDL_KEYUP;
  EXPECT_EQ(live_hot_key(up, facts), hot_key::none);
}

TEST(hot_keys, the_f_key_is_a_game_key_when_either_player_binds_it) {
  std::array<player_controls, 2> players{};
  EXPECT_FALSE(players_bind_key(players, SDL_SCANCODE_F));
  // Only the second player gets the binding, so a lookup that stopped at the first would fail the
  // next line. G stays unbound, which shows that the code itself is compared.
  players[1].keys[7] = SDL_SCANCODE_F;
  EXPECT_TRUE(players_bind_key(players, SDL_SCANCODE_F));
  EXPECT_FALSE(players_bind_key(players, SDL_SCANCODE_G));
}

}  // namespace
