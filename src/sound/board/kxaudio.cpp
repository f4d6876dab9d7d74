#include "sound/board/kxaudio.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "sound/mpeg_board/mpeg_board.h"

namespace {

// Steps through the MPEG board's 32 kHz stream per 48 kHz output sample.
constexpr double mpeg_step = 0.6666666666666666;

// A stream read at fractional position x by linear interpolation, the last
// sample standing in for those not produced yet; an empty stream is silent.
float interpolate(const std::vector<float>& stream, double x) {
  if (stream.empty()) return 0.0f;
  const double whole = std::floor(x);
  const double fraction = x - whole;
  const size_t last = stream.size() - 1;
  const size_t i0 = std::min(static_cast<size_t>(whole), last);
  const size_t i1 = std::min(static_cast<size_t>(whole) + 1, last);
  return static_cast<float>((stream[i1] - stream[i0]) * fraction + stream[i0]);
}

// Moves a stream pair on by `step` x `count` samples, dropping the samples
// read past but always keeping the last.
void advance(std::vector<float>& left, std::vector<float>& right, double& position, double step,
             long long count) {
  position += step * static_cast<double>(count);
  if (position < 1.0 || left.empty()) return;
  const auto drop = std::min(static_cast<size_t>(std::floor(position)), left.size() - 1);
  left.erase(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(drop));
  right.erase(right.begin(), right.begin() + static_cast<std::ptrdiff_t>(drop));
  position -= static_cast<double>(drop);
}

int16_t clamp_sample(float value) {
  return static_cast<int16_t>(std::clamp(value, -32768.0f, 32767.0f));
}

}  // namespace

kxaudio::kxaudio(std::vector<unsigned char>& program, std::vector<unsigned char>& samples1,
                 std::vector<unsigned char>& samples2)
    : program_(program), samples1_(samples1), samples2_(samples2) {}

kxaudio::~kxaudio() = default;

void kxaudio::attach_mpeg_board(std::vector<unsigned char>& program,
                                std::vector<unsigned char>& data) {
  mpeg_board_ = std::make_unique<mpeg_board>(program, data);
}

void kxaudio::reset() {
  command_queue.clear();
  reply_queue.clear();
  if (mpeg_board_) mpeg_board_->reset();
  mpeg_left_.assign(2, 0.0f);
  mpeg_right_.assign(2, 0.0f);
  mpeg_position_ = 0.0;
}

void kxaudio::run(double microseconds, std::vector<int16_t>& out) {
  if (!(microseconds > 0.0)) return;
  if (mpeg_board_) {
    const size_t first = mpeg_left_.size();
    mpeg_board_->run(microseconds, mpeg_left_, mpeg_right_);
    for (size_t i = first; i < mpeg_left_.size(); ++i) {
      mpeg_left_[i] *= music_gain;
      mpeg_right_[i] *= music_gain;
    }
  }
  const double frames = microseconds * output_rate / 1000000.0 + output_carry_;
  const auto whole = static_cast<long long>(frames);
  output_carry_ = frames - static_cast<double>(whole);
  for (long long k = 0; k < whole; ++k) {
    const double x = mpeg_step * static_cast<double>(k) + mpeg_position_;
    out.push_back(clamp_sample(interpolate(mpeg_left_, x)));
    out.push_back(clamp_sample(interpolate(mpeg_right_, x)));
  }
  advance(mpeg_left_, mpeg_right_, mpeg_position_, mpeg_step, whole);
}
