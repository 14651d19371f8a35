/*
 * Drives a PtyPeer from the PC's side, with the peer serving in its own thread while the test body
 * plays one or more PC programs on the slave. Each program is an object that opens the slave, sets
 * it raw at 19200 and closes it at the end of its scope, so the braces in a test decide when the
 * line is let go. Whole handshakes run through one helper, and single blocks are sent by hand
 * where a test stops halfway. The fixture opens the pty on a fresh temporary folder; a test calls
 * Start after its setters and WaitDone before it asks how serving ended.
 */
#include "pty_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace zsim {
namespace {

constexpr int kDeadlineMs = 5000;  // every wait below gives up after this

// Takes numbers, not a string literal, because the blocks hold zero bytes, at which a conversion
// from a C string would stop.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

class Line {
 public:
  explicit Line(const std::string& path) {
    // O_NOCTTY keeps the slave from becoming the test process's controlling terminal.
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY);
    termios t;
    if (fd_ >= 0 && tcgetattr(fd_, &t) == 0) {
      cfmakeraw(&t);
      // cfmakeraw leaves CSTOPB as it was, and the slave starts with 2 stop bits, so without this
      // the later check for 1 stop bit would fail.
      t.c_cflag &= ~(CSTOPB | PARENB);
      cfsetispeed(&t, B19200);
      cfsetospeed(&t, B19200);
      if (tcsetattr(fd_, TCSANOW, &t) != 0) {  // a line not set is no line: ok() says so
        close(fd_);
        fd_ = -1;
      }
    }
  }
  ~Line() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  void Send(const std::string& bytes) {
    // A failed ASSERT returns from Send only; the test body goes on to its next line.
    ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  // Reads n bytes, or fewer when the deadline passes or the line drops.
  std::string Receive(size_t n) {
    std::string got;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
    while (got.size() < n) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end -
                                                                        std::chrono::steady_clock::now());
      pollfd p = {fd_, POLLIN, 0};
      // The time left is worked out anew on each turn, so bytes that trickle in cannot stretch the
      // wait past the deadline.
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char buf[256];
      // Never reads past the n bytes asked for, so whatever follows stays in the pty for the next
      // Receive.
      ssize_t r = read(fd_, buf, std::min(sizeof buf, n - got.size()));
      if (r <= 0) {
        // Set only when read itself ends or fails, which lets a test tell a dropped line from a
        // deadline that passed.
        hung_up_ = true;
        break;
      }
      got.append(buf, static_cast<size_t>(r));
    }
    return got;
  }
  bool hung_up() const { return hung_up_; }

 private:
  int fd_ = -1;
  bool hung_up_ = false;
};

// SOH, block number 1, its complement 0xFE, length 3 with the low byte first, "CLE", then the sum
// 0x43 + 0x4C + 0x45 = 0xD4, low byte first too.
const std::string kCle = Bytes({0x01, 0x01, 0xFE, 0x03, 0x00, 0x43, 0x4C, 0x45, 0xD4, 0x00});
const std::string kCfd = Bytes({0x01, 0x01, 0xFE, 0x03, 0x00, 0x43, 0x46, 0x44, 0xCD, 0x00});
const std::string kDok = Bytes({0x01, 0x01, 0xFE, 0x03, 0x00, 0x44, 0x4F, 0x4B, 0xDE, 0x00});
// "RFD" "S1:A.TXT" NUL, then a data block "RFD" "hi".
const std::string kRfdA = Bytes({0x01, 0x01, 0xFE, 0x0C, 0x00, 0x52, 0x46, 0x44, 0x53, 0x31, 0x3A, 0x41, 0x2E,
                                 0x54, 0x58, 0x54, 0x00, 0x09, 0x03});
