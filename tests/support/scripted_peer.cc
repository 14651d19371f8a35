/*
 * Plays the far end of a serial line over a pseudo-terminal: the master end is driven here while
 * the program under test opens the slave by its path. Incoming bytes pass through Read(), which
 * adds them to both the received total and the trace, and Send() is the outgoing counterpart.
 * Failed checks don't throw; they pile up as text that Report() prints ahead of the trace. After
 * Hangup() reads come back empty, a Send() counts as a failure, and LineSettings() answers from a
 * saved copy.
 */
#include "support/scripted_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 because poll() takes a negative timeout as "wait forever". The cast truncates, so
// less than 1 ms left also counts as 0.
int MsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Long transfers would drown the report; the head of each chunk and the
// latest chunks are what a reader needs.
constexpr size_t kTraceBytesShown = 64;
constexpr size_t kTraceChunksShown = 200;

}  // namespace

// `high` holds the first digit of a pair and is -1 between pairs. Whitespace is skipped even
// inside a pair, so "0 1" is the single byte 01.
Bytes Hex(const std::string& text) {
  Bytes out;
  int high = -1;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    int d = HexDigit(c);
    if (d < 0) {
      std::fprintf(stderr, "Hex: bad character '%c' in \"%s\"\n", c, text.c_str());
      std::abort();
    }
    if (high < 0) {
      high = d;
    } else {
      out.push_back(static_cast<char>(high * 16 + d));
      high = -1;
    }
  }
  if (high >= 0) {
    std::fprintf(stderr, "Hex: odd number of digits in \"%s\"\n", text.c_str());
    std::abort();
  }
  return out;
}

// The loop variable is unsigned so that bytes from 80 up don't turn into negative indexes into
// kDigits.
std::string ToHex(const Bytes& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : bytes) {
    if (!out.empty()) out += ' ';
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// Wraps modulo 65536. "CLE" gives 67 + 76 + 69 = 212, which is 0x00D4.
uint16_t Checksum(const Bytes& data) {
  uint16_t sum = 0;
  for (unsigned char b : data) sum = static_cast<uint16_t>(sum + b);
  return sum;
}

// The length field has two bytes, so data must stay within 65535 bytes. 300 bytes are announced as
// 2C 01 (0x012C, low byte first).
Bytes Block(uint8_t number, const Bytes& data) {
  const size_t length = data.size();
  const uint16_t sum = Checksum(data);
  Bytes b;
  b += kSoh;
  b += static_cast<char>(number);
  b += static_cast<char>(255 - number);
  b += static_cast<char>(length & 0xFF);
  b += static_cast<char>((length >> 8) & 0xFF);
  b += data;
  b += static_cast<char>(sum & 0xFF);
  b += static_cast<char>(sum >> 8);
  return b;
}

// Matches the termios constants first and falls back to plain rates only when none fits. A result
// of 0 means either B0 or a code outside the table.
unsigned SpeedOf(speed_t code) {
  static const struct {
    speed_t code;
    unsigned bps;
  } kSpeeds[] = {
      {B0, 0},         {B50, 50},       {B75, 75},         {B110, 110},       {B134, 134},
      {B150, 150},     {B200, 200},     {B300, 300},       {B600, 600},       {B1200, 1200},
      {B1800, 1800},   {B2400, 2400},   {B4800, 4800},     {B9600, 9600},     {B19200, 19200},
      {B38400, 38400}, {B57600, 57600}, {B115200, 115200}, {B230400, 230400}, {B460800, 460800},
  };
  for (const auto& s : kSpeeds)
    if (s.code == code) return s.bps;
  // Some C libraries report the rate itself.
  for (const auto& s : kSpeeds)
    if (s.bps == code) return s.bps;
  return 0;
}

std::string SerialSettings::ToString() const {
  std::ostringstream o;
  o << "speed " << input_speed << "/" << output_speed << ", " << data_bits << " data bits, parity "
    << (parity == Parity::kNone   ? "none"
        : parity == Parity::kEven ? "even"
                                  : "odd")
    << ", " << (two_stop_bits ? 2 : 1) << " stop bits";
  // Only flags that are on get printed; one missing from the text is off.
  auto flag = [&o](const char* name, bool on) {
    if (on) o << " " << name;
  };
  o << "; set:";
  flag("CREAD", cread);
  flag("CLOCAL", clocal);
  flag("CRTSCTS", crtscts);
  flag("ICANON", icanon);
  flag("ECHO", echo);
  flag("ISIG", isig);
  flag("IEXTEN", iexten);
  flag("OPOST", opost);
  flag("IXON", ixon);
  flag("IXOFF", ixoff);
  flag("ICRNL", icrnl);
  flag("INLCR", inlcr);
  flag("IGNCR", igncr);
  flag("ISTRIP", istrip);
  o << "; VMIN " << vmin << " VTIME " << vtime;
  return o.str();
}

// master_ is assigned last, so any earlier failure leaves it at -1, ok() returns false and the
// reason is in Failures().
ScriptedPeer::ScriptedPeer() {
  // O_NOCTTY keeps the pty from becoming the test's own controlling terminal. O_CLOEXEC keeps
  // children from inheriting the master; a leftover copy would hold the line up after Hangup().
  int m = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char name[128];
  if (m < 0 || grantpt(m) != 0 || unlockpt(m) != 0 || ptsname_r(m, name, sizeof name) != 0) {
    Failure(std::string("cannot open a pty: ") + std::strerror(errno));
    if (m >= 0) close(m);
    return;
  }
  // Held for the peer's whole life so the line stays up while the program
  // opens and closes it, and so its settings can be read afterwards.
  slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0) {
    Failure(std::string("cannot open ") + name + ": " + std::strerror(errno));
    close(m);
    return;
  }
  // Non-blocking, so that a large write can't stall beyond the deadline; EAGAIN sends the loops
  // back to poll().
  fcntl(m, F_SETFL, fcntl(m, F_GETFL) | O_NONBLOCK);
  master_ = m;
  slave_path_ = name;
}

