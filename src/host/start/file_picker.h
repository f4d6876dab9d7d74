// The system's dialogs of the start: the file dialog for one zip file and
// information boxes, through zenity when it is installed (its answer read
// from its output, its own complaints kept off the terminal), else SDL's
// message box. A quit request closes the dialog at once.
#pragma once

#include <string>
#include <vector>

#include "host/start/dialog_process.h"

// What the dialog gave: `failed` when no dialog could be shown; otherwise the
// chosen paths, none when the player cancelled.
struct picker_state {
  bool done = false;
  bool failed = false;
  bool stopped = false;  // a quit request closed the dialog
  std::vector<std::string> chosen;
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

// The full path of an executable found on the search path (PATH's text, null: unset), or empty.
std::string find_on_path(const std::string& program, const char* search_path);
