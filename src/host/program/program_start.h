// The program's start: the command line, the game from its host, the folders
// and the log, the ROM-set import, and then normal play in the cabinet session
// runner, or for the starts that ask for one cabinet the single-cabinet way:
// the board, its saves, the window and the main loop. Returns the process's
// exit code.
#pragma once

#include <SDL_main.h>

// The whole run (declared by SDL as the program's main function).
int SDL_main(int argc, char* argv[]);
