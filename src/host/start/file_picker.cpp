#include "host/start/file_picker.h"

#include <SDL.h>
#include <unistd.h>

#include "host/start/message_box.h"

void on_file_chosen(picker_state& state, const char* const* file_list) {
  if (!file_list) {
    state.failed = true;
  } else {
    for (const char* const* path = file_list; *path; ++path) state.chosen.emplace_back(*path);
  }
  state.done = true;
}

std::string find_on_path(const std::string& program, const char* search_path) {
  const char* path = search_path;
  if (!path || program.empty() || program.find('/') != std::string::npos) return {};
  std::string folders = path;
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string folder = folders.substr(start, end - start);
    // An empty entry would mean the current folder, which is never searched.
    if (!folder.empty() && folder[0] == '/') {
      std::string candidate = folder + "/" + program;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    start = end + 1;
  }
  return {};
}

void choose_file(picker_state& state, const std::string& title, const std::string& filter_name,
                 const std::string& pattern, const char* search_path) {
  const std::string zenity = find_on_path("zenity", search_path);
  if (zenity.empty()) return on_file_chosen(state, nullptr);
  std::string output;
  const dialog_run run = run_dialog_process(zenity,
                                            {"zenity", "--file-selection", "--title=" + title,
                                             "--file-filter=" + filter_name + " | *." + pattern},
                                            output);
  const char* none[] = {nullptr};
  if (run.stopped) {
    state.stopped = true;
    return on_file_chosen(state, none);
  }
  // zenity answers 0 with the chosen path on a line, 1 when the player cancelled.
  if (run.status == 1) return on_file_chosen(state, none);
  if (run.status != 0) return on_file_chosen(state, nullptr);
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  std::string first = output.substr(0, output.find('\n'));
  if (first.empty()) return on_file_chosen(state, none);
  const char* list[] = {first.c_str(), nullptr};
  on_file_chosen(state, list);
}

box_answer show_info_box(const std::string& title, const std::string& text,
                         const char* search_path) {
  const std::string zenity = find_on_path("zenity", search_path);
  if (!zenity.empty()) {
    std::string output;
    // The text is shown as it is: file names may hold what markup would read.
    const dialog_run run = run_dialog_process(
        zenity, {"zenity", "--info", "--no-markup", "--title=" + title, "--text=" + text}, output);
    if (run.stopped) return box_answer::stopped;
    // 0: closed with OK, 1: closed otherwise. Anything else showed nothing,
    // and SDL's box would only try zenity once more.
    return run.status == 0 || run.status == 1 ? box_answer::shown : box_answer::not_shown;
  }
  std::string error;
  return show_message_box(SDL_MESSAGEBOX_INFORMATION, title, text, error);
}
