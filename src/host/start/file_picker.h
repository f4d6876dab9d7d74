// The system's dialogs of the start: the file dialog for one zip file and
// information boxes, through zenity when it is installed, run with an
// argument vector (never through a shell), its answer read from its output and
// its own complaints kept off the terminal. A quit request (SIGTERM or SIGINT,
// which SDL turns into a quit event) closes the dialog at once.
#pragma once

#include <string>
#include <vector>

// What the dialog gave: `failed` when no dialog could be shown; otherwise the
// chosen paths, none when the player cancelled.
struct picker_state {
  bool done = false;
  bool failed = false;
  bool stopped = false;  // a quit request closed the dialog
  std::vector<std::string> chosen;
};

// How an information box went.
enum class box_answer {
  shown,
  not_shown,  // no box could be shown here
  stopped,    // a quit request closed it
};

// The dialog's completion: a null list means no dialog; `done` is set last.
void on_file_chosen(picker_state& state, const char* const* file_list);

// Shows the dialog titled `title` for files matching "*.<pattern>" under the
// filter name, waits for it while pumping the window system's events, and
// fills the state. `search_path` is PATH as the program started with it (null: unset).
void choose_file(picker_state& state, const std::string& title, const std::string& filter_name,
                 const std::string& pattern, const char* search_path);

// An information box titled `title`: zenity's when it is found on the search
// path, else SDL's.
box_answer show_info_box(const std::string& title, const std::string& text,
                         const char* search_path);

// True when SIGTERM or SIGINT asked the program to end (SDL's quit event is
// waiting); false without SDL's video part.
bool quit_requested();

// The full path of an executable found on the search path (PATH's text, null: unset), or empty.
std::string find_on_path(const std::string& program, const char* search_path);
