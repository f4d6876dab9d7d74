#include <sched.h>

#include <gtest/gtest.h>

#include <thread>

#include "base/threads/processors.h"

namespace {

// The count follows the affinity mask, not the machine: a program started
// under taskset on two processors of a larger machine counts two.
TEST(usable_processors, counts_the_processors_of_the_affinity_mask) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  ASSERT_GE(CPU_COUNT(&saved), 1);
  EXPECT_EQ(usable_processors(), static_cast<unsigned>(CPU_COUNT(&saved)));

  // Down to the first processor the mask allows.
  int first = 0;
  while (!CPU_ISSET(first, &saved)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const unsigned counted = usable_processors();
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
  EXPECT_EQ(counted, 1u);
}

}  // namespace
