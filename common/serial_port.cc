// The COM port: opening and closing it, and moving bytes with a bounded,
// keyboard-watching wait in front of every read and write.
#include "serial_port.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "encoding.h"
#include "line_settings.h"
#include "messages.h"
#include "platform.h"
#include "run_end.h"
#include "run_state.h"
#include "wire_trace.h"

namespace {

constexpr int64_t kDefaultTimeoutMs = 10000;
constexpr int kMaxDropped = 65536;  // bytes dropped at most before one send
constexpr int64_t kMaxTimeoutMs = 2147483647;

char deviceName[kListPathSize];

// Bytes taken from the driver in one read and handed out one at a time.
uint8_t inputBuffer[256];
int inputNext = 0;
int inputEnd = 0;

int64_t timeoutUs = kDefaultTimeoutMs * 1000;
int64_t characterUs = 521;  // ten bit times at 19,200 bps
long lineBitsPerSecond = 19200;

[[noreturn]] void FailNoAnswer() {
  WireTraceNote("time-out: no answer from the ZAURUS");
  FailRunFormat(kMsgNoAnswer, UserTextShown(deviceName).c_str(), lineBitsPerSecond);
}

// MU_TIMEOUT_MS shortens or lengthens how long the PC waits for the handheld. A
// value that is not a whole number of milliseconds from 1 up ends the run: a typing
// error must not silently mean the default. Microseconds are 64 bits everywhere, so
// the longest value (24 days) is a wait of 24 days on a 32-bit system too.
int64_t ReadTimeoutUs() {
  const char* text = getenv("MU_TIMEOUT_MS");
  if (text == nullptr || *text == '\0') return kDefaultTimeoutMs * 1000;
  int64_t ms = 0;
  for (const char* p = text; *p != '\0' && ms <= kMaxTimeoutMs; ++p) {
    if (*p < '0' || *p > '9') {
      ms = 0;
      break;
    }
    ms = ms * 10 + (*p - '0');
  }
  if (ms < 1 || ms > kMaxTimeoutMs) FailRunFormat(kMsgTimeoutSettingBad, UserTextShown(text).c_str());
  return ms * 1000;
}

// Ends the run with message, the trace first saying why in its own words.
[[noreturn]] void FailNoted(const char* note, const char* message) {
  WireTraceNote("%s", note);
  FailRun(message);
}

void FailOnWait(WaitResult result) {
  if (result == kWaitEscape) FailNoted("ESC pressed", kMsgEscape);
  if (result == kWaitHangup) FailNoted("the line is gone", kMsgLineGone);
}

// Writes count bytes, as many at a time as the driver takes; a wait (watching ESC)
// only while the queue has no room.
void WriteBefore(const uint8_t* bytes, uint32_t count, int64_t deadline) {
  while (count > 0) {
    uint32_t written = 0;
    switch (PlatformWriteSome(state.portHandle, bytes, count, &written)) {
      case kWriteDone:
        WireTraceSent(bytes, written);
        bytes += written;
        count -= written;
        continue;
      case kWriteGone: FailNoted("the line is gone", kMsgLineGone);
      case kWriteFull: break;
    }
    int64_t left = deadline - PlatformNowUs();
    WaitResult writable = PlatformWaitWritable(state.portHandle, left > 0 ? left : 1);
    if (writable == kWaitTimeout) FailNoted("time-out: the port takes no byte", kMsgSendStuck);
    FailOnWait(writable);
  }
}

}  // namespace

void PortDeviceName(int portNumber, char* out, int outSize) {
  (void)snprintf(out, static_cast<size_t>(outSize), "/dev/ttyS%d", portNumber - 1);
}

long SpeedBitsPerSecond(int32_t* speedCode) {
  static const long kRates[] = {75, 150, 300, 600, 1200, 2400, 4800, 9600, 19200, 38400};
  if (*speedCode < 0 || *speedCode > 9) *speedCode = 7;
  return kRates[*speedCode];
}

