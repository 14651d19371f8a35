// The wire trace: a small decoder of its own for each direction, which follows the
// block format only to show the bytes, and one line per block, control byte or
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

namespace {

// The bytes of one direction, and the block under way in it.
struct Direction {
  const char* who;
  std::string block;  // empty outside a block; starts with SOH
};

FILE* traceFile = nullptr;
long long startUs = 0;
Direction fromPc = {"PC    ", {}};
Direction fromZaurus = {"ZAURUS", {}};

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

size_t BlockSize(const std::string& block) {
  if (block.size() < 5) return 0;  // the length is not in yet
  return 7 + (static_cast<uint8_t>(block[3]) | static_cast<uint8_t>(block[4]) << 8);
}

void ShowBlock(const Direction& d) {
  const std::string& b = d.block;
  unsigned number = static_cast<uint8_t>(b[1]);
  unsigned complement = static_cast<uint8_t>(b[2]);
  size_t length = b.size() - 7;
  std::string data = b.substr(5, length);
  unsigned sum = 0;
  for (unsigned char c : data) sum = (sum + c) & 0xFFFF;
  unsigned check = static_cast<uint8_t>(b[5 + length]) | static_cast<uint8_t>(b[6 + length]) << 8;
  char text[160];
  std::string code = "no code";
  if (length >= 3) {
    bool fromPcSide = &d == &fromPc;
    const char* kind = !fromPcSide ? "reply" : data[0] == 'C' ? "command" : "request";
    code = std::string(kind) + " " + Printable(data.substr(0, 3));
  }
  char complementNote[40] = "";
  if (complement != 255 - number) {
    (void)snprintf(complementNote, sizeof complementNote, " (complement %02X wrong)", complement);
  }
  char checkNote[48] = "right";
  if (check != sum) (void)snprintf(checkNote, sizeof checkNote, "wrong (the data sum to %04X)", sum);
  (void)snprintf(text, sizeof text, "block %u%s, length %zu, %s, checksum %04X %s | ", number, complementNote,
                 length, code.c_str(), check, checkNote);
  Line(d.who, text + Hex(b));
}

void ShowCut(Direction* d) {
  if (d->block.empty()) return;
  char text[64];
  (void)snprintf(text, sizeof text, "block cut short after %zu bytes | ", d->block.size());
  Line(d->who, text + Hex(d->block));
  d->block.clear();
}

void Feed(Direction* d, uint8_t byte) {
  if (d->block.empty() && byte != SOH) {
    Line(d->who, std::string(ControlName(byte)) + " | " + Hex(std::string(1, static_cast<char>(byte))));
    return;
  }
  d->block.push_back(static_cast<char>(byte));
  if (d->block.size() == BlockSize(d->block)) {
    ShowBlock(*d);
    d->block.clear();
  }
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

void WireTraceSent(uint8_t byte) {
  if (traceFile == nullptr) return;
  // The PC only writes once the handheld's block is in: one still open was cut short.
  ShowCut(&fromZaurus);
  Feed(&fromPc, byte);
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
