// The cabinets' sound mix, the frame timings with their percentiles, and the
// LAN hold's countdown.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/session/session_frame_stats.h"
#include "host/session/session_holds.h"
#include "host/session/session_mix.h"

namespace {

// Checks the arithmetic of three small helpers with tables of input and expected output.
// mix_cabinet_sound scales each cabinet by its volume, adds them and divides by the number of
// cabinets. The frame statistics gather start times and CPU times into one struct, from which late
// and slow frames are counted, and the LAN functions turn a hold state into a number and a text.
TEST(session_mix, mixes_each_cabinet_at_its_volume_over_the_cabinet_count) {
  struct row {
    const char* name;
    std::vector<std::vector<int16_t>> samples;
    std::vector<int> volumes;
    std::vector<int16_t> mix;
  };
  // Integer division drops the fraction at each step: -3 at volume 50 is -150 / 100 = -1, and 100
  // with -40 gives 60 / 2 = 30. In the same row 7 / 2 gives 3.
  const row rows[] = {
      {"one cabinet at full volume is itself",
       {{1, -2, 32767, -32768}},
       {100},
       {1, -2, 32767, -32768}},
      {"two at full scale stay at full scale",
       {{32767, -32768}, {32767, -32768}},
       {100, 100},
       {32767, -32768}},
      {"a volume truncates toward zero", {{-3, 3, 199}}, {50}, {-1, 1, 99}},
      {"the sum is divided by the cabinets", {{100, 7}, {-40, 0}}, {100, 100}, {30, 3}},
      {"a silent cabinet still counts", {{1000}, {0}}, {100, 0}, {500}},
      {"nothing made, nothing mixed", {{}, {}}, {100, 100}, {}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<cabinet_sound> in;
    for (size_t i = 0; i < r.samples.size(); ++i) in.push_back({r.samples[i], r.volumes[i]});
    // The output starts with old values, so the mix must replace them and set the length; the last
    // row has to leave it empty.
    std::vector<int16_t> out{9, 9, 9, 9, 9, 9};
    mix_cabinet_sound(in, out);
    EXPECT_EQ(out, r.mix);
  }
}

TEST(session_mix, a_longer_cabinet_alone_makes_the_tail) {
  std::vector<int16_t> a(1600, 1000);
  std::vector<int16_t> b(1602, 2000);
  b[1600] = 301;
  b[1601] = -301;
  const std::vector<cabinet_sound> in{{a, 100}, {b, 70}};
  std::vector<int16_t> out;
  mix_cabinet_sound(in, out);
  ASSERT_EQ(out.size(), 1602u);
  EXPECT_EQ(out[0], (1000 + 1400) / 2);
  EXPECT_EQ(out[1599], (1000 + 1400) / 2);
  // 301 * 70 / 100 is 210, and half of that is 105. The divisor stays 2 although only one cabinet
  // reaches this far.
  EXPECT_EQ(out[1600], 301 * 70 / 100 / 2);
  EXPECT_EQ(out[1601], -301 * 70 / 100 / 2);
}

// The result is a real sample, not a value between two: the rank is p times the count, rounded up
// and at least 1. With ten samples 0.11 gives 1.1, so the second, 2 ms.
TEST(session_frame_stats, percentiles) {
  struct row {
    double p;
    double ms;
  };
  // Ten samples of 1..10 ms, out of order.
  const row rows[] = {{0.0, 1.0}, {0.05, 1.0},  {0.1, 1.0}, {0.11, 2.0},
                      {0.5, 5.0}, {0.95, 10.0}, {1.0, 10.0}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.p);
    std::vector<uint64_t> samples{7, 3, 10, 1, 9, 2, 8, 4, 6, 5};
    for (uint64_t& s : samples) s *= 1'000'000;
    EXPECT_DOUBLE_EQ(frame_time_percentile(samples, r.p), r.ms);
  }
  std::vector<uint64_t> none;
  EXPECT_EQ(frame_time_percentile(none, 0.5), 0.0);
  std::vector<uint64_t> one{2'500'000};
  EXPECT_EQ(frame_time_percentile(one, 0.0), 2.5);
}

TEST(session_frame_stats, late_intervals_and_slow_frames_are_the_ones_beyond_the_limit) {
  session_frame_stats stats;
  // Four starts give three intervals, as the first has nothing before it. An interval of exactly
  // 26,076,000 ns is not late, but one nanosecond more is.
  const uint64_t starts[] = {1000, 1000 + 26'076'000, 1000 + 2 * 26'076'000 + 1,
                             1000 + 2 * 26'076'000 + 17'384'001};
  for (uint64_t at : starts) note_frame_start(stats, at);
  EXPECT_EQ(stats.intervals, (std::vector<uint64_t>{26'076'000, 26'076'001, 17'384'000}));
  EXPECT_EQ(stats.late, 1u);

  // The slow limit is exclusive too: 17,384,000 ns passes and 17,384,001 counts.
  for (uint64_t cpu : {17'384'000ull, 17'384'001ull, 5ull}) note_frame_time(stats, cpu);
  EXPECT_EQ(stats.slow, 1u);
  EXPECT_EQ(stats.total_cpu_ns, 34'768'006u);
  EXPECT_EQ(stats.cpu_times.size(), 3u);
}

TEST(session_holds, lan_resume_countdown_and_its_texts) {
  struct row {
    bool running, held;
    int state;
    int countdown;
    std::string text;
  };
  // States 2 to 4 count down as 5 less the state, so 2 shows 3 and 4 shows 1. Without a running
  // game or a hold the state is ignored.
  const row rows[] = {
      {true, true, 0, 0, ""},
      {true, true, 1, 0, "LAN: paused by host"},
      {true, true, 2, 3, "LAN: resuming in 3..."},
      {true, true, 3, 2, "LAN: resuming in 2..."},
      {true, true, 4, 1, "LAN: resuming in 1..."},
      {true, true, 5, 0, "LAN: paused by host"},
      {true, false, 3, 0, ""},
      {false, true, 3, 0, ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.state);
    EXPECT_EQ(lan_resume_countdown(r.running, r.held, r.state), r.countdown);
    EXPECT_EQ(lan_hold_text(r.running, r.held, r.state), r.text);
  }
}

}  // namespace
