// Message boxes of the host. In a hidden run (KX_HIDDEN) no box is shown: the
// line "(hidden: no dialog) <text>" goes to the standard error stream instead.
// A box shown is SDL's own, in a process of its own, which a quit request
// closes at once.
#pragma once

#include <cstdint>

// A message box of the given SDL kind (SDL_MESSAGEBOX_ERROR, ...) and title.
// False when it could not be shown; its text is then written to the
// standard error stream, so that it is not lost.
bool show_message(uint32_t flags, const char* title, const char* text, bool hidden);

// A fatal start failure: the text, ": " and SDL's last error, on the standard
// error stream and in an error box under the game's title.
void show_start_error(const char* text, bool hidden);
