#include "host/start/message_box.h"

#include <SDL.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

constexpr const char* box_process_name = "kx-message-box";

// Set by a program whose start can be the box's process; any other program
// (a test's) started again would not show the box but run as itself.
bool can_be_box_process = false;

// A stop signal to the box's process, or to the one SDL forks to draw the
// box, ends both: they are the whole of their process group.
void end_box_group(int) {
  ::kill(0, SIGKILL);
}

}  // namespace

box_answer show_message_box(uint32_t flags, const std::string& title, const std::string& text,
                            std::string& error) {
  std::string output;
  dialog_run run;
  if (can_be_box_process)
    run = run_dialog_process(
        "/proc/self/exe",
        {box_process_name, std::to_string(flags), std::to_string(::getpid()), title, text}, output);
  if (run.stopped) return box_answer::stopped;
  if (run.started) {
    if (run.status == 0) return box_answer::shown;
    error = run.status == 1 && !output.empty() ? output : "the message box's process failed";
    return box_answer::not_shown;
  }
  // Without a process of its own: the box in this one, which only the player
  // closes.
  if (SDL_ShowSimpleMessageBox(flags, title.c_str(), text.c_str(), nullptr) != 0) {
    error = SDL_GetError();
    return box_answer::not_shown;
  }
  return quit_requested() ? box_answer::stopped : box_answer::shown;
}

std::optional<int> run_as_message_box(int argc, char** argv) {
  can_be_box_process = true;
  if (argc != 5 || std::string_view(argv[0]) != box_process_name) return std::nullopt;
  const auto flags = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10));
  const auto program = static_cast<pid_t>(std::strtol(argv[2], nullptr, 10));
  // Led by it, the group ends with the program however the program ends.
  if (::getpgrp() == ::getpid()) {
    struct sigaction ending = {};
    ending.sa_handler = end_box_group;
    ::sigaction(SIGTERM, &ending, nullptr);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  }
  // A program that ended before the box showed wants none.
  if (::getppid() != program) return 1;
  if (SDL_ShowSimpleMessageBox(flags, argv[3], argv[4], nullptr) != 0) {
    std::fputs(SDL_GetError(), stdout);
    return 1;
  }
  return 0;
}
