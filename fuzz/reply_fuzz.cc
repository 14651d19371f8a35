// The reply decoder in process, a few million inputs a minute: what each byte of
// a reply means, whatever the handheld sends. reply_pty_fuzz drives the whole path
// (LinkReceiveReply on a pseudo-terminal) with the same inputs.
// Input: one mode byte (bit 0: two replies in a row; bit 1: the bytes that follow
// are also sent as the data of one block, which the encoder writes and a decoder of
// its own must read back as the same block), then the bytes the handheld sends.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "block_encoder.h"
#include "linkcommon.h"
#include "reply_decoder.h"

namespace {

ReplyDecoder decoder;

// The last block handed on, as the fuzzer saw it, to check every block that the
// decoder calls a repeat against.
uint8_t kept[kMaxReplyBlockData];
uint32_t keptLength = 0;
uint8_t keptNumber = 0;
int blocksKept = 0;
bool inSequence = true;
int held = 0;  // copies of the first block, not yet decided

[[noreturn]] void Finding(const char* what) {
  fprintf(stderr, "fuzz: %s\n", what);
  abort();
}

// What the event gave to hand on, through the decoder's own hand-on loop.
std::string handedOn;
void Collect(uint8_t byte) { handedOn.push_back(static_cast<char>(byte)); }

// Held copies of the first block are data unless the block after them shows
// numbering in sequence; at the EOT they are always data.
void CheckHeldCopies(const ReplyEvent& event, bool atEnd) {
  const ReplyBlock& b = *event.block;
  bool inSequenceNext = !atEnd && b.number == static_cast<uint8_t>(keptNumber + 1);
  if (b.heldCopies != (inSequenceNext ? 0 : held)) Finding("held copies handed on wrongly");
  if (b.heldCopies > 0 &&
      (b.heldPayloadLength + 3 != keptLength || memcmp(b.heldPayload, kept + 3, keptLength - 3) != 0)) {
    Finding("held copies differ from the block they copy");
  }
  blocksKept += b.heldCopies;
  held = 0;
}

// The bytes handed on: the held copies, then the payload of an undamaged new block.
void CheckHandedOn(const ReplyEvent& event) {
  const ReplyBlock& b = *event.block;
  size_t at = 0;
  auto expect = [&at](const void* bytes, size_t length) {
    if (handedOn.compare(at, length, static_cast<const char*>(bytes), length) != 0) {
      Finding("handed on other bytes than the held copies and the new block");
    }
    at += length;
  };
  for (int i = 0; i < b.heldCopies; ++i) expect(kept + 3, keptLength - 3);
  if (event.step == kReplyBlock && !b.damaged) expect(b.code + 3, b.length - 3u);
  if (at != handedOn.size()) Finding("handed on more bytes than the held copies and the new block");
}

void CheckBlock(const ReplyEvent& event) {
  const ReplyBlock& b = *event.block;
  uint32_t length = b.length;
  if (length < 3 || length > kMaxReplyBlockData) Finding("block length outside 3..65535");
  if (b.payload != nullptr && b.code + 3 != reinterpret_cast<const char*>(b.payload)) {
    Finding("the payload does not follow the code");
  }
  const uint8_t* data = reinterpret_cast<const uint8_t*>(b.code);
  // A damaged block (wrong sum or complement) is never a repeat, and neither it
  // nor a repeat may put the time-out off.
  if (event.step != kReplyBlock && b.damaged) Finding("a damaged block taken as a repeat");
  if (event.deadline == kDeadlineMovedOn && (event.step != kReplyBlock || b.damaged)) {
    Finding("a damaged block or a repeat moves the reply on");
  }
  if (event.step != kReplyBlock && (b.heldCopies != 0 || b.payloadLength != 0)) {
    Finding("a repeat or a held block hands something on");
  }
  if (event.step == kReplyHeld) {
    if (blocksKept != 1 || b.number != keptNumber || length != keptLength ||
        memcmp(data, kept, length) != 0) {
      Finding("a block held that is no copy of the first");
    }
    ++held;
    return;
  }
  if (event.step == kReplyRepeat) {
    // Data may only be dropped when it is the same again, from a handheld seen to
    // number its blocks one up each time.
    if (blocksKept < 2 || !inSequence) Finding("a repeat without a sign of numbering in sequence");
    if (b.number != keptNumber || length != keptLength || memcmp(data, kept, length) != 0) {
      Finding("a block called a repeat differs from the one before");
    }
    return;
  }
  if (held > 0 || b.heldCopies > 0) CheckHeldCopies(event, false);
  CheckHandedOn(event);
  if (blocksKept > 0 && b.number != static_cast<uint8_t>(keptNumber + 1)) inSequence = false;
  memcpy(kept, data, length);
  keptLength = length;
  keptNumber = b.number;
  ++blocksKept;
}

// The block that the encoder makes of data, read back whole: the same number, length,
// code and payload, undamaged; a length below 3 is a short block once its length is in.
ReplyDecoder readBack;
uint8_t encoded[kMaxBlockBytes];

void CheckRoundTrip(uint8_t number, const uint8_t* data, size_t size) {
  uint16_t length = static_cast<uint16_t>(size < kMaxReplyBlockData ? size : kMaxReplyBlockData);
  uint32_t count = EncodeBlock(number, data, length, encoded);
  if (count != kBlockFrameBytes + length) Finding("the encoder wrote a block of another size");
  readBack.Start();
  for (uint32_t i = 0; i < count; ++i) {
    ReplyEvent event = readBack.Decode(encoded[i]);
    if (length < 3 && i == 4) {
      if (event.step != kReplyShortBlock || event.block->length != length)
        Finding("a short block read back wrong");
      return;
    }
    if (i + 1 < count) {
      if (event.step != kReplyTaken) Finding("an encoded block ends before its last byte");
      continue;
    }
    const ReplyBlock* b = event.block;
    if (event.step != kReplyBlock || b->damaged || b->number != number || b->length != length ||
        memcmp(b->code, data, 3) != 0 || b->payloadLength != length - 3u ||
        memcmp(b->payload, data + 3, length - 3u) != 0) {
      Finding("an encoded block read back as another");
    }
  }
}

void StartBoth() {
  decoder.Start();
  blocksKept = 0;
  inSequence = true;
  held = 0;
}

}  // namespace

