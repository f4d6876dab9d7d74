/*
 * Feeds two outputs side by side: raw pictures down a pipe to a child process, and samples to a
 * WAV file whose header is rewritten from a running byte count. The start opens the file and then
 * the child, the add methods need them open, and finish, which the destructor also runs, closes
 * both. The two handles double as the recording state, and the text of the first failure is kept
 * for the caller.
 */
#include "host/recordings/media_recorder.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/log/log.h"
#include "host/render/renderer.h"

extern char** environ;

namespace {

constexpr uint32_t sample_rate = 48000;
constexpr uint16_t channels = 2;
// Two channels of two bytes each, so one second takes 48000 * 4 = 192000 bytes.
constexpr uint16_t bytes_per_sample_frame = 4;
// The largest RIFF size less the header's 36 bytes before the data.
constexpr uint64_t largest_data_bytes = 4294967295ull - 36;

// WAV numbers are stored low byte first; shifting does this whatever the host's byte order: 48000
// (0xBB80) becomes 80 BB 00 00.
void put_u32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void put_u16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void put_tag(std::vector<uint8_t>& out, const char* tag) {
  out.insert(out.end(), tag, tag + 4);
}

// Writes all of `size` bytes; false when the reader went away or the write failed.
bool write_all(int fd, const uint8_t* bytes, size_t size) {
  // A pipe may take only part of a frame, so the rest is offered again until all of it is gone; a
  // signal in between is no failure.
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::vector<uint8_t> wav_header(uint32_t data_bytes) {
  std::vector<uint8_t> out;
  out.reserve(44);
  put_tag(out, "RIFF");
  // The RIFF size leaves out its own tag and size field, 8 of the 44 header bytes: 1000 data bytes
  // give 1036.
  put_u32(out, data_bytes + 36);
  put_tag(out, "WAVE");
  put_tag(out, "fmt ");
  // The length of the format fields that follow: 2 + 2 + 4 + 4 + 2 + 2 bytes.
  put_u32(out, 16);
  put_u16(out, 1);  // PCM
  put_u16(out, channels);
  put_u32(out, sample_rate);
  put_u32(out, sample_rate * bytes_per_sample_frame);
  put_u16(out, bytes_per_sample_frame);
  put_u16(out, 16);
  put_tag(out, "data");
  put_u32(out, data_bytes);
  return out;
}

bool recording_path_allowed(const std::string& path) {
  for (char c : path) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || std::strchr(" -./:\\_", c) != nullptr;
    // strchr also finds the string's terminating zero, so a zero character inside the path would
    // count as allowed without the second test.
    if (!allowed || c == '\0') return false;
  }
  return true;
}

bool read_record_frame(const char* name, const char* text, long long& out) {
  if (!text) return true;
  const char* end = text + std::strlen(text);
  long long value = 0;
  const auto [stop, error] = std::from_chars(text, end, value);
  // The whole text must be the number: "12x" stops early, an empty text is a parse error, and "-5"
  // parses but is refused as negative. `out` keeps its value on a refusal.
  if (error == std::errc{} && stop == end && stop != text && value >= 0) {
    out = value;
    return true;
  }
  log_event("record", "record: invalid %s value '%s'\n", name, text);
  return false;
}

media_recorder::~media_recorder() {
  finish();
}

// Returns false so that callers can return it directly. A later error does not replace the first,
// which is nearer to the cause.
bool media_recorder::fail(const std::string& error) {
  if (error_.empty()) error_ = error;
  return false;
}

bool media_recorder::start_ffmpeg(const std::string& video_path) {
  int ends[2];
  // Close-on-exec matters for the writing end: a child holding a copy of it would never see its
  // input end, and close_pipe would wait for ever.
  if (::pipe2(ends, O_CLOEXEC) != 0) return fail("couldn't start ffmpeg");
  // A dead ffmpeg must show as a failed write, not end this process.
  ::signal(SIGPIPE, SIG_IGN);
  const std::string size = std::to_string(width_) + "x" + std::to_string(height_);
  const std::string rate = std::to_string(fps_);
  // "file:" keeps a path that begins with "-" or names a protocol a path.
  const std::string output = "file:" + video_path;
  // Raw video carries no header, so format, size and rate are told here and must match the bytes
  // add_video_rgba sends.
  const char* const arguments[] = {"ffmpeg",       "-loglevel",  "error",         "-y",
                                   "-f",           "rawvideo",   "-pixel_format", "rgba",
                                   "-video_size",  size.c_str(), "-framerate",    rate.c_str(),
                                   "-i",           "-",          "-c:v",          "libx264",
                                   "-preset",      "slow",       "-crf",          "12",
                                   "-pix_fmt",     "yuv420p",    "-movflags",     "+faststart",
                                   output.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The pipe's reading end becomes the child's only standard input; both
  // ends are closed on exec otherwise.
  posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
  pid_t child = -1;
  const int spawned = posix_spawnp(&child, "ffmpeg", &actions, nullptr,
                                   const_cast<char* const*>(arguments), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(ends[0]);
  // This process has given up its reading end by now; were it kept, writes after ffmpeg's death
  // would fill the pipe and block instead of failing.
  if (spawned != 0) {
    ::close(ends[1]);
    return fail("couldn't start ffmpeg");
  }
  pipe_ = ends[1];
  ffmpeg_ = child;
  return true;
}

bool media_recorder::start(const std::string& folder, int width, int height, int fps) {
  if (pipe_ >= 0 || wav_) return fail("recording already started");
  std::error_code made;
  std::filesystem::create_directories(folder, made);
  if (made) return fail("couldn't create " + folder + ": " + made.message());
  // Clearing the lowest bit rounds down to even, as yuv420p halves both directions: 641 becomes
  // 640, and 1 becomes 0 and is refused below.
  width_ = width & ~1;
  height_ = height & ~1;
  fps_ = fps;
  if (width_ <= 0 || height_ <= 0) return fail("renderer output is too small");
  const std::string video_path = folder + "/video.mp4";
  if (!recording_path_allowed(video_path))
    return fail("recording path contains unsupported shell characters");
  std::error_code absolute_failed;
  const std::string absolute = std::filesystem::absolute(video_path, absolute_failed).string();
  if (absolute_failed) return fail("couldn't start ffmpeg");
  // The WAV file first: a folder where it cannot be made starts no ffmpeg.
  const std::string wav_path = folder + "/sound.wav";
  wav_ = std::fopen(wav_path.c_str(), "wb");
  if (!wav_) return fail("couldn't create " + wav_path);
  data_bytes_ = 0;
  if (!start_ffmpeg(absolute)) {
    std::fclose(wav_);
    wav_ = nullptr;
    return false;
  }
  // Written with a size of 0 for now, it puts the first sample at byte 44.
  if (!update_wav_header()) return fail("couldn't write the WAV header");
  return true;
}

bool media_recorder::add_video_frame(kxr::renderer& renderer) {
  if (!recording()) return fail("recording is not active");
  int output_width = 0;
  int output_height = 0;
  if (!renderer.output_size(output_width, output_height))
    return fail(std::string("couldn't read the rendered frame: ") + SDL_GetError());
  // ffmpeg was told one fixed frame size, so a larger output is cropped but a smaller one cannot
  // fill the frame.
  if (output_width < width_ || output_height < height_)
    return fail("renderer output changed size during recording");
  const size_t pitch = static_cast<size_t>(width_) * 4;
  std::vector<uint8_t> pixels(pitch * static_cast<size_t>(height_));
  const SDL_Rect area{0, 0, width_, height_};
  // The output's own pixels, whatever logical size the drawing used; abgr8888
  // is red, green, blue, alpha in memory: ffmpeg's "rgba".
  int logical_width = 0;
  int logical_height = 0;
  renderer.logical_size(logical_width, logical_height);
  renderer.set_logical_size(0, 0);
  const bool read = renderer.read_pixels(&area, kxr::pixel_format::abgr8888, pixels.data(),
                                         static_cast<int>(pitch));
  // Restored before the result is looked at, so a failed read also leaves the renderer's logical
  // size as it was.
  renderer.set_logical_size(logical_width, logical_height);
  if (!read) return fail(std::string("couldn't read the rendered frame: ") + SDL_GetError());
  return add_video_rgba(pixels.data(), pitch);
}

bool media_recorder::add_video_rgba(const uint8_t* pixels, size_t pitch) {
  if (!recording()) return fail("recording is not active");
  const size_t row = static_cast<size_t>(width_) * 4;
  // Rows without gaps go out in one piece. Otherwise the padding is skipped: width 640 has 2560
  // bytes a row, so a pitch of 2816 leaves out 256.
  if (pitch == row) {
    if (!write_all(pipe_, pixels, row * static_cast<size_t>(height_)))
      return fail("ffmpeg stopped accepting video frames");
    return true;
  }
  for (int y = 0; y < height_; ++y)
    if (!write_all(pipe_, pixels + pitch * static_cast<size_t>(y), row))
      return fail("ffmpeg stopped accepting video frames");
  return true;
}

bool media_recorder::write_wav(const void* bytes, size_t size) {
  return std::fwrite(bytes, 1, size, wav_) == size;
}

bool media_recorder::add_audio(const std::vector<int16_t>& samples) {
  // No open file counts as success here, while add_silence reports it as an error.
  if (!wav_ || samples.empty()) return true;
  const uint64_t bytes = samples.size() * sizeof(int16_t);
  // Checked in 64 bits before anything is written, so the 32-bit count cannot wrap.
  if (data_bytes_ + bytes > largest_data_bytes)
    return fail("WAV recording exceeds the 4 GiB RIFF limit");
  std::vector<uint8_t> little(bytes);
  for (size_t n = 0; n < samples.size(); ++n) {
    const auto value = static_cast<uint16_t>(samples[n]);
    little[2 * n] = static_cast<uint8_t>(value);
    little[2 * n + 1] = static_cast<uint8_t>(value >> 8);
  }
  if (!write_wav(little.data(), little.size())) return fail("couldn't write WAV audio");
  data_bytes_ += static_cast<uint32_t>(bytes);
  return true;
}

bool media_recorder::add_silence(unsigned long long frames) {
  // At four bytes a frame, 2^62 frames would multiply to 2^64 and wrap to 0.
  if (frames >= (1ull << 62)) return fail("silent WAV audio size overflow");
  if (!wav_) return fail("WAV output is not open");
  const unsigned long long bytes = frames * bytes_per_sample_frame;
  if (data_bytes_ + bytes > largest_data_bytes)
    return fail("WAV recording exceeds the 4 GiB RIFF limit");
  static const std::array<uint8_t, 4096> zeros{};
  // One second, 192000 bytes, goes out as 46 full pieces and a last one of 3584 bytes.
  for (unsigned long long left = bytes; left > 0;) {
    const size_t piece = static_cast<size_t>(std::min<unsigned long long>(left, zeros.size()));
    if (!write_wav(zeros.data(), piece)) return fail("couldn't write silent WAV audio");
    left -= piece;
  }
  data_bytes_ += static_cast<uint32_t>(bytes);
  return true;
}

bool media_recorder::update_wav_header() {
  if (!wav_) return false;
  const std::vector<uint8_t> header = wav_header(data_bytes_);
  // The seek back to the end is needed because later samples would otherwise overwrite the first
  // ones.
  if (std::fseek(wav_, 0, SEEK_SET) != 0 || !write_wav(header.data(), header.size()) ||
      std::fseek(wav_, 0, SEEK_END) != 0)
    return fail("couldn't update the WAV header");
  return true;
}

void media_recorder::close_wav(bool& result) {
  if (!wav_) return;
  const bool header = update_wav_header();
  const bool closed = std::fclose(wav_) == 0;
  // Cleared even when closing failed, since a FILE may not be used again after fclose.
  wav_ = nullptr;
  if (!closed) {
    fail("couldn't finish WAV audio");
    result = false;
  } else if (!header) {
    // update_wav_header has stored its own error already.
    result = false;
  }
}

void media_recorder::close_pipe(bool& result) {
  if (pipe_ < 0) return;
  ::close(pipe_);
  // Closing the pipe is what tells ffmpeg that its input has ended, so it must come before the
  // wait.
  pipe_ = -1;
  int status = 0;
  pid_t waited = -1;
  do {
    waited = ::waitpid(ffmpeg_, &status, 0);
  } while (waited < 0 && errno == EINTR);
  ffmpeg_ = -1;
  // An ffmpeg killed by a signal counts as failed, just like a nonzero exit code.
  if (waited < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fail("ffmpeg did not finish successfully");
    result = false;
  }
}

bool media_recorder::finish() {
  // Starting from the stored error makes a repeated call give false again after a failure, though
  // nothing is left to close.
  bool result = error_.empty();
  close_wav(result);
  close_pipe(result);
  return result;
}
