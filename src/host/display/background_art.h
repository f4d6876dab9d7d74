// Background art: high-resolution pictures that take the place of the
// board's own skies and stage backdrops, named "stage_" + a sky-art name of
// the game with ".png", ".jpg" or ".jpeg", from the assets folder's
// games/<id>/backgrounds and then the data folder's backgrounds (the
// player's own art, which wins).
#pragma once

#include <string>

class karvex;

// Hands the board every sky-art picture present in `folder`; returns how
// many it took.
int load_background_art(karvex& board, const std::string& folder);
// The start's two folders in their order, when the game names sky art.
void load_all_background_art(karvex& board, const std::string& assets,
                             const std::string& data_folder, const std::string& game_id);
