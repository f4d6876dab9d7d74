/*
 * Spawns child programs and gathers what they report. run_program opens a pipe, hands its write
 * end to start_program as the child's standard error, reads until the stream ends and only then
 * waits for the exit code. The child's standard input and output are tied to /dev/null, so error
 * text and exit code are all that come back. The last two functions are separate helpers for text
 * and for laying out program files.
 */
#include "tests/host/program/program_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

pid_t start_program(const std::string& program, const std::vector<std::string>& arguments,
                    const std::map<std::string, std::string>& environment,
                    const std::string& working_folder, int error_stream) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  if (error_stream >= 0) {
    // The duplicate doesn't inherit close-on-exec, so the child keeps its standard error although
    // the pipe's own descriptors close at exec.
    posix_spawn_file_actions_adddup2(&actions, error_stream, STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  if (!working_folder.empty())
    posix_spawn_file_actions_addchdir_np(&actions, working_folder.c_str());
  std::vector<std::string> argv_text{program};
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // These pointers aim into argv_text, which must not grow or change from here until the spawn.
  for (std::string& text : argv_text) argv.push_back(text.data());
  argv.push_back(nullptr);
  // Under the sanitizers a finding ends the program with a code no test
  // expects; what the system's libraries keep (its drivers, D-Bus), and their
  // threads' races among themselves, are theirs.
  std::map<std::string, std::string> full = environment;
  // emplace leaves a value the caller has set. The child sees only this map, nothing of the
  // parent's environment.
  full.emplace("ASAN_OPTIONS", "exitcode=86");
  full.emplace("LSAN_OPTIONS", "suppressions=" KX_SYSTEM_LSAN_SUPPRESSIONS);
  full.emplace("TSAN_OPTIONS", "suppressions=" KX_SYSTEM_TSAN_SUPPRESSIONS);
  full.emplace("UBSAN_OPTIONS", "exitcode=87:print_stacktrace=1");
  std::vector<std::string> env_text;
  for (const auto& [name, value] : full) env_text.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& text : env_text) envp.push_back(text.data());
  envp.push_back(nullptr);
  pid_t child = 0;
  const int spawned =
      posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? child : -1;
}

program_result run_program(const std::string& program, const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environment,
                           const std::string& working_folder) {
  program_result result;
  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return result;
  const pid_t child = start_program(program, arguments, environment, working_folder, pipe_ends[1]);
  ::close(pipe_ends[1]);
  if (child < 0) {
    ::close(pipe_ends[0]);
    return result;
  }
  char buffer[4096];
  // Drain before waiting: a child blocked on a full pipe would never exit. The end comes only once
  // every write end is closed, the parent's included.
  for (;;) {
    ssize_t got = ::read(pipe_ends[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    result.error_output.append(buffer, static_cast<size_t>(got));
  }
  ::close(pipe_ends[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0)
    if (errno != EINTR) return result;
  // A child ended by a signal keeps the default -1.
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

// "a\nb\n\n" gives "b"; text of line feeds alone gives "".
std::string last_line(const std::string& text) {
  std::string body = text;
  while (!body.empty() && body.back() == '\n') body.pop_back();
  size_t cut = body.rfind('\n');
  return cut == std::string::npos ? body : body.substr(cut + 1);
}

std::string place_program(const std::string& program, const std::string& folder) {
  namespace fs = std::filesystem;
  fs::create_directories(folder);
  const fs::path target = fs::path(folder) / fs::path(program).filename();
  std::error_code error;
  // Hard links can't cross file systems, so a failure here falls back to a copy, which throws if
  // it fails too.
  fs::create_hard_link(program, target, error);
  if (error) fs::copy_file(program, target, fs::copy_options::overwrite_existing);
  return target.string();
}
