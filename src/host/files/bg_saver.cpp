#include "host/files/bg_saver.h"

#include <utility>

#include "base/log/log.h"

bg_saver::bg_saver(write_function write, std::chrono::milliseconds retry_delay)
    : write_(std::move(write)), retry_delay_(retry_delay), thread_([this] { writer_loop(); }) {}

bg_saver::~bg_saver() {
  stop();
}

uint64_t bg_saver::queue(const std::string& path, const unsigned char* data,
                         unsigned long long size) {
  uint64_t ticket = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) {
      log_event("saves", "couldn't queue save %s: writer has stopped\n", path.c_str());
      return 0;
    }
    content& entry = pending_[path];
    entry.bytes.assign(data, data + size);
    ticket = ++last_ticket_;
    entry.ticket = ticket;
    retry_waiting_ = false;
  }
  cv_.notify_all();
  return ticket;
}

uint64_t bg_saver::written(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = written_.find(path);
  return found == written_.end() ? 0 : found->second;
}

void bg_saver::wait_idle() {
  if (on_wait_idle_) on_wait_idle_();
  std::unique_lock<std::mutex> lock(mutex_);
  const uint64_t target = last_ticket_;
  cv_.wait(lock, [&] { return handed_ticket_ >= target; });
}

void bg_saver::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void bg_saver::writer_loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (pending_.empty()) {
      if (stopping_) return;
      cv_.wait(lock);
      continue;
    }
    // Only failed contents are left: they wait for their retry time, unless
    // new work or the stop comes first.
    if (retry_waiting_ && !stopping_) {
      if (cv_.wait_until(lock, retry_at_) != std::cv_status::timeout) continue;
      retry_waiting_ = false;
    }
    bool final_batch = stopping_;
    // Every ticket up to this one is in the batch or was handed out before.
    const uint64_t batch_ticket = last_ticket_;
    std::map<std::string, content> batch;
    batch.swap(pending_);
    lock.unlock();

    // Paths in ascending byte order; the write runs without the lock, so
    // queueing never waits for the disk.
    std::vector<char> results;
    results.reserve(batch.size());
    for (auto& [path, entry] : batch) {
      results.push_back(write_(path, entry.bytes.data(), entry.bytes.size()));
    }

    lock.lock();
    bool new_work = !pending_.empty();
    bool retry = false;
    size_t index = 0;
    for (auto& [path, entry] : batch) {
      if (results[index++]) {
        written_[path] = entry.ticket;
        failing_.erase(path);
        continue;
      }
      if (failing_.insert(path).second || final_batch) {
        log_event("saves", "couldn't save %s\n", path.c_str());
      }
      // Written again later, unless newer content came meanwhile or the
      // writer is past its final try.
      if (!final_batch && !pending_.count(path)) {
        pending_.emplace(path, std::move(entry));
        retry = true;
      }
    }
    handed_ticket_ = batch_ticket;
    if (retry && !new_work) {
      retry_waiting_ = true;
      retry_at_ = std::chrono::steady_clock::now() + retry_delay_;
    }
    cv_.notify_all();
    batch.clear();
  }
}
