#include "reply_decoder.h"

#include <cstring>

#include "protocol_bytes.h"

namespace {

// The block just completed: the one kept, or the repeat of it, which is the same.
const uint8_t* CompletedData(const ReplyDecoder& d) { return d.data[1 - d.current]; }

bool SameAsTheKeptBlock(const ReplyDecoder& d) {
  return !d.blockDamaged && d.blocksKept > 0 && d.number == d.keptNumber && d.length == d.keptLength &&
         memcmp(d.data[d.current], d.data[1 - d.current], d.length) == 0;
}

// A handheld whose ACK went astray sends the same block again. Only a handheld
// seen to number its blocks one up each time can be told to have repeated one;
// another may send the same number and the same bytes twice as two parts of a
// file, and its data must all be kept. After the first block nothing is seen yet,
// so a copy of it is held until the next block shows the numbering (one up: the
// copy was a repeat) or the EOT comes (no sign: the copy is data).
ReplyEvent CompleteBlock(ReplyDecoder* d) {
  d->phase = ReplyDecoder::kAwaitStart;
  d->blockDamaged = d->check != d->sum || !d->complementRight;
  d->blockRepeats = SameAsTheKeptBlock(*d);
  d->heldToHandOn = 0;
  if (d->blockRepeats) {
    if (d->blocksKept >= 2 && d->numberedInSequence) return kReplyRepeat;
    if (d->blocksKept == 1) {
      ++d->held;
      d->heldBuffer = 1 - d->current;
      d->heldLength = d->length;
      return kReplyHeld;
    }
  }
  if (d->held > 0 && d->number != static_cast<uint8_t>(d->keptNumber + 1)) {
    d->heldToHandOn = d->held;
    d->blocksKept += d->held;
  }
  d->held = 0;
  if (d->blocksKept > 0 && d->number != static_cast<uint8_t>(d->keptNumber + 1)) {
    d->numberedInSequence = false;
  }
  d->damaged = d->damaged || d->blockDamaged;
  d->keptNumber = d->number;
  d->keptLength = d->length;
  ++d->blocksKept;
  d->current = 1 - d->current;
  return kReplyBlock;
}

}  // namespace

void StartReply(ReplyDecoder* d) {
  d->phase = ReplyDecoder::kAwaitStart;
  d->blockDamaged = false;
  d->blockRepeats = false;
  d->damaged = false;
  d->blocksKept = 0;
  d->numberedInSequence = true;
  d->held = 0;
  d->heldToHandOn = 0;
}

ReplyEvent DecodeReplyByte(ReplyDecoder* d, uint8_t byte) {
  switch (d->phase) {
    case ReplyDecoder::kAwaitStart:
      if (byte == EOT) {
        d->heldToHandOn = d->held;
        d->held = 0;
        return kReplyEnd;
      }
      if (byte != SOH) return kReplySkipped;  // CAN, a stray ACK, line noise
      d->phase = ReplyDecoder::kNumber;
      return kReplyTaken;
    case ReplyDecoder::kNumber:
      d->number = byte;
      d->phase = ReplyDecoder::kComplement;
      return kReplyTaken;
    case ReplyDecoder::kComplement:
      // Noise on the number could fake a repeat or break the sequence: a block
      // whose complement does not match is damaged, like one with a wrong sum.
      d->complementRight = byte == static_cast<uint8_t>(255 - d->number);
      d->phase = ReplyDecoder::kLengthLow;
      return kReplyTaken;
    case ReplyDecoder::kLengthLow:
      d->length = byte;
      d->phase = ReplyDecoder::kLengthHigh;
      return kReplyTaken;
    case ReplyDecoder::kLengthHigh:
      d->length = static_cast<uint16_t>(d->length | (byte << 8));
      if (d->length < 3) {
        d->phase = ReplyDecoder::kAwaitStart;
        return kReplyShortBlock;
      }
      d->taken = 0;
      d->sum = 0;
      d->phase = ReplyDecoder::kData;
      return kReplyTaken;
    case ReplyDecoder::kData:
      d->data[d->current][d->taken++] = byte;
      d->sum = static_cast<uint16_t>(d->sum + byte);
      if (d->taken == d->length) d->phase = ReplyDecoder::kSumLow;
      return kReplyTaken;
    case ReplyDecoder::kSumLow:
      d->check = byte;
      d->phase = ReplyDecoder::kSumHigh;
      return kReplyTaken;
    case ReplyDecoder::kSumHigh:
      d->check = static_cast<uint16_t>(d->check | (byte << 8));
      return CompleteBlock(d);
  }
  return kReplySkipped;
}

const char* ReplyBlockCode(const ReplyDecoder& d) {
  return reinterpret_cast<const char*>(CompletedData(d));
}

const uint8_t* ReplyBlockPayload(const ReplyDecoder& d) { return CompletedData(d) + 3; }

uint32_t ReplyBlockPayloadLength(const ReplyDecoder& d) { return d.length - 3u; }

int ReplyHeldCopies(const ReplyDecoder& d) { return d.heldToHandOn; }

const uint8_t* ReplyHeldPayload(const ReplyDecoder& d) { return d.data[d.heldBuffer] + 3; }

uint32_t ReplyHeldPayloadLength(const ReplyDecoder& d) { return d.heldLength - 3u; }

uint32_t ReplyBytesDue(const ReplyDecoder& d) {
  switch (d.phase) {
    case ReplyDecoder::kAwaitStart: return 0;
    case ReplyDecoder::kNumber: return 4;
    case ReplyDecoder::kComplement: return 3;
    case ReplyDecoder::kLengthLow: return 2;
    case ReplyDecoder::kLengthHigh: return 1;
    case ReplyDecoder::kData: return d.length - d.taken + 2u;
    case ReplyDecoder::kSumLow: return 2;
    case ReplyDecoder::kSumHigh: return 1;
  }
  return 0;
}

bool ReplyBlockMovesOn(const ReplyDecoder& d) {
  return !d.blockDamaged && !d.blockRepeats && (d.length > 3 || d.blocksKept == 1);
}
