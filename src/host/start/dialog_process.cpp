#include "host/start/dialog_process.h"

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

extern char** environ;

bool quit_requested() {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
  SDL_PumpEvents();
  return SDL_HasEvent(SDL_QUIT) == SDL_TRUE;
}

dialog_run run_dialog_process(const std::string& program, const std::vector<std::string>& arguments,
                              std::string& output) {
  dialog_run run;
  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // Its own process group, led by it: the processes the dialog starts in
  // turn (SDL's box draws in a process forked for it) end with it.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = 0;
  int spawned = posix_spawn(&child, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_ends[1]);
  if (spawned != 0) {
    ::close(pipe_ends[0]);
    return run;
  }
  run.started = true;
  // The dialog may stay open for long: the window system's events are pumped
  // every 10 ms meanwhile, so that the program does not look hung, and a quit
  // request closes the dialog.
  char buffer[4096];
  for (;;) {
    pollfd reader{pipe_ends[0], POLLIN, 0};
    int ready = ::poll(&reader, 1, 10);
    if (quit_requested()) {
      run.stopped = true;
      ::kill(-child, SIGTERM);
      break;
    }
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    if (ready == 0) continue;
    ssize_t got = ::read(pipe_ends[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    // A path is short; anything longer than a few pages is no answer of a dialog.
    if (output.size() < (1u << 20)) output.append(buffer, static_cast<size_t>(got));
  }
  ::close(pipe_ends[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0)
    if (errno != EINTR) return run;
  if (!run.stopped && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  return run;
}
