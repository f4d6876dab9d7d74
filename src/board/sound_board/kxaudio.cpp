/*
 * Turns a span of time into 48 kHz stereo by running a 68000 and its sound chips for that long. A
 * run latches at most one queued command byte, executes the processor, then lets each source
 * append samples at its own rate to a float stream, which the mix resamples by linear
 * interpolation. Fractions of cycles and samples carry into the next run, so short calls add up
 * correctly. The processor core holds one board's state at a time, so code touching it first makes
 * this board current and afterwards saves the context.
 */
#include "board/sound_board/kxaudio.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "board/mpeg_board/mpeg_board.h"
#include "chips/m68k/m68k.h"

namespace {

constexpr float fm_gain = 0.3f;

// The MPEG board on its Z80, as the mix's MPEG input.
class mpeg_board_input final : public kxaudio_mpeg_input {
 public:
  mpeg_board_input(const std::vector<unsigned char>& program,
                   const std::vector<unsigned char>& data)
      : board_(program, data) {}
  void reset() override { board_.reset(); }
  void command(uint8_t byte) override { board_.send_command(byte); }
  void run(double microseconds, std::vector<float>& left, std::vector<float>& right) override {
    board_.run(microseconds, left, right);
  }

 private:
  mpeg_board board_;
};

// Linear interpolation of a stream at position x; the last sample holds.
float interpolate(const std::vector<float>& s, double x) {
  // The empty check comes first because size() - 1 would wrap. With samples 0, 4, 8, x = 1.25
  // gives 4 + 0.25 * 4 = 5, and x = 5 clamps both indices to give 8.
  if (s.empty()) return 0.0f;
  const double i = std::floor(x);
  const double f = x - i;
  const size_t last = s.size() - 1;
  const size_t i0 = std::min(static_cast<size_t>(std::max(i, 0.0)), last);
  const size_t i1 = std::min(static_cast<size_t>(std::max(i + 1, 0.0)), last);
  return static_cast<float>((s[i1] - s[i0]) * f + s[i0]);
}

// Moves a stream pair on by m output samples, keeping the last sample.
void advance(std::vector<float>& left, std::vector<float>& right, double& position, double step,
             int m) {
  position += step * m;
  if (position < 1) return;
  const size_t n = left.size();
  // At most n - 1 samples go, and the position keeps the rest: at 2.4 with two samples, one is
  // dropped and 1.4 remains, so the last sample holds until more arrive.
  const size_t d = n == 0 ? 0 : std::min(static_cast<size_t>(std::floor(position)), n - 1);
  left.erase(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(d));
  right.erase(right.begin(),
              right.begin() + static_cast<std::ptrdiff_t>(std::min(d, right.size())));
  position -= static_cast<double>(d);
}

}  // namespace

// Boards keep their own copy of the 68000 state up to date after every call
// that runs the core, so a board may move between threads and nothing is
// saved on behalf of another board.
thread_local kxaudio* kxaudio::current_ = nullptr;

kxaudio::kxaudio(std::vector<unsigned char>& program, std::vector<unsigned char>& samples1,
                 std::vector<unsigned char>& samples2, const sound_switches& switches)
    : program_(program),
      samples1_(samples1),
      samples2_(samples2),
      ram_(65536, 0),
      pcm1_(10000000, 28, 224, [this](uint32_t a) { return read_sample(0, a); }),
      pcm2_(10000000, 28, 224, [this](uint32_t a) { return read_sample(1, a); }) {
  pcm1_.start();
  pcm2_.start();
  m68k_start_up();
  m68k_select_cpu(1);
  context_.resize(m68k_context_bytes());
  m68k_save_context(context_.data());
  set_memory_pages();
  set_bus();
  current_ = this;
  live_on_ = std::this_thread::get_id();
  m68k_set_memory_pages(&pages_);
  m68k_set_bus(&bus_);
  idle_skip_enabled_ = !switches.no_idle_skip;
}

kxaudio::~kxaudio() {
  mpeg_.reset();
  // The core points at this object's pages and bus, so they are detached before those members are
  // destroyed.
  if (current_ == this) {
    current_ = nullptr;
    m68k_set_memory_pages(nullptr);
    m68k_set_bus(nullptr);
    m68k_idle_flags = nullptr;
  }
}

