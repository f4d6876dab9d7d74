/*
 * Makes byte data with known checksums, puts it on disk, has a Python process pack it into zip
 * archives, and alters finished archives. make_zip writes each member's data to a numbered file
 * beside the archive, sends one request to a helper process that later calls share, and deletes
 * those files once the answer is in. patch_directory and member_data_offset find their place by
 * walking the archive's central directory from its end record. Data and patched archives alike
 * reach the disk through write_file.
 */
#include "board/romset/romset_fixture.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>

extern char** environ;

namespace romset_test {

scratch_folder::scratch_folder() {
  // The process id in the name keeps apart test programs running at once, and the counter keeps
  // apart folders within one program. Ids are reused, so a leftover folder of the same name is
  // removed before the new one is made.
  static std::atomic<int> counter{0};
  path_ = std::filesystem::temp_directory_path() /
          ("kx_romset_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

scratch_folder::~scratch_folder() {
  // The overload taking an error code is used because an exception leaving a destructor would end
  // the program.
  std::error_code error;
  std::filesystem::remove_all(path_, error);
}

uint32_t crc_of(const bytes& data) {
  // An empty vector may pass a null pointer; zlib then returns its starting value 0, which is also
  // the CRC of no bytes.
  return static_cast<uint32_t>(crc32_z(crc32_z(0, nullptr, 0), data.data(), data.size()));
}

bytes pattern(size_t n, uint32_t seed) {
  bytes out(n);
  // The multiplier is odd, so different seeds give different starting states. The length plays no
  // part: a shorter pattern is the beginning of a longer one with the same seed.
  uint32_t x = 0x9e3779b9u ^ (seed * 0x85ebca6bu) ^ 1u;
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out[i] = static_cast<uint8_t>(x >> 24);
  }
  return out;
}

// CRC-32 is affine in the appended word, so the word that gives a wanted CRC
// solves a 32 by 32 linear system over GF(2).
bytes with_crc(bytes data, uint32_t crc) {
  auto crc_with = [&](uint32_t word) {
    bytes trial = data;
    for (int i = 0; i < 4; ++i) trial.push_back(static_cast<uint8_t>(word >> (8 * i)));
    return crc_of(trial);
  };
  const uint32_t base = crc_with(0);
  std::array<uint32_t, 32> column{};
  // XOR with base removes the constant part, leaving what this bit alone changes in the CRC. The
  // CRC for any word is then base XOR the columns of its set bits.
  for (int bit = 0; bit < 32; ++bit) column[bit] = crc_with(1u << bit) ^ base;
  // Rows of the augmented system: row r is output bit r as a mask over the word's bits.
  std::array<uint64_t, 32> row{};
  const uint32_t want = crc ^ base;
  for (int r = 0; r < 32; ++r) {
    uint64_t mask = 0;
    for (int bit = 0; bit < 32; ++bit)
      if (column[bit] >> r & 1) mask |= uint64_t{1} << bit;
    // Bits 0 to 31 hold the equation's coefficients and bit 32 its wanted result, so one XOR of
    // two rows updates both sides.
    row[r] = mask | (uint64_t{want >> r & 1} << 32);
  }
  for (int bit = 0; bit < 32; ++bit) {
    // Rows above this one already belong to earlier bits, so the search for a pivot starts here.
    // Clearing the bit from all other rows, above as well as below, leaves each row with a single
    // unknown, and bit 32 of row n is then bit n of the word.
    int pivot = bit;
    while (pivot < 32 && !(row[pivot] >> bit & 1)) ++pivot;
    if (pivot == 32) throw std::runtime_error("CRC-32 system is singular");
    std::swap(row[bit], row[pivot]);
    for (int r = 0; r < 32; ++r)
      if (r != bit && (row[r] >> bit & 1)) row[r] ^= row[bit];
  }
  uint32_t word = 0;
  for (int bit = 0; bit < 32; ++bit) word |= static_cast<uint32_t>(row[bit] >> 32 & 1) << bit;
  for (int i = 0; i < 4; ++i) data.push_back(static_cast<uint8_t>(word >> (8 * i)));
  return data;
}

// Written beside the path and then renamed over it: a program already
// running from the folder (a test's first computer while the next one's files
// are written) reads the old file or the new one, never one half written.
void write_file(const std::string& path, const bytes& data) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  const std::string part = path + ".part" + std::to_string(::getpid());
  {
    std::ofstream out(part, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
    // Flushing here brings out a failed open or write before the rename can replace a good file.
    // The block's end closes the stream first.
    if (!out.flush()) throw std::runtime_error("cannot write " + part);
  }
  std::error_code error;
  std::filesystem::rename(part, path, error);
  if (error) {
    std::filesystem::remove(part, error);
    throw std::runtime_error("cannot write " + path);
  }
}

void write_text(const std::string& path, const std::string& text) {
  write_file(path, bytes(text.begin(), text.end()));
}

bytes read_file(const std::string& path) {
  // A file that cannot be opened gives an empty result, not an exception.
  std::ifstream in(path, std::ios::binary);
  return bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

namespace {

// One Python for the whole test program: started at the first archive,
// ended when the program exits (its standard input closes).
class zip_maker {
 public:
  zip_maker() {
    int to_helper[2];
    int from_helper[2];
    // Close-on-exec keeps the helper from inheriting extra pipe ends; dup2 clears the flag on its
    // descriptors 0 and 1. A helper holding the write end of its own input would never see that
    // input close.
    if (pipe2(to_helper, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
    if (pipe2(from_helper, O_CLOEXEC) != 0) {
      close(to_helper[0]);
      close(to_helper[1]);
      throw std::runtime_error("cannot make a pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_helper[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_helper[1], 1);
    // The system's own Python where there is one, not a wrapper that may come
    // first on the path: a version manager's shim takes over a second to start.
    std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    std::string script = KX_ROMSET_TEST_DIR "/make_zip.py";
    char* argv[] = {python.data(), script.data(), nullptr};
    const int started = posix_spawnp(&pid_, python.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the helper's ends, so that reading answers reaches end of file if the
    // helper dies.
    close(to_helper[0]);
    close(from_helper[1]);
    if (started != 0) {
      // The destructor does not run when a constructor throws, so the remaining ends are closed by
      // hand.
      close(to_helper[1]);
      close(from_helper[0]);
      throw std::runtime_error("cannot start python3");
    }
    requests_ = fdopen(to_helper[1], "w");
    answers_ = fdopen(from_helper[0], "r");
  }
  ~zip_maker() {
    // Requests must close before the wait: end of input is what tells the helper to finish.
    if (requests_) std::fclose(requests_);
    if (answers_) std::fclose(answers_);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  zip_maker(const zip_maker&) = delete;
  zip_maker& operator=(const zip_maker&) = delete;

  // Empty when the archive was made, else what went wrong.
  std::string make(const std::vector<std::string>& args) {
    // The lock spans request and answer, so that two threads cannot mix their lines or take each
    // other's answer.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!requests_ || !answers_) return "python3 is not running";
    for (const std::string& arg : args) std::fprintf(requests_, "%s\n", arg.c_str());
    // An empty line ends the request, which is why an empty argument cannot be sent.
    std::fputc('\n', requests_);
    if (std::fflush(requests_) != 0) return "python3 stopped taking requests";
    char line[4096];
    if (!std::fgets(line, sizeof line, answers_)) return "python3 stopped answering";
    std::string answer = line;
    if (!answer.empty() && answer.back() == '\n') answer.pop_back();
    return answer == "ok" ? "" : answer;
  }

 private:
  pid_t pid_ = -1;
  FILE* requests_ = nullptr;
  FILE* answers_ = nullptr;
  std::mutex mutex_;
};

}  // namespace

void make_zip(const std::string& path, const std::vector<zip_entry>& entries,
              size_t comment_bytes) {
  // A request is one argument to a line.
  for (const zip_entry& entry : entries)
    if (entry.arcname.find('\n') != std::string::npos || entry.arcname.empty())
      throw std::runtime_error("a member name the zip helper cannot take: " + entry.arcname);
  std::filesystem::path folder = std::filesystem::path(path).parent_path() / "members";
  std::vector<std::string> args = {path};
  if (comment_bytes) {
    args.push_back("--comment");
    args.push_back(std::to_string(comment_bytes));
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    // Numbered names keep members apart even when their archive names repeat or hold folders. A
    // stored first entry plain.bin is sent as "stored:plain.bin=" followed by the path of
    // members/0.
    std::string source = (folder / std::to_string(i)).string();
    write_file(source, entries[i].data);
    args.push_back(std::string(entries[i].deflated ? "deflated:" : "stored:") + entries[i].arcname +
                   "=" + source);
  }
  // The helper starts on the first call that gets this far; if starting it throws, the next call
  // tries again.
  static zip_maker maker;
  const std::string failure = maker.make(args);
  // Removed before the failure is thrown, so a refused request leaves no member files behind.
  std::filesystem::remove_all(folder);
  if (!failure.empty()) throw std::runtime_error("python3 could not make " + path + ": " + failure);
}

namespace {

// Reads a little-endian number of up to four bytes; at() throws when it would run past the data.
uint32_t get(const bytes& data, size_t at, int width) {
  uint32_t value = 0;
  for (int i = 0; i < width; ++i) value |= static_cast<uint32_t>(data.at(at + i)) << (8 * i);
  return value;
}

size_t directory_record(const bytes& data, size_t index) {
  // The end record is 22 bytes plus the archive comment, so the search starts at the last place it
  // can be and moves back over a comment.
  size_t end = data.size() - 22;
  while (get(data, end, 4) != 0x06054b50) --end;
  size_t at = get(data, end + 16, 4);
  // Records vary in length: 46 fixed bytes plus name, extra field and comment. One with a
  // nine-byte name and nothing else takes 55. The index is not compared with the member count.
  for (size_t i = 0; i < index; ++i)
    at += 46 + get(data, at + 28, 2) + get(data, at + 30, 2) + get(data, at + 32, 2);
  return at;
}

}  // namespace

void patch_directory(const std::string& path, size_t index, size_t field, uint32_t value,
                     int width) {
  bytes data = read_file(path);
  size_t at = directory_record(data, index) + field;
  // Little-endian, so width 2 stores the low 16 bits of value. The member's local header keeps its
  // own copy of the field unchanged.
  for (int i = 0; i < width; ++i) data.at(at + i) = static_cast<uint8_t>(value >> (8 * i));
  write_file(path, data);
}

size_t member_data_offset(const std::string& path, size_t index) {
  bytes data = read_file(path);
  size_t header = get(data, directory_record(data, index) + cd_header_offset, 4);
  // The name and extra lengths come from the local header, since its extra field may differ from
  // the directory's. With the header at 0, a nine-byte name and no extra field, the data starts at
  // 39.
  return header + 30 + get(data, header + 26, 2) + get(data, header + 28, 2);
}

}  // namespace romset_test
