/*
 * Checks how row_pool cuts rows into chunks, shares them between its workers and the calling
 * thread, and waits for them. The static arithmetic (worker_count, chunk_count, chunk_rows) is
 * tested on plain numbers, then real pools run and the ranges their jobs received are compared
 * with it. Jobs may be called on several threads at once, so the tests either lock shared
 * containers or let a call write only its own rows, and they read the results after run has
 * returned.
 */
#include "base/threads/row_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using range = std::pair<int, int>;

// Runs a pool job and gathers the ranges it was called with, in row order.
std::vector<range> ranges_of_run(row_pool& pool, int rows, int chunks_per_unit) {
  std::mutex mutex;
  std::vector<range> ranges;
  pool.run(
      rows,
      [&](int first, int end) {
        std::lock_guard<std::mutex> lock(mutex);
        ranges.emplace_back(first, end);
      },
      chunks_per_unit);
  // Calls append in whatever order the threads reach the lock, so the ranges are sorted before
  // they can be compared with a fixed list.
  std::sort(ranges.begin(), ranges.end());
  return ranges;
}

TEST(row_pool, worker_count_from_the_switch_and_the_hardware) {
  struct case_ {
    std::optional<long> threads;
    unsigned hardware;
    int workers;
  };
  // The caller counts as one unit, so a switch of 8 gives 7 workers, held to 0 to 63 whatever the
  // hardware. Unset, the hardware decides: 5 gives 3, 16 gives 7. LONG_MIN and LONG_MAX catch a
  // subtraction or a narrowing to int done before the limits are applied.
  const case_ cases[] = {
      {1, 16, 0},           {0, 16, 0},
      {100, 2, 63},         {8, 2, 7},
      {-5, 16, 0},          {std::nullopt, 16, 7},
      {std::nullopt, 2, 0}, {std::nullopt, 0, 0},
      {std::nullopt, 5, 3}, {LONG_MAX, 1, 63},
      {LONG_MIN, 16, 0},
  };
  for (const case_& c : cases) {
    EXPECT_EQ(row_pool::worker_count(c.threads, c.hardware), c.workers)
        << (c.threads ? std::to_string(*c.threads) : "(unset)") << " with " << c.hardware;
  }
}

// The start makes the shared pool once, with its switch; later calls get that pool.
TEST(row_pool, the_shared_pool_is_made_once_from_the_start_switch) {
  // The 2 workers hold only if nothing in the process has made the shared pool before this call.
  row_pool& shared = row_pool::start_shared(3);
  EXPECT_EQ(shared.workers(), 2);
  EXPECT_EQ(&row_pool::get(), &shared);
  EXPECT_EQ(&row_pool::start_shared(9), &shared);
  EXPECT_EQ(shared.workers(), 2);
}

TEST(row_pool, chunks_of_a_hundred_rows_on_eight_units) {
  // 7 workers and the caller, four chunks a unit: 32 chunks.
  ASSERT_EQ(row_pool::chunk_count(100, 8, 4), 32);
  std::vector<range> expected;
  for (int i = 0; i < 32; ++i) expected.push_back(row_pool::chunk_rows(100, 32, i));
  // The bounds fit i * 100 / 32 rounded down: chunk 7 runs from 21 (21.875) to 25, chunk 31 from
  // 96 (96.875) to 100.
  EXPECT_EQ(expected[0], range(0, 3));
  EXPECT_EQ(expected[1], range(3, 6));
  EXPECT_EQ(expected[2], range(6, 9));
  EXPECT_EQ(expected[3], range(9, 12));
  EXPECT_EQ(expected[7], range(21, 25));
  EXPECT_EQ(expected[31], range(96, 100));
  for (int i = 1; i < 32; ++i) EXPECT_EQ(expected[i].first, expected[i - 1].second);

  row_pool pool(7);
  EXPECT_EQ(ranges_of_run(pool, 100, 4), expected);
}

TEST(row_pool, chunk_counts_never_exceed_the_rows) {
  // Eight units of four chunks would make 32, more than the 20 rows, so the count stops at 20 and
  // no chunk is empty.
  EXPECT_EQ(row_pool::chunk_count(20, 8, 4), 20);
  // Zero chunks per unit counts as one.
  EXPECT_EQ(row_pool::chunk_count(1000, 8, 0), 8);
  EXPECT_EQ(row_pool::chunk_count(1000, 8, 1), 8);
  // Sizes differ by at most one row, also for rows that do not divide.
  for (int rows : {17, 99, 1001}) {
    int chunks = row_pool::chunk_count(rows, 8, 4);
    int smallest = rows, largest = 0;
    for (int i = 0; i < chunks; ++i) {
      auto [first, end] = row_pool::chunk_rows(rows, chunks, i);
      smallest = std::min(smallest, end - first);
      largest = std::max(largest, end - first);
    }
    EXPECT_LE(largest - smallest, 1) << rows;
  }
}

