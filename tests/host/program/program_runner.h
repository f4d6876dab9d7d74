// Runs a program of the build with an argument vector and an environment of
// the test's choosing, and collects its exit code and standard error stream.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

struct program_result {
  int exit_code = -1;  // -1: it did not exit normally
  std::string error_output;
};

// `working_folder`, when given, is the program's current folder.
program_result run_program(const std::string& program, const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environment,
                           const std::string& working_folder = "");

// Starts the program and returns its process id (-1 when it could not
// start); its standard error stream goes to `error_stream`, or nowhere when
// that is -1. The caller waits for it.
pid_t start_program(const std::string& program, const std::vector<std::string>& arguments,
                    const std::map<std::string, std::string>& environment,
                    const std::string& working_folder = "", int error_stream = -1);

// The last line of a text, without its line feed.
std::string last_line(const std::string& text);

// A copy (or a hard link) of a program in a folder, so that the folder beside
// it is the test's to lay out.
std::string place_program(const std::string& program, const std::string& folder);
