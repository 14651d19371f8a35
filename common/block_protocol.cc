// The block protocol: framed, checksummed blocks, each answered by one byte, and the
// turns of a message (blocks, EOT, ACK, ENQ) and of the reply that follows it.
#include <cstring>

#include "linkcommon.h"
#include "messages.h"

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
    LinkPutByte(static_cast<uint8_t>(sum >> 8));
    int answer = LinkGetByte();
    if (answer == ACK) return answer;
    // Anything but ACK asks for the same block again, but not for ever.
    if (++refusals >= kMaxRefusals) FailRun(kMsgRefused);
  }
}

int LinkEndMessage() {
  LinkPutByte(EOT);
  while (LinkGetByte() != ACK) {
  }
  return LinkPutByte(ENQ);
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

int LinkReceiveReply(char* code) {
  // Every block is taken and acknowledged, as the handheld expects; damage is only
  // reported once the whole reply has been read.
  bool damaged = false;
  for (;;) {
    int first = LinkGetByte();
    if (first == CAN) continue;
    if (first == EOT) {
      LinkPutByte(ACK);
      int closing = LinkGetByte();
      if (damaged) FailRun(kMsgDamagedReply);
      return closing;
    }
    if (first != SOH) {
      if (damaged) FailRun(kMsgDamagedReply);
      return first;
    }
    LinkExpectBytes(4);
    LinkGetByte();  // block number and its complement: not examined
    LinkGetByte();
    uint16_t length = static_cast<uint16_t>(LinkGetByte());
    length = static_cast<uint16_t>(length | (LinkGetByte() << 8));
    if (length < 3) FailRunFormat(kMsgShortBlock, static_cast<unsigned>(length));
    LinkExpectBytes(length + 2u);  // the data and the checksum
    uint16_t sum = 0;
    for (int i = 0; i < 3; ++i) {
      int byte = LinkGetByte();
      code[i] = static_cast<char>(byte);
      sum = static_cast<uint16_t>(sum + byte);
    }
    for (uint32_t i = 3; i < length; ++i) {
      int byte = LinkGetByte();
      sum = static_cast<uint16_t>(sum + byte);
      ReplySink(static_cast<uint8_t>(byte));
    }
    uint16_t check = static_cast<uint16_t>(LinkGetByte());
    check = static_cast<uint16_t>(check | (LinkGetByte() << 8));
    if (check != sum) damaged = true;
    LinkPutByte(ACK);
  }
}

bool IsAccepted(const char* code) { return memcmp(code, "DOK", 3) == 0; }

bool LinkCommandAccepted(const char* command, char* code) {
  LinkSendCommand(command);
  LinkReceiveReply(code);
  return IsAccepted(code);
}

void LinkEndExchange(char* code) {
  LinkSendCommand("CLE");
  LinkReceiveReply(code);
}
