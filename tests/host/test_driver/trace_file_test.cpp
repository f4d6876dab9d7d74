// KX_TRACE's file: its header, a row in the header's column order, and a
// file that cannot be made; the pass rows with their frame and present
// times, the long passes and KX_PERF's line that counts them.
#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "host/test_driver/pass_trace.h"
#include "host/test_driver/trace_file.h"
#include "support/temp_folder.h"

namespace {

std::vector<std::string> words_of(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

TEST(trace_file, writes_the_header_and_each_row_in_its_columns) {
  temp_folder folder;
  trace_file trace;
  ASSERT_TRUE(trace.open(folder.file("trace.txt")));
  trace_row row;
  row.pass = 7;
  row.t_ms = 12.5;
  row.frame = 300;
  row.kind = 'N';
  row.stopped = 1;
  row.pz = -2.25;
  row.queued_ms = 52.13;
  trace.write_row(row);
  trace.write_line("# pass 7 long passes: 0 with a frame, 0 a picture only, 0 neither");
  trace = trace_file();  // closed
  std::istringstream text(file_text(folder.file("trace.txt")));
  std::string header, line, note;
  std::getline(text, header);
  std::getline(text, line);
  std::getline(text, note);
  EXPECT_EQ(header + "\n", trace_header);
  const std::vector<std::string> names = words_of(header.substr(2));
  const std::vector<std::string> values = words_of(line);
  ASSERT_EQ(names.size(), 40u);
  ASSERT_EQ(values.size(), names.size());
  const auto value = [&](const std::string& name) {
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return values[i];
    return std::string("?");
  };
  EXPECT_EQ(value("pass"), "7");
  EXPECT_EQ(value("t_ms"), "12.500");
  EXPECT_EQ(value("frame"), "300");
  EXPECT_EQ(value("kind"), "N");
  EXPECT_EQ(value("now"), "0.0000");
  EXPECT_EQ(value("stopped"), "1");
  EXPECT_EQ(value("pz"), "-2.250");
  EXPECT_EQ(value("queued_ms"), "52.1");
  EXPECT_EQ(note, "# pass 7 long passes: 0 with a frame, 0 a picture only, 0 neither");
}

TEST(trace_file, a_file_that_cannot_be_made_means_no_trace) {
  temp_folder folder;
  trace_file trace;
  EXPECT_FALSE(trace.open(folder.file("missing/trace.txt")));
  EXPECT_FALSE(trace.is_open());
  trace.write_row(trace_row{});  // nothing happens
}

// Passes of a 50 Hz display (a long pass over 30 ms) and one of unknown
// rate (over 12.5 ms): each row holds its frames due, its machine-frame and
// present times; a long pass counts by what it did.
TEST(pass_trace, rows_carry_the_pass_times_and_long_passes_count_by_what_they_did) {
  struct pass_case {
    const char* what;
    double refresh_hz;
    uint64_t pass_ms;  // from its start to the present's return
    int frames;        // machine frames run in it
    char kind;
    int with_frames, picture_only, neither;  // the long passes counted after it
  };
  const pass_case passes[] = {
      {"a short pass with a frame", 50.0, 29, 1, 'N', 0, 0, 0},
      {"a long pass with two frames", 50.0, 31, 2, 'N', 1, 0, 0},
      {"a long pass with an interpolated picture only", 50.0, 40, 0, 'N', 1, 1, 0},
      {"a long pass with a whole CPU picture only", 50.0, 40, 0, 'W', 1, 2, 0},
      {"a long pass with an uploaded picture only", 50.0, 40, 0, 'F', 1, 2, 1},
      {"a rate not known: 13 ms is long", 0.0, 13, 0, 'S', 1, 2, 2},
      {"a rate not known: 12 ms is not", 0.0, 12, 0, 'S', 1, 2, 2},
  };
  temp_folder folder;
  trace_file trace;
  ASSERT_TRUE(trace.open(folder.file("trace.txt")));
  pass_trace passes_trace;
  uint64_t now = 1000000000;
  uint64_t game_ns = 0;
  int64_t frames_run = 0;
  for (const pass_case& pass : passes) {
    SCOPED_TRACE(pass.what);
    passes_trace.begin(now, game_ns, frames_run);
    passes_trace.frames_due(pass.frames, pass.refresh_hz);
    game_ns += static_cast<uint64_t>(pass.frames) * 4000000;  // 4 ms a frame
    frames_run += pass.frames;
    passes_trace.row().kind = pass.kind;
    now += pass.pass_ms * 1000000;
    passes_trace.presented(now - 2500000, now);
    passes_trace.end(trace, game_ns, frames_run, false, 0);
    EXPECT_EQ(passes_trace.long_with_frames(), pass.with_frames);
    EXPECT_EQ(passes_trace.long_picture_only(), pass.picture_only);
    EXPECT_EQ(passes_trace.long_neither(), pass.neither);
  }
  trace = trace_file();
  std::istringstream text(file_text(folder.file("trace.txt")));
  std::string line;
  std::getline(text, line);
  const std::vector<std::string> names = words_of(line.substr(2));
  for (size_t i = 0; i < std::size(passes); ++i) {
    ASSERT_TRUE(std::getline(text, line));
    const std::vector<std::string> values = words_of(line);
    ASSERT_EQ(values.size(), names.size());
    const auto value = [&](const std::string& name) {
      for (size_t n = 0; n < names.size(); ++n)
        if (names[n] == name) return values[n];
      return std::string("?");
    };
    EXPECT_EQ(value("pass"), std::to_string(i));
    EXPECT_EQ(value("due"), std::to_string(passes[i].frames));
    EXPECT_EQ(value("emu"), passes[i].frames == 2 ? "8.000" : passes[i].frames ? "4.000" : "0.000");
    EXPECT_EQ(value("present"), "2.500");
  }
  EXPECT_FALSE(std::getline(text, line)) << line;
}

// Under KX_PERF every 120th pass adds the long passes so far and the frames
// run during the presents; the trace may be the log's stream.
TEST(pass_trace, perf_counts_the_long_passes_every_120_passes) {
  temp_folder folder;
  std::FILE* stream = std::fopen(folder.file("log.txt").c_str(), "w");
  ASSERT_NE(stream, nullptr);
  trace_file trace;
  trace.open_stream(stream);
  pass_trace passes_trace;
  uint64_t now = 0;
  for (int pass = 0; pass < 240; ++pass) {
    passes_trace.begin(now, 0, 0);
    passes_trace.frames_due(0, 60.0);
    now += pass % 60 == 0 ? 30000000 : 1000000;  // every 60th pass takes 30 ms
    passes_trace.presented(now, now);
    passes_trace.end(trace, 0, 0, true, pass / 2);
  }
  std::fclose(stream);
  std::istringstream text(file_text(folder.file("log.txt")));
  std::vector<std::string> notes;
  int rows = 0;
  for (std::string line; std::getline(text, line);) {
    if (line.rfind("# pass ", 0) == 0 && line.find("long") != std::string::npos) {
      notes.push_back(line);
    } else if (line[0] != '#') {
      rows += 1;
    }
  }
  EXPECT_EQ(rows, 240);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0],
            "# pass 120 long passes: 0 with a frame, 0 a picture only, 2 neither; frames run "
            "during the present 59");
  EXPECT_EQ(notes[1],
            "# pass 240 long passes: 0 with a frame, 0 a picture only, 4 neither; frames run "
            "during the present 119");
}

}  // namespace
