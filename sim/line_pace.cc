/*
 * Push stamps each byte with its delivery time, one byte time apart on a busy line, so TakeDue
 * only compares the front stamp with the caller's time.
 */
#include "line_pace.h"

#include <algorithm>

namespace zsim {

LinePace::LinePace(long bits_per_second)
    : byte_ns_(bits_per_second > 0 ? 10LL * 1000000000LL / bits_per_second : 0) {}

long long LinePace::Release(long long arrival_ns) {
  line_free_ns_ = std::max(arrival_ns, line_free_ns_) + byte_ns_;
  return line_free_ns_;
}

long long LinePace::Delivery(long long crossed_ns) const {
  if (burst_ns_ == 0) return crossed_ns;
  // Rounds up to a whole tick: with a period of 16000000, 32000001 gives tick 3, so 48000000.
  long long ticks = (crossed_ns + burst_ns_ - 1) / burst_ns_;
  return ticks * burst_ns_;
}

void LinePace::Push(const std::string& bytes, long long now_ns) {
  for (char c : bytes) queue_.emplace_back(Delivery(Release(now_ns)), c);
}

std::string LinePace::TakeDue(long long now_ns) {
  std::string due;
  while (!queue_.empty() && queue_.front().first <= now_ns) {
    taken_ns_ = queue_.front().first;
    due.push_back(queue_.front().second);
    queue_.pop_front();
  }
  return due;
}

void LinePace::Clear() {
  queue_.clear();
  // Without this the next byte would still wait for the dropped ones.
  line_free_ns_ = taken_ns_;
}

}  // namespace zsim