LineSettings LineSettingsFor(int32_t* speedCode, int16_t dataBits, int16_t parity, int16_t stopBits) {
  LineSettings settings;
  settings.bitsPerSecond = SpeedBitsPerSecond(speedCode);
  settings.dataBits = dataBits == 0 ? 7 : 8;
  settings.parity = parity == 1 ? 'O' : parity == 0 ? 'E' : 'N';
  settings.stopBits = (stopBits & 0xFF) == 0 ? 1 : 2;  // Linux has no 1.5 stop bits
  return settings;
}

void LinkOpen(int16_t speedCode, int16_t dataBits, int16_t parity, int16_t stopBits, int16_t portNumber) {
  LinkClose();
  if (state.devicePath[0] != '\0') {
    (void)snprintf(deviceName, sizeof deviceName, "%s", state.devicePath);
  } else {
    PortDeviceName(portNumber, deviceName, sizeof deviceName);
  }
  int32_t code = speedCode;
  LineSettings settings = LineSettingsFor(&code, dataBits, parity, stopBits);
  state.speed = code;
  lineBitsPerSecond = settings.bitsPerSecond;
  characterUs = INT64_C(10000000) / settings.bitsPerSecond;
  timeoutUs = ReadTimeoutUs();
  inputNext = inputEnd = 0;

  int handle = kNoPort;
  int osError = 0;
  PortError error = PlatformOpenPort(deviceName, settings, &handle, &osError);
  std::string shownName = error == kPortOk ? "" : UserTextShown(deviceName);
  const char* shown = shownName.c_str();
  switch (error) {
    case kPortOk: break;
    case kPortMissing: FailRunFormat(kMsgPortMissing, shown);
    case kPortNoAccess: FailRunFormat(kMsgPortNoAccess, shown);
    case kPortInUse: FailRunFormat(kMsgPortInUse, shown);
    case kPortNotSerial: FailRunFormat(kMsgPortNotSerial, shown);
    case kPortRefused: FailRunFormat(kMsgPortRefused, shown);
    case kPortOtherError: FailRunFormat(kMsgPortOther, shown, strerror(osError));
  }
  state.portHandle = handle;
  WireTracePort(deviceName, settings.bitsPerSecond, PlatformPortLatency());
}

void LinkClose() {
  if (state.portHandle == kNoPort) return;
  PlatformClosePort(state.portHandle);
  state.portHandle = kNoPort;
}

uint16_t LinkInputCount() {
  if (inputNext < inputEnd) return static_cast<uint16_t>(inputEnd - inputNext);
  int n = PlatformInputCount(state.portHandle);
  if (n < 0) return 0;
  return static_cast<uint16_t>(n > 0xFFFF ? 0xFFFF : n);
}

uint16_t LinkOutputCount() {
  int n = PlatformOutputCount(state.portHandle);
  if (n < 0) return 0;
  return static_cast<uint16_t>(n > 0xFFFF ? 0xFFFF : n);
}

// A byte the driver has counted, read by the deadline: a count that ran ahead of
// the data waits for it, watching ESC, as every other wait does.
int ReadByteBefore(int64_t deadline) {
  if (inputNext == inputEnd) {
    int n = 0;
    WaitResult read = PlatformRead(state.portHandle, inputBuffer, sizeof inputBuffer,
                                   deadline - PlatformNowUs(), &n);
    if (read == kWaitTimeout) FailNoAnswer();
    FailOnWait(read);
    WireTraceReceived(inputBuffer, n);
    inputNext = 0;
    inputEnd = n;
  }
  return inputBuffer[inputNext++];
}

int LinkReadByte() { return ReadByteBefore(LinkDeadline()); }

long long LinkDeadline() { return PlatformNowUs() + timeoutUs; }