ScriptedPeer::~ScriptedPeer() {
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
}

// Successive chunks in the same direction are merged, so each trace entry is one turn of the
// conversation.
void ScriptedPeer::Note(char direction, const Bytes& bytes) {
  if (bytes.empty()) return;
  if (!trace_.empty() && trace_.back().first == direction)
    trace_.back().second += bytes;
  else
    trace_.emplace_back(direction, bytes);
}

void ScriptedPeer::Failure(const std::string& what) { failures_.push_back(what); }

// Ends at `count` bytes, at the deadline, on an error, or after idle_ms of silence; a negative
// idle_ms switches the silence rule off. Whatever arrived is recorded and returned, even when it
// falls short.
Bytes ScriptedPeer::Read(size_t count, int timeout_ms, int idle_ms) {
  Bytes got;
  if (master_ < 0) return got;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  char buf[4096];
  while (got.size() < count) {
    int wait = MsLeft(deadline);
    // The idle limit starts afresh for each chunk but never outlasts the deadline: with idle_ms 50
    // and 20 ms left, the wait is 20.
    if (idle_ms >= 0 && idle_ms < wait) wait = idle_ms;
    pollfd p{master_, POLLIN, 0};
    int r = poll(&p, 1, wait);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;  // deadline, or quiet for idle_ms
    // Never takes more than was asked for, so surplus bytes stay in the pty for the next call.
    size_t want = count - got.size();
    if (want > sizeof buf) want = sizeof buf;
    ssize_t n = read(master_, buf, want);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  received_ += got;
  Note('<', got);
  return got;
}

// Bytes beyond want.size() are not noticed here; follow with ExpectNothing() to rule them out. A
// mismatch still consumes what was read.
bool ScriptedPeer::Expect(const Bytes& want, int timeout_ms) {
  const Bytes got = Read(want.size(), timeout_ms, -1);
  if (got == want) return true;
  std::ostringstream o;
  o << "Expect: wanted " << want.size() << " bytes [" << ToHex(want) << "], got " << got.size() << " ["
    << ToHex(got) << "]";
  if (got.size() < want.size()) o << " before the deadline of " << timeout_ms << " ms";
  // `got` is never longer than `want`, so want[i] is in range. For "AC" against "AB" this reports
  // offset 1; a short but matching start reports none.
  for (size_t i = 0; i < got.size(); ++i) {
    if (got[i] != want[i]) {
      o << "; first difference at offset " << i;
      break;
    }
  }
  Failure(o.str());
  return false;
}

// Success on an open line takes the full `ms`, since no byte count can end the read early.
bool ScriptedPeer::ExpectNothing(int ms) {
  const Bytes got = Read(std::numeric_limits<size_t>::max(), ms, -1);
  if (got.empty()) return true;
  Failure("ExpectNothing: got " + std::to_string(got.size()) + " bytes [" + ToHex(got) + "]");
  return false;
}

void ScriptedPeer::Send(const Bytes& bytes) {
  if (master_ < 0) {
    Failure("Send after Hangup: [" + ToHex(bytes) + "]");
    return;
  }
  // Traced before writing, so the trace shows the whole message even if only part of it goes out;
  // the failure text gives the real count.
  Note('>', bytes);
  const auto deadline = Clock::now() + std::chrono::milliseconds(kTimeoutMs);
  size_t done = 0;
  while (done < bytes.size()) {
    pollfd p{master_, POLLOUT, 0};
    int r = poll(&p, 1, MsLeft(deadline));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  if (done < bytes.size())
    Failure("Send: only " + std::to_string(done) + " of " + std::to_string(bytes.size()) + " bytes went out");
}

Bytes ScriptedPeer::ReadFor(int ms) { return Read(std::numeric_limits<size_t>::max(), ms, -1); }

// Silence counts from the start: if nothing comes within idle_ms, the result is empty.
Bytes ScriptedPeer::ReadUntilIdle(int idle_ms, int max_ms) {
  return Read(std::numeric_limits<size_t>::max(), max_ms, idle_ms);
}

void ScriptedPeer::Hangup() {
  if (master_ < 0) return;
  // Must come before the close: on Linux, closing the master hangs up the slave, and tcgetattr on
  // it then fails.
  have_saved_ = slave_ >= 0 && tcgetattr(slave_, &saved_) == 0;
  close(master_);
  master_ = -1;
}

// Settings belong to the terminal, not to a descriptor, so the slave held here shows what the
// program set through its own. If they can't be read, the defaults come back, with speeds and
// data_bits at 0.
SerialSettings ScriptedPeer::LineSettings() const {
  SerialSettings s;
  termios t{};
  if (have_saved_)
    t = saved_;
  else if (slave_ < 0 || tcgetattr(slave_, &t) != 0)
    return s;
  s.raw = t;
  s.input_speed = SpeedOf(cfgetispeed(&t));
  s.output_speed = SpeedOf(cfgetospeed(&t));
  switch (t.c_cflag & CSIZE) {
    case CS5: s.data_bits = 5; break;
    case CS6: s.data_bits = 6; break;
    case CS7: s.data_bits = 7; break;
    default: s.data_bits = 8; break;
  }
  // PARODD only matters while PARENB is on.
  s.parity = !(t.c_cflag & PARENB) ? Parity::kNone : (t.c_cflag & PARODD) ? Parity::kOdd : Parity::kEven;
  s.two_stop_bits = t.c_cflag & CSTOPB;
  s.cread = t.c_cflag & CREAD;
  s.clocal = t.c_cflag & CLOCAL;
  s.crtscts = t.c_cflag & CRTSCTS;
  s.icanon = t.c_lflag & ICANON;
  s.echo = t.c_lflag & ECHO;
  s.isig = t.c_lflag & ISIG;
  s.iexten = t.c_lflag & IEXTEN;
  s.opost = t.c_oflag & OPOST;
  s.ixon = t.c_iflag & IXON;
  s.ixoff = t.c_iflag & IXOFF;
  s.icrnl = t.c_iflag & ICRNL;
  s.inlcr = t.c_iflag & INLCR;
  s.igncr = t.c_iflag & IGNCR;
  s.istrip = t.c_iflag & ISTRIP;
  s.vmin = t.c_cc[VMIN];
  s.vtime = t.c_cc[VTIME];
  return s;
}

// Stops at the first failed step without acknowledging it. The timeout applies to each Expect, not
// to the whole message. The final ENQ is left unanswered, since the first block of ServeReply() is
// the answer.
bool ScriptedPeer::AcceptMessage(const std::vector<Bytes>& pc_blocks, int timeout_ms) {
  for (const Bytes& block : pc_blocks) {
    if (!Expect(block, timeout_ms)) return false;
    Send(kAck);
  }
  if (!Expect(kEot, timeout_ms)) return false;
  Send(kAck);
  return Expect(kEnq, timeout_ms);
}

// True means every ACK arrived; nothing confirms the closing byte. Numbers wrap from 255 to 0, as
// `number` is 8 bits wide.
bool ScriptedPeer::ServeReply(const std::vector<Bytes>& block_datas, const Bytes& closing, int timeout_ms) {
  uint8_t number = 1;
  for (const Bytes& data : block_datas) {
    Send(Block(number++, data));
    if (!Expect(kAck, timeout_ms)) return false;
  }
  Send(kEot);
  if (!Expect(kAck, timeout_ms)) return false;
  Send(closing);
  return true;
}

std::string ScriptedPeer::Report() const {
  std::ostringstream o;
  for (const auto& f : failures_) o << f << "\n";
  o << "line trace (PC> from the program, ZA> from the peer):\n";
  // With 250 chunks `first` is 50, and the last 200 are printed.
  size_t first = trace_.size() > kTraceChunksShown ? trace_.size() - kTraceChunksShown : 0;
  if (first > 0) o << "  ... " << first << " earlier chunks left out\n";
  for (size_t i = first; i < trace_.size(); ++i) {
    const Bytes& b = trace_[i].second;
    o << (trace_[i].first == '<' ? "  PC> " : "  ZA> ") << ToHex(b.substr(0, kTraceBytesShown));
    if (b.size() > kTraceBytesShown) o << " ... (" << b.size() << " bytes)";
    o << "\n";
  }
  return o.str();
}

}  // namespace testsupport
