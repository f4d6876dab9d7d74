/*
 * Writes a whole buffer to a path so that a reader sees the old content or the new one. Both
 * public writers run the same steps: open the temporary file, write, flush, close, then rename,
 * and they differ only in whether the rename may replace an existing file. The temporary's name
 * depends on the path alone, so writes to one path must not overlap.
 */
#include "host/files/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

bool fail(write_failure* failure, write_failure step) {
  if (failure) *failure = step;
  return false;
}

// Removes a temporary file without disturbing the errno of the failure.
void remove_quietly(const std::string& path) {
  int saved = errno;
  ::unlink(path.c_str());
  errno = saved;
}

}  // namespace

bool replace_file(const std::string& destination, const std::string& temporary) {
  if (std::rename(temporary.c_str(), destination.c_str()) == 0) return true;
  remove_quietly(temporary);
  return false;
}

namespace {

// Moves the temporary file to a destination no file holds yet.
bool create_from(const std::string& destination, const std::string& temporary) {
  // With RENAME_NOREPLACE the check and the move are one step in the kernel, so a file that
  // appears just before the call is not overwritten.
  if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) ==
      0)
    return true;
  remove_quietly(temporary);
  return false;
}

bool write_through_temporary(const std::string& path, const unsigned char* data,
                             unsigned long long size, write_failure* failure, bool replace) {
  if (failure) *failure = write_failure::none;
  std::string temporary = path + ".tmp";
  // A link planted in the temporary file's place is not followed.
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return fail(failure, write_failure::open);
  unsigned long long written = 0;
  // A size of 0 skips the loop and leaves an empty file.
  while (written < size) {
    // A write may take fewer bytes than asked: if 4096 of 10000 are taken, the next call starts at
    // data + 4096 with 5904 left.
    ssize_t n = ::write(fd, data + written, size - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A return of 0 sets no errno, so the caller is given a reason here.
      if (n == 0) errno = ENOSPC;
      ::close(fd);
      remove_quietly(temporary);
      return fail(failure, write_failure::write);
    }
    written += static_cast<unsigned long long>(n);
  }
  // The content must be on the disk before the rename, or a crash could leave the final name on a
  // file with missing data.
  if (::fsync(fd) != 0) {
    ::close(fd);
    remove_quietly(temporary);
    return fail(failure, write_failure::commit);
  }
  if (::close(fd) != 0) {
    remove_quietly(temporary);
    return fail(failure, write_failure::commit);
  }
  if (!(replace ? replace_file(path, temporary) : create_from(path, temporary)))
    return fail(failure, write_failure::replace);
  return true;
}

}  // namespace

bool atomic_write_file(const std::string& path, const unsigned char* data, unsigned long long size,
                       write_failure* failure) {
  return write_through_temporary(path, data, size, failure, true);
}

bool atomic_create_file(const std::string& path, const unsigned char* data, unsigned long long size,
                        write_failure* failure) {
  return write_through_temporary(path, data, size, failure, false);
}
