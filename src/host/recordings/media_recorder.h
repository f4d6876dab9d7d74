// The video and WAV recording of a run: the presented pictures go as raw
// RGBA frames through a pipe into an ffmpeg child process, which writes
// "video.mp4"; the board's sound goes into "sound.wav" beside it (16-bit
// stereo at 48 kHz). The loop decides when to start and what to add; the
// first error stops every later add and stays for its message.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kxr {
class renderer;
}

class media_recorder {
 public:
  media_recorder() = default;
  ~media_recorder();
  media_recorder(const media_recorder&) = delete;
  media_recorder& operator=(const media_recorder&) = delete;

  // Creates `folder`, opens its sound.wav and starts ffmpeg on its
  // video.mp4 at the even size below `width` x `height` and `fps` frames a
  // second. ffmpeg runs from the search path with an argument vector, the
  // path made absolute and given as "file:" + path, the pipe its standard
  // input.
  bool start(const std::string& folder, int width, int height, int fps);
  // The renderer's output now as one video frame (its top-left part when larger).
  bool add_video_frame(kxr::renderer& renderer);
  // One video frame of `height` rows of RGBA bytes, `pitch` bytes apart.
  bool add_video_rgba(const uint8_t* pixels, size_t pitch);
  // Interleaved stereo samples at 48,000 sample frames a second.
  bool add_audio(const std::vector<int16_t>& samples);
  // That many silent sample frames.
  bool add_silence(unsigned long long frames);
  bool update_wav_header();
  // Closes the WAV file (its header brought up to date) and the pipe, and
  // waits for ffmpeg; true when no error is stored. Again: closes nothing.
  bool finish();

  bool recording() const { return pipe_ >= 0 && wav_ != nullptr; }
  const std::string& error() const { return error_; }
  int width() const { return width_; }
  int height() const { return height_; }
  int fps() const { return fps_; }
  uint32_t data_bytes() const { return data_bytes_; }

 private:
  bool fail(const std::string& error);
  bool start_ffmpeg(const std::string& video_path);
  bool write_wav(const void* bytes, size_t size);
  void close_wav(bool& result);
  void close_pipe(bool& result);

  int pipe_ = -1;  // ffmpeg's standard input
  pid_t ffmpeg_ = -1;
  std::FILE* wav_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  int fps_ = 0;
  uint32_t data_bytes_ = 0;
  std::string error_;
};

// The 44-byte header of a 16-bit stereo 48 kHz WAV file with `data_bytes`
// of samples.
std::vector<uint8_t> wav_header(uint32_t data_bytes);

// Whether every character of a recording path is one the folder may use:
// ASCII letters and digits, blank, "-", ".", "/", ":", backslash and "_".
bool recording_path_allowed(const std::string& path);

// KX_RECORD_FROM and KX_RECORD_TO: absent leaves `out`; a whole decimal
// number of at least 0 goes into `out`; anything else prints "record:
// invalid NAME value 'TEXT'" and gives false.
bool read_record_frame(const char* name, const char* text, long long& out);
