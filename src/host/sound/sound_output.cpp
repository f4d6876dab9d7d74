/*
 * Pushes 16-bit stereo samples into SDL's own queue instead of serving a callback, scaling them by
 * the gain on the way. A device id of 0 stands for closed throughout: queueing then fails, while
 * the size query and the clearing and pausing calls do without SDL. Reopening runs through the
 * same opening path with the remembered gain, and the keep-alive state outlives each device.
 */
#include "host/sound/sound_output.h"

#include <algorithm>
#include <cmath>

#include "base/log/log.h"

bool sound_output::open(float gain, bool keep_paused) {
  close();
  // Stored before the device is tried, so that a failed opening still leaves the gain for the next
  // retry.
  gain_ = gain;
  SDL_AudioSpec want{};
  want.freq = 48000;
  want.format = AUDIO_S16LSB;
  want.channels = 2;
  // 20 ms a device period: a whole number of milliseconds, which drivers
  // that pace themselves in milliseconds (SDL's file writer) keep exactly,
  // and well below the three machine frames the loop keeps queued.
  want.samples = 960;
  SDL_AudioSpec have{};
  // No callback: the samples are queued. SDL converts when the device differs.
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device_ == 0) return false;
  // SDL opens a device paused; without this call the queued samples would wait unplayed.
  if (!keep_paused) SDL_PauseAudioDevice(device_, 0);
  return true;
}

void sound_output::close() {
  if (device_ != 0) SDL_CloseAudioDevice(device_);
  device_ = 0;
}

int sound_output::queued() const {
  // A stereo frame takes 4 bytes, so one device period of 960 frames counts as 3840 bytes, or 20
  // ms.
  return device_ != 0 ? static_cast<int>(SDL_GetQueuedAudioSize(device_)) : 0;
}

bool sound_output::queue(const std::vector<int16_t>& samples) {
  // SDL_SetError returns -1, so the comparison gives false with the error text set.
  if (device_ == 0) return SDL_SetError("no playback device") == 0;
  const int16_t* data = samples.data();
  if (gain_ != 1.0f) {
    scaled_.resize(samples.size());
    // Clamping keeps loud samples from wrapping: 30000 at a gain of 1.5 would be 45000 and becomes
    // 32767.
    for (size_t i = 0; i < samples.size(); ++i)
      scaled_[i] = static_cast<int16_t>(
          std::clamp(std::lround(samples[i] * gain_), long{INT16_MIN}, long{INT16_MAX}));
    data = scaled_.data();
  }
  // SDL copies the bytes, so scaled_ can be overwritten by the next call.
  return SDL_QueueAudio(device_, data, static_cast<Uint32>(samples.size() * sizeof(int16_t))) == 0;
}

void sound_output::clear() {
  if (device_ != 0) SDL_ClearQueuedAudio(device_);
}

void sound_output::restart_queue(uint64_t now_ms) {
  clear();
  playback_queue_restarted(keepalive_, now_ms);
}

void sound_output::pause(bool paused) {
  if (device_ != 0) SDL_PauseAudioDevice(device_, paused ? 1 : 0);
}

bool sound_output::paused() const {
  return device_ != 0 && SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_PAUSED;
}

bool sound_output::reopen_stalled_playback(bool expect_playing, uint64_t now_ms, bool resuming,
                                           bool keep_paused) {
  const char* reason = playback_reopen_reason(keepalive_, {.stream = is_open(),
                                                           .queued = queued(),
                                                           .expect_playing = expect_playing,
                                                           .now_ms = now_ms,
                                                           .resuming = resuming});
  if (!reason) return false;
  log_event("sound", "sound: %s; reopening the default playback device\n", reason);
  // open() closes the old device first, which drops whatever it still had queued.
  if (!open(gain_, keep_paused))
    log_once({"sound", "cannot restart playback"},
             "sound: cannot restart playback: %s (will retry)\n", SDL_GetError());
  return true;
}
