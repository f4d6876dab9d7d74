/*
 * Turns a timed list of FM register writes into sound in two ways, through the opn2 chip and
 * through libgme. The register helpers map a channel and operator to a part and address.
 * render_ours() writes the events straight to the chip while timer_owner runs its timers, whereas
 * render_libgme() first packs them into a VGM file in memory with vgm(). Events must be in time
 * order, since both paths walk the list once, and now sets the length rendered.
 */
#include "chips/opn2/fm_stream.h"

#include <gme/gme.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace fm_test {

namespace {

// The registers hold the second and third operators in swapped order, so index 1 lies at +8 and
// index 2 at +4.
constexpr int slot_offset[4] = {0, 8, 4, 12};  // S1, S2, S3, S4

void put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}

}  // namespace

// Channel 4, operator 1 and base 0x40 give part 1, address 0x40 + 8 + 1 = 0x49.
void fm_stream::op(int channel, int op, uint8_t base, uint8_t data) {
  write(channel / 3, static_cast<uint8_t>(base + slot_offset[op] + channel % 3), data);
}

void fm_stream::channel_reg(int channel, uint8_t base, uint8_t data) {
  write(channel / 3, static_cast<uint8_t>(base + channel % 3), data);
}

// Register 0x28 in part 0 serves both parts. The channel code skips 3: channel 4 with all four
// operators is 0xf0 | 4 | 1 = 0xf5.
void fm_stream::key(int channel, int ops_mask) {
  write(0, 0x28, static_cast<uint8_t>(ops_mask << 4 | (channel / 3) << 2 | channel % 3));
}

std::vector<uint8_t> fm_stream::vgm() const {
  std::vector<uint8_t> v(0x40, 0);
  std::memcpy(v.data(), "Vgm ", 4);
  put32(v, 0x08, 0x150);
  put32(v, 0x2c, 8000000);
  // VGM offsets count from their own field, so data starting at 0x40 is stored as 0x0c.
  put32(v, 0x34, 0x40 - 0x34);
  uint32_t time = 0;
  auto wait_until = [&](uint32_t t) {
    while (time < t) {
      // One wait command holds 16 bits, so 70000 becomes waits of 65535 and 4465.
      const uint32_t n = std::min<uint32_t>(t - time, 65535);
      v.push_back(0x61);
      v.push_back(static_cast<uint8_t>(n));
      v.push_back(static_cast<uint8_t>(n >> 8));
      time += n;
    }
  };
  for (const event& e : events) {
    wait_until(e.time);
    v.push_back(static_cast<uint8_t>(0x52 + e.part));
    v.push_back(e.address);
    v.push_back(e.data);
  }
  wait_until(now);
  v.push_back(0x66);
  // The file size and total time go in last, once the commands are complete.
  put32(v, 0x04, static_cast<uint32_t>(v.size() - 4));
  put32(v, 0x18, now);
  return v;
}

// A negative countdown means that the timer is stopped. It is cleared before timer_expired(),
// which may set it anew; the overshoot is then taken off the new period so that no drift builds
// up. A timer 40 clocks late and set to 1000 starts at 960.
void timer_owner::step(opn2& chip, int32_t* out) {
  chip.generate(out);
  for (int t = 0; t < 2; ++t) {
    if (countdown[t] < 0) continue;
    countdown[t] -= opn2::clocks_per_sample;
    if (countdown[t] > 0) continue;
    const int64_t carried = countdown[t];
    countdown[t] = -1;
    chip.timer_expired(t);
    if (countdown[t] >= 0) countdown[t] += carried;
  }
}

stereo render_ours(const fm_stream& stream) {
  timer_owner owner;
  opn2 chip(owner.record());
  chip.reset();
  stereo s;
  s.rate = fm_rate;
  const auto total = static_cast<uint64_t>(stream.now * fm_rate / vgm_rate);
  size_t next = 0;
  for (uint64_t n = 0; n < total; ++n) {
    // Event times are scaled to chip samples and rounded down; every event due by sample n is
    // written before that sample is generated.
    while (next < stream.events.size() &&
           static_cast<uint64_t>(stream.events[next].time * fm_rate / vgm_rate) <= n) {
      const fm_stream::event& e = stream.events[next++];
      // Each part has an address port followed by a data port, so part 1 uses ports 2 and 3.
      chip.write(e.part * 2, e.address);
      chip.write(e.part * 2 + 1, e.data);
    }
    int32_t out[2];
    owner.step(chip, out);
    s.left.push_back(out[0] / 32768.0);
    s.right.push_back(out[1] / 32768.0);
  }
  return s;
}

stereo render_libgme(const fm_stream& stream) {
  const std::vector<uint8_t> file = stream.vgm();
  Music_Emu* emu = nullptr;
  if (gme_err_t e = gme_open_data(file.data(), static_cast<long>(file.size()), &emu, libgme_rate))
    throw std::runtime_error(std::string("libgme: ") + e);
  // Without this, libgme would skip silence at the start and could end the track at a long quiet
  // stretch.
  gme_ignore_silence(emu, 1);
  gme_set_autoload_playback_limit(emu, 0);
  gme_start_track(emu, 0);
  std::vector<short> pcm(static_cast<size_t>(uint64_t{stream.now} * libgme_rate / vgm_rate) * 2);
  // Played in small pieces: one long call stops short of the whole length.
  for (size_t at = 0; at < pcm.size(); at += 4096) {
    // The count is in single values, not stereo pairs, and must be even; 4096 and the doubled
    // buffer size keep it so.
    gme_play(emu, static_cast<int>(std::min<size_t>(4096, pcm.size() - at)), pcm.data() + at);
  }
  gme_delete(emu);
  stereo s;
  s.rate = libgme_rate;
  for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
    s.left.push_back(pcm[i] / 32768.0);
    s.right.push_back(pcm[i + 1] / 32768.0);
  }
  return s;
}

}  // namespace fm_test