void kxaudio::attach_mpeg_board(std::vector<unsigned char>& program,
                                std::vector<unsigned char>& data) {
  mpeg_ = std::make_unique<mpeg_board_input>(program, data);
}

void kxaudio::attach_mpeg_input(std::unique_ptr<kxaudio_mpeg_input> input) {
  mpeg_ = std::move(input);
}

void kxaudio::make_current() {
  const std::thread::id here = std::this_thread::get_id();
  // Both tests are needed: current_ is per thread, so it can still name this board here after the
  // board has run on another thread and left this core's state stale.
  if (current_ == this && live_on_ == here) return;
  m68k_load_context(context_.data());
  m68k_set_memory_pages(&pages_);
  m68k_set_bus(&bus_);
  current_ = this;
  live_on_ = here;
}

void kxaudio::save_context() {
  m68k_save_context(context_.data());
}

void kxaudio::update_irq() {
  make_current();
  m68k_set_irq_level(latch_ >= 0 ? 2 : 0);
  save_context();
}

void kxaudio::reset() {
  make_current();
  std::fill(ram_.begin(), ram_.end(), 0);
  command_queue.clear();
  reply_queue.clear();
  latch_ = -1;
  bank1_ = bank2_ = 0;
  pcm1_.reset();
  pcm2_.reset();
  ym_.chip.reset();
  // The pages go in before the 68000 reset, which takes its stack pointer and program counter from
  // the bottom of memory.
  set_memory_pages();
  m68k_reset();
  m68k_set_irq_level(0);
  if (mpeg_) mpeg_->reset();
  mpeg_left_.assign(2, 0.0f);
  mpeg_right_.assign(2, 0.0f);
  mpeg_position_ = 0;
  find_idle_loops();
  save_context();
}

void kxaudio::ym_glue::step(int32_t* out) {
  chip.generate(out);
  // A countdown that reaches 0 or below has expired; what it overran is
  // carried into the period the chip re-arms, so periods stay exact.
  for (int t = 0; t < 2; ++t) {
    if (countdown[t] < 0) continue;
    countdown[t] -= fm_clock / (fm_clock / opn2::clocks_per_sample);
    if (countdown[t] > 0) continue;
    const int64_t overrun = countdown[t];
    // Marking the timer stopped before telling the chip lets a re-arm, which arrives through
    // count_down, be told from a timer left idle.
    countdown[t] = -1;
    chip.timer_expired(t);
    // A new period of 1000 after an overrun of -40 becomes 960. The floor of 0 keeps a very short
    // period from looking stopped.
    if (countdown[t] >= 0) countdown[t] = std::max<int64_t>(countdown[t] + overrun, 0);
  }
}