void ShowToolUsage() {}
void ReplySink(uint8_t) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if ((data[0] & 2) != 0) CheckRoundTrip(static_cast<uint8_t>(size), data + 1, size - 1);
  int replies = (data[0] & 1) != 0 ? 2 : 1;
  StartBoth();
  for (size_t i = 1; i < size && replies > 0; ++i) {
    ReplyEvent event = decoder.Decode(data[i]);
    if (event.step == kReplyTaken) {  // the bulk of the bytes: checked as a block ends
      if (event.block != nullptr) Finding("a byte inside a block brings something");
      continue;
    }
    if ((event.block == nullptr) != (event.step == kReplySkipped))
      Finding("what a byte brings is missing or astray");
    handedOn.clear();
    HandOnReplyData(event, Collect);
    switch (event.step) {
      case kReplyTaken: break;
      case kReplySkipped:
      case kReplyShortBlock:
        if (event.bytesDue != 0) Finding("between blocks, bytes are still due");
        if (!handedOn.empty()) Finding("a skipped byte or a short block hands something on");
        break;
      case kReplyBlock:
      case kReplyRepeat:
      case kReplyHeld:
        if (event.bytesDue != 0) Finding("a whole block, but bytes are still due");
        CheckBlock(event);
        break;
      case kReplyEnd:
        if (event.bytesDue != 0) Finding("EOT inside a block");
        CheckHeldCopies(event, true);
        CheckHandedOn(event);
        if (--replies > 0) StartBoth();
        break;
    }
  }
  return 0;
}
