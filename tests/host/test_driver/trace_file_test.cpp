// KX_TRACE's file: its header, a row in the header's column order, and a
// file that cannot be made.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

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

}  // namespace
