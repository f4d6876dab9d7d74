// A dialog shown by a process apart from the program (zenity, or SDL's own
// message box in a process of its own): started with an argument vector,
// never through a shell, in a process group of its own, and waited for while
// the window system's events are pumped. A quit request (SIGTERM or SIGINT,
// which SDL turns into a quit event) ends the dialog's whole process group at
// once, so that no box of it stays on the screen.
#pragma once

#include <string>
#include <vector>

// How an information box went.
enum class box_answer {
  shown,
  not_shown,  // no box could be shown here
  stopped,    // a quit request closed it
};

// A dialog process that was run: whether it started, its exit status (-1
// when it did not exit normally) and whether a quit request ended it.
struct dialog_run {
  bool started = false;
  int status = -1;
  bool stopped = false;
};

// Runs the program with its arguments (the first is its name) and collects
// its standard output; its standard error (a toolkit's warnings) goes nowhere.
dialog_run run_dialog_process(const std::string& program, const std::vector<std::string>& arguments,
                              std::string& output);

// True when SIGTERM or SIGINT asked the program to end (SDL's quit event is
// waiting); false without SDL's video part.
bool quit_requested();