int LinkGetByteBefore(long long deadline) {
  // The deadline holds even while bytes keep coming: a flood that moves nothing
  // on ends in the time-out as silence does.
  for (;;) {
    int64_t left = deadline - PlatformNowUs();
    if (left <= 0) FailNoAnswer();
    if (LinkInputCount() != 0) return ReadByteBefore(deadline);
    WaitResult input = PlatformWaitInput(state.portHandle, left);
    FailOnWait(input);
    // The driver has said that a byte is there: no need to ask it again.
    if (input == kWaitReady) return ReadByteBefore(deadline);
  }
}

long long LinkLineTimeUs(uint32_t count) { return static_cast<long long>(count) * characterUs; }

int LinkGetByte() { return LinkGetByteBefore(LinkDeadline()); }

void LinkDropWaiting() {
  int dropped = inputEnd - inputNext;
  inputNext = inputEnd;
  // What the driver holds now, no more: a line that keeps talking cannot keep the
  // PC from sending.
  int waiting = PlatformInputCount(state.portHandle);
  if (waiting > kMaxDropped) waiting = kMaxDropped;
  while (waiting > 0) {
    int n = 0;
    int want = waiting < static_cast<int>(sizeof inputBuffer) ? waiting
                                                              : static_cast<int>(sizeof inputBuffer);
    // Only what is there: the next read or write says why nothing was.
    if (PlatformRead(state.portHandle, inputBuffer, want, 0, &n) != kWaitReady) break;
    WireTraceReceived(inputBuffer, n);
    dropped += n;
    waiting -= n;
  }
  if (dropped > 0) WireTraceNote("skipped %d byte(s) waiting before this send", dropped);
}

void LinkExpectBytes(uint32_t count) {
  // Sleeps while the line is still carrying the bytes of a block, so that a block
  // costs a few wake-ups instead of one per byte. The last byte is left to
  // LinkGetByte's own wait, which takes it the moment it arrives.
  uint32_t want = count < sizeof inputBuffer ? count : sizeof inputBuffer;
  int driver = PlatformInputCount(state.portHandle);
  uint32_t have = static_cast<uint32_t>(inputEnd - inputNext + (driver > 0 ? driver : 0));
  if (have + 1 >= want) return;
  int64_t us = static_cast<int64_t>(want - have - 1) * characterUs;
  FailOnWait(PlatformPause(us < timeoutUs ? us : timeoutUs));
}

namespace {

// Write only into an empty transmit queue: the line itself paces the sender. The
// wait sleeps for the line time of what the driver still holds, so that a block
// drains with a wake-up or two instead of one per byte; it must drain within the
// time-out beyond that line time.
void WaitForEmptyQueue() {
  uint16_t queued = LinkOutputCount();
  if (queued == 0) return;
  int64_t deadline = PlatformNowUs() + timeoutUs + LinkLineTimeUs(queued);
  for (; queued != 0; queued = LinkOutputCount()) {
    int64_t left = deadline - PlatformNowUs();
    if (left <= 0) FailNoted("time-out: the port takes no byte", kMsgSendStuck);
    int64_t us = LinkLineTimeUs(queued);
    FailOnWait(PlatformPause(us < left ? us : left));
  }
}

}  // namespace

void LinkPutByte(uint8_t byte) { LinkPutBytes(&byte, 1); }

void LinkPutBytes(const uint8_t* bytes, uint32_t count) {
  WaitForEmptyQueue();
  WriteBefore(bytes, count, PlatformNowUs() + timeoutUs + LinkLineTimeUs(count));
}

void LinkPutAnsweredByte(uint8_t byte) {
  WaitForEmptyQueue();
  // The handheld can answer only once it has this byte: whatever came before it
  // is on the line (a doubled ACK, noise) is dropped here, however late in the
  // block it arrived.
  LinkDropWaiting();
  WriteBefore(&byte, 1, PlatformNowUs() + timeoutUs);
}

void LinkPause(long ms) {
  int64_t deadline = PlatformNowUs() + static_cast<int64_t>(ms) * 1000;
  for (int64_t left = deadline - PlatformNowUs(); left > 0; left = deadline - PlatformNowUs()) {
    FailOnWait(PlatformPause(left));
  }
}
