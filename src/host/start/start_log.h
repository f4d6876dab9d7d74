// The log: when the standard error stream is no terminal it goes to log.txt in
// the data folder, the previous run's log kept beside it as log.previous.txt.
#pragma once

#include <string>

// Moves the old log.txt to log.previous.txt, opens a new log.txt and only
// then puts it in place of the standard error stream (unbuffered). False,
// with the stream left as it was, when the file cannot be opened.
bool open_log_file(const std::string& data_folder);

// "<app name> <version> (<build date>) on <platform>, <n> logical processors,
// <n> MB of memory", and the portable line when a marker was found.
std::string first_log_lines(const std::string& app_name, const char* marker,
                            const std::string& data_folder);
