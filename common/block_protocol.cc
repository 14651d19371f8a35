// The block protocol: framed, checksummed blocks, each answered by one byte, and the
// turns of a message (blocks, EOT, ACK, ENQ) and of the reply that follows it.
#include "block_protocol.h"

#include <cstring>

#include "block_encoder.h"
#include "console.h"
#include "messages.h"
#include "protocol_bytes.h"
#include "reply_decoder.h"
#include "run_end.h"
#include "serial_port.h"
#include "tool_hooks.h"
#include "wire_trace.h"

namespace {

uint8_t blockBytes[kMaxBlockBytes];  // the block being sent, as it goes out each time

}  // namespace

void LinkSendBlock(const uint8_t* data, uint16_t length, uint8_t blockNumber) {
  uint32_t size = EncodeBlock(blockNumber, data, length, blockBytes);
  for (int refusals = 0;;) {
    // The block up to its last byte in one write; the last byte follows once the
    // line has carried them, so that only an answer to this block can be read.
    LinkPutBytes(blockBytes, size - 1);
    LinkPutAnsweredByte(blockBytes[size - 1]);
    int answer = LinkGetByte();
    if (answer == ACK) return;
    // Anything but ACK asks for the same block again, but not for ever.
    if (++refusals >= kMaxRefusals) {
      WireTraceNote("refusal: %d answers other than ACK in a row", refusals);
      FailRun(kMsgRefused);
    }
    WireTraceNote("block %u sent again (the answer was %02X)", blockNumber, answer);
  }
}

void LinkEndMessage() {
  LinkPutAnsweredByte(EOT);
  // Other bytes before the ACK are dropped, and do not put the time-out off.
  long long deadline = LinkDeadline();
  for (int answer = LinkGetByteBefore(deadline); answer != ACK; answer = LinkGetByteBefore(deadline)) {
    WireTraceNote("skipped %02X while waiting for the ACK of EOT", answer);
  }
  LinkPutAnsweredByte(ENQ);
}

void LinkSendCommand(const char* text) {
  LinkSendBlock(reinterpret_cast<const uint8_t*>(text), static_cast<uint16_t>(strlen(text)), 1);
  LinkEndMessage();
}

void LinkSendRequest(const char* text) {
  LinkSendBlock(reinterpret_cast<const uint8_t*>(text), static_cast<uint16_t>(strlen(text) + 1), 1);
  LinkEndMessage();
}

namespace {

ReplyDecoder decoder;

enum ReplyOutcome {
  kReplyIntact,
  kReplyDamaged,  // a block was damaged: nothing of it was handed on
};

// Reads one reply to its EOT and the byte that closes it. Every block read in full
// is acknowledged, as the handheld expects.
ReplyOutcome ReceiveReply(char* code, int* closing, void (*sink)(uint8_t byte)) {
  decoder.Start();
  // A reply that carries no block carries no acceptance either: the code of an
  // earlier reply must not answer for this one.
  memcpy(code, "---", 3);
  // The time-out counts from the last step that moved the reply on: skipped bytes,
  // damaged blocks and repeats do not put it off. Within a block, silence ends in
  // the time-out from the last byte, and the whole block has at most the time-out
  // plus its own line time, however steadily its bytes trickle in.
  long long movedOnDeadline = LinkDeadline();
  long long blockDeadline = movedOnDeadline;
  uint32_t bytesDue = 0;
  for (;;) {
    long long deadline = movedOnDeadline;
    if (bytesDue > 0) {
      long long afterLastByte = LinkDeadline();
      deadline = afterLastByte < blockDeadline ? afterLastByte : blockDeadline;
    }
    uint8_t byte = static_cast<uint8_t>(LinkGetByteBefore(deadline));
    ReplyEvent event = decoder.Decode(byte);
    bytesDue = event.bytesDue;
    switch (event.deadline) {
      case kDeadlineHolds: break;
      case kDeadlineMovedOn: movedOnDeadline = LinkDeadline(); break;
      case kDeadlineBlockBegun: blockDeadline = LinkDeadline() + LinkLineTimeUs(bytesDue); break;
      case kDeadlineBlockGrows: blockDeadline += LinkLineTimeUs(bytesDue); break;
    }
    const ReplyBlock* brought = event.block;  // set for every whole block, a short one and the EOT
    if (brought != nullptr && brought->heldCopies > 0)
      WireTraceNote("held copies of the first block are data: kept");
    HandOnReplyData(event, sink);
    switch (event.step) {
      case kReplySkipped: WireTraceNote("skipped %02X where a reply block or EOT should start", byte); break;
      case kReplyTaken:
        if (LinkInputCount() == 0) LinkExpectBytes(bytesDue);
        break;
      case kReplyShortBlock:
        WireTraceNote("reply block of length %u: too short for its code",
                      static_cast<unsigned>(brought->length));
        FailRunFormat(kMsgShortBlock, static_cast<unsigned>(brought->length));
      case kReplyBlock:
        memcpy(code, brought->code, 3);
        if (brought->damaged) WireTraceNote("reply block damaged: acknowledged, its payload kept back");
        LinkPutByte(ACK);
        break;
      case kReplyRepeat:
        WireTraceNote("reply block repeats the one before: acknowledged, kept once");
        LinkPutByte(ACK);
        break;
      case kReplyHeld:
        WireTraceNote(
            "reply block repeats the first: acknowledged, held until the next block shows what it is");
        LinkPutByte(ACK);
        break;
      case kReplyEnd:
        LinkPutByte(ACK);
        *closing = LinkGetByte();
        // The exchange has ended cleanly: a run whose standard output lost text
        // ends here.
        EndRunIfOutputLost();
        return brought->replyDamaged ? kReplyDamaged : kReplyIntact;
    }
  }
}

}  // namespace

int LinkReceiveReply(char* code) {
  int closing = 0;
  if (ReceiveReply(code, &closing, ReplySink) == kReplyDamaged) {
    WireTraceNote("the reply was damaged");
    FailRun(kMsgDamagedReply);
  }
  return closing;
}

bool LinkReceiveWholeReply(char* code) { return LinkReceiveWholeReply(code, ReplySink); }

bool LinkReceiveWholeReply(char* code, void (*sink)(uint8_t byte)) {
  int closing = 0;
  if (ReceiveReply(code, &closing, sink) == kReplyIntact) return true;
  WireTraceNote("the reply was damaged: nothing it brought is used");
  return false;
}

void NoteDamagedFetch(int tryNumber) {
  if (tryNumber >= kFetchTries) {
    WireTraceNote("the reply was damaged %d times in a row", tryNumber);
    FailRun(kMsgDamagedReply);
  }
  WireTraceNote("fetched again from the opening command: try %d of %d", tryNumber + 1, kFetchTries);
  ConsoleFinishNameLine();
  ConsoleFlush(kConsoleOut);
  ConsolePrintf(kConsoleErr, kMsgDamagedRetry, tryNumber + 1);
  ConsoleFlush(kConsoleErr);
}

bool IsAccepted(const char* code) { return memcmp(code, "DOK", 3) == 0; }

bool LinkCommandAccepted(const char* command, char* code) {
  LinkSendCommand(command);
  LinkReceiveReply(code);
  return IsAccepted(code);
}

void LinkEndExchange(char* code) {
  LinkSendCommand("CLE");
  // Nothing of this reply is used, so damage in it harms nothing; its damaged
  // blocks are still kept from ReplySink.
  int closing = 0;
  ReceiveReply(code, &closing, ReplySink);
}
