#include "base/threads/game_thread.h"

game_thread::game_thread() {
  // A side job's thread starts with its first job.
  job_.start([] {});
  job_.wait();
}
