/*
 * Encodes the pixels once, then steps the caller's counter until a path is free and the file is
 * put there. A name found taken, whether by the look beforehand or by the write itself, only costs
 * another turn of the loop. Running out of numbers, a failed encoding or another write error ends
 * it with a reason.
 */
#include "host/pictures/numbered_picture.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>
#include <vector>

#include "host/files/atomic_file.h"
#include "host/pictures/png_writer.h"

namespace fs = std::filesystem;

std::string numbered_picture_path(const std::string& folder, const std::string& name,
                                  int32_t number) {
  char file[64];
  std::snprintf(file, sizeof file, "_%04d.png", number);
  return folder + "/" + name + file;
}

numbered_picture_result write_numbered_picture(
    const std::string& folder, const std::string& name, int32_t& counter, const uint32_t* pixels,
    int width, int height, const std::function<void(const std::string&)>& before_file) {
  std::error_code error;
  fs::create_directories(fs::path(folder), error);
  const std::vector<unsigned char> file = encode_png(pixels, width, height);
  // The next number no file holds; a file that takes it before ours is in
  // place is kept, and the number after it is tried.
  for (;;) {
    // Tested before the step, since adding one to the largest int32_t would overflow.
    if (counter == std::numeric_limits<int32_t>::max())
      return {numbered_picture_path(folder, name, counter), false, "no screenshot numbers left"};
    counter += 1;
    const std::string path = numbered_picture_path(folder, name, counter);
    if (fs::exists(fs::path(path), error)) continue;
    if (file.empty()) return {path, false, "the picture couldn't be encoded"};
    if (before_file) before_file(path);
    write_failure failure = write_failure::none;
    if (atomic_create_file(path, file.data(), file.size(), &failure)) return {path, true, {}};
    // Only a name taken at the last step is worth another number; other errors are reported with
    // their errno text.
    if (failure == write_failure::replace && errno == EEXIST) continue;
    return {path, false, std::strerror(errno)};
  }
}
