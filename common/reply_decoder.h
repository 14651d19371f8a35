// What each byte of the handheld's reply means, decided without the port: the
// reply reader hands every byte it reads to DecodeReplyByte and acts on the event
// that comes back (acknowledge a block, hand its payload on, end the reply).
// Nothing here reads, writes or ends the run.
#ifndef REPLY_DECODER_H
#define REPLY_DECODER_H

#include <cstdint>

enum ReplyEvent {
  kReplySkipped,     // CAN or noise where a block or EOT should start: no step forward
  kReplyTaken,       // one more byte of the block under way
  kReplyBlock,       // a whole block: hand on the held copies (below), then its payload,
                     // then acknowledge it
  kReplyRepeat,      // a whole block that repeats the one before: acknowledge it, keep nothing
  kReplyHeld,        // the first block again, whether as a repeat or as data is not known
                     // yet: acknowledge it; the next block or the EOT decides
  kReplyEnd,         // EOT: hand on the held copies, acknowledge it; the closing byte follows
  kReplyShortBlock,  // a length below 3, too short for the block's code: nothing can follow
};

constexpr uint32_t kMaxReplyBlockData = 0xFFFF;  // what the 16-bit length can express

struct ReplyDecoder {
  enum Phase { kAwaitStart, kNumber, kComplement, kLengthLow, kLengthHigh, kData, kSumLow, kSumHigh };
  Phase phase = kAwaitStart;
  uint8_t number = 0;
  uint16_t length = 0;
  uint32_t taken = 0;     // data bytes of this block so far
  uint16_t sum = 0;       // of those data bytes
  uint16_t check = 0;     // the checksum as the block carries it
  bool complementRight = true;  // of the block under way
  bool blockDamaged = false;  // the block just completed has a wrong checksum or complement
  bool blockRepeats = false;  // the block just completed is the one before it again
  bool damaged = false;       // some block of this reply has

  // The block being read and the last one kept; they trade places when one is kept.
  uint8_t data[2][kMaxReplyBlockData];
  int current = 0;
  uint16_t keptLength = 0;
  uint8_t keptNumber = 0;
  int blocksKept = 0;
  bool numberedInSequence = true;  // each kept block's number was one more than the last
  int held = 0;            // copies of the first block not yet decided
  int heldToHandOn = 0;    // copies that turned out to be data, after this event
  int heldBuffer = 0;
  uint16_t heldLength = 0;
};

// Forgets the last reply: the next byte is awaited as the start of a block or EOT.
void StartReply(ReplyDecoder* decoder);
ReplyEvent DecodeReplyByte(ReplyDecoder* decoder, uint8_t byte);

// After kReplyBlock or kReplyRepeat: the block's code (3 bytes) and its payload.
const char* ReplyBlockCode(const ReplyDecoder& decoder);
const uint8_t* ReplyBlockPayload(const ReplyDecoder& decoder);
uint32_t ReplyBlockPayloadLength(const ReplyDecoder& decoder);
// After kReplyBlock or kReplyEnd: how many copies of the held block turned out to
// be data, to hand on before anything else, and that block's payload.
int ReplyHeldCopies(const ReplyDecoder& decoder);
const uint8_t* ReplyHeldPayload(const ReplyDecoder& decoder);
uint32_t ReplyHeldPayloadLength(const ReplyDecoder& decoder);
// Bytes still to come before the block under way is complete; 0 between blocks.
uint32_t ReplyBytesDue(const ReplyDecoder& decoder);
// After kReplyBlock, kReplyRepeat or kReplyHeld: whether the block moved the reply
// on. A damaged block, the one before it again (kept or not) and a block with no
// payload after the first bring nothing new, so a reply made only of them must
// still end in the time-out.
bool ReplyBlockMovesOn(const ReplyDecoder& decoder);

#endif
