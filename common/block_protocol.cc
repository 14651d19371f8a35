// The block protocol: framed, checksummed blocks, each answered by one byte, and the
// turns of a message (blocks, EOT, ACK, ENQ) and of the reply that follows it.
#include <cstring>

#include "linkcommon.h"
#include "messages.h"
#include "reply_decoder.h"
#include "wire_trace.h"

int LinkSendBlock(const uint8_t* data, uint16_t length, uint8_t blockNumber) {
  for (int refusals = 0;;) {
    LinkPutByte(SOH);
    LinkPutByte(blockNumber);
    LinkPutByte(static_cast<uint8_t>(255 - blockNumber));
    LinkPutByte(static_cast<uint8_t>(length & 0xFF));
    LinkPutByte(static_cast<uint8_t>(length >> 8));
    uint16_t sum = 0;
    for (uint32_t i = 0; i < length; ++i) {
      sum = static_cast<uint16_t>(sum + data[i]);
      LinkPutByte(data[i]);
    }
    LinkPutByte(static_cast<uint8_t>(sum & 0xFF));
    LinkPutAnsweredByte(static_cast<uint8_t>(sum >> 8));
    int answer = LinkGetByte();
    if (answer == ACK) return answer;
    // Anything but ACK asks for the same block again, but not for ever.
    if (++refusals >= kMaxRefusals) {
      WireTraceNote("refusal: %d answers other than ACK in a row", refusals);
      FailRun(kMsgRefused);
    }
    WireTraceNote("block %u sent again (the answer was %02X)", blockNumber, answer);
  }
}

int LinkEndMessage() {
  LinkPutAnsweredByte(EOT);
  // Other bytes before the ACK are dropped, and do not put the time-out off.
  long long deadline = LinkDeadline();
  for (int answer = LinkGetByteBefore(deadline); answer != ACK; answer = LinkGetByteBefore(deadline)) {
    WireTraceNote("skipped %02X while waiting for the ACK of EOT", answer);
  }
  return LinkPutAnsweredByte(ENQ);
}

int LinkSendCommand(const char* text) {
  LinkSendBlock(reinterpret_cast<const uint8_t*>(text), static_cast<uint16_t>(strlen(text)), 1);
  return LinkEndMessage();
}

int LinkSendRequest(const char* text) {
  LinkSendBlock(reinterpret_cast<const uint8_t*>(text), static_cast<uint16_t>(strlen(text) + 1),
                1);
  return LinkEndMessage();
}

namespace {

ReplyDecoder decoder;

void HandOn(const uint8_t* payload, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) ReplySink(payload[i]);
}

// Copies of the first block that turned out to be data, not repeats.
void HandOnHeldCopies() {
  if (ReplyHeldCopies(decoder) > 0) WireTraceNote("held copies of the first block are data: kept");
  for (int i = 0; i < ReplyHeldCopies(decoder); ++i) {
    HandOn(ReplyHeldPayload(decoder), ReplyHeldPayloadLength(decoder));
  }
}

// Reads one reply to its EOT. Every block read in full is acknowledged, as the
// handheld expects; a damaged one hands nothing on. With damageEndsRun, damage is
// reported once the whole reply has been read.
int ReceiveReply(char* code, bool damageEndsRun) {
  StartReply(&decoder);
  // A reply that carries no block carries no acceptance either: the code of an
  // earlier reply must not answer for this one.
  memcpy(code, "---", 3);
  // The time-out counts from the last step that moved the reply on: skipped bytes,
  // damaged blocks and repeats do not put it off. Within a block, silence ends in
  // the time-out from the last byte, and the whole block has at most the time-out
  // plus its own line time, however steadily its bytes trickle in.
  long long movedOnDeadline = LinkDeadline();
  long long blockDeadline = movedOnDeadline;
  for (;;) {
    long long deadline = movedOnDeadline;
    if (ReplyBytesDue(decoder) > 0) {
      long long afterLastByte = LinkDeadline();
      deadline = afterLastByte < blockDeadline ? afterLastByte : blockDeadline;
    }
    uint8_t byte = static_cast<uint8_t>(LinkGetByteBefore(deadline));
    ReplyEvent event = DecodeReplyByte(&decoder, byte);
    if (event == kReplyBlock || event == kReplyRepeat || event == kReplyHeld) {
      if (ReplyBlockMovesOn(decoder)) movedOnDeadline = LinkDeadline();
    }
    switch (event) {
      case kReplySkipped:
        WireTraceNote("skipped %02X where a reply block or EOT should start", byte);
        break;
      case kReplyTaken:
        if (decoder.phase == ReplyDecoder::kNumber) blockDeadline = LinkDeadline() + LinkLineTimeUs(4);
        if (decoder.phase == ReplyDecoder::kData && decoder.taken == 0) {
          blockDeadline += LinkLineTimeUs(decoder.length + 2u);
        }
        if (LinkInputCount() == 0) LinkExpectBytes(ReplyBytesDue(decoder));
        break;
      case kReplyShortBlock:
        WireTraceNote("reply block of length %u: too short for its code", static_cast<unsigned>(decoder.length));
        FailRunFormat(kMsgShortBlock, static_cast<unsigned>(decoder.length));
      case kReplyBlock:
        HandOnHeldCopies();
        memcpy(code, ReplyBlockCode(decoder), 3);
        if (decoder.blockDamaged) WireTraceNote("reply block damaged: acknowledged, its payload kept back");
        if (!decoder.blockDamaged) HandOn(ReplyBlockPayload(decoder), ReplyBlockPayloadLength(decoder));
        LinkPutByte(ACK);
        break;
      case kReplyRepeat:
        WireTraceNote("reply block repeats the one before: acknowledged, kept once");
        LinkPutByte(ACK);
        break;
      case kReplyHeld:
        WireTraceNote("reply block repeats the first: acknowledged, held until the next block shows what it is");
        LinkPutByte(ACK);
        break;
      case kReplyEnd: {
        HandOnHeldCopies();
        LinkPutByte(ACK);
        int closing = LinkGetByte();
        if (damageEndsRun && decoder.damaged) {
          WireTraceNote("the reply was damaged");
          FailRun(kMsgDamagedReply);
        }
        return closing;
      }
    }
  }
}

}  // namespace

int LinkReceiveReply(char* code) { return ReceiveReply(code, true); }

bool LinkReceiveWholeReply(char* code) {
  ReceiveReply(code, false);
  if (decoder.damaged) WireTraceNote("the reply was damaged: its payload is not used");
  return !decoder.damaged;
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
  ReceiveReply(code, false);
}
