#include "sound/board/kxaudio.h"

#include <cstddef>

kxaudio::kxaudio(std::vector<unsigned char>& program, std::vector<unsigned char>& samples1,
                 std::vector<unsigned char>& samples2)
    : program_(program), samples1_(samples1), samples2_(samples2) {}

kxaudio::~kxaudio() = default;

void kxaudio::attach_mpeg_board(std::vector<unsigned char>& program,
                                std::vector<unsigned char>& data) {
  mpeg_program_ = &program;
  mpeg_data_ = &data;
}

void kxaudio::reset() {
  command_queue.clear();
  reply_queue.clear();
}

void kxaudio::run(double microseconds, std::vector<int16_t>& out) {
  if (!(microseconds > 0.0)) return;
  const double frames = microseconds * output_rate / 1000000.0 + output_carry_;
  const auto whole = static_cast<long long>(frames);
  output_carry_ = frames - static_cast<double>(whole);
  out.insert(out.end(), static_cast<size_t>(whole) * 2, int16_t{0});
}
