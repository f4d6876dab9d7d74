// The GPU start marker: a file that holds this build's build string
// while a GPU start is under way. A start that takes the process down inside
// a graphics driver leaves it behind, and the next start knows the GPU start
// crashed, and which build it was.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

// The marker's name in the data folder and in each cabinet folder.
inline constexpr const char* gpu_start_marker_name = "/gpu-start.crashed";
// The marker of a folder.
std::string gpu_start_marker_path(const std::string& folder);

// Writes the build string, flushes it, commits it to the disk and closes the
// file; true only when every step succeeded (else one line).
bool write_gpu_start_marker(const std::string& path);
// Writes the marker unless `written` says it was; a failed write leaves
// `written` false, so the next call tries again.
void write_gpu_start_marker_once(bool& written, const std::string& path);

// What a marker file holds: at most one byte more than a build string, so a
// longer file is told apart without reading it whole.
struct gpu_start_marker_content {
  bool read = false;  // false: the file could not be read (`error` says why)
  std::string bytes;
  std::string error;
};
size_t marker_read_limit();
gpu_start_marker_content read_gpu_start_marker_bytes(const std::string& path);
// The content as the log shows it: cut at a build string's length, every
// byte outside printable ASCII as \xNN.
std::string printable_marker_text(std::string_view bytes);
// True when the bytes are exactly this build's string.
bool is_this_builds_marker(std::string_view bytes);

// Whether the marker exists; false with `error` set when that can't be told.
bool gpu_start_marker_exists(const std::string& path, std::error_code& error);
// Removes the marker; a missing file is no error.
bool remove_gpu_start_marker(const std::string& path, std::error_code& error);
