// The worker threads every floor may use:
//
//   row_pool.h     the process-wide pool for row-parallel work; parallel_jobs
//   side_job.h     one background job at a time on a thread of its own
//   game_thread.h  the thread that runs one posted machine frame at a time
//   processors.h   how many processors the program may run on
#pragma once

#include "base/threads/game_thread.h"
#include "base/threads/processors.h"
#include "base/threads/row_pool.h"
#include "base/threads/side_job.h"
