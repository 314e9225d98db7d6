/*
 * Hands each buffer to a worker thread through one shared slot: submit waits until busy_ clears,
 * stores the span and sets busy_, and run writes it unlocked and clears busy_. failed_ never
 * clears once set, so later submits and waits return false.
 */
#include "stream/background_writer.h"

#include <system_error>

#include "stream/track_io.h"
#include "util/console.h"

namespace tavrik {

BackgroundWriter::BackgroundWriter(std::FILE* file) : file_(file) {
  try {
    // thread_ is declared last, so every other member is set before run starts.
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    // No thread to be had: submit() writes in place.
  }
}

BackgroundWriter::~BackgroundWriter() {
  if (!thread_.joinable()) return;
  {
    std::unique_lock lock(mutex_);
    // The write in flight finishes before the thread is told to stop.
    changed_.wait(lock, [this] { return !busy_; });
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

bool BackgroundWriter::write_now(std::span<const std::uint8_t> bytes) {
  if (!write_bytes(file_, bytes)) return false;
  print(".");
  return true;
}

bool BackgroundWriter::submit(std::span<const std::uint8_t> bytes) {
  if (!thread_.joinable()) {
    // Once failed_ is set, write_now is skipped.
    failed_ = failed_ || !write_now(bytes);
    return !failed_;
  }
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
    if (failed_) return false;
    queued_ = bytes;
    busy_ = true;
  }
  changed_.notify_all();
  return true;
}

bool BackgroundWriter::wait() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !busy_; });
  return !failed_;
}

void BackgroundWriter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return busy_ || stopping_; });
    // Woken by stopping_ with nothing queued: the thread ends.
    if (!busy_) return;
    const std::span<const std::uint8_t> bytes = queued_;
    lock.unlock();
    const bool written = write_now(bytes);
    lock.lock();
    failed_ = failed_ || !written;
    busy_ = false;
    changed_.notify_all();
  }
}

}  // namespace tavrik
