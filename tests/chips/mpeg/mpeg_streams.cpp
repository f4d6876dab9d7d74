/*
 * Encodes short synthetic signals to MP2 with external command-line encoders, decodes such streams
 * with libmpg123 and measures how far two sample lists differ. A recipe flows through
 * source_filter(), which writes the signal as an ffmpeg expression, and name_of(), which gives the
 * file name the finished stream is cached under. make_stream() runs the encoders only when that
 * file does not exist yet, so the folder on disk is the state shared between calls and processes.
 * Failures surface as std::runtime_error.
 */
#include "chips/mpeg/mpeg_streams.h"

#include <mpg123.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>

namespace mpeg_test {

namespace {

namespace fs = std::filesystem;

// The folder is a compile-time macro. create_directories() does nothing when it already exists, so
// this may run on every call.
fs::path stream_dir() {
  fs::path dir = KX_MPEG_STREAM_DIR;
  fs::create_directories(dir);
  return dir;
}

// The shell's "command -v" exits with 0 only when it finds the program. The name goes into the
// command unquoted, so it must be a plain word.
bool have_program(const char* program) {
  const std::string probe = std::string("command -v ") + program + " >/dev/null 2>&1";
  return std::system(probe.c_str()) == 0;
}

// Anything but exit status 0 throws, with the whole command in the message so that it can be
// repeated by hand.
void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    throw std::runtime_error("mpeg test streams: command failed: " + command);
  }
}

// Tones across the band, a sweep and a little noise, different on the two
// sides, so that every subband carries signal.
std::string source_filter(const recipe& stream) {
  // The sweep's phase is (300+4000*t)*t, so its momentary frequency is 300+8000*t: 12300 Hz after
  // 1.5 s. The right side's sweep falls as 9000-5000*t. The amplitudes add up to less than 0.5 on
  // either side, which rules out clipping.
  const char* left =
      "0.22*sin(2*PI*440*t)+0.12*sin(2*PI*2650*t)+0.08*sin(2*PI*(300+4000*t)*t)"
      "+0.05*sin(2*PI*11025*t)+0.03*(random(1)-0.5)";
  const char* right =
      "0.2*sin(2*PI*660*t+1)+0.1*sin(2*PI*5300*t)+0.06*sin(2*PI*(9000-2500*t)*t)"
      "+0.04*sin(2*PI*150*t)+0.03*(random(2)-0.5)";
  // Only 'm' drops the second expression; every other mode letter yields two channels, separated
  // by "|" in aevalsrc.
  const bool mono = stream.mode == 'm';
  if (stream.tone_hz != 0) {
    const std::string tone = "0.5*sin(2*PI*" + std::to_string(stream.tone_hz) + "*t)";
    return "aevalsrc='" + tone + (mono ? "" : "|" + tone) + "':s=" + std::to_string(stream.rate) +
           ":d=" + std::to_string(stream.seconds);
  }
  return std::string("aevalsrc='") + left + (mono ? "" : std::string("|") + right) +
         "':s=" + std::to_string(stream.rate) + ":d=" + std::to_string(stream.seconds);
}

}  // namespace

// The name is the cache key, so every field that changes the stream must appear in it. A change to
// source_filter() or to the encoder options does not alter the name, and files already in the
// folder keep being used until they are deleted.
std::string name_of(const recipe& stream) {
  std::string name = stream.tool == encoder::ffmpeg ? "ffmpeg" : "twolame";
  name += "_" + std::to_string(stream.rate) + "_" + stream.mode + "_" + std::to_string(stream.kbps);
  if (stream.crc) name += "_crc";
  if (stream.free_format) name += "_free";
  if (stream.tone_hz != 0) name += "_tone" + std::to_string(stream.tone_hz);
  // The default length is left out of the name. Others are cut to whole milliseconds, 0.25 giving
  // "_250ms", so lengths that differ by less share a file.
  if (stream.seconds != 1.5)
    name += "_" + std::to_string(static_cast<int>(stream.seconds * 1000)) + "ms";
  return name;
}

