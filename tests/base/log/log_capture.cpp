/*
 * Reads back what a log record has printed into a temporary file.
 */
#include "base/log/log_capture.h"

log_capture::log_capture(std::size_t message_limit)
    : file_(std::tmpfile()), record_(std::make_unique<log_record>(file_, message_limit)) {}

log_capture::~log_capture() {
  // The record goes before its file closes, because ending it can still write counts there.
  record_.reset();
  std::fclose(file_);
}

std::string log_capture::text() {
  std::fflush(file_);
  std::string text;
  std::rewind(file_);
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file_)) > 0;)
    text.append(buffer, got);
  std::fseek(file_, 0, SEEK_END);
  return text;
}

std::string log_capture::finished_text() {
  record_->finish();
  return text();
}
