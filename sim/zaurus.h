// The ZAURUS end of the PC-link block protocol, as a pure byte engine:
// bytes from the PC go in through Feed, the answers come out of TakeOutput.
// It does no I/O of its own apart from the Storage it is given.
#ifndef ZSIM_ZAURUS_H_
#define ZSIM_ZAURUS_H_

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "faults.h"
#include "storage.h"

namespace zsim {

constexpr uint8_t kSoh = 0x01;
constexpr uint8_t kEot = 0x04;
constexpr uint8_t kEnq = 0x05;
constexpr uint8_t kAck = 0x06;
constexpr uint8_t kNak = 0x15;
constexpr uint8_t kCan = 0x18;
constexpr uint8_t kStray = 0x3F;        // the byte that "stray" faults send
constexpr uint8_t kClosingByte = 0x00;  // sent after the PC's ACK of our EOT
constexpr char kAccept[] = "DOK";
constexpr char kRefusal[] = "DNG";  // every refusal uses this one code
constexpr int kDefaultBlockSize = 247;
constexpr int kMaxBlockSize = 65532;  // 3 code bytes + payload fit in 16 bits

struct Config {
  int block_size = kDefaultBlockSize;  // payload bytes per reply block
  std::vector<Fault> faults;
};

class Zaurus {
 public:
  Zaurus(const Config& config, Storage& storage);

  void Feed(uint8_t byte);
  void Feed(const std::string& bytes);
  // The line has been quiet for a while: a PC block begun but not finished
  // is dropped, so that a new PC program can be heard from its first byte.
  void LineQuiet();
  // The PC program let go of the line: whatever it left unfinished is
  // dropped, so that the next one starts afresh. Bytes it wrote before it
  // let go may still be coming; the next program is heard from the first
  // whole command block that follows.
  void LineDropped();

  std::string TakeOutput();
  // Remarks about what the PC did wrong or what the engine dropped.
  std::vector<std::string> TakeNotes();
  // True once after the engine dropped an exchange for a new PC message;
  // bytes of ours that the old PC program did not read are stale then.
  bool TakeResync();

  // Time passes (the wrapper calls this every kTrickleMs while Trickling()): a
  // trickle fault sends its next byte.
  void Tick();
  bool Trickling() const { return state_ == State::kTrickle; }

  bool MidBlock() const { return state_ == State::kBlock; }
  bool Silent() const { return state_ == State::kSilent; }
  bool HangupRequested() const { return state_ == State::kHungUp; }
  bool LinkEnded() const { return state_ == State::kEnded; }

 private:
  enum class State {
    kIdle,           // the PC's turn: waiting for a block or its EOT
    kBlock,          // inside a PC block
    kAwaitEnq,       // the PC's EOT is acknowledged
    kAwaitBlockAck,  // a reply block of ours is out
    kAwaitEotAck,    // our EOT is out
    kStale,          // the PC program let go: its bytes, until a command block 1
    kSilent,
    kTrickle,  // a trickle fault: one byte per Tick, nothing else, for ever
    kHungUp,
    kEnded,
  };
  struct ReplyFaults {
    int can = 0;
    int noise = 0;
    bool endless = false;
    bool bad_sum = false, bad_comp = false, short_len = false;
    bool long_len = false, cut = false, silent_after_first = false;
  };

  void Out(uint8_t byte) { output_.push_back(static_cast<char>(byte)); }
  void Note(const std::string& text);
  const Fault* Find(FaultKind kind, FaultPoint point, int index) const;
  int Seen(FaultPoint point) const { return seen_[static_cast<int>(point)]; }
  int Count(FaultPoint point) { return ++seen_[static_cast<int>(point)]; }

  void StartBlock();
  void TakeStale(uint8_t byte);
  void TakeBlock();
  void TakeEot();
  void TakeEnq();
  void Resync(const char* why);
  void DropMessage();
  void TakeData(const std::string& data);
  void BuildReply();
  size_t BlocksFor(uint64_t size) const;
  void Answer(const char* code, const std::string& payload = std::string());
  void AnswerFile(std::unique_ptr<FileReader> file);
  void ClearReply();
  std::string NextReplyData();
  void AnswerCommand(const std::string& command);
  void AnswerRequest();
  void AnswerUpload(const std::string& local, const std::string& stored, bool folder);
  void SendReplyBlock();
  void SendBetweenBlocks();
  void SendAfter(FaultPoint point, int index);
  bool StartTrickle(FaultPoint point, int index);
  void ReplyBlockAcked();
  std::string FindName(const std::string& name, bool* folder);

  Config config_;
  Storage& storage_;
  State state_ = State::kIdle;
  std::string output_;
  std::vector<std::string> notes_;
  int notes_dropped_ = 0;
  bool resynced_ = false;
  std::array<int, static_cast<int>(FaultPoint::kCount)> seen_{};

  std::string block_;         // the PC block being read, after SOH
  std::string stale_;         // in kStale: the last bytes, a command block's length
  size_t stale_dropped_ = 0;  // in kStale: bytes of the old program passed over
  // The PC message being taken: its first block, how many blocks so far and
  // the last one. The data blocks of RFD go to `upload_` as they arrive.
  std::string first_;
  size_t blocks_ = 0;
  std::string last_;
  uint8_t last_number_ = 0;  // number of the last block taken
  std::unique_ptr<FileWriter> upload_;
  bool upload_malformed_ = false;  // a data block that is not "RFD" and bytes
  bool upload_ended_ = false;      // the "RFD" block that ends the data came
  bool upload_failed_ = false;     // the data could not be kept
  int refusals_ = 0;               // non-ACK answers to the pending block
  std::string refused_;            // data of the block last refused
  std::string pending_open_;       // accepted opening command, e.g. "CFD"

  // The reply: its code and payload, which comes from `reply_payload_` or,
  // a block at a time, from `reply_file_`.
  const char* reply_code_ = kRefusal;
  std::string reply_payload_;
  std::unique_ptr<FileReader> reply_file_;
  size_t reply_blocks_ = 0;
  size_t reply_next_ = 0;
  uint8_t reply_number_ = 1;  // of the reply block going out
  bool repeating_ = false;    // the block out is a repeat fault's copy
  std::string sent_data_;     // code + payload of the reply block last sent
  std::string trickle_;       // the bytes a trickle sends in turn
  size_t trickle_next_ = 0;
  bool reply_is_get_ = false;
  bool reply_ends_link_ = false;
  ReplyFaults reply_faults_;
};

}  // namespace zsim

#endif  // ZSIM_ZAURUS_H_