// Block 2 with 5 data bytes; the sum of "RFD" is 0xDC, and "hi" adds 0xD1, giving 0x01AD, sent as
// AD 01.
const std::string kDataHi = Bytes({0x01, 0x02, 0xFD, 0x05, 0x00, 0x52, 0x46, 0x44, 0x68, 0x69, 0xAD, 0x01});
// The block that ends the data of "RFD".
const std::string kDataEnd = Bytes({0x01, 0x03, 0xFC, 0x03, 0x00, 0x52, 0x46, 0x44, 0xDC, 0x00});
const std::string kAck = Bytes({0x06});
const std::string kEot = Bytes({0x04});
const std::string kEnq = Bytes({0x05});

// One command and its one-block reply, as a PC program does it.
void Exchange(Line& line, const std::string& command, const std::string& reply) {
  line.Send(command);
  ASSERT_EQ(line.Receive(1), kAck);
  line.Send(kEot);
  ASSERT_EQ(line.Receive(1), kAck);
  line.Send(kEnq);
  ASSERT_EQ(line.Receive(reply.size()), reply);
  line.Send(kAck);
  ASSERT_EQ(line.Receive(1), kEot);
  line.Send(kAck);
  // The engine sends this zero byte after the ACK of its EOT; reading it here leaves the line
  // empty for the next exchange.
  ASSERT_EQ(line.Receive(1), Bytes({0x00}));
}

class PtyPeerTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
    char path[] = "/tmp/zsim-pty-XXXXXX";
    dir_ = mkdtemp(path);
    ASSERT_TRUE(peer_.Open()) << peer_.Error();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
  PtyPeer peer_;
};

TEST_F(PtyPeerTest, ServesRunAfterRunUntilLinkEnd) {
  LineSettings s;
  ASSERT_TRUE(peer_.GetLineSettings(&s));
  EXPECT_EQ(s.baud, 110);
  EXPECT_EQ(s.stop_bits, 2);

  FolderStorage storage(dir_);
  peer_.KeepTrace(true);
  peer_.Start(Config(), storage, 60000);
  {
    Line first(peer_.SlavePath());
    ASSERT_TRUE(first.ok());
    Exchange(first, kCfd, kDok);
  }
  {
    // A second program on the same line: the CFD exchange and the close after it did not end
    // serving, which takes CLE.
    Line second(peer_.SlavePath());
    ASSERT_TRUE(second.ok());
    Exchange(second, kCle, kDok);
  }
  ASSERT_TRUE(peer_.WaitDone(kDeadlineMs));
  EXPECT_EQ(peer_.End(), PeerEnd::kLinkEnded);
  EXPECT_NE(peer_.Trace().find("PC> 01 01 FE 03 00 43 4C 45 D4 00\nZA< 06\nPC> 04\nZA< 06\nPC> 05\n"
                               "ZA< 01 01 FE 03 00 44 4F 4B DE 00\nPC> 06\nZA< 04\nPC> 06\nZA< 00\n"),
            std::string::npos)
      << peer_.Trace();
  ASSERT_TRUE(peer_.GetLineSettings(&s));
  EXPECT_EQ(s.baud, 19200);
  EXPECT_EQ(s.data_bits, 8);
  EXPECT_EQ(s.parity, 'N');
  EXPECT_EQ(s.stop_bits, 1);
  EXPECT_TRUE(s.raw);
}

TEST_F(PtyPeerTest, PacedLineCarriesTheSameExchange) {
  FolderStorage storage(dir_);
  // At ten bits a byte this is 1920 bytes a second; the two exchanges move 56 bytes, about 30 ms,
  // well inside the deadline.
  peer_.SetBitRate(19200);
  peer_.Start(Config(), storage, 60000);
  {
    Line line(peer_.SlavePath());
    ASSERT_TRUE(line.ok());
    Exchange(line, kCfd, kDok);
    Exchange(line, kCle, kDok);
  }
  ASSERT_TRUE(peer_.WaitDone(kDeadlineMs));
  EXPECT_EQ(peer_.End(), PeerEnd::kLinkEnded);
}

