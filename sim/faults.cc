/*
 * Turns the text of one fault into a Fault. ParseFault splits the text at "@" and at the first ":"
 * on each side, looks both names up in the tables, asks Allowed whether the pair makes sense, and
 * only then reads the position and the argument. The first step that fails sets the error text and
 * ends the parse, and the caller's Fault is written only when every step has passed. A new kind
 * needs an entry in kKinds, a case in Allowed, a place in the argument checks if it takes one, and
 * a line in FaultHelp, which is not built from the tables.
 */
#include "faults.h"

#include <cstdlib>

namespace zsim {
namespace {

// Digits only, so a sign or a blank is refused. The limit of 6 characters keeps the value at
// 999999 or less, which fits the int that atoi returns. "0" passes the first check and fails the
// last, after *out has already been set to 0.
bool ParseNumber(const std::string& s, int* out) {
  if (s.empty() || s.size() > 6 || s.find_first_not_of("0123456789") != std::string::npos) return false;
  *out = std::atoi(s.c_str());
  return *out > 0;
}

// Two hex digits make one byte, in either case: "414243" gives "ABC". An empty text or an odd
// number of digits is refused before *out is touched. A pair "00" gives a zero byte, so the result
// has to be used with its size and not as a C string.
bool ParseHex(const std::string& s, std::string* out) {
  if (s.empty() || s.size() % 2 != 0 || s.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    return false;
  out->clear();
  for (size_t i = 0; i < s.size(); i += 2) {
    out->push_back(static_cast<char>(std::strtoul(s.substr(i, 2).c_str(), nullptr, 16)));
  }
  return true;
}

struct KindName {
  const char* name;
  FaultKind kind;
};
// Names are compared exactly, so "NAK" is unknown.
constexpr KindName kKinds[] = {
    {"nak", FaultKind::kSendNak},       {"can", FaultKind::kSendCan},     {"stray", FaultKind::kSendStray},
    {"silent", FaultKind::kSilent},     {"cut", FaultKind::kCut},         {"hangup", FaultKind::kHangup},
    {"refuse", FaultKind::kRefuse},     {"badsum", FaultKind::kBadSum},   {"badcomp", FaultKind::kBadComp},
    {"shortlen", FaultKind::kShortLen}, {"longlen", FaultKind::kLongLen}, {"payload", FaultKind::kPayload},
    {"after", FaultKind::kAfter},       {"noise", FaultKind::kNoise},     {"repeat", FaultKind::kRepeat},
    {"endless", FaultKind::kEndless},   {"trickle", FaultKind::kTrickle},
};

struct PointName {
  const char* name;
  FaultPoint point;
};
constexpr PointName kPoints[] = {
    {"cmd", FaultPoint::kCommand}, {"req", FaultPoint::kRequest},        {"data", FaultPoint::kData},
    {"eot", FaultPoint::kPcEot},   {"enq", FaultPoint::kPcEnq},          {"reply", FaultPoint::kReply},
    {"open", FaultPoint::kOpen},   {"get-block", FaultPoint::kGetBlock}, {"cfu", FaultPoint::kCfu},
};

// The switch names every kind and has no default, so a compiler that warns about unhandled
// enumerators points at a kind added without a rule here.
bool Allowed(FaultKind kind, FaultPoint point) {
  bool block = point == FaultPoint::kCommand || point == FaultPoint::kRequest || point == FaultPoint::kData;
  switch (kind) {
    case FaultKind::kSendNak: return block;
    case FaultKind::kSendCan: return block || point == FaultPoint::kReply;
    case FaultKind::kSendStray: return block || point == FaultPoint::kPcEot;
    case FaultKind::kSilent:
      return block || point == FaultPoint::kPcEot || point == FaultPoint::kPcEnq ||
             point == FaultPoint::kReply;
    case FaultKind::kHangup: return point == FaultPoint::kData || point == FaultPoint::kGetBlock;
    case FaultKind::kRefuse: return point == FaultPoint::kOpen || point == FaultPoint::kRequest;
    case FaultKind::kAfter: return block || point == FaultPoint::kPcEot;
    case FaultKind::kTrickle: return point == FaultPoint::kReply || point == FaultPoint::kPcEot;
    case FaultKind::kRepeat: return point == FaultPoint::kGetBlock;
    case FaultKind::kPayload: return point == FaultPoint::kCfu;
    case FaultKind::kNoise:
    case FaultKind::kEndless:
    case FaultKind::kCut:
    case FaultKind::kBadSum:
    case FaultKind::kBadComp:
    case FaultKind::kShortLen:
    case FaultKind::kLongLen: return point == FaultPoint::kReply;
  }
  // A kind without a case above ends here and is refused at every point.
  return false;
}

}  // namespace

bool ParseFault(const std::string& text, Fault* fault, std::string* error) {
  size_t at = text.find('@');
  // Exactly one "@" is accepted. A second one, as in "nak@cmd:1@cmd:2", is refused here instead of
  // turning up inside the position.
  if (at == std::string::npos || text.find('@', at + 1) != std::string::npos) {
    *error = "expected KIND[:ARG]@POINT[:N]";
    return false;
  }
  std::string left = text.substr(0, at), right = text.substr(at + 1);
  size_t colon = left.find(':');
  // Without a colon find gives npos, and substr(0, npos) takes the whole side as the name.
  std::string kind_name = left.substr(0, colon);
  std::string arg = colon == std::string::npos ? "" : left.substr(colon + 1);
  // From here on colon belongs to the right side. The position check below relies on that, and the
  // check for an unwanted argument therefore searches the left side again.
  colon = right.find(':');
  std::string point_name = right.substr(0, colon);
  std::string index = colon == std::string::npos ? "" : right.substr(colon + 1);

  // A fresh Fault on each call, so what the text leaves out gets its default (index 0, repeat 1)
  // and not a value from an earlier parse into the same variable.
  Fault f;
  bool found = false;
  for (const KindName& k : kKinds) {
    if (kind_name == k.name) {
      f.kind = k.kind;
      found = true;
    }
  }
  if (!found) {
    *error = "unknown fault kind '" + kind_name + "'";
    return false;
  }
  found = false;
  for (const PointName& p : kPoints) {
    if (point_name == p.name) {
      f.point = p.point;
      found = true;
    }
  }
  if (!found) {
    *error = "unknown fault point '" + point_name + "'";
    return false;
  }
  // Comes after both lookups, so a known kind at a known point can still be refused: "nak@open:1"
  // fails here.
  if (!Allowed(f.kind, f.point)) {
    *error = "'" + kind_name + "' cannot strike at '" + point_name + "'";
    return false;
  }
  // Asks for the colon and not for a non-empty index, so "nak@cmd:" is an error while "nak@cmd"
  // keeps index 0 and strikes every time. In "nak@cmd:1:2" the index is "1:2", which is no number.
  if (colon != std::string::npos && !ParseNumber(index, &f.index)) {
    *error = "position must be a number from 1";
    return false;
  }
  // The kinds whose argument is a repeat count. Kinds in neither this group nor the hex group
  // below may have no colon on the left at all.
  bool counted = f.kind == FaultKind::kSendNak || f.kind == FaultKind::kSendCan ||
                 f.kind == FaultKind::kSendStray || f.kind == FaultKind::kNoise;
  if (f.kind == FaultKind::kPayload || f.kind == FaultKind::kAfter || f.kind == FaultKind::kTrickle) {
    // ParseHex refuses an empty text, so these three kinds come out with at least one byte to
    // send.
    if (!ParseHex(arg, &f.bytes)) {
      *error = "'" + kind_name + "' needs hex bytes, e.g. " + kind_name + ":3f@" + point_name + ":1";
      return false;
    }
  } else if (counted) {
    // Without an argument repeat stays 1.
    if (!arg.empty() && !ParseNumber(arg, &f.repeat)) {
      *error = "repeat count must be a number from 1";
      return false;
    }
  } else if (left.find(':') != std::string::npos) {
    *error = "'" + kind_name + "' takes no argument";
    return false;
  }
  *fault = f;
  return true;
}

// Adjacent literals form one string with static lifetime, so the caller must not free it.
const char* FaultHelp() {
  return "Faults: KIND[:ARG]@POINT[:N]  (N counts from 1 across the run; without N every one)\n"
         "  nak[:K]@cmd|req|data:N     answer that PC block with NAK K times, then ACK\n"
         "  can[:K]@cmd|req|data:N     ... with CAN K times\n"
         "  stray[:K]@cmd|req|data:N   ... with 0x3F K times\n"
         "  stray[:K]@eot:N            K bytes 0x3F before the ACK of the Nth EOT\n"
         "  can[:K]@reply:N            K CANs before, between and after the blocks of reply N\n"
         "  badsum@reply:N             reply N's first block has a wrong checksum\n"
         "  badcomp@reply:N            ... a wrong complement\n"
         "  shortlen@reply:N           ... length 2, then 2 bytes and their checksum\n"
         "  longlen@reply:N            ... a length 16 above what follows; then silence\n"
         "  cut@reply:N                only the first 4 bytes of reply N's first block; then silence\n"
         "  silent@reply:N             reply N's first block, then silence\n"
         "  silent@cmd|req|data|eot|enq:N   no answer to it, then silence\n"
         "  hangup@data:N              hang up when data block N arrives, without ACK\n"
         "  hangup@get-block:N         hang up once the PC acknowledged RFU reply block N\n"
         "  refuse@open:N              refuse opening command N (CFD, CFU, CFC, CFF)\n"
         "  refuse@req:N               refuse request N (RFD, RFU, RFC, RFF), without data\n"
         "  payload:HEX@cfu:N          the reply to CFU command N carries HEX behind DOK\n"
         "Faults that come on top of the expected bytes:\n"
         "  after:HEX@cmd|req|data|eot:N   HEX right after our ACK of it (after:06 doubles it)\n"
         "  noise[:K]@reply:N          K bytes 0x3F before, between and after reply N's blocks\n"
         "  repeat@get-block:N         RFU reply block N once more after the PC's ACK of it\n"
         "  endless@reply:N            reply N sends its last block's data again and again,\n"
         "                             numbered on, instead of its EOT\n"
         "  trickle:HEX@reply|eot:N    instead of reply N or the ACK of EOT N, one byte of\n"
         "                             HEX every 100 ms, for ever\n"
         "Points: cmd = first block of length 3, req = other first block, data = later\n"
         "blocks of a message; reply = any reply of ours; silence lasts for ever.\n";
}

}  // namespace zsim
