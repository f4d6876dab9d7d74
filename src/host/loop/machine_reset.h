// The board-level part of a machine reset, shared by the start and the
// single-cabinet loop's reset: the board's reset, the game's ready word
// cleared, and in PC play the fast boot up to the game's title.
#pragma once

class game_host;
class karvex;

void after_reset_setup(karvex& machine, game_host& host, bool pc_play_style);
// The game's ready word cleared after a reset, when its profile names one
// (every front end's resets share it).
void clear_ready_word(karvex& machine);
