// The menu buttons of the player's own pad during live play: View tapped
// alone opens the menu while the game is paused, and in a game that records
// races, View (when it is the player's menu binding) and Start open it during
// a race, where the loop's menu offers the restart and the replay.
#pragma once

#include <SDL.h>

class hot_key_actions;

struct pad_menu_facts {
  bool paused = false;
  bool replay_game = false;     // the game records races and runs unlinked
  bool race_under_way = false;  // game_host::can_quick_restart()
  bool view_is_menu = false;    // the player's last pad binding (Menu) is View
  bool menu_usable = false;
};

class pad_menu_buttons {
 public:
  // A button of the player's pad while the menu is closed and no replay is shown.
  void live_button(const SDL_ControllerButtonEvent& button, const pad_menu_facts& facts,
                   hot_key_actions& actions);
  // The menu just closed: the View release still to come opens nothing.
  void menu_closed() {
    view_held_ = true;
    view_used_ = true;
  }
  bool view_held() const { return view_held_; }

 private:
  bool view_held_ = false;
  bool view_used_ = false;
};
