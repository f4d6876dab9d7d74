/*
 * Sends the standard error stream to a new log.txt in the data folder, keeping the stream
 * unchanged until that file is open, and builds the text that names the program and the machine.
 */
#include "host/start/start_log.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "host/settings/build_info.h"

namespace fs = std::filesystem;

bool open_log_file(const std::string& data_folder) {
  std::error_code error;
  // The error code is not looked at: without the folder, the open below fails and reports it.
  fs::create_directories(fs::path(data_folder), error);
  const std::string log_path = data_folder + "/log.txt";
  // The previous run's log tells how that run ended (a crash while starting the
  // GPU among others), so it is kept rather than overwritten.
  if (fs::is_regular_file(fs::path(log_path), error))
    fs::rename(fs::path(log_path), fs::path(data_folder + "/log.previous.txt"), error);
  int log = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (log < 0) return false;
  // Text still buffered belongs to the old stream and must leave before the descriptor changes.
  std::fflush(stderr);
  // The duplicate does not take over O_CLOEXEC, so child processes keep the log as their error
  // stream.
  const bool swapped = ::dup2(log, STDERR_FILENO) >= 0;
  ::close(log);
  if (swapped) std::setvbuf(stderr, nullptr, _IONBF, 0);
  return swapped;
}

std::string first_log_lines(const std::string& app_name, const char* marker,
                            const std::string& data_folder) {
  char line[512];
  // Only this line is bound to the 512-byte buffer; the portable line is joined as a string, as a
  // folder path may be long.
  std::snprintf(line, sizeof line, "%s %s (%s) on %s, %d logical processors, %d MB of memory\n",
                app_name.c_str(), version_text().c_str(), build_date_text().c_str(),
                SDL_GetPlatform(), SDL_GetCPUCount(), SDL_GetSystemRAM());
  std::string text = line;
  if (marker) text += "portable (" + std::string(marker) + "): everything in " + data_folder + "\n";
  return text;
}
