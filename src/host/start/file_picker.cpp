#include "host/start/file_picker.h"

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

extern char** environ;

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

bool quit_requested() {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
  SDL_PumpEvents();
  return SDL_HasEvent(SDL_QUIT) == SDL_TRUE;
}

namespace {

// A dialog program that was run: its exit status (-1 when it could not be run
// or did not exit normally) and whether a quit request ended it.
struct dialog_run {
  int status = -1;
  bool stopped = false;
};

// Runs the program with its arguments and collects its standard output; its
// standard error (the toolkit's warnings) goes nowhere.
dialog_run run_collecting(const std::string& program, const std::vector<std::string>& arguments,
                          std::string& output) {
  dialog_run run;
  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = 0;
  int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_ends[1]);
  if (spawned != 0) {
    ::close(pipe_ends[0]);
    return run;
  }
  // The dialog may stay open for long: the window system's events are pumped
  // every 10 ms meanwhile, so that the program does not look hung, and a quit
  // request closes the dialog.
  char buffer[4096];
  for (;;) {
    pollfd reader{pipe_ends[0], POLLIN, 0};
    int ready = ::poll(&reader, 1, 10);
    if (quit_requested()) {
      run.stopped = true;
      ::kill(child, SIGTERM);
      break;
    }
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    if (ready == 0) continue;
    ssize_t got = ::read(pipe_ends[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    // A path is short; anything longer than a few pages is no answer of a file dialog.
    if (output.size() < (1u << 20)) output.append(buffer, static_cast<size_t>(got));
  }
  ::close(pipe_ends[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0)
    if (errno != EINTR) return run;
  if (!run.stopped && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  return run;
}

}  // namespace

void choose_file(picker_state& state, const std::string& title, const std::string& filter_name,
                 const std::string& pattern, const char* search_path) {
  const std::string zenity = find_on_path("zenity", search_path);
  if (zenity.empty()) return on_file_chosen(state, nullptr);
  std::string output;
  const dialog_run run = run_collecting(zenity,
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
    const dialog_run run = run_collecting(
        zenity, {"zenity", "--info", "--no-markup", "--title=" + title, "--text=" + text}, output);
    if (run.stopped) return box_answer::stopped;
    // 0: closed with OK, 1: closed otherwise. Anything else showed nothing,
    // and SDL's box would only try zenity once more.
    return run.status == 0 || run.status == 1 ? box_answer::shown : box_answer::not_shown;
  }
  if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, title.c_str(), text.c_str(), nullptr) !=
      0)
    return box_answer::not_shown;
  return quit_requested() ? box_answer::stopped : box_answer::shown;
}
