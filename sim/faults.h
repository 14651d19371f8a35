// The faults the simulator can inject, and the text that names one on the
// command line.
#ifndef ZSIM_FAULTS_H_
#define ZSIM_FAULTS_H_

#include <string>

namespace zsim {

enum class FaultKind {
  kSendNak,    // answer a PC block with NAK `repeat` times before the ACK
  kSendCan,    // at a PC block: CAN instead of ACK; at a reply: CANs around its blocks
  kSendStray,  // answer a PC block or EOT with 0x3F `repeat` times before the ACK
  kSilent,     // stop sending anything, for ever
  kCut,        // send the first 4 bytes of the reply's first block, then fall silent
  kHangup,     // ask the wrapper to close the line
  kRefuse,     // answer an opening command or a request with the refusal code alone
  kBadSum,     // the reply's first block carries a wrong checksum
  kBadComp,    // the reply's first block carries a wrong complement
  kShortLen,   // the reply's first block is length 2: 2 bytes and their checksum
  kLongLen,    // the reply's first block claims 16 bytes more than follow; then silence
  kPayload,    // the reply to CFU carries `bytes` behind "DOK"
  // Faults that strike in addition to the expected bytes, not instead of them:
  kAfter,    // `bytes` follow our ACK of a PC block or EOT (a doubled ACK, a stray byte)
  kNoise,    // 0x3F `repeat` times before, between and after the blocks of a reply
  kRepeat,   // a reply block to RFU is sent once more after the PC's ACK (an ACK gone astray)
  kEndless,  // a reply never reaches its EOT: its last block's data comes again and
             // again, numbered on
  kTrickle,  // instead of a reply or of the ACK of an EOT, the bytes of `bytes` one at
             // a time, every kTrickleMs, for ever
};

constexpr int kTrickleMs = 100;

// Where a fault strikes. Each point is counted from 1 across the whole run.
enum class FaultPoint {
  kCommand,   // a PC message's first block of length 3
  kRequest,   // a PC message's first block of another length
  kData,      // every later block of a PC message (MuPut's data, its end block too)
  kPcEot,     // the PC's EOT
  kPcEnq,     // the PC's ENQ
  kReply,     // a reply of ours (to anything)
  kOpen,      // an opening command: CFD, CFU, CFC or CFF
  kGetBlock,  // a block of a reply to RFU, once the PC has acknowledged it
  kCfu,       // a CFU command
  kCount
};

struct Fault {
  FaultKind kind = FaultKind::kSendNak;
  FaultPoint point = FaultPoint::kCommand;
  int index = 0;      // which one, from 1; 0 strikes every one
  int repeat = 1;     // nak, can, stray and noise: bytes sent per strike
  std::string bytes;  // payload, after and trickle: the bytes they send
};

// Reads "KIND[:ARG]@POINT[:N]", e.g. "nak:3@data:2", "silent@enq:1",
// "payload:414243@cfu:1". Returns false with a reason for a bad text.
bool ParseFault(const std::string& text, Fault* fault, std::string* error);

// The text accepted by ParseFault, for a --help screen.
const char* FaultHelp();

}  // namespace zsim

#endif  // ZSIM_FAULTS_H_
