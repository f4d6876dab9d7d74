// SDL's own message box, shown by a process of its own: the program started
// again under the name "kx-message-box". SDL's box holds the thread that
// shows it until the player closes it; apart, it is a dialog process like
// zenity, which a quit request ends at once, and it ends with the program
// however the program ends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/start/dialog_process.h"

// A box of the given SDL kind (SDL_MESSAGEBOX_ERROR, ...), title and text.
// When it is not shown, `error` says why (SDL's error).
box_answer show_message_box(uint32_t flags, const std::string& title, const std::string& text,
                            std::string& error);

// The program started as the box's process: shows the box and gives the
// exit code (0: shown and closed; 1: not shown, SDL's error on the standard
// output). Nothing when the program was started as itself. Boxes are shown
// apart only by a program whose start asks this; any other shows them in
// its own process.
std::optional<int> run_as_message_box(int argc, char** argv);
