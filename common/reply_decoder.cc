#include "reply_decoder.h"

#include <cstring>

#include "protocol_bytes.h"

void HandOnReplyData(const ReplyEvent& event, void (*sink)(uint8_t byte)) {
  for (int copy = 0; copy < event.heldCopies; ++copy) {
    for (uint32_t i = 0; i < event.heldPayloadLength; ++i) sink(event.heldPayload[i]);
  }
  for (uint32_t i = 0; i < event.payloadLength; ++i) sink(event.payload[i]);
}

bool ReplyDecoder::SameAsTheKeptBlock(bool blockDamaged) const {
  return !blockDamaged && blocksKept_ > 0 && number_ == keptNumber_ && length_ == keptLength_ &&
         memcmp(data_[current_], data_[1 - current_], length_) == 0;
}

// A handheld whose ACK went astray sends the same block again. Only a handheld
// seen to number its blocks one up each time can be told to have repeated one;
// another may send the same number and the same bytes twice as two parts of a
// file, and its data must all be kept. After the first block nothing is seen yet,
// so a copy of it is held until the next block shows the numbering (one up: the
// copy was a repeat) or the EOT comes (no sign: the copy is data).
ReplyEvent ReplyDecoder::CompleteBlock() {
  phase_ = kAwaitStart;
  ReplyEvent e;
  e.number = number_;
  e.length = length_;
  e.code = reinterpret_cast<const char*>(data_[current_]);
  e.blockDamaged = check_ != sum_ || !complementRight_;
  bool repeats = SameAsTheKeptBlock(e.blockDamaged);
  if (repeats) {
    if (blocksKept_ >= 2 && numberedInSequence_) {
      e.step = kReplyRepeat;
      return e;
    }
    if (blocksKept_ == 1) {
      ++held_;
      heldBuffer_ = 1 - current_;
      heldLength_ = length_;
      e.step = kReplyHeld;
      return e;
    }
  }
  if (held_ > 0 && number_ != static_cast<uint8_t>(keptNumber_ + 1)) {
    e.heldCopies = held_;
    e.heldPayload = data_[heldBuffer_] + 3;
    e.heldPayloadLength = heldLength_ - 3u;
    blocksKept_ += held_;
  }
  held_ = 0;
  if (blocksKept_ > 0 && number_ != static_cast<uint8_t>(keptNumber_ + 1)) numberedInSequence_ = false;
  damaged_ = damaged_ || e.blockDamaged;
  keptNumber_ = number_;
  keptLength_ = length_;
  ++blocksKept_;
  current_ = 1 - current_;
  e.step = kReplyBlock;
  if (!e.blockDamaged) {
    e.payload = data_[1 - current_] + 3;
    e.payloadLength = length_ - 3u;
  }
  // A damaged block, the one before it again (kept or not) and a block with no
  // payload after the first bring nothing new, so a reply made only of them must
  // still end in the time-out.
  if (!e.blockDamaged && !repeats && (length_ > 3 || blocksKept_ == 1)) e.deadline = kDeadlineMovedOn;
  return e;
}

void ReplyDecoder::Start() {
  phase_ = kAwaitStart;
  damaged_ = false;
  blocksKept_ = 0;
  numberedInSequence_ = true;
  held_ = 0;
}

ReplyEvent ReplyDecoder::Decode(uint8_t byte) {
  ReplyEvent e;
  e.step = kReplyTaken;
  switch (phase_) {
    case kAwaitStart:
      if (byte == EOT) {
        e.step = kReplyEnd;
        e.replyDamaged = damaged_;
        if (held_ > 0) {
          e.heldCopies = held_;
          e.heldPayload = data_[heldBuffer_] + 3;
          e.heldPayloadLength = heldLength_ - 3u;
          held_ = 0;
        }
        return e;
      }
      if (byte != SOH) {  // CAN, a stray ACK, line noise
        e.step = kReplySkipped;
        return e;
      }
      phase_ = kNumber;
      e.deadline = kDeadlineBlockBegun;
      e.lineBytes = 4;
      break;
    case kNumber:
      number_ = byte;
      phase_ = kComplement;
      break;
    case kComplement:
      // Noise on the number could fake a repeat or break the sequence: a block
      // whose complement does not match is damaged, like one with a wrong sum.
      complementRight_ = byte == static_cast<uint8_t>(255 - number_);
      phase_ = kLengthLow;
      break;
    case kLengthLow:
      length_ = byte;
      phase_ = kLengthHigh;
      break;
    case kLengthHigh:
      length_ = static_cast<uint16_t>(length_ | (byte << 8));
      if (length_ < 3) {
        phase_ = kAwaitStart;
        e.step = kReplyShortBlock;
        e.number = number_;
        e.length = length_;
        return e;
      }
      taken_ = 0;
      sum_ = 0;
      phase_ = kData;
      e.deadline = kDeadlineBlockGrows;
      e.lineBytes = length_ + 2u;
      break;
    case kData:
      data_[current_][taken_++] = byte;
      sum_ = static_cast<uint16_t>(sum_ + byte);
      if (taken_ == length_) phase_ = kSumLow;
      break;
    case kSumLow:
      check_ = byte;
      phase_ = kSumHigh;
      break;
    case kSumHigh: check_ = static_cast<uint16_t>(check_ | (byte << 8)); return CompleteBlock();
  }
  e.bytesDue = BytesDue();
  return e;
}

uint32_t ReplyDecoder::BytesDue() const {
  switch (phase_) {
    case kAwaitStart: return 0;
    case kNumber: return 4;
    case kComplement: return 3;
    case kLengthLow: return 2;
    case kLengthHigh: return 1;
    case kData: return length_ - taken_ + 2u;
    case kSumLow: return 2;
    case kSumHigh: return 1;
  }
  return 0;
}
