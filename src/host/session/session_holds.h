// What holds the session's frames that the runner shows as text: a linked
// LAN race paused by its host and its count back to play.
#pragma once

#include <string>

// The seconds left before a held LAN race resumes: 3, 2 and 1 for the
// states 2, 3 and 4 of a running, held race; 0 otherwise.
int lan_resume_countdown(bool lan_running, bool lan_held, int state);
// "LAN: paused by host" or "LAN: resuming in N..." for a held race; empty
// when nothing holds it.
std::string lan_hold_text(bool lan_running, bool lan_held, int state);
