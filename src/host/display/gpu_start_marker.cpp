/*
 * Keeps a small file on disk that outlives the process, so that a later start can tell that an
 * earlier one ended too soon. The file holds the build string, and the reader compares whole
 * contents, so a marker from another build doesn't count as this one's. A caller writes it before
 * entering the graphics driver and removes it once the start is over. Failures come back as a
 * result or an error code; nothing here throws on purpose.
 */
#include "host/display/gpu_start_marker.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

#include "base/log/log.h"
#include "host/settings/build_info.h"

std::string gpu_start_marker_path(const std::string& folder) {
  return folder + gpu_start_marker_name;
}

bool write_gpu_start_marker(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    log_event("renderer", "couldn't write GPU start marker %s: %s\n", path.c_str(),
              std::strerror(errno));
    return false;
  }
  const std::string& text = build_string();
  // The steps are chained through `ok`, so a short write skips the flush and the fsync. The fflush
  // has to come first: fsync commits what the kernel holds, not what still sits in stdio's buffer.
  bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  ok = ok && std::fflush(file) == 0;
  ok = ok && ::fsync(::fileno(file)) == 0;
  // errno is saved here because fclose, which runs in either case, may overwrite it. When only the
  // close fails, the log takes the fresh errno instead.
  const int failure = ok ? 0 : errno;
  const bool closed = std::fclose(file) == 0;
  if (!ok || !closed) {
    log_event("renderer", "couldn't flush GPU start marker %s: %s\n", path.c_str(),
              std::strerror(ok ? errno : failure));
    return false;
  }
  return true;
}

void write_gpu_start_marker_once(bool& written, const std::string& path) {
  if (!written) written = write_gpu_start_marker(path);
}

size_t marker_read_limit() {
  // With a build string of 20 bytes the limit is 21: a longer file then yields 21 bytes and can't
  // compare equal.
  return build_string().size() + 1;
}

gpu_start_marker_content read_gpu_start_marker_bytes(const std::string& path) {
  gpu_start_marker_content content;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    content.error = std::strerror(errno);
    return content;
  }
  std::string buffer(marker_read_limit(), '\0');
  const size_t got = std::fread(buffer.data(), 1, buffer.size(), file);
  // A short read is normal here, so ferror decides, not the count. An empty file is a successful
  // read with no bytes.
  const bool failed = std::ferror(file) != 0;
  const int failure = errno;
  std::fclose(file);
  if (failed) {
    content.error = std::strerror(failure);
    return content;
  }
  content.read = true;
  buffer.resize(got);
  content.bytes = std::move(buffer);
  return content;
}

std::string printable_marker_text(std::string_view bytes) {
  const std::string_view shown = bytes.substr(0, build_string().size());
  std::string text;
  for (const char c : shown) {
    // Without the unsigned cast a byte from 0x80 up could be negative and print as more than two
    // digits. A newline becomes \x0a: four characters and the terminator, which fill `escaped`.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f) {
      text += c;
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      text += escaped;
    }
  }
  return text;
}

bool is_this_builds_marker(std::string_view bytes) {
  return bytes == build_string();
}

bool gpu_start_marker_exists(const std::string& path, std::error_code& error) {
  error.clear();
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  // status() reports a missing file through `error` too; clearing it makes absence a plain false,
  // while other errors stay set for the caller.
  if (error == std::errc::no_such_file_or_directory) error.clear();
  return !error && std::filesystem::exists(status);
}

bool remove_gpu_start_marker(const std::string& path, std::error_code& error) {
  error.clear();
  // remove() also returns false for a file that wasn't there, so the result is taken from `error`.
  std::filesystem::remove(path, error);
  return !error;
}
