// What each byte of the handheld's reply means, decided without the port: the
// reply reader hands every byte it reads to ReplyDecoder::Decode and acts on the
// event that comes back (hands on what it carries, moves the time-out as it says,
// acknowledges a block, ends the reply). Nothing here reads, writes or ends the run.
// Owns: the blocks of the reply under way.
// Calls: protocol_bytes.
#ifndef REPLY_DECODER_H
#define REPLY_DECODER_H

#include <cstdint>

enum ReplyStep : uint8_t {
  kReplySkipped,     // CAN or noise where a block or EOT should start: no step forward
  kReplyTaken,       // one more byte of the block under way
  kReplyBlock,       // a whole block: hand on what the event carries, then acknowledge it
  kReplyRepeat,      // a whole block that repeats the one before: acknowledge it, keep nothing
  kReplyHeld,        // the first block again, whether as a repeat or as data is not known
                     // yet: acknowledge it; the next block or the EOT decides
  kReplyEnd,         // EOT: hand on what the event carries, acknowledge it; the closing byte follows
  kReplyShortBlock,  // a length below 3, too short for the block's code: nothing can follow
};

// How the byte moves the reply's time-out. The time-out counts from the last step
// that moved the reply on; a block once begun also has a bound of its own, the
// time-out plus its line time, however steadily its bytes trickle in.
enum ReplyDeadlineStep : uint8_t {
  kDeadlineHolds,       // nothing moved on
  kDeadlineMovedOn,     // a new block with payload (or the first): the time-out counts from now
  kDeadlineBlockBegun,  // a block began: its bound is the time-out plus the due bytes' line time, from now
  kDeadlineBlockGrows,  // its length is known: its bound grows by the due bytes' line time
};

constexpr uint32_t kMaxReplyBlockData = 0xFFFF;  // what the 16-bit length can express

// What a whole block, a short one or the EOT brings. The pointers hold until the
// next Decode.
struct ReplyBlock {
  // A whole block or a short one: its number and length (the code included), and
  // but for a short one its code (3 bytes).
  uint8_t number = 0;
  uint16_t length = 0;
  const char* code = nullptr;
  // A whole block: its complement and checksum as it carried them, and what its
  // data (code and payload) sum to.
  uint8_t complement = 0;
  uint16_t checksum = 0;
  uint16_t dataSum = 0;
  bool damaged = false;       // kReplyBlock: a wrong checksum or complement; nothing of it is handed on
  bool replyDamaged = false;  // kReplyEnd: some block of the reply was damaged
  // What to hand on, in this order (kReplyBlock, kReplyEnd): copies of the first
  // block that turned out to be data, then the block's own payload.
  int heldCopies = 0;
  const uint8_t* heldPayload = nullptr;
  uint32_t heldPayloadLength = 0;
  const uint8_t* payload = nullptr;
  uint32_t payloadLength = 0;
};

// What one byte did; small, since most bytes only take the block under way on.
struct ReplyEvent {
  ReplyStep step = kReplySkipped;
  ReplyDeadlineStep deadline = kDeadlineHolds;
  uint32_t bytesDue = 0;              // still to come before the block under way is complete
  const ReplyBlock* block = nullptr;  // kReplyBlock, kReplyRepeat, kReplyHeld, kReplyEnd, kReplyShortBlock
};

// Hands on what the event carries, byte by byte and in order, to sink.
void HandOnReplyData(const ReplyEvent& event, void (*sink)(uint8_t byte));

class ReplyDecoder {
 public:
  // Forgets the last reply: the next byte is awaited as the start of a block or EOT.
  void Start();
  ReplyEvent Decode(uint8_t byte);

 private:
  enum Phase { kAwaitStart, kNumber, kComplement, kLengthLow, kLengthHigh, kData, kSumLow, kSumHigh };
  ReplyEvent CompleteBlock();
  ReplyEvent Brought(ReplyStep step);
  bool SameAsTheKeptBlock(bool blockDamaged) const;
  uint32_t BytesDue() const;

  Phase phase_ = kAwaitStart;
  uint8_t number_ = 0;
  uint16_t length_ = 0;
  uint32_t taken_ = 0;      // data bytes of this block so far
  uint16_t sum_ = 0;        // of those data bytes
  uint16_t check_ = 0;      // the checksum as the block carries it
  uint8_t complement_ = 0;  // of the block under way, as it came
  bool damaged_ = false;    // some block of this reply was damaged

  // The block being read and the last one kept; they trade places when one is kept.
  uint8_t data_[2][kMaxReplyBlockData] = {};
  int current_ = 0;
  uint16_t keptLength_ = 0;
  uint8_t keptNumber_ = 0;
  int blocksKept_ = 0;
  bool numberedInSequence_ = true;  // each kept block's number was one more than the last
  int held_ = 0;                    // copies of the first block not yet decided
  int heldBuffer_ = 0;
  uint16_t heldLength_ = 0;
  ReplyBlock brought_;  // what the last whole block or EOT brought
};

#endif
