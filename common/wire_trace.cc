// The wire trace: each direction's bytes go through a reply decoder of their own
// (the block format is the same both ways), and one line per block, control byte or
// decision, behind the seconds since the trace began.
#include "wire_trace.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "protocol_bytes.h"
#include "reply_decoder.h"

namespace {

// The bytes of one direction, and the block under way in it.
struct Direction {
  const char* who;
  ReplyDecoder decoder;
  std::string block;  // the bytes of the block under way; empty outside a block
};

FILE* traceFile = nullptr;
long long startUs = 0;
Direction fromPc = {"PC    ", {}, {}};
Direction fromZaurus = {"ZAURUS", {}, {}};

void Line(const char* who, const std::string& text) {
  long long us = PlatformNowUs() - startUs;
  (void)fprintf(traceFile, "%4lld.%06lld %s %s\n", us / 1000000, us % 1000000, who, text.c_str());
}

std::string Hex(const std::string& bytes) {
  std::string text;
  char two[4];
  for (unsigned char c : bytes) {
    (void)snprintf(two, sizeof two, text.empty() ? "%02X" : " %02X", c);
    text += two;
  }
  return text;
}

std::string Printable(const std::string& bytes) {
  std::string text;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F) {
      text += static_cast<char>(c);
    } else {
      char escape[8];
      (void)snprintf(escape, sizeof escape, "\\x%02X", c);
      text += escape;
    }
  }
  return text;
}

const char* ControlName(uint8_t byte) {
  switch (byte) {
    case ACK: return "ACK";
    case NAK: return "NAK";
    case CAN: return "CAN";
    case EOT: return "EOT";
    case ENQ: return "ENQ";
    default: return "other";
  }
}

void ShowBlock(const Direction& d, const ReplyBlock& b) {
  char text[160];
  const char* kind = &d != &fromPc ? "reply" : b.code[0] == 'C' ? "command" : "request";
  std::string code = std::string(kind) + " " + Printable(std::string(b.code, 3));
  char complementNote[40] = "";
  if (b.complement != static_cast<uint8_t>(255 - b.number)) {
    (void)snprintf(complementNote, sizeof complementNote, " (complement %02X wrong)", b.complement);
  }
  char checkNote[48] = "right";
  if (b.checksum != b.dataSum) {
    (void)snprintf(checkNote, sizeof checkNote, "wrong (the data sum to %04X)", b.dataSum);
  }
  (void)snprintf(text, sizeof text, "block %u%s, length %u, %s, checksum %04X %s | ", b.number,
                 complementNote, static_cast<unsigned>(b.length), code.c_str(), b.checksum, checkNote);
  Line(d.who, text + Hex(d.block));
}

void ShowCut(Direction* d) {
  if (d->block.empty()) return;
  char text[64];
  (void)snprintf(text, sizeof text, "block cut short after %zu bytes | ", d->block.size());
  Line(d->who, text + Hex(d->block));
  d->block.clear();
  d->decoder.Start();
}

void Feed(Direction* d, uint8_t byte) {
  ReplyEvent event = d->decoder.Decode(byte);
  const ReplyBlock* b = event.block;
  char text[64];
  switch (event.step) {
    case kReplyEnd: d->decoder.Start(); [[fallthrough]];
    case kReplySkipped:
      Line(d->who, std::string(ControlName(byte)) + " | " + Hex(std::string(1, static_cast<char>(byte))));
      return;
    case kReplyTaken: d->block.push_back(static_cast<char>(byte)); return;
    case kReplyShortBlock:
      // The reader gives up on such a block once its length is in.
      d->block.push_back(static_cast<char>(byte));
      (void)snprintf(text, sizeof text, "block %u, length %u, too short for a code | ", b->number,
                     static_cast<unsigned>(b->length));
      Line(d->who, text + Hex(d->block));
      break;
    case kReplyBlock:
    case kReplyRepeat:
    case kReplyHeld:
      d->block.push_back(static_cast<char>(byte));
      ShowBlock(*d, *b);
      break;
  }
  d->block.clear();
}

void FinishTrace() {
  if (traceFile == nullptr) return;
  ShowCut(&fromPc);
  ShowCut(&fromZaurus);
  Line("tool  ", "run ends");
  (void)fclose(traceFile);
  traceFile = nullptr;
}

}  // namespace

bool WireTraceStart(const char* toolName, WireTraceFailure* failure) {
  const char* path = getenv("MU_TRACE");
  if (path == nullptr || *path == '\0' || traceFile != nullptr) return true;
  traceFile = fopen(path, "ae");
  if (traceFile == nullptr) {
    failure->osError = errno;
    failure->path = path;
    return false;
  }
  // A line at a time, so that what a signal cuts short is still there.
  (void)setvbuf(traceFile, nullptr, _IOLBF, 0);
  startUs = PlatformNowUs();
  time_t now = time(nullptr);
  char date[32];
  (void)strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%SZ", gmtime(&now));
  const char* base = strrchr(toolName, '/');
  (void)fprintf(traceFile, "%s %s: trace begins\n", date, base != nullptr ? base + 1 : toolName);
  (void)atexit(FinishTrace);
  return true;
}

void WireTracePort(const char* device, long bitsPerSecond, LowLatency latency) {
  if (traceFile == nullptr) return;
  const char* low = "";
  switch (latency) {
    case kLatencyNotOffered: low = "not offered by the driver"; break;
    case kLatencyAlreadyLow: low = "on already"; break;
    case kLatencyAsked: low = "asked for"; break;
    case kLatencyRefused: low = "refused by the driver"; break;
  }
  char text[96];
  (void)snprintf(text, sizeof text, " at %ld bps, low latency %s", bitsPerSecond, low);
  Line("tool  ", std::string("port ") + device + text);
}

void WireTraceSent(const uint8_t* bytes, uint32_t count) {
  if (traceFile == nullptr) return;
  // The PC only writes once the handheld's block is in: one still open was cut short.
  ShowCut(&fromZaurus);
  for (uint32_t i = 0; i < count; ++i) Feed(&fromPc, bytes[i]);
}

void WireTraceReceived(const uint8_t* bytes, int count) {
  if (traceFile == nullptr) return;
  for (int i = 0; i < count; ++i) Feed(&fromZaurus, bytes[i]);
}

void WireTraceNote(const char* format, ...) {
  if (traceFile == nullptr) return;
  char text[256];
  va_list args;
  va_start(args, format);
  (void)vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // The tool decides between blocks; one still open has been given up on.
  ShowCut(&fromPc);
  ShowCut(&fromZaurus);
  Line("tool  ", text);
}
