// The reply decoder in process, a few million inputs a minute: what each byte of
// a reply means, whatever the handheld sends. reply_pty_fuzz drives the whole path
// (LinkReceiveReply on a pseudo-terminal) with the same inputs.
// Input: one mode byte (bit 0: two replies in a row), then the bytes the handheld
// sends.
#include <cstdint>
#include <cstdlib>
#include <cstring>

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

// Held copies of the first block are data unless the block after them shows
// numbering in sequence; at the EOT they are always data.
void CheckHeldCopies(bool atEnd) {
  int copies = ReplyHeldCopies(decoder);
  bool inSequenceNext = !atEnd && decoder.number == static_cast<uint8_t>(keptNumber + 1);
  if (copies != (inSequenceNext ? 0 : held)) Finding("held copies handed on wrongly");
  if (copies > 0 && (ReplyHeldPayloadLength(decoder) + 3 != keptLength ||
                     memcmp(ReplyHeldPayload(decoder) - 3, kept, keptLength) != 0)) {
    Finding("held copies differ from the block they copy");
  }
  blocksKept += copies;
  held = 0;
}

void CheckBlock(ReplyEvent event) {
  uint32_t length = ReplyBlockPayloadLength(decoder) + 3;
  if (length != decoder.length || length > kMaxReplyBlockData) Finding("block length differs");
  if (ReplyBlockCode(decoder) + 3 != reinterpret_cast<const char*>(ReplyBlockPayload(decoder))) {
    Finding("the payload does not follow the code");
  }
  const uint8_t* data = reinterpret_cast<const uint8_t*>(ReplyBlockCode(decoder));
  // A damaged block (wrong sum or complement) is never a repeat, and neither it
  // nor a repeat may put the time-out off.
  if (event != kReplyBlock && decoder.blockDamaged) Finding("a damaged block taken as a repeat");
  if (ReplyBlockMovesOn(decoder) && (event != kReplyBlock || decoder.blockDamaged)) {
    Finding("a damaged block or a repeat moves the reply on");
  }
  if (event == kReplyHeld) {
    if (blocksKept != 1 || decoder.number != keptNumber || length != keptLength || memcmp(data, kept, length) != 0) {
      Finding("a block held that is no copy of the first");
    }
    ++held;
    return;
  }
  if (event == kReplyRepeat) {
    // Data may only be dropped when it is the same again, from a handheld seen to
    // number its blocks one up each time.
    if (blocksKept < 2 || !inSequence) Finding("a repeat without a sign of numbering in sequence");
    if (decoder.number != keptNumber || length != keptLength || memcmp(data, kept, length) != 0) {
      Finding("a block called a repeat differs from the one before");
    }
    return;
  }
  if (held > 0) CheckHeldCopies(false);
  if (blocksKept > 0 && decoder.number != static_cast<uint8_t>(keptNumber + 1)) inSequence = false;
  memcpy(kept, data, length);
  keptLength = length;
  keptNumber = decoder.number;
  ++blocksKept;
}

void StartBoth() {
  StartReply(&decoder);
  blocksKept = 0;
  inSequence = true;
  held = 0;
}

}  // namespace

void ShowToolUsage() {}
void ReplySink(uint8_t) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  int replies = (data[0] & 1) != 0 ? 2 : 1;
  StartBoth();
  for (size_t i = 1; i < size && replies > 0; ++i) {
    ReplyEvent event = DecodeReplyByte(&decoder, data[i]);
    if (event == kReplyTaken) continue;  // the bulk of the bytes: checked as a block ends
    uint32_t due = ReplyBytesDue(decoder);
    switch (event) {
      case kReplyTaken:
        break;
      case kReplySkipped:
      case kReplyShortBlock:
        if (due != 0) Finding("between blocks, bytes are still due");
        break;
      case kReplyBlock:
      case kReplyRepeat:
      case kReplyHeld:
        if (due != 0) Finding("a whole block, but bytes are still due");
        CheckBlock(event);
        break;
      case kReplyEnd:
        if (due != 0) Finding("EOT inside a block");
        if (held > 0) CheckHeldCopies(true);
        if (--replies > 0) StartBoth();
        break;
    }
  }
  return 0;
}
