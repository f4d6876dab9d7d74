// Atomic writes: the target holds its old content or the new one, never a
// part; failures are reported and leave no temporary file.
#include "host/files/atomic_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "host/pictures/png_writer.h"
#include "support/temp_folder.h"

namespace {

bool write_text(const std::string& path, const std::string& text,
                write_failure* failure = nullptr) {
  return atomic_write_file(path, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                           failure);
}

// Runs `body` in a child process whose files may grow to `limit` bytes, as on
// a disk that is full beyond that; returns the child's exit status.
template <typename body_type>
int run_with_file_limit(rlim_t limit, body_type body) {
  pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of killing
    rlimit file_size{limit, limit};
    setrlimit(RLIMIT_FSIZE, &file_size);
    _exit(body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST(atomic_write_file, writes_and_replaces_whole_files) {
  temp_folder folder;
  std::string path = folder.file("nvram.sav");
  ASSERT_TRUE(write_text(path, "first"));
  EXPECT_EQ(file_text(path), "first");
  ASSERT_TRUE(write_text(path, "second, longer"));
  EXPECT_EQ(file_text(path), "second, longer");
  ASSERT_TRUE(write_text(path, ""));
  EXPECT_EQ(file_text(path), "");
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

TEST(atomic_write_file, failures_leave_the_old_state_and_no_temporary_file) {
  temp_folder folder;
  // A folder that does not exist: nothing is created.
  write_failure failure;
  EXPECT_FALSE(write_text(folder.file("missing/eeprom.sav"), "x", &failure));
  EXPECT_EQ(failure, write_failure::open);
  EXPECT_FALSE(std::filesystem::exists(folder.file("missing")));

  // A folder in the target's place: the rename fails and the folder stays.
  std::filesystem::create_directory(folder.file("taken"));
  put_file(folder.file("taken/inside"), "kept");
  EXPECT_FALSE(write_text(folder.file("taken"), "x", &failure));
  EXPECT_EQ(failure, write_failure::replace);
  EXPECT_EQ(file_text(folder.file("taken/inside")), "kept");
  EXPECT_FALSE(std::filesystem::exists(folder.file("taken.tmp")));
}

// A disk that fills during the write: the writer reports it, and the old
// file and nothing else is left.
TEST(atomic_write_file, a_full_disk_is_reported_and_the_old_file_kept) {
  struct case_ {
    const char* name;
    int (*write)(const std::string& path);  // 0 when the failure was seen
  };
  const case_ cases[] = {
      {"bytes",
       [](const std::string& path) {
         write_failure failure;
         errno = 0;
         if (write_text(path, std::string(64 * 1024, 'n'), &failure)) return 1;
         return failure == write_failure::write && errno == EFBIG ? 0 : 2;
       }},
      {"picture",
       [](const std::string& path) {
         // Noise compresses badly, so the file is far beyond the limit.
         std::vector<uint32_t> pixels(256 * 256);
         uint32_t seed = 12345;
         for (uint32_t& p : pixels) p = seed = seed * 1664525u + 1013904223u;
         return write_png(path, pixels.data(), 256, 256) ? 1 : 0;
       }},
  };
  for (const case_& c : cases) {
    temp_folder folder;
    std::string path = folder.file("save.dat");
    put_file(path, "old content");
    EXPECT_EQ(run_with_file_limit(4096, [&] { return c.write(path); }), 0) << c.name;
    EXPECT_EQ(file_text(path), "old content") << c.name;
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp")) << c.name;
  }
}

// A writer killed inside its write leaves the target as it was. The
// temporary file is a pipe whose reading end the test holds, so the write
// blocks once the pipe is full, and the kill lands after a chosen number of
// bytes has gone out.
TEST(atomic_write_file, a_writer_killed_midway_leaves_the_old_file) {
  temp_folder folder;
  const std::string path = folder.file("nvram.sav");
  const std::string temporary = path + ".tmp";
  const std::string old_content = "old";
  const std::string content(3 << 20, 'a');
  // A pipe holds at most 1 MiB unread, so after the last count the writer
  // still has bytes to go.
  for (size_t read_before_kill :
       {size_t{1}, size_t{64 << 10} + 1, size_t{1} << 20, content.size() - (size_t{1} << 20) - 1}) {
    SCOPED_TRACE(read_before_kill);
    put_file(path, old_content);
    ASSERT_EQ(::mkfifo(temporary.c_str(), 0600), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(write_text(path, content) ? 0 : 1);
    // Opening blocks until the writer has opened its end.
    const int reader = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    std::vector<char> buffer(64 << 10);
    size_t received = 0;
    while (received < read_before_kill) {
      ssize_t n =
          ::read(reader, buffer.data(), std::min(buffer.size(), read_before_kill - received));
      if (n < 0 && errno == EINTR) continue;
      ASSERT_GT(n, 0) << "the writer stopped after " << received << " bytes";
      received += static_cast<size_t>(n);
    }
    ::kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ::close(reader);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the writer was still inside its write";
    EXPECT_EQ(file_text(path), old_content);
    std::filesystem::remove(temporary);
  }
}

}  // namespace