std::vector<uint8_t> make_stream(const recipe& stream) {
  const fs::path dir = stream_dir();
  const fs::path target = dir / (name_of(stream) + ".mp2");
  if (!fs::exists(target)) {
    if (!have_program("ffmpeg")) {
      throw std::runtime_error(
          "mpeg test streams: ffmpeg is not installed (Debian package ffmpeg)");
    }
    // Concurrent test processes may make the same stream: each writes its own
    // file and renames it into place.
    const std::string unique = "." + std::to_string(getpid());
    // The process id goes before the extension, as in "twolame_48000_j_64.1234.mp2".
    const fs::path partial = dir / (name_of(stream) + unique + ".mp2");
    // -y overwrites a partial file left by an earlier process with the same id instead of asking.
    // The filter stands in double quotes for the shell, which leaves its single quotes for ffmpeg.
    const std::string quiet =
        "ffmpeg -hide_banner -loglevel error -y -f lavfi -i \"" + source_filter(stream) + "\" ";
    if (stream.tool == encoder::ffmpeg) {
      // The mode letter is not passed on: the channel count follows from the source filter.
      run(quiet + "-c:a mp2 -b:a " + std::to_string(stream.kbps) + "k -f mp2 \"" +
          partial.string() + "\"");
    } else {
      if (!have_program("twolame")) {
        throw std::runtime_error(
            "mpeg test streams: twolame is not installed (Debian package twolame)");
      }
      // twolame gets its input as a 16-bit WAV file that ffmpeg renders first.
      const fs::path wav = dir / (name_of(stream) + unique + ".wav");
      run(quiet + "-c:a pcm_s16le -f wav \"" + wav.string() + "\"");
      std::string options =
          " --quiet -m " + std::string(1, stream.mode) + " -b " + std::to_string(stream.kbps);
      if (stream.crc) options += " -p";
      if (stream.free_format) options += " --freeformat";
      run("twolame" + options + " \"" + wav.string() + "\" \"" + partial.string() + "\"");
      fs::remove(wav);
    }
    // The rename stays within one folder, so other processes see either no target or a complete
    // one.
    fs::rename(partial, target);
  }
  std::ifstream in(target, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  // A file that could not be opened also reads as empty and ends here.
  if (bytes.empty()) throw std::runtime_error("mpeg test streams: empty stream " + target.string());
  return bytes;
}

decoded reference_decode(const std::vector<uint8_t>& stream) {
  int error = MPG123_OK;
  mpg123_handle* handle = mpg123_new(nullptr, &error);
  if (handle == nullptr) throw std::runtime_error("libmpg123: no decoder handle");
  decoded result;
  try {
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    // Clears all output formats, then allows just 16-bit output at three rates, so the decoder
    // cannot pick an encoding that the cast below would misread.
    mpg123_format_none(handle);
    for (long rate : {32000L, 44100L, 48000L}) {
      mpg123_format(handle, rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    }
    if (mpg123_open_feed(handle) != MPG123_OK) throw std::runtime_error("libmpg123: open failed");
    if (mpg123_feed(handle, stream.data(), stream.size()) != MPG123_OK) {
      throw std::runtime_error("libmpg123: feed failed");
    }
    std::vector<unsigned char> chunk(1 << 16);
    for (;;) {
      size_t done = 0;
      const int status = mpg123_read(handle, chunk.data(), chunk.size(), &done);
      const auto* samples = reinterpret_cast<const int16_t*>(chunk.data());
      // done counts bytes, two to a sample. The samples are stored before the status is looked at,
      // so those that arrive with a final status are kept.
      result.samples.insert(result.samples.end(), samples, samples + done / 2);
      if (status == MPG123_NEW_FORMAT) {
        long rate = 0;
        int channels = 0, encoding = 0;
        mpg123_getformat(handle, &rate, &channels, &encoding);
        result.rate = static_cast<int>(rate);
        result.channels = channels;
        continue;
      }
      if (status == MPG123_OK) continue;
      // The whole stream was fed at once, so a request for more input means that the end has been
      // reached.
      if (status == MPG123_NEED_MORE || status == MPG123_DONE) break;
      throw std::runtime_error(std::string("libmpg123: ") + mpg123_strerror(handle));
    }
  } catch (...) {
    // The handle is a plain C resource, so it has to be freed by hand before the exception travels
    // on.
    mpg123_delete(handle);
    throw;
  }
  mpg123_delete(handle);
  return result;
}

comparison compare(const std::vector<int16_t>& ours, const std::vector<int16_t>& reference) {
  comparison result;
  result.compared = std::min(ours.size(), reference.size());
  double signal = 0.0, noise = 0.0;
  for (size_t i = 0; i < result.compared; ++i) {
    // The operands are promoted to int, so even 32767 - (-32768) = 65535 fits.
    const int difference = ours[i] - reference[i];
    result.max_difference = std::max(result.max_difference, std::abs(difference));
    signal += static_cast<double>(reference[i]) * reference[i];
    noise += static_cast<double>(difference) * difference;
  }
  // Zero noise would divide by zero; it also occurs when the common length is 0. A reference of
  // constant 1000 with an error of 1 gives 10*log10(1000000) = 60 dB.
  result.snr_db =
      noise == 0.0 ? std::numeric_limits<double>::infinity() : 10.0 * std::log10(signal / noise);
  return result;
}

}  // namespace mpeg_test
