// Runs a program of the build with an argument vector and an environment of
// the test's choosing, and collects its exit code and standard error stream.
#pragma once

#include <map>
#include <string>
#include <vector>

struct program_result {
  int exit_code = -1;  // -1: it did not exit normally
  std::string error_output;
};

program_result run_program(const std::string& program, const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environment);

// The last line of a text, without its line feed.
std::string last_line(const std::string& text);

// A copy (or a hard link) of a program in a folder, so that the folder beside
// it is the test's to lay out.
std::string place_program(const std::string& program, const std::string& folder);
