// Every file the host writes goes to the path with ".tmp" appended first, is
// flushed to the disk and then renamed over the target, so that the target
// always holds either its old content or the new one, never part of a write.
#pragma once

#include <string>

// The step at which an atomic write failed; errno holds the system's reason.
enum class write_failure { none, open, write, commit, replace };

// Writes `size` bytes to `path` through "path.tmp". On failure the old file is
// untouched and no ".tmp" file is left; nothing is printed. The folder of the
// path must exist.
bool atomic_write_file(const std::string& path, const unsigned char* data, unsigned long long size,
                       write_failure* failure = nullptr);

// The same, but the finished file takes the path only while no file holds
// it: a file that is there already is left alone and the write fails at
// `replace` with errno EEXIST.
bool atomic_create_file(const std::string& path, const unsigned char* data, unsigned long long size,
                        write_failure* failure = nullptr);

// Moves the finished temporary file over the destination, replacing it whole;
// on failure removes the temporary file.
bool replace_file(const std::string& destination, const std::string& temporary);
