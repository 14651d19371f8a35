// One direction of a serial line at a bit rate, ten bits a byte (8-N-1). A byte
// handed to the line at time t has crossed it ten bit times after t, or after the
// byte before it has crossed, whichever is later: the line carries one byte at a
// time. Pure: the caller tells the time, so tests need no clock.
//
// A USB-serial adapter's receiving side can be modelled on top: it holds the bytes
// that have crossed and hands them over only when its latency timer fires, every
// burst period (16 ms on common adapters, 1 ms with low latency).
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

  // Hands crossed bytes over only at the ticks of a timer with this period: a byte
  // that has crossed at t is delivered at the first multiple of burst_ns at or after
  // t. 0 (the default): at once.
  void SetBurst(long long burst_ns) { burst_ns_ = burst_ns > 0 ? burst_ns : 0; }

  bool Paced() const { return byte_ns_ > 0; }
  long long ByteNs() const { return byte_ns_; }

  // When a byte handed over at arrival_ns has crossed; it is then on the line.
  long long Release(long long arrival_ns);
  // When a byte that has crossed at crossed_ns reaches the other side.
  long long Delivery(long long crossed_ns) const;

  // Hands bytes over at now_ns.
  void Push(const std::string& bytes, long long now_ns);
  // The bytes that have crossed by now_ns, in order; they leave the queue.
  std::string TakeDue(long long now_ns);
  // When the next queued byte will have been delivered; -1 when none is queued.
  long long NextDueNs() const { return queue_.empty() ? -1 : queue_.front().first; }
  size_t Queued() const { return queue_.size(); }
  bool Empty() const { return queue_.empty(); }
  // Drops what has not crossed yet; the line is free once the last byte taken is through.
  void Clear();

 private:
  long long byte_ns_ = 0;
  long long burst_ns_ = 0;
  long long line_free_ns_ = 0;  // when the last byte handed over will have crossed
  long long taken_ns_ = 0;      // when the last byte taken had crossed
  std::deque<std::pair<long long, char>> queue_;
};

}  // namespace zsim

#endif  // ZSIM_LINE_PACE_H_
