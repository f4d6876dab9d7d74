// The game's sound on the default playback device: one queue of signed 16-bit
// stereo samples at 48 kHz that each machine frame's sound joins, with the
// master gain applied on the way in. How much is queued is the loop clock's
// reference, so a device that stalls is reopened.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

#include "host/pacing/playback_keepalive.h"

class sound_output {
 public:
  sound_output() = default;
  sound_output(const sound_output&) = delete;
  sound_output& operator=(const sound_output&) = delete;
  ~sound_output() { close(); }

  // Opens the default playback device, resumed (unless `keep_paused`). False
  // when it could not: SDL's error says why, and the output stays closed.
  bool open(float gain, bool keep_paused = false);
  void close();
  bool is_open() const { return device_ != 0; }

  // Bytes waiting to be played; 0 when closed.
  int queued() const;
  // Queues the samples with the gain; false (SDL's error set) when refused.
  bool queue(const std::vector<int16_t>& samples);
  void clear();
  // Drops what is queued after a clock gap, keeping the device open: only a
  // device that then stops playing is reopened by the keep-alive.
  void restart_queue(uint64_t now_ms);
  void pause(bool paused);
  // The device is open and paused.
  bool paused() const;
  float gain() const { return gain_; }
  // The gain of what is queued from now on (also after a reopen).
  void set_gain(float gain) { gain_ = gain; }

  // The keep-alive, once a pass: reopens the device when it stalls, after a
  // suspension (`resuming`), or every 2 s while none is open. True when it
  // reopened or tried to; the caller then restarts the pacing.
  bool reopen_stalled_playback(bool expect_playing, uint64_t now_ms, bool resuming,
                               bool keep_paused);

 private:
  SDL_AudioDeviceID device_ = 0;
  float gain_ = 1.0f;
  playback_keepalive keepalive_;
  std::vector<int16_t> scaled_;
};