TEST(row_pool, small_runs_and_pools_without_workers_run_once_on_the_caller) {
  row_pool seven(7);
  row_pool none(0);
  struct case_ {
    row_pool* pool;
    int rows;
    bool small_ok;
  };
  const case_ cases[] = {
      {&seven, 10, false},  // below the minimum of 16 rows
      {&seven, 0, false},
      {&none, 1000, false},
      {&none, 3, true},
  };
  // Too few rows without small_ok, or no workers at all, gives a single call on the caller with
  // the whole range. Zero rows still make one call, with (0, 0).
  for (const case_& c : cases) {
    std::vector<range> calls;
    std::thread::id caller = std::this_thread::get_id(), ran_on;
    c.pool->run(
        c.rows,
        [&](int first, int end) {
          calls.emplace_back(first, end);
          ran_on = std::this_thread::get_id();
        },
        1, c.small_ok);
    EXPECT_EQ(calls, std::vector<range>{range(0, c.rows)}) << c.rows;
    EXPECT_EQ(ran_on, caller);
  }
  // With small_ok two rows already go parallel.
  EXPECT_EQ(ranges_of_run(seven, 16, 1).size(), 8u);
  // Eight units would make eight chunks, but two rows allow only two, of one row each.
  std::vector<range> two;
  std::mutex mutex;
  seven.run(
      2,
      [&](int first, int end) {
        std::lock_guard<std::mutex> lock(mutex);
        two.emplace_back(first, end);
      },
      1, true);
  std::sort(two.begin(), two.end());
  EXPECT_EQ(two, (std::vector<range>{{0, 1}, {1, 2}}));
}

TEST(row_pool, many_runs_cover_every_row_exactly_once) {
  row_pool pool(3);
  std::vector<int> visits(257);
  for (int run = 0; run < 300; ++run) {
    // Rows go from 8 to 257, the size of visits, and start again at 8 on run 250. Runs below 16
    // rows are serial, so the same pool serves both kinds.
    int rows = 8 + run % 250;
    pool.run(
        rows,
        [&](int first, int end) {
          for (int row = first; row < end; ++row) ++visits[row];
        },
        1 + run % 4);
    // The check goes past rows to the end of visits, to catch a call with rows the run did not ask
    // for.
    for (int row = 0; row < 257; ++row) {
      ASSERT_EQ(visits[row], row < rows ? 1 : 0) << "run " << run << " row " << row;
      visits[row] = 0;
    }
  }
}

TEST(row_pool, a_run_returns_only_when_every_call_has_returned) {
  row_pool pool(3);
  for (int run = 0; run < 20; ++run) {
    std::mutex mutex;
    std::condition_variable others_done;
    int rows_done = 0;
    std::vector<int> finished(16);
    pool.run(16, [&](int first, int end) {
      // The wait below gives up this mutex while it sleeps; otherwise the other calls could never
      // add their rows.
      std::unique_lock<std::mutex> lock(mutex);
      // The call holding the last rows returns last: chunks are handed out
      // in row order, so every other chunk is already running elsewhere when
      // it starts, and the caller has run out of chunks while it still waits.
      if (end == 16) others_done.wait(lock, [&] { return rows_done == first; });
      for (int row = first; row < end; ++row) finished[row] = 1;
      rows_done += end - first;
      others_done.notify_all();
    });
    // Read without the lock on purpose: the result is complete only if run waited for the last
    // call, on whichever thread it ran.
    ASSERT_EQ(finished, std::vector<int>(16, 1)) << "run " << run;
  }
}

TEST(row_pool, a_run_from_inside_a_job_is_serial_on_that_thread) {
  row_pool pool(3);
  std::mutex mutex;
  std::vector<range> inner;
  std::vector<int> outer_rows(64);
  pool.run(64, [&](int first, int end) {
    std::thread::id outer_thread = std::this_thread::get_id();
    for (int row = first; row < end; ++row) ++outer_rows[row];
    // A hundred rows are well above the minimum, so only the nesting makes this run serial. The
    // four outer chunks of 16 rows each make one inner call with (0, 100).
    pool.run(100, [&](int inner_first, int inner_end) {
      EXPECT_EQ(std::this_thread::get_id(), outer_thread);
      std::lock_guard<std::mutex> lock(mutex);
      inner.emplace_back(inner_first, inner_end);
    });
  });
  EXPECT_EQ(inner, std::vector<range>(4, range(0, 100)));
  EXPECT_EQ(outer_rows, std::vector<int>(64, 1));
}

TEST(row_pool, runs_from_two_threads_follow_one_another) {
  row_pool pool(3);
  std::vector<int> a(500), b(700);
  auto fill = [&pool](std::vector<int>& rows) {
    for (int run = 0; run < 50; ++run) {
      // The two threads share only the pool. If their runs mixed, rows would be missed or counted
      // twice and the totals would not be 50.
      pool.run(static_cast<int>(rows.size()), [&](int first, int end) {
        for (int row = first; row < end; ++row) ++rows[row];
      });
    }
  };
  std::thread other([&] { fill(b); });
  fill(a);
  other.join();
  EXPECT_EQ(a, std::vector<int>(500, 50));
  EXPECT_EQ(b, std::vector<int>(700, 50));
}

TEST(parallel_jobs, runs_every_index_once_and_nests_serially) {
  std::vector<int> calls;
  parallel_jobs(
      1, [&](int i) { calls.push_back(i); }, "one");
  // One index makes one call; zero below makes none, unlike run, which calls its job once even for
  // zero rows.
  EXPECT_EQ(calls, std::vector<int>{0});
  parallel_jobs(
      0, [&](int i) { calls.push_back(i); }, "none");
  EXPECT_EQ(calls.size(), 1u);

  row_pool pool(3);
  std::vector<int> seen(100);
  // One list per outer index, so jobs on different threads never append to the same vector and
  // need no lock.
  std::vector<std::vector<int>> inner(100);
  pool.run_jobs(100, [&](int i) {
    ++seen[i];
    // Inside a job the inner indexes run in order on this thread.
    pool.run_jobs(5, [&](int j) { inner[i].push_back(j); });
  });
  EXPECT_EQ(seen, std::vector<int>(100, 1));
  for (const auto& order : inner) EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

}  // namespace
