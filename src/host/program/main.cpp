// The program's entry hands the arguments to SDL's main function, the start-up.
#include "host/program/program_start.h"

int main(int argc, char** argv) {
  return SDL_main(argc, argv);
}