void kxaudio::run(double microseconds, std::vector<int16_t>& out) {
  // The negated comparison also turns away NaN, which a plain test for <= 0 would let through.
  if (!(microseconds > 0.0) || !std::isfinite(microseconds)) return;
  // Long calls run a second at a time, within the 68000's cycle budget.
  for (; microseconds > 1e6; microseconds -= 1e6) run(1e6, out);
  make_current();
  set_memory_pages();

  // The next byte waits until the program has read the last one, since that read empties the latch
  // and drops the interrupt.
  if (latch_ < 0 && !command_queue.empty()) {
    latch_ = command_queue.front();
    command_queue.pop_front();
    m68k_set_irq_level(2);
  }

  const double cycles = microseconds * cpu_clock / 1000000.0 + cycle_carry_;
  arm_idle_loops();
  ++run_pass_;
  skipped_this_run_ = 0;
  const int32_t used = m68k_run(static_cast<int32_t>(cycles));
  // Skipped idle cycles count as elapsed time. The carry goes negative when the core overshoots:
  // 1000.5 wanted and 1004 used leaves -3.5, shortening the next run.
  cycle_carry_ = cycles - (static_cast<double>(used) + static_cast<double>(skipped_this_run_));
  save_context();

  const double pcm_rate = pcm1_.output_rate();
  // The mix must derive its FM step from this same rate, or the stream would slowly grow or run
  // dry.
  const uint32_t fm_rate = fm_clock / (opn2::clock_prescale * 24);
  const double pcm_samples = pcm_rate * microseconds / 1000000.0 + pcm_carry_;
  const auto n_pcm = static_cast<int>(pcm_samples);
  pcm_carry_ = pcm_samples - n_pcm;
  const double fm_samples = fm_rate * microseconds / 1000000.0 + fm_carry_;
  const auto n_fm = static_cast<int>(fm_samples);
  fm_carry_ = fm_samples - n_fm;

  if (n_pcm >= 1) {
    const auto n = static_cast<size_t>(n_pcm);
    pcm1_left_.resize(n);
    pcm1_right_.resize(n);
    pcm2_left_.resize(n);
    pcm2_right_.resize(n);
    pcm1_.generate(pcm1_left_.data(), pcm1_right_.data(), n_pcm);
    pcm2_.generate(pcm2_left_.data(), pcm2_right_.data(), n_pcm);
    for (size_t i = 0; i < n; ++i) {
      // Halving the sum keeps two full-scale chips within 16 bits at unity gains.
      pcm_left_.push_back((pcm1_left_[i] * music_gain + pcm2_left_[i] * effects_gain) * 0.5f);
      pcm_right_.push_back((pcm1_right_[i] * music_gain + pcm2_right_[i] * effects_gain) * 0.5f);
    }
  }
  const float fm_scale = music_gain * fm_gain;
  for (int i = 0; i < n_fm; ++i) {
    int32_t sample[2];
    ym_.step(sample);
    fm_left_.push_back(static_cast<float>(sample[0]) * fm_scale);
    fm_right_.push_back(static_cast<float>(sample[1]) * fm_scale);
  }
  if (mpeg_) {
    // Only the samples added by this call are scaled; older ones still waiting already carry the
    // gain.
    const size_t before_left = mpeg_left_.size(), before_right = mpeg_right_.size();
    mpeg_->run(microseconds, mpeg_left_, mpeg_right_);
    for (size_t i = before_left; i < mpeg_left_.size(); ++i) mpeg_left_[i] *= music_gain;
    for (size_t i = before_right; i < mpeg_right_.size(); ++i) mpeg_right_[i] *= music_gain;
  }

  // For 100 microseconds this is 4.8 frames: 4 are mixed and 0.8 carries, so the next such call
  // mixes 5.
  const double frames = microseconds * output_rate / 1000000.0 + output_carry_;
  const auto m = static_cast<int>(frames);
  output_carry_ = frames - m;
  mix(m, out);
}

void kxaudio::mix(int m, std::vector<int16_t>& out) {
  const double pcm_step = pcm1_.output_rate() / static_cast<double>(output_rate);
  const double fm_step = static_cast<double>(fm_clock / (opn2::clock_prescale * 24)) /
                         static_cast<double>(output_rate);
  // Each output frame moves two thirds of an MPEG sample, so frame 3 reads exactly 2 samples past
  // the start position.
  const double mpeg_step = mpeg_rate / output_rate;
  const bool with_mpeg = mpeg_ != nullptr;
  for (int k = 0; k < m; ++k) {
    const double pcm_x = pcm_step * k + pcm_position_;
    const double fm_x = fm_step * k + fm_position_;
    const double mpeg_x = mpeg_step * k + mpeg_position_;
    float left = interpolate(pcm_left_, pcm_x) + interpolate(fm_left_, fm_x);
    float right = interpolate(pcm_right_, pcm_x) + interpolate(fm_right_, fm_x);
    if (with_mpeg) {
      left += interpolate(mpeg_left_, mpeg_x);
      right += interpolate(mpeg_right_, mpeg_x);
    }
    // Clamping comes before the cast because converting an out-of-range float to an integer is
    // undefined.
    out.push_back(static_cast<int16_t>(std::clamp(left, -32768.0f, 32767.0f)));
    out.push_back(static_cast<int16_t>(std::clamp(right, -32768.0f, 32767.0f)));
  }
  advance(pcm_left_, pcm_right_, pcm_position_, pcm_step, m);
  advance(fm_left_, fm_right_, fm_position_, fm_step, m);
  if (with_mpeg) advance(mpeg_left_, mpeg_right_, mpeg_position_, mpeg_step, m);
}
