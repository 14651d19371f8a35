// A scripted ZAURUS on a pseudo-terminal, driven step by step by a test, for
// checking the PC's side of the line byte for byte.
#ifndef TESTS_SUPPORT_SCRIPTED_PEER_H
#define TESTS_SUPPORT_SCRIPTED_PEER_H

#include <termios.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

using Bytes = std::string;

// "01 01 FE 03 00" or "0101FE0300"; blanks, tabs and newlines are ignored.
// Malformed text aborts: it is a bug in the test itself.
Bytes Hex(const std::string& text);
// "01 01 FE 03 00"
std::string ToHex(const Bytes& bytes);

// Line control bytes.
inline const Bytes kSoh = "\x01";
inline const Bytes kEot = "\x04";
inline const Bytes kEnq = "\x05";
inline const Bytes kAck = "\x06";
inline const Bytes kNak = "\x15";
inline const Bytes kCan = "\x18";

// 16-bit sum of the data bytes.
uint16_t Checksum(const Bytes& data);
// SOH, number, 255-number, length (low, high), data, checksum (low, high).
// For building the peer's replies; write the PC's expected bytes by hand.
Bytes Block(uint8_t number, const Bytes& data);

enum class Parity { kNone, kEven, kOdd };

// The slave's termios as the program under test left it. Linux ptys force
// CS8 and clear PARENB on every change, so data_bits and parity cannot show
// what the program asked for; speeds, CSTOPB and the raw flags can.
struct SerialSettings {
  unsigned input_speed = 0;  // bits per second, e.g. 19200; 0 if unknown
  unsigned output_speed = 0;
  int data_bits = 0;  // 5..8
  Parity parity = Parity::kNone;
  bool two_stop_bits = false;  // CSTOPB
  bool cread = false, clocal = false, crtscts = false;
  // Raw mode wants all of these false.
  bool icanon = false, echo = false, isig = false, iexten = false, opost = false;
  bool ixon = false, ixoff = false, icrnl = false, inlcr = false, igncr = false, istrip = false;
  unsigned vmin = 0, vtime = 0;
  termios raw{};
  std::string ToString() const;  // for failure messages
};

// Bits per second for a termios speed constant (B9600 -> 9600), 0 if unknown.
unsigned SpeedOf(speed_t code);

class ScriptedPeer {
 public:
  static constexpr int kTimeoutMs = 10000;  // only a hang should reach it

  // Opens the pty pair; check ok(). The slave starts with the kernel's
  // defaults (cooked, echo, 38400), so whatever raw setup a test sees in
  // LineSettings() was done by the program under test.
  ScriptedPeer();
  ~ScriptedPeer();
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  bool ok() const { return master_ >= 0; }
  // Hand this to the program as its serial device.
  const std::string& SlavePath() const { return slave_path_; }

  // Reads exactly want.size() bytes and compares. On a mismatch or timeout,
  // records what came and what was wanted (see Report()) and returns false.
  bool Expect(const Bytes& want, int timeout_ms = kTimeoutMs);
  // True if not a byte arrives within ms; otherwise records a failure.
  bool ExpectNothing(int ms);
  // Writes all bytes (bounded by kTimeoutMs); records a failure if it cannot.
  void Send(const Bytes& bytes);
  // Whatever arrives within ms.
  Bytes ReadFor(int ms);
  // Reads until the line has been quiet for idle_ms, or max_ms have passed.
  Bytes ReadUntilIdle(int idle_ms, int max_ms = kTimeoutMs);
  // Closes the master: the program sees the line drop.
  void Hangup();

  // tcgetattr on the slave; after Hangup(), the settings from just before it.
  SerialSettings LineSettings() const;

  // The PC's side of one message, written by hand: for each block, Expect it
  // and answer ACK; then Expect EOT, answer ACK, Expect ENQ.
  bool AcceptMessage(const std::vector<Bytes>& pc_blocks, int timeout_ms = kTimeoutMs);
  // The peer's reply: blocks 1, 2, ... carrying these datas (code first),
  // each followed by Expect(ACK); then EOT, Expect(ACK), and the closing byte.
  bool ServeReply(const std::vector<Bytes>& block_datas, const Bytes& closing = kAck,
                  int timeout_ms = kTimeoutMs);

  // Everything the PC has sent so far.
  const Bytes& Received() const { return received_; }
  const std::vector<std::string>& Failures() const { return failures_; }
  // Failures plus a hex trace of both directions, for `<< peer.Report()`.
  std::string Report() const;

 private:
  Bytes Read(size_t count, int timeout_ms, int idle_ms);
  void Note(char direction, const Bytes& bytes);
  void Failure(const std::string& what);

  int master_ = -1;
  int slave_ = -1;
  std::string slave_path_;
  Bytes received_;
  std::vector<std::string> failures_;
  std::vector<std::pair<char, Bytes>> trace_;  // '<' from the PC, '>' to it
  bool have_saved_ = false;
  termios saved_{};
};

}  // namespace testsupport

#endif