TEST_F(PtyPeerTest, HangupDropsTheLine) {
  FolderStorage storage(dir_);
  Config config;
  Fault f;
  std::string error;
  // Strikes at the first data block, so the CFD exchange and the RFD request still get their ACKs
  // and only kDataHi goes unanswered.
  ASSERT_TRUE(ParseFault("hangup@data:1", &f, &error));
  config.faults.push_back(f);
  peer_.Start(config, storage, 60000);
  Line line(peer_.SlavePath());
  ASSERT_TRUE(line.ok());
  Exchange(line, kCfd, kDok);
  line.Send(kRfdA);
  ASSERT_EQ(line.Receive(1), kAck);
  line.Send(kDataHi);
  EXPECT_EQ(line.Receive(1), "");
  // An empty Receive alone could also be a timeout; this proves that the master side closed.
  EXPECT_TRUE(line.hung_up());
  ASSERT_TRUE(peer_.WaitDone(kDeadlineMs));
  EXPECT_EQ(peer_.End(), PeerEnd::kHungUp);
}

// True once a note holding `text` has come, within the deadline.
bool WaitForNote(const PtyPeer& peer, const std::string& text) { return peer.WaitForNote(text, kDeadlineMs); }

// FolderStorage names its temporary files with a leading dot, so a hidden file here means an
// upload not yet committed or dropped.
bool HasHiddenFile(const std::string& dir) {
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().filename().string()[0] == '.') return true;
  }
  return false;
}

std::string ReadStored(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// "CFD" accepted, then "RFD" for A.TXT and its data "hi", without the end block.
void BeginUpload(Line& line) {
  Exchange(line, kCfd, kDok);
  line.Send(kRfdA);
  ASSERT_EQ(line.Receive(1), kAck);
  line.Send(kDataHi);
  ASSERT_EQ(line.Receive(1), kAck);
}

TEST_F(PtyPeerTest, OnlyTheProgramHoldingTheLineLettingGoDropsItsMessage) {
  FolderStorage storage(dir_);
  peer_.KeepTrace(true);
  peer_.Start(Config(), storage, 60000);
  {
    Line line(peer_.SlavePath());
    ASSERT_TRUE(line.ok());
    BeginUpload(line);
    // As second tools do that find the port in use: open, look, close.
    for (int i = 0; i < 2; ++i) {
      Line other(peer_.SlavePath());
      ASSERT_TRUE(other.ok());
    }
    // The upload goes on where it stood: had either short visit reset the engine, this end block
    // would not be answered with DOK.
    Exchange(line, kDataEnd, kDok);
    EXPECT_EQ(ReadStored(dir_ + "/A.TXT"), "hi");
    EXPECT_EQ(peer_.Notes(), std::vector<std::string>{});

    // Starts a second upload to the same name and leaves it open; the end of this scope closes the
    // line in the middle of it.
    BeginUpload(line);
    EXPECT_TRUE(HasHiddenFile(dir_)) << "the data wait in a temporary file";
  }
  ASSERT_TRUE(WaitForNote(peer_, "the PC let go of the line"));
  EXPECT_FALSE(HasHiddenFile(dir_));
  EXPECT_EQ(ReadStored(dir_ + "/A.TXT"), "hi") << "the broken-off upload left the stored file as it was";
  {
    Line next(peer_.SlavePath());
    ASSERT_TRUE(next.ok());
    Exchange(next, kCle, kDok);
  }
  ASSERT_TRUE(peer_.WaitDone(kDeadlineMs));
  EXPECT_EQ(peer_.End(), PeerEnd::kLinkEnded);
}

TEST_F(PtyPeerTest, StopAndTimeLimitEndServing) {
  FolderStorage storage(dir_);
  peer_.Start(Config(), storage, 60000);
  peer_.Stop();
  ASSERT_TRUE(peer_.WaitDone(kDeadlineMs));
  EXPECT_EQ(peer_.End(), PeerEnd::kStopped);

  PtyPeer limited;
  ASSERT_TRUE(limited.Open()) << limited.Error();
  // One millisecond, and no PC program ever opens this line, so the limit is what ends serving.
  limited.Start(Config(), storage, 1);
  ASSERT_TRUE(limited.WaitDone(kDeadlineMs));
  EXPECT_EQ(limited.End(), PeerEnd::kTimeLimit);
}

}  // namespace
}  // namespace zsim
