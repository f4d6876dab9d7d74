#include "host/start/file_picker.h"

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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

namespace {

// Runs the program with its arguments and collects its standard output; the
// exit status, or -1 when it could not be run or did not exit normally.
int run_collecting(const std::string& program, const std::vector<std::string>& arguments,
                   std::string& output) {
  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = 0;
  int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_ends[1]);
  if (spawned != 0) {
    ::close(pipe_ends[0]);
    return -1;
  }
  // The dialog may stay open for long: the window system's events are pumped
  // every 10 ms meanwhile, so that the program does not look hung.
  char buffer[4096];
  for (;;) {
    pollfd reader{pipe_ends[0], POLLIN, 0};
    int ready = ::poll(&reader, 1, 10);
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_PumpEvents();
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
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

void choose_file(picker_state& state, const std::string& title, const std::string& filter_name,
                 const std::string& pattern, const char* search_path) {
  const std::string zenity = find_on_path("zenity", search_path);
  if (zenity.empty()) return on_file_chosen(state, nullptr);
  std::string output;
  int status = run_collecting(zenity,
                              {"zenity", "--file-selection", "--title=" + title,
                               "--file-filter=" + filter_name + " | *." + pattern},
                              output);
  // zenity answers 0 with the chosen path on a line, 1 when the player cancelled.
  if (status == 1) {
    const char* none[] = {nullptr};
    return on_file_chosen(state, none);
  }
  if (status != 0) return on_file_chosen(state, nullptr);
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  std::string first = output.substr(0, output.find('\n'));
  if (first.empty()) {
    const char* none[] = {nullptr};
    return on_file_chosen(state, none);
  }
  const char* list[] = {first.c_str(), nullptr};
  on_file_chosen(state, list);
}
