// One direction of a serial line at a bit rate, ten bits a byte (8-N-1). A byte
// handed to the line at time t has crossed it ten bit times after t, or after the
// byte before it has crossed, whichever is later: the line carries one byte at a
// time. Pure: the caller tells the time, so tests need no clock.
#ifndef ZSIM_LINE_PACE_H_
#define ZSIM_LINE_PACE_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>

namespace zsim {

class LinePace {
 public:
  // 0 bits per second: no pacing, every byte has crossed the moment it is handed over.
  explicit LinePace(long bits_per_second = 0);

  bool Paced() const { return byte_ns_ > 0; }
  long long ByteNs() const { return byte_ns_; }

  // When a byte handed over at arrival_ns has crossed; it is then on the line.
  long long Release(long long arrival_ns);

  // Hands bytes over at now_ns.
  void Push(const std::string& bytes, long long now_ns);
  // The bytes that have crossed by now_ns, in order; they leave the queue.
  std::string TakeDue(long long now_ns);
  // When the next queued byte will have crossed; -1 when none is queued.
  long long NextDueNs() const { return queue_.empty() ? -1 : queue_.front().first; }
  size_t Queued() const { return queue_.size(); }
  bool Empty() const { return queue_.empty(); }
  // Drops what has not crossed yet; the line is free once the last byte taken is through.
  void Clear();

 private:
  long long byte_ns_ = 0;
  long long line_free_ns_ = 0;  // when the last byte handed over will have crossed
  long long taken_ns_ = 0;      // when the last byte taken had crossed
  std::deque<std::pair<long long, char>> queue_;
};

}  // namespace zsim

#endif  // ZSIM_LINE_PACE_H_
