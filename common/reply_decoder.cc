#include "reply_decoder.h"

#include <cstring>

#include "protocol_bytes.h"

void HandOnReplyData(const ReplyEvent& event, void (*sink)(uint8_t byte)) {
  const ReplyBlock* b = event.block;
  if (b == nullptr) return;
  for (int copy = 0; copy < b->heldCopies; ++copy) {
    for (uint32_t i = 0; i < b->heldPayloadLength; ++i) sink(b->heldPayload[i]);
  }
  for (uint32_t i = 0; i < b->payloadLength; ++i) sink(b->payload[i]);
}

bool ReplyDecoder::SameAsTheKeptBlock(bool blockDamaged) const {
  return !blockDamaged && blocksKept_ > 0 && number_ == keptNumber_ && length_ == keptLength_ &&
         memcmp(data_[current_], data_[1 - current_], length_) == 0;
}

// An event that brings what brought_ now holds.
ReplyEvent ReplyDecoder::Brought(ReplyStep step) {
  ReplyEvent e;
  e.step = step;
  e.block = &brought_;
  return e;
}

// A handheld whose ACK went astray sends the same block again. Only a handheld
// seen to number its blocks one up each time can be told to have repeated one;
// another may send the same number and the same bytes twice as two parts of a
// file, and its data must all be kept. After the first block nothing is seen yet,
// so a copy of it is held until the next block shows the numbering (one up: the
// copy was a repeat) or the EOT comes (no sign: the copy is data).
ReplyEvent ReplyDecoder::CompleteBlock() {
  phase_ = kAwaitStart;
  brought_ = ReplyBlock();
  brought_.number = number_;
  brought_.length = length_;
  brought_.code = reinterpret_cast<const char*>(data_[current_]);
  brought_.complement = complement_;
  brought_.checksum = check_;
  brought_.dataSum = sum_;
  brought_.damaged = check_ != sum_ || complement_ != static_cast<uint8_t>(255 - number_);
  bool repeats = SameAsTheKeptBlock(brought_.damaged);
  if (repeats) {
    if (blocksKept_ >= 2 && numberedInSequence_) return Brought(kReplyRepeat);
    if (blocksKept_ == 1) {
      ++held_;
      heldBuffer_ = 1 - current_;
      heldLength_ = length_;
      return Brought(kReplyHeld);
    }
  }
  if (held_ > 0 && number_ != static_cast<uint8_t>(keptNumber_ + 1)) {
    brought_.heldCopies = held_;
    brought_.heldPayload = data_[heldBuffer_] + 3;
    brought_.heldPayloadLength = heldLength_ - 3u;
    blocksKept_ += held_;
  }
  held_ = 0;
  if (blocksKept_ > 0 && number_ != static_cast<uint8_t>(keptNumber_ + 1)) numberedInSequence_ = false;
  damaged_ = damaged_ || brought_.damaged;
  keptNumber_ = number_;
  keptLength_ = length_;
  ++blocksKept_;
  current_ = 1 - current_;
  if (!brought_.damaged) {
    brought_.payload = data_[1 - current_] + 3;
    brought_.payloadLength = length_ - 3u;
  }
  ReplyEvent e = Brought(kReplyBlock);
  // A damaged block, the one before it again (kept or not) and a block with no
  // payload after the first bring nothing new, so a reply made only of them must
  // still end in the time-out.
  if (!brought_.damaged && !repeats && (length_ > 3 || blocksKept_ == 1)) e.deadline = kDeadlineMovedOn;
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
        brought_ = ReplyBlock();
        brought_.replyDamaged = damaged_;
        if (held_ > 0) {
          brought_.heldCopies = held_;
          brought_.heldPayload = data_[heldBuffer_] + 3;
          brought_.heldPayloadLength = heldLength_ - 3u;
          held_ = 0;
        }
        return Brought(kReplyEnd);
      }
      if (byte != SOH) {  // CAN, a stray ACK, line noise
        e.step = kReplySkipped;
        return e;
      }
      phase_ = kNumber;
      e.deadline = kDeadlineBlockBegun;
      break;
    case kNumber:
      number_ = byte;
      phase_ = kComplement;
      break;
    case kComplement:
      // Noise on the number could fake a repeat or break the sequence: a block
      // whose complement does not match is damaged, like one with a wrong sum.
      complement_ = byte;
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
        brought_ = ReplyBlock();
        brought_.number = number_;
        brought_.length = length_;
        return Brought(kReplyShortBlock);
      }
      taken_ = 0;
      sum_ = 0;
      phase_ = kData;
      e.deadline = kDeadlineBlockGrows;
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
