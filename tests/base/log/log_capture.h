// A log record writing into a temporary file, for tests that read back
// exactly what a record printed.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

#include "base/log/log.h"

class log_capture {
 public:
  explicit log_capture(std::size_t message_limit = log_record::default_message_limit);
  ~log_capture();
  log_capture(const log_capture&) = delete;
  log_capture& operator=(const log_capture&) = delete;

  // Everything printed so far, without ending the record.
  std::string text();
  // Ends the record (its counts are told) and returns everything it printed.
  std::string finished_text();

  log_record& record() { return *record_; }

 private:
  std::FILE* file_;
  std::unique_ptr<log_record> record_;
};
