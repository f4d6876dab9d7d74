// Every test case starts with a fresh process log, as if it ran in a process
// of its own: a once-only message an earlier case of the same program printed
// prints again, and the counts of a case's repeats are told when it ends.
#include <gtest/gtest.h>

#include "base/log/log_record.h"

namespace {

class case_log : public testing::EmptyTestEventListener {
  void OnTestEnd(const testing::TestInfo&) override { process_log().finish(); }
};

const bool installed = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new case_log);
  return true;
}();

}  // namespace
