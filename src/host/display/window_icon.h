// The window's icon: "icon.png" beside the program, else the assets folder's
// games/<id>/icon/icon.png. A failure only logs; the window keeps SDL's icon.
#pragma once

#include <SDL.h>

#include <string>

// `base_path` is the program's folder with its trailing separator.
bool set_window_icon(SDL_Window* window, const std::string& base_path, const std::string& assets,
                     const std::string& game_id);
