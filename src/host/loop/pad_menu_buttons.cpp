// The menu buttons of the player's pad during live play (see pad_menu_buttons.h).
#include "host/loop/pad_menu_buttons.h"

#include "host/loop/hot_keys.h"

// Decides when the pad's buttons open the menu. Start acts on its press, but View waits for its
// release, so that a chord can claim it first: the press arms view_held_, and another handled
// button during a race sets view_used_.
void pad_menu_buttons::live_button(const SDL_ControllerButtonEvent& button,
                                   const pad_menu_facts& facts, hot_key_actions& actions) {
  const bool down = button.type == SDL_CONTROLLERBUTTONDOWN;
  const bool race = facts.replay_game && facts.race_under_way;
  const bool view_counts = facts.paused || (race && facts.view_is_menu);
  switch (button.button) {
    case SDL_CONTROLLER_BUTTON_BACK:
      if (facts.replay_game) actions.wait_game_thread();
      if (!view_counts) return;
      if (down) {
        view_held_ = true;
        view_used_ = false;
      } else {
        // After menu_closed() both flags are true, so the release of a View press that closed the
        // menu opens nothing and only clears them.
        if (view_held_ && !view_used_) actions.open_menu();
        view_held_ = false;
        view_used_ = false;
      }
      return;
    case SDL_CONTROLLER_BUTTON_RIGHTSTICK:
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
    case SDL_CONTROLLER_BUTTON_START:
      if (!down) return;
      if (view_held_) {
        if (facts.replay_game) actions.wait_game_thread();
        if (race) view_used_ = true;
      }
      if (button.button == SDL_CONTROLLER_BUTTON_START && race && facts.menu_usable)
        actions.open_menu();
      return;
    default:
      return;
  }
}
